#include "page_encoding.h"

#include "target_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <stdexcept>
#include <utility>

namespace sorvex {

namespace {

    // The encodings of the web's encoding standard, each with its labels (blank-separated) and
    // the C library converter that reads and writes it as the standard does. (The standard's
    // Shift_JIS, EUC-KR and Big5 are the Windows and Hong Kong supersets; its gbk is read by the
    // gb18030 decoder.) "replacement" and "x-user-defined" have no converter and are left out.
    struct EncodingEntry
    {
        Encoding encoding;
        const char *labels;
    };

    const EncodingEntry ENCODINGS[] = {
        { { "utf-8", "UTF-8", true, false }, "unicode-1-1-utf-8 utf-8 utf8" },
        { { "ibm866", "IBM866", true, false }, "866 cp866 csibm866 ibm866" },
        { { "iso-8859-2", "ISO-8859-2", true, false },
            "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 "
            "latin2" },
        { { "iso-8859-3", "ISO-8859-3", true, false },
            "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 "
            "latin3" },
        { { "iso-8859-4", "ISO-8859-4", true, false },
            "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 "
            "latin4" },
        { { "iso-8859-5", "ISO-8859-5", true, false },
            "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
            "iso_8859-5:1988" },
        { { "iso-8859-6", "ISO-8859-6", true, false },
            "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 "
            "iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987" },
        { { "iso-8859-7", "ISO-8859-7", true, false },
            "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 "
            "iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek" },
        { { "iso-8859-8", "ISO-8859-8", true, false },
            "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
            "iso88598 iso_8859-8 iso_8859-8:1988 visual" },
        { { "iso-8859-8-i", "ISO-8859-8", true, false }, "csiso88598i iso-8859-8-i logical" },
        { { "iso-8859-10", "ISO-8859-10", true, false },
            "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6" },
        { { "iso-8859-13", "ISO-8859-13", true, false }, "iso-8859-13 iso8859-13 iso885913" },
        { { "iso-8859-14", "ISO-8859-14", true, false }, "iso-8859-14 iso8859-14 iso885914" },
        { { "iso-8859-15", "ISO-8859-15", true, false },
            "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9" },
        { { "iso-8859-16", "ISO-8859-16", true, false }, "iso-8859-16" },
        { { "koi8-r", "KOI8-R", true, false }, "cskoi8r koi koi8 koi8-r koi8_r" },
        { { "koi8-u", "KOI8-U", true, false }, "koi8-u" },
        { { "macintosh", "MACINTOSH", true, false }, "csmacintosh mac macintosh x-mac-roman" },
        { { "windows-874", "CP874", true, false },
            "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874" },
        { { "windows-1250", "CP1250", true, false }, "cp1250 windows-1250 x-cp1250" },
        { { "windows-1251", "CP1251", true, false }, "cp1251 windows-1251 x-cp1251" },
        { { "windows-1252", "CP1252", true, false },
            "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 "
            "iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 "
            "x-cp1252" },
        { { "windows-1253", "CP1253", true, false }, "cp1253 windows-1253 x-cp1253" },
        { { "windows-1254", "CP1254", true, false },
            "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
            "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254" },
        { { "windows-1255", "CP1255", true, false }, "cp1255 windows-1255 x-cp1255" },
        { { "windows-1256", "CP1256", true, false }, "cp1256 windows-1256 x-cp1256" },
        { { "windows-1257", "CP1257", true, false }, "cp1257 windows-1257 x-cp1257" },
        { { "windows-1258", "CP1258", true, false }, "cp1258 windows-1258 x-cp1258" },
        { { "x-mac-cyrillic", "MAC-CYRILLIC", true, false }, "x-mac-cyrillic x-mac-ukrainian" },
        { { "gbk", "GB18030", true, false },
            "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk" },
        { { "gb18030", "GB18030", true, false }, "gb18030" },
        { { "big5", "BIG5-HKSCS", true, false }, "big5 big5-hkscs cn-big5 csbig5 x-x-big5" },
        { { "euc-jp", "EUC-JP", true, false }, "cseucpkdfmtjapanese euc-jp x-euc-jp" },
        { { "iso-2022-jp", "ISO-2022-JP", true, true }, "csiso2022jp iso-2022-jp" },
        { { "shift_jis", "CP932", true, false },
            "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis" },
        { { "euc-kr", "CP949", true, false },
            "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 "
            "ksc5601 ksc_5601 windows-949" },
        { { "utf-16be", "UTF-16BE", false, false }, "utf-16be" },
        { { "utf-16le", "UTF-16LE", false, false }, "utf-16 utf-16le" },
    };

    const Encoding &entry(std::string_view name)
    {
        for (const EncodingEntry &e : ENCODINGS)
            if (e.encoding.name == name)
                return e.encoding;
        std::abort(); // only the names above are asked for
    }

    const Encoding &UTF8 = entry("utf-8");
    const Encoding &WINDOWS_1252 = entry("windows-1252");

    // Whether the converter knows each encoding: asked once, since opening one loads a module.
    const std::vector<bool> &available()
    {
        static const std::vector<bool> known = [] {
            std::vector<bool> result;
            for (const EncodingEntry &e : ENCODINGS) {
                const iconv_t cd = iconv_open("UTF-8", e.encoding.converter);
                result.push_back(cd != iconv_t(-1));
                if (cd != iconv_t(-1))
                    iconv_close(cd);
            }
            return result;
        }();
        return known;
    }

    bool isAsciiBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    char lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }

    bool startsWithFolded(std::string_view text, std::string_view lowerPrefix)
    {
        if (text.size() < lowerPrefix.size())
            return false;
        for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
            if (lower(text[i]) != lowerPrefix[i])
                return false;
        return true;
    }

    std::size_t findFolded(std::string_view text, std::string_view lowerWord, std::size_t from)
    {
        for (std::size_t i = from; i + lowerWord.size() <= text.size(); ++i)
            if (startsWithFolded(text.substr(i), lowerWord))
                return i;
        return std::string_view::npos;
    }

    // The value after `name` at `at` in text: blanks, '=', blanks, then a value quoted or ended
    // by a blank, ';', '>' or a quote. Empty when no '=' follows.
    std::string_view valueAfter(std::string_view text, std::size_t at)
    {
        std::size_t i = at;
        while (i < text.size() && isAsciiBlank(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            return {};
        ++i;
        while (i < text.size() && isAsciiBlank(text[i]))
            ++i;
        char quote = 0;
        if (i < text.size() && (text[i] == '"' || text[i] == '\''))
            quote = text[i++];
        const std::size_t from = i;
        while (i < text.size() && text[i] != quote && text[i] != '"' && text[i] != '\''
            && (quote || (!isAsciiBlank(text[i]) && text[i] != ';' && text[i] != '>')))
            ++i;
        return text.substr(from, i - from);
    }

    // A declaration as a browser's prescan takes it: UTF-16 declared in the bytes themselves
    // cannot be true (they would not read as ASCII), so it means UTF-8; x-user-defined means
    // windows-1252.
    const Encoding *declared(std::string_view label)
    {
        std::string folded;
        for (char c : label)
            folded += lower(c);
        if (folded == "x-user-defined")
            return &WINDOWS_1252;
        const Encoding *e = FindEncoding(label);
        if (e && !e->bAsciiCompatible)
            return &UTF8;
        return e;
    }

    bool isContinuation(char c)
    {
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    }

    // The five bytes that windows-1252 leaves unassigned; the standard reads each as the C1
    // control of the same number, so that any bytes read as windows-1252.
    bool isCp1252Hole(unsigned char c)
    {
        return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    }

    // The plain walk: sixteen ASCII bytes at a time, a character at a time elsewhere.
    PageScan scanPlain(std::string_view text)
    {
        PageScan scan;
        scan.bZero = text.find('\0') != std::string_view::npos;
        scan.bEscape = text.find('\x1B') != std::string_view::npos;
        scan.bReturn = text.find('\r') != std::string_view::npos;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        const unsigned char *end = p + text.size();
        while (p < end) {
            if (end - p >= 16) {
                std::uint64_t a, b;
                std::memcpy(&a, p, 8);
                std::memcpy(&b, p + 8, 8);
                if (((a | b) & 0x8080808080808080ULL) == 0) {
                    p += 16;
                    continue;
                }
            }
            const unsigned c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            scan.bAscii = false;
            int extra;
            std::uint32_t cp;
            if (c >= 0xC2 && c <= 0xDF) {
                extra = 1;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                cp = c & 0x07;
            } else {
                scan.bUtf8 = false;
                return scan;
            }
            if (end - p <= extra) {
                scan.bUtf8 = false;
                return scan;
            }
            for (int k = 1; k <= extra; ++k) {
                if ((p[k] & 0xC0) != 0x80) {
                    scan.bUtf8 = false;
                    return scan;
                }
                cp = (cp << 6) | (p[k] & 0x3F);
            }
            if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
                || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
                scan.bUtf8 = false;
                return scan;
            }
            p += extra + 1;
        }
        return scan;
    }

    // UTF-8 checked 32 bytes at a time by three table lookups per block, after Keiser and
    // Lemire, "Validating UTF-8 In Less Than One Instruction Per Byte" (2021): each pair of
    // neighbouring bytes is classed by the first byte's high and low nibble and the second's high
    // nibble, and an error bit survives the three lookups' AND only where the pair is wrong; a
    // lead byte's missing or extra continuations show as a mismatch with the bytes two and three
    // behind. Zero and ESC bytes are looked for in the same walk, so a page costs one pass.
    namespace avx2 {

        constexpr std::uint8_t TOO_SHORT = 1 << 0; // a lead byte not followed by a continuation
        constexpr std::uint8_t TOO_LONG = 1 << 1; // ASCII followed by a continuation
        constexpr std::uint8_t OVERLONG_3 = 1 << 2; // E0 80..9F
        constexpr std::uint8_t TOO_LARGE = 1 << 3; // F4 90..BF, F5..FF 80..BF
        constexpr std::uint8_t SURROGATE = 1 << 4; // ED A0..BF
        constexpr std::uint8_t OVERLONG_2 = 1 << 5; // C0, C1
        constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6; // F5..FF 80..8F
        constexpr std::uint8_t OVERLONG_4 = 1 << 6; // F0 80..8F
        constexpr std::uint8_t TWO_CONTS = 1 << 7; // a continuation after a continuation
        constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

        __attribute__((target("avx2"))) __m256i table(const std::uint8_t (&t)[16])
        {
            return _mm256_setr_epi8(char(t[0]), char(t[1]), char(t[2]), char(t[3]), char(t[4]),
                char(t[5]), char(t[6]), char(t[7]), char(t[8]), char(t[9]), char(t[10]),
                char(t[11]), char(t[12]), char(t[13]), char(t[14]), char(t[15]), char(t[0]),
                char(t[1]), char(t[2]), char(t[3]), char(t[4]), char(t[5]), char(t[6]), char(t[7]),
                char(t[8]), char(t[9]), char(t[10]), char(t[11]), char(t[12]), char(t[13]),
                char(t[14]), char(t[15]));
        }

        constexpr std::uint8_t BYTE_1_HIGH[16] = { TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
            TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
            TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
            TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4 };
        constexpr std::uint8_t BYTE_1_LOW[16] = { CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
            CARRY | OVERLONG_2, CARRY, CARRY, CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000,
            CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
            CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
            CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
            CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
            CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000 };
        constexpr std::uint8_t BYTE_2_HIGH[16] = { TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
            TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
            TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
            TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
            TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
            TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT,
            TOO_SHORT, TOO_SHORT };

        // The block shifted n bytes later, the first n from the end of the block before.
        template <int n>
        __attribute__((target("avx2"))) __m256i behind(__m256i input, __m256i previous)
        {
            return _mm256_alignr_epi8(
                input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
        }

        __attribute__((target("avx2"))) __m256i highNibble(__m256i v)
        {
            return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
        }

        __attribute__((target("avx2"))) __m256i blockErrors(__m256i input, __m256i previous)
        {
            const __m256i prev1 = behind<1>(input, previous);
            const __m256i lowNibble = _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F));
            const __m256i special = _mm256_and_si256(
                _mm256_and_si256(_mm256_shuffle_epi8(table(BYTE_1_HIGH), highNibble(prev1)),
                    _mm256_shuffle_epi8(table(BYTE_1_LOW), lowNibble)),
                _mm256_shuffle_epi8(table(BYTE_2_HIGH), highNibble(input)));
            // Only E0..FF two behind and F0..FF three behind keep their high bit: the bytes a
            // continuation must be.
            const __m256i third =
                _mm256_subs_epu8(behind<2>(input, previous), _mm256_set1_epi8(char(0xE0 - 0x80)));
            const __m256i fourth =
                _mm256_subs_epu8(behind<3>(input, previous), _mm256_set1_epi8(char(0xF0 - 0x80)));
            const __m256i must =
                _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
            return _mm256_xor_si256(must, special);
        }

        // Nonzero where the block ends inside a character: a lead byte among its last three
        // bytes that wants more than remain.
        __attribute__((target("avx2"))) __m256i incomplete(__m256i input)
        {
            const __m256i most = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1),
                char(0xE0 - 1), char(0xC0 - 1));
            return _mm256_subs_epu8(input, most);
        }

        struct Walk
        {
            __m256i error, previous, pending; // pending: of the block before
            // The smallest byte, and the smallest byte ^ ESC and ^ CR: zero where one is met.
            __m256i least, leastEscape, leastReturn;
            bool ascii = true;
        };

        __attribute__((target("avx2"))) inline void look(Walk &walk, __m256i input)
        {
            walk.least = _mm256_min_epu8(walk.least, input);
            walk.leastEscape =
                _mm256_min_epu8(walk.leastEscape, _mm256_xor_si256(input, _mm256_set1_epi8(0x1B)));
            walk.leastReturn =
                _mm256_min_epu8(walk.leastReturn, _mm256_xor_si256(input, _mm256_set1_epi8('\r')));
        }

        __attribute__((target("avx2"))) inline void check(Walk &walk, __m256i input)
        {
            if (_mm256_movemask_epi8(input) == 0) {
                walk.error = _mm256_or_si256(walk.error, walk.pending);
            } else {
                walk.ascii = false;
                walk.error = _mm256_or_si256(walk.error, blockErrors(input, walk.previous));
                walk.pending = incomplete(input);
            }
            walk.previous = input;
        }

        __attribute__((target("avx2"))) PageScan scan(std::string_view text)
        {
            const auto *p = reinterpret_cast<const unsigned char *>(text.data());
            const std::size_t n = text.size();
            Walk walk;
            walk.error = walk.previous = walk.pending = _mm256_setzero_si256();
            walk.least = walk.leastEscape = walk.leastReturn = _mm256_set1_epi8(char(0xFF));
            std::size_t i = 0;
            // Two blocks at a time: most of a page is ASCII, and two blocks of it need one test.
            for (; i + 64 <= n; i += 64) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
                look(walk, a);
                look(walk, b);
                if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
                    walk.error = _mm256_or_si256(walk.error, walk.pending);
                    walk.pending = _mm256_setzero_si256();
                    walk.previous = b;
                    continue;
                }
                check(walk, a);
                check(walk, b);
            }
            for (; i + 32 <= n; i += 32) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
                look(walk, a);
                check(walk, a);
            }
            if (i < n) {
                // The last bytes, padded with blanks: ASCII, so a character cut short by the
                // page's end shows as one.
                alignas(32) unsigned char last[32];
                std::memset(last, ' ', sizeof last);
                std::memcpy(last, p + i, n - i);
                const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i *>(last));
                look(walk, a);
                check(walk, a);
            }
            const __m256i error = _mm256_or_si256(walk.error, walk.pending);
            const __m256i zero = _mm256_setzero_si256();
            PageScan result;
            result.bUtf8 = _mm256_testz_si256(error, error) != 0;
            result.bAscii = walk.ascii;
            result.bZero = _mm256_movemask_epi8(_mm256_cmpeq_epi8(walk.least, zero)) != 0;
            result.bEscape = _mm256_movemask_epi8(_mm256_cmpeq_epi8(walk.leastEscape, zero)) != 0;
            result.bReturn = _mm256_movemask_epi8(_mm256_cmpeq_epi8(walk.leastReturn, zero)) != 0;
            return result;
        }

    } // namespace avx2

    // The code point that begins text (valid UTF-8, as iconv's own output or a checked page).
    char32_t firstCodePoint(std::string_view text)
    {
        if (text.empty())
            return 0;
        const unsigned c = static_cast<unsigned char>(text[0]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && std::size_t(k) < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[std::size_t(k)]) & 0x3F);
        return cp;
    }

    constexpr std::size_t MAX_UTF8 = 4;

    // Walks a page's bytes and its text side by side, converting only to find where a place of
    // the text lies in the bytes: one conversion per place, the text itself thrown away.
    class ByteWalker
    {
    public:
        ByteWalker(iconv_t cd, const Encoding &encoding, std::string_view bytes)
            : m_cd(cd)
            , m_bCp1252(&encoding == &WINDOWS_1252)
            , m_in(bytes.data())
            , m_nLeft(bytes.size())
            , m_begin(bytes.data())
        {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }

        // Moves to the text's position target, or to the last character boundary of the bytes
        // before it when a character of the bytes spans it. False when the bytes do not read.
        bool Advance(std::size_t target)
        {
            char scratch[64 * 1024];
            while (m_nText < target && m_nLeft > 0) {
                const std::size_t room = std::min(sizeof scratch, target - m_nText);
                char *out = scratch;
                std::size_t outLeft = room;
                const std::size_t r =
                    iconv(m_cd, const_cast<char **>(&m_in), &m_nLeft, &out, &outLeft);
                m_nText += room - outLeft;
                if (r != std::size_t(-1))
                    continue;
                if (errno == E2BIG) {
                    if (outLeft == room)
                        return true; // the next character reaches past target
                    continue;
                }
                if (errno == EILSEQ && m_bCp1252
                    && isCp1252Hole(static_cast<unsigned char>(*m_in))) {
                    if (target - m_nText < 2)
                        return true;
                    ++m_in;
                    --m_nLeft;
                    m_nText += 2;
                    continue;
                }
                return false;
            }
            return true;
        }

        // Moves over one more character. False when the bytes do not read.
        bool Step()
        {
            char scratch[16];
            for (std::size_t n = 1; n <= std::min<std::size_t>(m_nLeft, 8); ++n) {
                const char *in = m_in;
                std::size_t inLeft = n;
                char *out = scratch;
                std::size_t outLeft = sizeof scratch;
                const std::size_t r =
                    iconv(m_cd, const_cast<char **>(&in), &inLeft, &out, &outLeft);
                if (in != m_in) {
                    m_nLeft -= std::size_t(in - m_in);
                    m_in = in;
                    m_nText += sizeof scratch - outLeft;
                    return true;
                }
                if (r == std::size_t(-1) && errno == EILSEQ) {
                    if (m_bCp1252 && isCp1252Hole(static_cast<unsigned char>(*m_in))) {
                        ++m_in;
                        --m_nLeft;
                        m_nText += 2;
                        return true;
                    }
                    return false;
                }
            }
            return false;
        }

        std::size_t Text() const { return m_nText; }
        std::size_t Bytes() const { return std::size_t(m_in - m_begin); }

    private:
        iconv_t m_cd;
        const bool m_bCp1252;
        const char *m_in;
        std::size_t m_nLeft;
        const char *m_begin;
        std::size_t m_nText = 0;
    };

} // namespace

const Encoding *FindEncoding(std::string_view label)
{
    while (!label.empty() && isAsciiBlank(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isAsciiBlank(label.back()))
        label.remove_suffix(1);
    if (label.empty())
        return nullptr;
    std::string folded;
    for (char c : label)
        folded += lower(c);
    const std::vector<bool> &known = available();
    for (std::size_t i = 0; i < std::size(ENCODINGS); ++i) {
        std::string_view labels = ENCODINGS[i].labels;
        while (!labels.empty()) {
            const std::size_t blank = labels.find(' ');
            if (labels.substr(0, blank) == folded)
                return known[i] ? &ENCODINGS[i].encoding : nullptr;
            labels.remove_prefix(blank == std::string_view::npos ? labels.size() : blank + 1);
        }
    }
    return nullptr;
}

std::vector<std::string_view> EncodingNames()
{
    std::vector<std::string_view> names;
    const std::vector<bool> &known = available();
    for (std::size_t i = 0; i < std::size(ENCODINGS); ++i)
        if (known[i])
            names.push_back(ENCODINGS[i].encoding.name);
    return names;
}

PageScan ScanPage(std::string_view bytes, bool vector)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return vector && hasAvx2 ? avx2::scan(bytes) : scanPlain(bytes);
}

std::string CharacterName(char32_t character)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(character));
    std::string name = code;
    const bool shown =
        character >= 0xA0 && character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF);
    if (!shown)
        return name;
    std::string glyph;
    if (character < 0x800) {
        glyph += char(0xC0 | (character >> 6));
    } else if (character < 0x10000) {
        glyph += char(0xE0 | (character >> 12));
        glyph += char(0x80 | ((character >> 6) & 0x3F));
    } else {
        glyph += char(0xF0 | (character >> 18));
        glyph += char(0x80 | ((character >> 12) & 0x3F));
        glyph += char(0x80 | ((character >> 6) & 0x3F));
    }
    glyph += char(0x80 | (character & 0x3F));
    return name + " (" + glyph + ")";
}

const Encoding *DeclaredEncoding(std::string_view bytes)
{
    const std::string_view head = bytes.substr(0, 1024);
    if (head.starts_with("<?xml")) {
        const std::size_t end = head.find("?>");
        const std::string_view declaration = head.substr(0, end);
        const std::size_t at = declaration.find("encoding");
        if (at != std::string_view::npos) {
            const std::string_view value = valueAfter(declaration, at + 8);
            if (const Encoding *e = declared(value))
                return e;
        }
    }
    for (std::size_t lt = head.find('<'); lt != std::string_view::npos;
         lt = head.find('<', lt + 1)) {
        const std::string_view rest = head.substr(lt);
        if (rest.starts_with("<!--")) {
            const std::size_t close = head.find("-->", lt + 2);
            if (close == std::string_view::npos)
                return nullptr;
            lt = close + 2;
            continue;
        }
        if (!startsWithFolded(rest, "<meta") || rest.size() < 6
            || !(isAsciiBlank(rest[5]) || rest[5] == '/'))
            continue;
        const std::size_t gt = rest.find('>');
        const std::string_view tag = rest.substr(0, gt);
        // charset="x" and content="text/html; charset=x" alike.
        for (std::size_t at = findFolded(tag, "charset", 5); at != std::string_view::npos;
             at = findFolded(tag, "charset", at + 7)) {
            if (const Encoding *e = declared(valueAfter(tag, at + 7)))
                return e;
        }
        if (gt == std::string_view::npos)
            break;
    }
    return nullptr;
}

struct PageCodec::Converters
{
    struct Open
    {
        const Encoding *encoding;
        bool toUtf8;
        iconv_t cd;
    };
    std::vector<Open> open;
    std::string scratch; // the text of the page in hand, reused from page to page

    ~Converters()
    {
        for (const Open &o : open)
            iconv_close(o.cd);
    }
};

PageCodec::PageCodec(const Encoding *fallback)
    : m_pFallback(fallback && fallback->bAsciiCompatible ? fallback : nullptr)
    , m_converters(std::make_unique<Converters>())
{ }

PageCodec::~PageCodec() = default;

iconv_t PageCodec::Converter(const Encoding &encoding, bool toUtf8)
{
    for (const Converters::Open &o : m_converters->open)
        if (o.encoding == &encoding && o.toUtf8 == toUtf8)
            return o.cd;
    const iconv_t cd =
        toUtf8 ? iconv_open("UTF-8", encoding.converter) : iconv_open(encoding.converter, "UTF-8");
    if (cd == iconv_t(-1))
        return cd;
    m_converters->open.push_back({ &encoding, toUtf8, cd });
    return cd;
}

bool PageCodec::HasUtf16Mark(std::string_view bytes)
{
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

namespace {

    // Runs cd over input, appending to out from its byte `used` on (out grows as needed), and
    // returns cd to its first state, writing what that takes. Where cd meets bytes it cannot
    // convert, illegal(rest, out, used) may write their stand-in itself and return how many
    // bytes of rest it took; 0 gives up, and so does a cut-short input.
    template <class Illegal>
    bool convertAll(
        iconv_t cd, std::string_view input, std::string &out, std::size_t used, Illegal illegal)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const char *in = input.data();
        std::size_t inLeft = input.size();
        for (;;) {
            char *o = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const bool flush = inLeft == 0;
            const std::size_t r = flush
                ? iconv(cd, nullptr, nullptr, &o, &outLeft)
                : iconv(cd, const_cast<char **>(&in), &inLeft, &o, &outLeft);
            const int error = errno;
            used = std::size_t(o - out.data());
            if (r != std::size_t(-1)) {
                if (flush)
                    break;
                continue;
            }
            if (error == E2BIG || out.size() - used < MAX_UTF8) {
                out.resize(out.size() * 2);
                if (error == E2BIG)
                    continue;
            }
            const std::size_t took =
                !flush && error == EILSEQ ? illegal(std::string_view(in, inLeft), out, used) : 0;
            if (took == 0)
                return false;
            in += took;
            inLeft -= took;
        }
        out.resize(used);
        return true;
    }

} // namespace

bool PageCodec::DecodeBytes(const Encoding &encoding, std::string_view bytes, std::string &out)
{
    const iconv_t cd = Converter(encoding, true);
    if (cd == iconv_t(-1))
        return false;
    const bool cp1252 = &encoding == &WINDOWS_1252;
    out.resize(std::max<std::size_t>(64, bytes.size() + bytes.size() / 2));
    return convertAll(cd, bytes, out, 0,
        [cp1252](std::string_view rest, std::string &to, std::size_t &at) -> std::size_t {
            if (!cp1252 || !isCp1252Hole(static_cast<unsigned char>(rest[0])))
                return 0;
            to[at++] = '\xC2';
            to[at++] = rest[0];
            return 1;
        });
}

bool PageCodec::EncodeText(
    const Encoding &encoding, std::string_view text, std::string &out, char32_t &missing)
{
    missing = 0;
    const iconv_t cd = Converter(encoding, false);
    if (cd == iconv_t(-1))
        return false;
    const bool cp1252 = &encoding == &WINDOWS_1252;
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2 + 16);
    const bool done = convertAll(cd, text, out, start,
        [cp1252, &missing](std::string_view rest, std::string &to, std::size_t &at) -> std::size_t {
            const char32_t cp = firstCodePoint(rest);
            if (cp1252 && cp >= 0x80 && cp <= 0x9F
                && isCp1252Hole(static_cast<unsigned char>(cp))) {
                to[at++] = char(cp);
                return 2;
            }
            missing = cp;
            return 0;
        });
    if (!done)
        out.resize(start);
    return done;
}

void PageCodec::DecodeUtf16(TargetText &target, bool keepOriginal)
{
    std::string &bytes = target.document.str();
    const Encoding &encoding =
        bytes[0] == '\xFF' ? *FindEncoding("utf-16le") : *FindEncoding("utf-16be");
    std::string &text = m_converters->scratch;
    if (!DecodeBytes(encoding, std::string_view(bytes).substr(2), text)
        || text.find('\0') != std::string::npos) {
        // No text in UTF-16 after all: a binary file that happens to begin so.
        target.bBinary = true;
        return;
    }
    if (text.size() > std::size_t(MAX_DOCUMENT_BYTES))
        throw std::length_error("page text too long");
    if (keepOriginal)
        target.original.str().swap(bytes);
    bytes.swap(text);
    target.bOriginalIsDocument = false;
    target.bHadCrLf = FoldCrLf(target.document);
    target.encoding = { &encoding, 2, false };
}

void PageCodec::Decode(TargetText &target, bool keepOriginal, const PageScan &scan)
{
    target.encoding = {};
    std::string &bytes = target.document.str();
    // The raw bytes go to original for a replace, unless a folding of line ends put them
    // there already.
    const auto keepBytes = [&] {
        if (keepOriginal && target.bOriginalIsDocument) {
            target.original.str() = bytes;
            target.bOriginalIsDocument = false;
        }
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        // A marked page is UTF-8 whatever it holds, as in a browser; the mark is no text.
        keepBytes();
        bytes.erase(0, 3);
        target.encoding.nMark = 3;
        return;
    }
    const Encoding *declaredHere = nullptr;
    if (scan.bUtf8) {
        target.encoding.bAscii = scan.bAscii;
        // A page in ISO-2022-JP is ASCII bytes with escapes: only its declaration tells.
        if (!scan.bAscii || !scan.bEscape)
            return;
        declaredHere = DeclaredEncoding(bytes);
        if (!declaredHere || !declaredHere->bStateful)
            return;
    } else {
        declaredHere = DeclaredEncoding(bytes);
    }
    const Encoding *candidates[] = { declaredHere, m_pFallback, &WINDOWS_1252 };
    std::string &text = m_converters->scratch;
    for (const Encoding *candidate : candidates) {
        if (!candidate || candidate == &UTF8 || !candidate->bAsciiCompatible
            || !DecodeBytes(*candidate, bytes, text))
            continue;
        if (text.size() > std::size_t(MAX_DOCUMENT_BYTES))
            throw std::length_error("page text too long");
        if (keepOriginal && target.bOriginalIsDocument) {
            target.original.str().swap(bytes);
            target.bOriginalIsDocument = false;
        }
        bytes.swap(text);
        target.encoding = { candidate, 0, false };
        return;
    }
}

const Encoding *PageCodec::WriteEncoding(const TargetText &target) const
{
    if (target.encoding.encoding)
        return target.encoding.encoding;
    if (!target.encoding.bAscii || ScanPage(target.document.view()).bAscii)
        return nullptr;
    // A page of ASCII gets new characters in the encoding it declares, or else the one the
    // user chose for pages that declare none; UTF-8 when neither is set.
    const CString &bytes = target.bOriginalIsDocument ? target.document : target.original;
    const Encoding *e = DeclaredEncoding(bytes.view());
    if (!e)
        e = m_pFallback;
    return e == &UTF8 ? nullptr : e;
}

bool PageCodec::Takes(const TargetText &target) const
{
    return target.encoding.nMark > 0 || WriteEncoding(target) != nullptr;
}

PageBytes PageCodec::Encode(const TargetText &target)
{
    PageBytes result;
    const std::string_view raw =
        (target.bOriginalIsDocument ? target.document : target.original).view();
    const std::size_t mark = std::size_t(target.encoding.nMark);
    const std::string_view body = raw.substr(std::min(mark, raw.size()));
    const Encoding *encoding = WriteEncoding(target);
    if (!encoding) {
        // UTF-8 behind its mark.
        std::string bytes(raw.substr(0, mark));
        if (target.bHadCrLf)
            bytes += WithLineEnds(CString(std::string(body)), target.document, target.edits).view();
        else
            bytes += target.document.view();
        result.bytes = CString(std::move(bytes));
        return result;
    }
    result.encoding = encoding;
    const auto fail = [&result](EncodeFault fault, char32_t character = 0) {
        result.fault = fault;
        result.character = character;
        return std::move(result);
    };

    // The text as read, with its line ends, and the changes made to it.
    CString before;
    if (target.encoding.bAscii)
        before.str().assign(body);
    else if (!DecodeBytes(*encoding, body, before.str()))
        return fail(EncodeFault::READS_OTHERWISE);
    std::vector<EditLog::Change> changes;
    const CString after = WithLineEnds(before, target.document, target.edits, &changes);
    if (changes.empty()) {
        result.bytes = CString(std::string(raw));
        return result;
    }
    if (encoding->bStateful)
        return fail(EncodeFault::STATEFUL);
    const std::string_view text = before.view();

    // Each change widened to whole characters of the text, and then of the bytes, and the
    // changes that then meet made one.
    const iconv_t cd = Converter(*encoding, true);
    if (cd == iconv_t(-1))
        return fail(EncodeFault::READS_OTHERWISE);
    ByteWalker walker(cd, *encoding, body);
    std::string out(raw.substr(0, mark));
    out.reserve(raw.size() + raw.size() / 8);
    std::size_t copiedTo = 0; // in body
    long long shift = 0; // where `after` stands ahead of the text as read, before the change
    std::size_t i = 0;
    while (i < changes.size()) {
        std::size_t from = std::size_t(changes[i].at);
        std::size_t to = from + std::size_t(changes[i].removed);
        long long grows = (long long)changes[i].added - changes[i].removed;
        while (from > walker.Text() && from < text.size() && isContinuation(text[from]))
            --from;
        for (;;) {
            while (to < text.size() && isContinuation(text[to]))
                ++to;
            if (i + 1 < changes.size() && std::size_t(changes[i + 1].at) <= to) {
                ++i;
                to = std::max(to, std::size_t(changes[i].at) + std::size_t(changes[i].removed));
                grows += (long long)changes[i].added - changes[i].removed;
                continue;
            }
            break;
        }
        if (!walker.Advance(from))
            return fail(EncodeFault::READS_OTHERWISE);
        from = walker.Text();
        const std::size_t bytesFrom = walker.Bytes();
        if (!walker.Advance(to))
            return fail(EncodeFault::READS_OTHERWISE);
        while (walker.Text() < to)
            if (!walker.Step())
                return fail(EncodeFault::READS_OTHERWISE);
        // A character of the bytes that reads as more than one may reach past the change.
        to = walker.Text();
        while (i + 1 < changes.size() && std::size_t(changes[i + 1].at) < to) {
            ++i;
            grows += (long long)changes[i].added - changes[i].removed;
            const std::size_t end = std::size_t(changes[i].at) + std::size_t(changes[i].removed);
            if (end > to) {
                if (!walker.Advance(end))
                    return fail(EncodeFault::READS_OTHERWISE);
                while (walker.Text() < end)
                    if (!walker.Step())
                        return fail(EncodeFault::READS_OTHERWISE);
                to = walker.Text();
            }
        }
        const std::size_t newFrom = std::size_t((long long)from + shift);
        const std::size_t newTo = std::size_t((long long)to + shift + grows);
        out.append(body.substr(copiedTo, bytesFrom - copiedTo));
        char32_t missing = 0;
        if (!EncodeText(*encoding, after.view().substr(newFrom, newTo - newFrom), out, missing))
            return fail(EncodeFault::NO_SUCH_CHARACTER, missing);
        copiedTo = walker.Bytes();
        shift += grows;
        ++i;
    }
    out.append(body.substr(copiedTo));

    // Read back, the page must be the changed text: a converter that writes a character in
    // other bytes than it reads them, or bytes that read otherwise beside what they stand
    // next to, leave the page alone.
    std::string check;
    if (!DecodeBytes(*encoding, std::string_view(out).substr(mark), check) || check != after.view())
        return fail(EncodeFault::READS_OTHERWISE);
    result.bytes = CString(std::move(out));
    return result;
}

} // namespace sorvex
