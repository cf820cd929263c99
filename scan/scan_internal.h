// Helpers shared by the library's own sources; not installed and not exported.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {
struct TAG;
struct MODIFIEREX;
} // namespace sorvex

namespace sorvex::detail {

/// Appends the UTF-8 bytes of a code point (at most 0x10FFFF).
inline void AppendUtf8(std::string &out, unsigned c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

/// Finds a pattern in a document the way the library's matcher compares: with whitespace
/// folded to a blank and/or letters folded to lower case, byte for byte, without copying or
/// folding the document. Every fold maps one byte to one byte, so positions are document
/// positions.
class FoldedMatcher
{
public:
    FoldedMatcher(std::string_view pattern, bool matchCase, bool ignoreWhitespace);

    /// First position at or after start (a negative start counts as 0) where the pattern
    /// begins; -1 when none or when start is past the end. An empty pattern is found at start.
    int Find(std::string_view document, int start) const;

    /// Whether the pattern matches at pos (which must leave room for the whole pattern).
    bool MatchesAt(std::string_view document, int pos) const;

    int Length() const { return int(m_pattern.size()); }

private:
    std::array<unsigned char, 256> m_fold {};
    std::string m_pattern; // already folded
    std::array<int, 256> m_shift {};
    int FindPlain(std::string_view document, int start) const;

    bool m_plain = true; // no fold changes any byte: a plain search will do
    bool m_bCaselessOnly = false; // letters fold, blanks do not
    int m_nRare1 = 0; // offsets in the pattern of its two least common bytes
    int m_nRare2 = 0;
};

/// Finds the first occurrence of a byte or text at or after a position, remembering the last
/// answer. Scanners ask with positions that rarely decrease, so a stretch without the needle is
/// read once rather than once per question (a page of many '<' before one late '>' would
/// otherwise cost quadratic time). Any order of questions gives correct answers.
class NextOccurrence
{
public:
    NextOccurrence(std::string_view document, std::string_view needle)
        : m_doc(document)
        , m_needle(needle)
    { }

    /// First position at or after from (a negative from counts as 0), or -1.
    int From(int from)
    {
        if (from < 0)
            from = 0;
        if (m_known && from >= m_from && (m_pos < 0 || from <= m_pos))
            return m_pos;
        m_known = true;
        m_from = from;
        if (std::size_t(from) >= m_doc.size()) {
            m_pos = -1;
            return m_pos;
        }
        auto found = m_doc.find(m_needle, std::size_t(from));
        m_pos = found == std::string_view::npos ? -1 : int(found);
        return m_pos;
    }

private:
    std::string_view m_doc;
    std::string_view m_needle;
    bool m_known = false;
    int m_from = 0;
    int m_pos = -1;
};

/// The start tag as the classic conditions see it: the bytes between its '<' and '>' without
/// spaces, tabs, line feeds and backspaces (carriage returns stay).
std::string ConditionText(std::string_view doc, int openLt, int openGt);

/// The decimal value of a text as atoi reads it (leading white space, a sign, digits up to the
/// first non-digit); a value beyond the range of int stops at its limit.
int DecimalValue(std::string_view text);

/// What one condition row says of an element.
enum class Verdict { Pass, Fail, Neither };

class ConditionRegexes;

/// "With Attribute": compares the value read from a start tag with the row's value by the
/// row's comparison ("=" byte for byte, "~" as a regular expression that the value holds a match
/// of, the others as decimal numbers); Neither for a comparison outside 0 to 4.
Verdict CompareValue(std::string_view value, const MODIFIEREX &row, ConditionRegexes &regexes);

/// The walk over the condition rows, in order, with a pass flag: a failing row fails the
/// element, a row that is neither pass nor fail fails it while no row has passed yet, and the
/// element matches only once some row has passed (so no rows match nothing). evaluate(row)
/// gives a row's verdict; a null row is neither.
template <class Rows, class Evaluate>
bool MeetsConditions(const Rows &conditions, Evaluate evaluate)
{
    bool passed = false;
    for (const auto *row : conditions) {
        const Verdict verdict = row ? evaluate(*row) : Verdict::Neither;
        if (verdict == Verdict::Fail)
            return false;
        if (verdict == Verdict::Pass)
            passed = true;
        else if (!passed)
            return false;
    }
    return passed;
}

/// The four bracket positions of one element found by the tag scanner. Its name is the
/// closeGt - closeLt - 2 bytes from openLt + 1.
struct TagSpan
{
    int openLt;
    int openGt;
    int closeLt;
    int closeGt;
};

/// Runs the tag scanner over a document and appends the elements, in order of their '<', to
/// out. Costs near-linear time: end tags are looked up in an index built once per scan.
void ScanTagSpans(std::string_view document, std::vector<TagSpan> &out);

/// The tag scanner's start tags, in page order, with or without an end tag: each '<' whose next
/// bracket is a '>' and that begins no end tag, comment or blank; sink(lt, gt, name), name the
/// bytes behind the '<' up to the first blank or the '>'.
using CandidateSink = std::function<void(int lt, int gt, std::string_view name)>;
void ForEachCandidate(std::string_view document, CandidateSink sink);

/// The end tags a start tag can pair with: "</" + X + ">", X the bytes up to the next '>', holding
/// neither '<' nor a blank; sink(lt, X), in page order.
using EndTagSink = std::function<void(int lt, std::string_view name)>;
void ForEachEndTag(std::string_view document, EndTagSink sink);

/// The same, handing each element to sink(context, span) as it is found.
using TagSink = void (*)(void *context, const TagSpan &span);
void ScanTagSpans(std::string_view document, TagSink sink, void *context);

} // namespace sorvex::detail
