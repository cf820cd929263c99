#include "scan_internal.h"
#include "sorvexscan.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

namespace detail {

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
        m_pattern.resize(pattern.size());
        for (std::size_t i = 0; i < pattern.size(); ++i)
            m_pattern[i] = char(m_fold[(unsigned char)pattern[i]]);

        // Horspool shifts, keyed by the folded byte of the document under the pattern's last byte.
        int m = int(m_pattern.size());
        m_shift.fill(m);
        for (int i = 0; i + 1 < m; ++i)
            m_shift[(unsigned char)m_pattern[std::size_t(i)]] = m - 1 - i;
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
        if (m_plain) {
            auto pos = document.find(m_pattern, std::size_t(start));
            return pos == std::string_view::npos ? -1 : int(pos);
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

// The matcher compares folded bytes on the fly, so a search costs the distance to its match
// rather than a copy of the whole document.
int _findHTMLSource(CString &findText, CString &replaceText, MODIFIER modifier, CString &document)
{
    detail::FoldedMatcher matcher(
        findText.view(), modifier.matchCase != 0, modifier.ignoreWhitespace != 0);
    int pos = matcher.Find(document.view(), modifier.start);
    if (pos < 0)
        return -1;
    if (modifier.replace) {
        document.Delete(pos, findText.GetLength());
        document.Insert(pos, replaceText);
    }
    return pos;
}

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
