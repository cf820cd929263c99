#include "scan_internal.h"
#include "sorvexscan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build code for AVX2 beside the baseline, the loop that tests two rare
// bytes at once also comes in a 32-byte form, taken when the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SORVEX_PAIR_AVX2 1
#endif

namespace sorvex {

namespace detail {

    namespace {

        // How often a byte turns up in web pages, roughly: blanks, markup and the common
        // letters most, other bytes least. Only the order matters. A table by byte, made when
        // compiling: a search makes a matcher per call, and so looks each byte of its pattern
        // up for every match.
        constexpr std::array<unsigned char, 256> COMMONNESS = [] {
            constexpr std::string_view BY_FREQUENCY =
                " e\"tao=<>/inrs\nlcdhpmu.-fg_bw:y\t0v1k2x;#3&j45q678z9ETAOINRSLCDHPMUFGBWYVKXJQZ";
            std::array<unsigned char, 256> table {};
            // From the end, so that a byte listed twice keeps its first place.
            for (std::size_t at = BY_FREQUENCY.size(); at-- > 0;)
                table[(unsigned char)BY_FREQUENCY[at]] = (unsigned char)(BY_FREQUENCY.size() - at);
            return table;
        }();

        int commonness(char c)
        {
            return COMMONNESS[(unsigned char)c];
        }

        // Tests sixteen starts at a time for both rare bytes and compares only where both are
        // in place (a plain loop without SSE2).
        long long findByPair(
            const char *d, long long n, std::string_view pattern, int r1, int r2, long long pos)
        {
            const char *p = pattern.data();
            const long long m = (long long)pattern.size();
#if defined(__SSE2__)
            const __m128i want1 = _mm_set1_epi8(p[r1]);
            const __m128i want2 = _mm_set1_epi8(p[r2]);
            for (; pos + m + 15 <= n; pos += 16) {
                const __m128i at1 =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos + r1));
                const __m128i at2 =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos + r2));
                unsigned mask = unsigned(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(at1, want1), _mm_cmpeq_epi8(at2, want2))));
                while (mask != 0) {
                    const long long candidate = pos + __builtin_ctz(mask);
                    if (std::memcmp(d + candidate, p, std::size_t(m)) == 0)
                        return candidate;
                    mask &= mask - 1;
                }
            }
#endif
            for (; pos + m <= n; ++pos) {
                if (d[pos + r1] == p[r1] && d[pos + r2] == p[r2]
                    && std::memcmp(d + pos, p, std::size_t(m)) == 0)
                    return pos;
            }
            return -1;
        }

#if defined(SORVEX_PAIR_AVX2)
        // findByPair, thirty-two starts at a time; it leaves the last few to findByPair.
        __attribute__((target("avx2"))) long long findByPairAvx2(
            const char *d, long long n, std::string_view pattern, int r1, int r2, long long pos)
        {
            const char *p = pattern.data();
            const long long m = (long long)pattern.size();
            const __m256i want1 = _mm256_set1_epi8(p[r1]);
            const __m256i want2 = _mm256_set1_epi8(p[r2]);
            // Both loads end before d + pos + m + 31, inside the document.
            for (; pos + m + 31 <= n; pos += 32) {
                const __m256i at1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + pos + r1));
                const __m256i at2 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + pos + r2));
                unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(
                    _mm256_cmpeq_epi8(at1, want1), _mm256_cmpeq_epi8(at2, want2))));
                while (mask != 0) {
                    const long long candidate = pos + __builtin_ctz(mask);
                    if (std::memcmp(d + candidate, p, std::size_t(m)) == 0)
                        return candidate;
                    mask &= mask - 1;
                }
            }
            return findByPair(d, n, pattern, r1, r2, pos);
        }

#endif

        // Letter case aside: a byte of the document is taken for a letter of the pattern when it
        // equals it with the 0x20 bit set, which is true of both cases of that letter (and of
        // some other bytes, which the comparison that follows turns down); other bytes of the
        // pattern must be met exactly. want: the pattern's byte, lower case; bit: 0x20 for a
        // letter, else 0.
        struct CaselessByte
        {
            unsigned char want;
            unsigned char bit;
        };

        CaselessByte caselessByte(char c)
        {
            const unsigned char u = (unsigned char)c;
            return { u, (unsigned char)(u >= 'a' && u <= 'z' ? 0x20 : 0) };
        }

        // Tests sixteen starts at a time for both rare bytes in either case, and compares the
        // whole pattern by the fold table only where both are in place.
        template <class MatchesAt>
        long long findByPairCaseless(const char *d, long long n, long long m, CaselessByte b1,
            int r1, CaselessByte b2, int r2, long long pos, MatchesAt matchesAt)
        {
#if defined(__SSE2__)
            const __m128i want1 = _mm_set1_epi8(char(b1.want));
            const __m128i want2 = _mm_set1_epi8(char(b2.want));
            const __m128i bit1 = _mm_set1_epi8(char(b1.bit));
            const __m128i bit2 = _mm_set1_epi8(char(b2.bit));
            for (; pos + m + 15 <= n; pos += 16) {
                const __m128i at1 = _mm_or_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos + r1)), bit1);
                const __m128i at2 = _mm_or_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos + r2)), bit2);
                unsigned mask = unsigned(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(at1, want1), _mm_cmpeq_epi8(at2, want2))));
                while (mask != 0) {
                    const long long candidate = pos + __builtin_ctz(mask);
                    if (matchesAt(candidate))
                        return candidate;
                    mask &= mask - 1;
                }
            }
#endif
            for (; pos + m <= n; ++pos) {
                if (((unsigned char)d[pos + r1] | b1.bit) == b1.want
                    && ((unsigned char)d[pos + r2] | b2.bit) == b2.want && matchesAt(pos))
                    return pos;
            }
            return -1;
        }

#if defined(SORVEX_PAIR_AVX2)
        template <class MatchesAt>
        __attribute__((target("avx2"))) long long findByPairCaselessAvx2(const char *d, long long n,
            long long m, CaselessByte b1, int r1, CaselessByte b2, int r2, long long pos,
            MatchesAt matchesAt)
        {
            const __m256i want1 = _mm256_set1_epi8(char(b1.want));
            const __m256i want2 = _mm256_set1_epi8(char(b2.want));
            const __m256i bit1 = _mm256_set1_epi8(char(b1.bit));
            const __m256i bit2 = _mm256_set1_epi8(char(b2.bit));
            for (; pos + m + 31 <= n; pos += 32) {
                const __m256i at1 = _mm256_or_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + pos + r1)), bit1);
                const __m256i at2 = _mm256_or_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + pos + r2)), bit2);
                unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(
                    _mm256_cmpeq_epi8(at1, want1), _mm256_cmpeq_epi8(at2, want2))));
                while (mask != 0) {
                    const long long candidate = pos + __builtin_ctz(mask);
                    if (matchesAt(candidate))
                        return candidate;
                    mask &= mask - 1;
                }
            }
            return findByPairCaseless(d, n, m, b1, r1, b2, r2, pos, matchesAt);
        }
#endif

        // The loop that tests two rare bytes at once, and when it takes over from memchr: after
        // denseStarts false starts of the rarest byte, closer than sparseGap bytes apart on
        // average, memchr no longer pays for its calls. The wider loop pays sooner.
        struct PairLoop
        {
            long long (*find)(const char *d, long long n, std::string_view pattern, int r1, int r2,
                long long pos);
            int denseStarts;
            long long sparseGap;
        };

        const PairLoop &ChosenPairLoop()
        {
#if defined(SORVEX_PAIR_AVX2)
            static const PairLoop loop = __builtin_cpu_supports("avx2")
                ? PairLoop { findByPairAvx2, 4, 256 }
                : PairLoop { findByPair, 16, 64 };
#else
            static const PairLoop loop { findByPair, 16, 64 };
#endif
            return loop;
        }

    } // namespace

    FoldedMatcher::FoldedMatcher(std::string_view pattern, bool matchCase, bool ignoreWhitespace)
    {
        for (int c = 0; c < 256; ++c)
            m_fold[std::size_t(c)] = (unsigned char)c;
        if (ignoreWhitespace) {
            for (unsigned char c : { 10, 9, 8, 13 })
                m_fold[c] = ' ';
        }
        if (!matchCase) {
            for (int c = 'A'; c <= 'Z'; ++c)
                m_fold[std::size_t(c)] = (unsigned char)(c - 'A' + 'a');
        }
        m_plain = matchCase && !ignoreWhitespace;
        m_bCaselessOnly = !matchCase && !ignoreWhitespace;
        m_pattern.resize(pattern.size());
        for (std::size_t i = 0; i < pattern.size(); ++i)
            m_pattern[i] = char(m_fold[(unsigned char)pattern[i]]);

        // Horspool shifts, keyed by the folded byte of the document under the pattern's last byte;
        // a plain search has no use for them.
        int m = int(m_pattern.size());
        if (!m_plain) {
            m_shift.fill(m);
            for (int i = 0; i + 1 < m; ++i)
                m_shift[(unsigned char)m_pattern[std::size_t(i)]] = m - 1 - i;
        }

        // The two bytes of the pattern least likely in a page, at different offsets: a place
        // where the document holds both is rarely a false start.
        for (int i = 1; i < m; ++i) {
            if (commonness(m_pattern[std::size_t(i)])
                < commonness(m_pattern[std::size_t(m_nRare1)]))
                m_nRare1 = i;
        }
        m_nRare2 = m_nRare1 == 0 ? std::min(1, m - 1) : 0;
        for (int i = 0; i < m; ++i) {
            if (i != m_nRare1
                && commonness(m_pattern[std::size_t(i)])
                    < commonness(m_pattern[std::size_t(m_nRare2)]))
                m_nRare2 = i;
        }
    }

    int FoldedMatcher::FindPlain(std::string_view document, int start) const
    {
        const long long n = (long long)document.size();
        const int m = int(m_pattern.size());
        if (m < 2 || n - start < m) {
            auto pos = document.find(m_pattern, std::size_t(start));
            return pos == std::string_view::npos ? -1 : int(pos);
        }
        const char *d = document.data();
        const char *p = m_pattern.data();
        const int r1 = m_nRare1, r2 = m_nRare2;
        // Most patterns hold a byte that pages seldom have: the C library's memchr runs from
        // one of its occurrences to the next far faster than any loop here. Where it turns
        // up often (a pattern of common letters), each call costs more than the bytes it
        // skips, and the loop that tests both rare bytes at once takes over.
        const PairLoop &pair = ChosenPairLoop();
        int falseStarts = 0;
        for (long long pos = start; pos + m <= n;) {
            const void *hit = std::memchr(d + pos + r1, p[r1], std::size_t(n - m + 1 - pos));
            if (hit == nullptr)
                return -1;
            const long long candidate = static_cast<const char *>(hit) - d - r1;
            if (d[candidate + r2] == p[r2] && std::memcmp(d + candidate, p, std::size_t(m)) == 0)
                return int(candidate);
            pos = candidate + 1;
            if (++falseStarts >= pair.denseStarts && pos - start < falseStarts * pair.sparseGap)
                return int(pair.find(d, n, m_pattern, r1, r2, pos));
        }
        return -1;
    }

    bool FoldedMatcher::MatchesAt(std::string_view document, int pos) const
    {
        const unsigned char *d = reinterpret_cast<const unsigned char *>(document.data()) + pos;
        for (std::size_t i = 0; i < m_pattern.size(); ++i)
            if (char(m_fold[d[i]]) != m_pattern[i])
                return false;
        return true;
    }

    int FoldedMatcher::Find(std::string_view document, int start) const
    {
        if (start < 0)
            start = 0;
        int n = int(document.size());
        if (start > n)
            return -1;
        int m = int(m_pattern.size());
        if (m == 0)
            return start;
        if (m_plain)
            return FindPlain(document, start);
        if (m_bCaselessOnly && m >= 2) {
            const char *d = document.data();
            auto matchesAt = [&](long long at) { return MatchesAt(document, int(at)); };
            const CaselessByte b1 = caselessByte(m_pattern[std::size_t(m_nRare1)]);
            const CaselessByte b2 = caselessByte(m_pattern[std::size_t(m_nRare2)]);
#if defined(SORVEX_PAIR_AVX2)
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2)
                return int(
                    findByPairCaselessAvx2(d, n, m, b1, m_nRare1, b2, m_nRare2, start, matchesAt));
#endif
            return int(findByPairCaseless(d, n, m, b1, m_nRare1, b2, m_nRare2, start, matchesAt));
        }
        const unsigned char *d = reinterpret_cast<const unsigned char *>(document.data());
        const unsigned char last = (unsigned char)m_pattern[std::size_t(m - 1)];
        for (long long pos = start; pos + m <= n;) {
            unsigned char c = m_fold[d[pos + m - 1]];
            if (c == last && MatchesAt(document, int(pos)))
                return int(pos);
            pos += m_shift[c];
        }
        return -1;
    }

} // namespace detail

// A position past the end counts as the document's length: a tag action can report a
// position behind the bytes it removed, and the scan must not read beyond the document.
int _getLineColumn(CString &document, int &column, int position)
{
    int end = std::min(position, document.GetLength());
    if (end <= 0) {
        column = end + 1;
        return 2;
    }
    const char *d = document.GetString();
    int breaks = 0;
    for (int i = 0; i < end; ++i)
        breaks += (d[i] == '\n') + (d[i] == '\r');
    int lineStart = end;
    while (lineStart > 0 && d[lineStart - 1] != '\n' && d[lineStart - 1] != '\r')
        --lineStart;
    column = end - lineStart + 1;
    return breaks + 2;
}

} // namespace sorvex
