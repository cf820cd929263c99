// A counted string of 8-bit bytes. Any byte may occur, zero included; lengths and positions
// are 0-based byte counts. Letter folding touches A to Z and a to z only, so results never
// depend on the user's locale.
#pragma once

#include <cassert>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace sorvex {

class CString
{
public:
    CString() = default;
    CString(const char *text)
        : m_str(text ? text : "")
    { }
    CString(const char *bytes, int length)
        : m_str(bytes, length > 0 ? std::size_t(length) : 0)
    { }
    CString(std::string_view bytes)
        : m_str(bytes)
    { }
    explicit CString(std::string bytes)
        : m_str(std::move(bytes))
    { }
    CString(char ch, int repeat)
        : m_str(repeat > 0 ? std::size_t(repeat) : 0, ch)
    { }

    /// Number of bytes held.
    int GetLength() const { return int(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    /// The byte at a 0-based index; the index must lie within the string.
    char GetAt(int index) const
    {
        assert(index >= 0 && index < GetLength());
        return m_str[std::size_t(index)];
    }
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch)
    {
        assert(index >= 0 && index < GetLength());
        m_str[std::size_t(index)] = ch;
    }

    /// First position at or after start holding the byte; -1 when none or start is at or past
    /// the end.
    int Find(char ch, int start = 0) const
    {
        if (start < 0)
            start = 0;
        if (start >= GetLength())
            return -1;
        auto pos = m_str.find(ch, std::size_t(start));
        return pos == std::string::npos ? -1 : int(pos);
    }
    /// First position at or after start (default 0) where the text begins; -1 when none or
    /// start is past the end. An empty text is found at start.
    int Find(std::string_view text, int start = 0) const
    {
        if (start < 0)
            start = 0;
        if (start > GetLength())
            return -1;
        auto pos = std::string_view(m_str).find(text, std::size_t(start));
        return pos == std::string::npos ? -1 : int(pos);
    }
    int Find(const CString &text, int start = 0) const { return Find(text.view(), start); }
    int Find(const char *text, int start = 0) const { return Find(std::string_view(text), start); }

    /// Last position holding the byte, or -1.
    int ReverseFind(char ch) const
    {
        auto pos = m_str.rfind(ch);
        return pos == std::string::npos ? -1 : int(pos);
    }

    /// Copies of a range, clipped to the string; negative first or count counts as 0.
    CString Mid(int first, int count) const
    {
        if (first < 0)
            first = 0;
        if (count < 0)
            count = 0;
        if (first >= GetLength())
            return CString();
        return CString(m_str.substr(std::size_t(first), std::size_t(count)));
    }
    CString Mid(int first) const
    {
        if (first < 0)
            first = 0;
        return Mid(first, GetLength() - first);
    }
    CString Left(int count) const { return Mid(0, count); }
    CString Right(int count) const
    {
        if (count < 0)
            count = 0;
        if (count > GetLength())
            count = GetLength();
        return Mid(GetLength() - count, count);
    }

    /// Removes count bytes at index, clipped to the end; returns the new length.
    int Delete(int index, int count = 1)
    {
        if (index < 0)
            index = 0;
        if (count > 0 && index < GetLength())
            m_str.erase(std::size_t(index), std::size_t(count));
        return GetLength();
    }
    /// Puts the text before the byte at index; beyond the end it appends. Returns the new
    /// length.
    int Insert(int index, std::string_view text)
    {
        if (index < 0)
            index = 0;
        if (index > GetLength())
            index = GetLength();
            // GCC 12 warns falsely about overlapping copies inside std::string::insert.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        m_str.insert(std::size_t(index), text);
#pragma GCC diagnostic pop
        return GetLength();
    }
    int Insert(int index, const CString &text)
    {
        return Insert(index, text.view());
    }
    int Insert(int index, const char *text)
    {
        return Insert(index, std::string_view(text));
    }
    int Insert(int index, char ch)
    {
        return Insert(index, std::string_view(&ch, 1));
    }

    /// Removes every occurrence of the byte; returns how many were removed.
    int Remove(char ch)
    {
        std::size_t before = m_str.size();
        std::erase(m_str, ch);
        return int(before - m_str.size());
    }
    /// Replaces every occurrence of the byte; returns how many were replaced.
    int Replace(char oldCh, char newCh)
    {
        int count = 0;
        for (char &c : m_str)
            if (c == oldCh) {
                c = newCh;
                ++count;
            }
        return count;
    }
    /// Replaces every non-overlapping occurrence of a non-empty text, left to right; returns
    /// how many were replaced.
    int Replace(std::string_view oldText, std::string_view newText)
    {
        if (oldText.empty())
            return 0;
        std::string out;
        int count = 0;
        std::size_t from = 0;
        for (;;) {
            auto pos = m_str.find(oldText, from);
            if (pos == std::string::npos)
                break;
            out.append(m_str, from, pos - from);
            out.append(newText);
            from = pos + oldText.size();
            ++count;
        }
        if (count) {
            out.append(m_str, from, std::string::npos);
            m_str = std::move(out);
        }
        return count;
    }
    int Replace(const CString &oldText, const CString &newText)
    {
        return Replace(oldText.view(), newText.view());
    }
    int Replace(const char *oldText, const char *newText)
    {
        return Replace(std::string_view(oldText), std::string_view(newText));
    }

    CString &MakeLower()
    {
        for (char &c : m_str)
            c = FoldLower(c);
        return *this;
    }
    CString &MakeUpper()
    {
        for (char &c : m_str)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return *this;
    }
    static char FoldLower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }

    /// Removes the byte from the end, repeatedly.
    CString &TrimRight(char ch)
    {
        while (!m_str.empty() && m_str.back() == ch)
            m_str.pop_back();
        return *this;
    }
    /// Removes blanks, tabs, line feeds and carriage returns from the end.
    CString &TrimRight()
    {
        while (!m_str.empty() && IsBlank(m_str.back()))
            m_str.pop_back();
        return *this;
    }
    CString &TrimLeft()
    {
        std::size_t n = 0;
        while (n < m_str.size() && IsBlank(m_str[n]))
            ++n;
        m_str.erase(0, n);
        return *this;
    }
    CString &Trim()
    {
        return TrimRight().TrimLeft();
    }

    /// Builds the text from a printf format; a CString argument stands for "%s".
    template <class... Args> void Format(const char *format, const Args &...args)
    {
        // Most texts fit the small buffer; a longer one is formatted again at its full size.
        char small[256];
        int needed = std::snprintf(small, sizeof small, format, FormatArg(args)...);
        if (needed < 0) {
            m_str.clear();
            return;
        }
        if (std::size_t(needed) < sizeof small) {
            m_str.assign(small, std::size_t(needed));
            return;
        }
        std::string out(std::size_t(needed) + 1, '\0');
        std::snprintf(out.data(), out.size(), format, FormatArg(args)...);
        out.resize(std::size_t(needed));
        m_str = std::move(out);
    }

    /// The bytes, followed by a zero byte that is not counted.
    const char *GetString() const
    {
        return m_str.c_str();
    }
    std::string_view view() const
    {
        return m_str;
    }
    const std::string &str() const
    {
        return m_str;
    }
    std::string &str()
    {
        return m_str;
    }

    CString &operator+=(const CString &other)
    {
        m_str += other.m_str;
        return *this;
    }
    CString &operator+=(const char *text)
    {
        m_str += text;
        return *this;
    }
    CString &operator+=(char ch)
    {
        m_str += ch;
        return *this;
    }
    CString &operator+=(std::string_view text)
    {
        m_str += text;
        return *this;
    }

    friend CString operator+(CString left, const CString &right)
    {
        return left += right;
    }
    friend CString operator+(CString left, const char *right)
    {
        return left += right;
    }
    friend CString operator+(const char *left, const CString &right)
    {
        return CString(left) += right;
    }
    friend CString operator+(CString left, char right)
    {
        return left += right;
    }
    friend CString operator+(char left, const CString &right)
    {
        return CString(&left, 1) += right;
    }

    friend bool operator==(const CString &a, const CString &b)
    {
        return a.m_str == b.m_str;
    }
    friend bool operator==(const CString &a, const char *b)
    {
        return a.m_str == b;
    }
    friend auto operator<=>(const CString &a, const CString &b)
    {
        return a.m_str <=> b.m_str;
    }

    /// Byte-wise comparison: negative, zero or positive like strcmp.
    int Compare(const CString &other) const
    {
        return m_str.compare(other.m_str);
    }
    /// The same with A to Z folded to a to z.
    int CompareNoCase(const CString &other) const
    {
        std::size_t n = std::min(m_str.size(), other.m_str.size());
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char a = (unsigned char)FoldLower(m_str[i]);
            unsigned char b = (unsigned char)FoldLower(other.m_str[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        return m_str.size() == other.m_str.size() ? 0
                                                  : (m_str.size() < other.m_str.size() ? -1 : 1);
    }

private:
    static bool IsBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    template <class T> static const T &FormatArg(const T &value)
    {
        return value;
    }
    static const char *FormatArg(const CString &value)
    {
        return value.GetString();
    }

    std::string m_str;
};

} // namespace sorvex
