/*
 * Encodes bytes as padded base64, decodes such text back, and checks whether bytes are well-formed
 * UTF-8. BytesToJson and BytesFromJson in the header use these to store bytes in JSON.
 */
#include "json_bytes.h"

namespace sorvex {

namespace {

    // The standard base64 alphabet: the index of a character is the 6-bit value it stands for.
    constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Linear search over the 64 digits; returns -1 for '=' or any other character, so callers
    // treat it as a refusal.
    int DigitValue(char c)
    {
        for (int i = 0; i < 64; ++i)
            if (DIGITS[i] == c)
                return i;
        return -1;
    }

} // namespace

bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned value;
        // Leads C0 and C1 could only start overlong two-byte forms, and leads above F4 only values
        // past U+10FFFF, so both are refused here.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            value = lead & 0x07;
        } else {
            return false;
        }
        // The lead needs `more` continuation bytes after it; a sequence cut off by the end of text
        // is refused.
        if (i + std::size_t(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The least value each length may carry; for example E0 80 80 decodes to 0, below 0x800,
        // so that overlong form is refused.
        const unsigned least[] = { 0, 0x80, 0x800, 0x10000 };
        if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

std::string Base64(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    // Whole groups of three bytes each become four digits; one or two leftover bytes are handled
    // below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16
            | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8
            | unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += DIGITS[v >> 18];
        out += DIGITS[(v >> 12) & 63];
        out += DIGITS[(v >> 6) & 63];
        out += DIGITS[v & 63];
    }
    // One leftover byte gives two digits and "=="; two give three digits and "=". For example, "A"
    // becomes "QQ==".
    if (i < bytes.size()) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        const bool two = i + 1 < bytes.size();
        if (two)
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += DIGITS[v >> 18];
        out += DIGITS[(v >> 12) & 63];
        out += two ? DIGITS[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> FromBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last group; a '=' anywhere earlier fails in DigitValue.
        const int pad = last ? int(text[i + 3] == '=') + int(text[i + 2] == '=') : 0;
        // One '=' must sit in the last place, so a group such as "AB=C" is refused.
        if (pad == 1 && text[i + 2] == '=')
            return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded places count as zero bits.
            const int digit = k >= 4 - pad ? 0 : DigitValue(text[i + std::size_t(k)]);
            if (digit < 0)
                return std::nullopt;
            v = v << 6 | unsigned(digit);
        }
        bytes += char(v >> 16);
        if (pad < 2)
            bytes += char(v >> 8 & 0xFF);
        if (pad < 1)
            bytes += char(v & 0xFF);
    }
    // Only the one way of writing the bytes: no stray bits in what padding leaves out.
    if (Base64(bytes) != text)
        return std::nullopt;
    // Empty text gives empty bytes. "QR==" decodes to the same byte as "QQ==", but it re-encodes
    // as "QQ==", so the check above refuses it.
    return bytes;
}

} // namespace sorvex
