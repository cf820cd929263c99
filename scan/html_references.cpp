// Character references in attribute values, decoded as a browser decodes them: 13.2.5.72
// Character reference state to 13.2.5.80 Numeric character reference end state, for a
// reference inside an attribute value. What a reference stands for is written in UTF-8.
#include "html_internal.h"

#include <algorithm>
#include <iterator>

namespace sorvex::detail {

namespace {

    struct NamedReference
    {
        std::string_view name;
        std::string_view bytes;
    };

    constexpr NamedReference NAMED_REFERENCES[] = {
#include "html_entities.inc"
    };

    // The longest name of the table is 32 bytes ("CounterClockwiseContourIntegral;").
    constexpr std::size_t LONGEST_NAME = 32;

    bool isAsciiAlphanumeric(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // 13.2.5.80 Numeric character reference end state: what a number stands for.
    unsigned numericReference(unsigned long long number)
    {
        // The C1 controls that windows-1252 gives a character of its own (0 where it gives none).
        static constexpr unsigned C1[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
            0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C,
            0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
            0x0178 };
        if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
            return 0xFFFD;
        if (number >= 0x80 && number <= 0x9F && C1[number - 0x80])
            return C1[number - 0x80];
        return unsigned(number);
    }

    // The longest name of the table that text begins with, or null.
    const NamedReference *longestName(std::string_view text)
    {
        for (std::size_t length = std::min(text.size(), LONGEST_NAME); length > 0; --length) {
            const std::string_view name = text.substr(0, length);
            const auto it =
                std::lower_bound(std::begin(NAMED_REFERENCES), std::end(NAMED_REFERENCES), name,
                    [](const NamedReference &r, std::string_view n) { return r.name < n; });
            if (it != std::end(NAMED_REFERENCES) && it->name == name)
                return &*it;
        }
        return nullptr;
    }

} // namespace

std::string DecodeAttributeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '&') {
            out.push_back(value[i++]);
            continue;
        }
        const std::size_t j = i + 1;
        if (j < value.size() && value[j] == '#') {
            // 13.2.5.75 Numeric character reference state and the four after it.
            std::size_t k = j + 1;
            const bool hex = k < value.size() && (value[k] == 'x' || value[k] == 'X');
            if (hex)
                ++k;
            const std::size_t digits = k;
            unsigned long long number = 0;
            for (; k < value.size(); ++k) {
                const int digit = hex ? hexDigit(value[k])
                                      : (value[k] >= '0' && value[k] <= '9' ? value[k] - '0' : -1);
                if (digit < 0)
                    break;
                number = std::min(number * (hex ? 16 : 10) + unsigned(digit), 0x110000ULL);
            }
            if (k == digits) { // "&#" or "&#x" without digits stays as written
                out.append(value.substr(i, k - i));
                i = k;
                continue;
            }
            if (k < value.size() && value[k] == ';')
                ++k;
            detail::AppendUtf8(out, numericReference(number));
            i = k;
            continue;
        }
        // 13.2.5.73 Named character reference state.
        const NamedReference *named = j < value.size() && isAsciiAlphanumeric(value[j])
            ? longestName(value.substr(j))
            : nullptr;
        if (!named) { // 13.2.5.74 Ambiguous ampersand state: the '&' is itself
            out.push_back('&');
            i = j;
            continue;
        }
        const std::size_t after = j + named->name.size();
        // In an attribute value a name without its ';' before '=' or a letter or digit is no
        // reference, for the sake of old pages' URLs ("?a=1&copy=2").
        if (named->name.back() != ';' && after < value.size()
            && (value[after] == '=' || isAsciiAlphanumeric(value[after])))
            out.append(value.substr(i, after - i));
        else
            out.append(named->bytes);
        i = after;
    }
    return out;
}

} // namespace sorvex::detail
