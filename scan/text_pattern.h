// What a find text becomes before a search: a literal with the folds of the options, or a
// regular expression; and what a replacement becomes for a match. Internal to the library.
//
// Positions are 0-based byte offsets into the document given; -1 means none.
#pragma once

#include "scan_internal.h"
#include "sorvexscan.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex::detail {

/// One match: the bytes from start up to end (end == start for an empty match).
struct Match
{
    int start = -1;
    int end = -1;
    bool Found() const { return start >= 0; }
};

/// Whether text is valid UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

/// Notes that the search in hand stopped without an answer (see SearchFault).
void NoteSearchFault(SearchFault fault);

/// Marks one public search call: the outermost on a thread clears the last fault when it begins,
/// so a fault seen by any search inside it stays noted until the next call.
class SearchCall
{
public:
    SearchCall();
    ~SearchCall();
    SearchCall(const SearchCall &) = delete;
    SearchCall &operator=(const SearchCall &) = delete;
};

struct CompiledRegex;

/// A regular expression made ready for both kinds of text it may meet: UTF-8 (UTF mode with
/// Unicode properties) and anything else (byte mode). Each form is compiled on first use, and
/// compiled forms are shared by every pattern of the same text and options on the thread.
class RegexForms
{
public:
    RegexForms(std::string_view pattern, bool caseless);
    ~RegexForms();
    RegexForms(RegexForms &&) noexcept;
    RegexForms &operator=(RegexForms &&) noexcept;

    /// The form for a text that is (utf) or is not valid UTF-8; null when the pattern does not
    /// compile in that form.
    const CompiledRegex *Form(bool utf);
    /// The form that a check of the pattern reports on: UTF mode when the pattern is valid
    /// UTF-8, byte mode otherwise.
    const CompiledRegex *CheckedForm();
    const std::string &Pattern() const { return m_pattern; }

private:
    std::string m_pattern;
    bool m_bCaseless;
    std::shared_ptr<const CompiledRegex> m_forms[2]; // byte mode, UTF mode
    bool m_bTried[2] = { false, false };
};

/// The leftmost match of form in text at or after start; groups (when not null) receives the
/// start and end of every group, -1 for a group that took no part. Not found when there is
/// none or when the expression stopped at its limits (then the fault is noted).
Match RunRegex(const CompiledRegex &form, std::string_view text, int start,
    std::vector<int> *groups = nullptr);

/// A text that every match of the regular expression holds, read conservatively from its top
/// level (empty when none is sure).
std::string RequiredText(std::string_view regex);

/// The problem of a regular expression, for CheckPattern and the conditions' checks.
PatternProblem RegexProblem(std::string_view pattern);

/// A replacement as written, ready to be put in for matches: with regex, "$0".."$99",
/// "${name}", "${12}" and "$$" name groups and a dollar, "\n", "\t" and "\\" a line feed, a tab
/// and a backslash; any other byte stands for itself. Without regex the text stands as it is.
class ReplacementTemplate
{
public:
    ReplacementTemplate(std::string_view text, bool regex);
    /// The problem of this template for an expression whose groups form shows; kind NONE when
    /// every group it names exists.
    PatternProblem Problem(const CompiledRegex &form) const;
    /// Appends the replacement for a match of document whose groups are given (start and end
    /// pairs from group 0 on, -1 for none); a group beyond them or unknown gives nothing.
    void AppendTo(std::string_view document, const std::vector<int> &groups,
        const CompiledRegex *form, std::string &out) const;
    /// Whether the replacement is the same for every match.
    bool IsFixed() const;
    const std::string &Text() const { return m_text; }

private:
    struct Piece
    {
        std::string text; // the bytes themselves, when group and name are unset
        int group = -1;
        std::string name;
        int offset = 0; // where the piece begins in the template
    };
    std::string m_text;
    std::vector<Piece> m_pieces;
};

/// The letter case of a hit given to a replacement: all capitals, all small letters, or a
/// capital first letter; otherwise the replacement stays as written. Letters beyond A to Z take
/// part when both texts are valid UTF-8.
std::string PreserveCase(std::string_view hit, std::string_view replacement);

/// A find text made ready for many searches on documents: a literal (with the Match Case and
/// Ignore Whitespace folds, and Unicode simple case folding on pages of valid UTF-8) or, with
/// modifier.regex, a regular expression. One object serves one thread at a time.
class TextPattern
{
public:
    TextPattern(std::string_view findText, const MODIFIER &modifier);
    ~TextPattern();
    TextPattern(const TextPattern &) = delete;
    TextPattern &operator=(const TextPattern &) = delete;

    bool IsRegex() const { return m_bRegex; }

    /// A literal: the first place at or after start where the text matches. A regex: the
    /// leftmost match at or after start (a start inside a character of a UTF-8 page counts
    /// from the next character). Not found when there is none, also when the expression
    /// stopped at its limits (the fault is noted).
    Match Find(std::string_view document, int start);

    /// Where the next candidate is looked for after a match that a search's scope refused:
    /// one byte on for a literal, whose candidates may overlap; behind the match for a regex,
    /// whose matches are those of one run over the page (one byte on for an empty one).
    int NextAfter(const Match &match) const;

    /// Whether every match of the last document searched is as long as the find text.
    bool FixedLength() const { return m_bFixedLength; }

    /// False only when no match can begin at or after start: the literal, or a literal that
    /// every match of the regex holds, does not occur there.
    bool MayMatch(std::string_view document, int start);

    /// Appends to out the replacement of the last match Find returned in document: the
    /// template filled from the match's groups, in the letter case of the hit when asked.
    void AppendReplacement(std::string_view document, const Match &match,
        const ReplacementTemplate &replacement, std::string &out) const;

private:
    void Prepare(std::string_view document);
    bool DocumentIsUtf8(std::string_view document);
    Match FindLiteral(std::string_view document, int start);
    Match FindRegex(std::string_view document, int start);

    const bool m_bRegex;
    const bool m_bCaseless;
    const bool m_bIgnoreWhitespace;
    const bool m_bPreserveCase;
    std::string m_find;
    FoldedMatcher m_bytes; // the literal by byte folds
    // A literal that needs Unicode folding on a UTF-8 page: matched as an expression.
    std::unique_ptr<RegexForms> m_unicodeLiteral;
    bool m_bMayFoldWide = false; // the literal holds a letter whose fold partners are wider
    std::unique_ptr<RegexForms> m_regex;
    // A literal that every match of the regex holds, found before the expression runs; at the
    // start of every match when m_bPrefix.
    std::unique_ptr<TextPattern> m_required;
    bool m_bPrefix = false;
    int m_nRequiredAt = -1; // where it was last found, for starts at or before it

    // The document last prepared for.
    const char *m_pDocument = nullptr;
    std::size_t m_nDocument = 0;
    int m_nUtf8 = -1; // -1 not known yet, else whether the document is valid UTF-8
    bool m_bUnicodeLiteral = false; // the literal goes through m_unicodeLiteral here
    bool m_bFixedLength = true;
    std::vector<int> m_groups; // of the last regex match
    const CompiledRegex *m_pLastForm = nullptr;
};

/// The regular expressions of a tag search's condition rows ("Containing" and "Not Containing"
/// with the regex option, and "~" comparisons), compiled once per search call.
class ConditionRegexes
{
public:
    ConditionRegexes(const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, bool regex);
    ~ConditionRegexes();
    ConditionRegexes(const ConditionRegexes &) = delete;
    ConditionRegexes &operator=(const ConditionRegexes &) = delete;

    /// Whether the row's text is searched as a regular expression.
    bool ContainsByRegex() const { return m_bRegex; }
    /// Whether text holds a match of the row's text (Containing and Not Containing) or of its
    /// value ("~"), searched as a regular expression.
    bool Holds(const MODIFIEREX &row, std::string_view text, bool value);

private:
    bool m_bRegex;
    std::vector<std::pair<const MODIFIEREX *, std::unique_ptr<RegexForms>>> m_texts;
    std::vector<std::pair<const MODIFIEREX *, std::unique_ptr<RegexForms>>> m_values;
};

} // namespace sorvex::detail
