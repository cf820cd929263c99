// The markup scanning library: the model of one document held in memory (its elements,
// comments and text runs) and every search and tag edit on it.
//
// Positions in this file are 0-based byte offsets into the document as given; -1 means none.
// Every byte counts as one character. The library keeps no state between calls, shows no
// messages and only ever appends to the arrays it is given, in document order.
#pragma once

#include "carray.h"
#include "cstring.h"
#include "sorvexscan_export.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvex {

/// One element: a start tag for which a matching end tag was found. Made on the heap by the
/// library; the caller deletes every record it finds in its array (an OwningArray<TAG> does).
struct SORVEXSCAN_EXPORT TAG
{
    CString name; ///< tag name as written: text after '<' up to the first space or the '>'
    int openLt = -1; ///< position of the '<' of the start tag
    int openGt = -1; ///< position of the first '>' after openLt
    int closeLt = -1; ///< position of the '<' of the first "</" + name + ">" after openGt
    int closeGt = -1; ///< position of the '>' of that end tag
};

/// One comment, held by value.
struct SORVEXSCAN_EXPORT COMMENT
{
    int start = -1; ///< position of "<!"
    int dashOpen = -1; ///< position of the first "--" at or after start
    int dashClose = -1; ///< position of the first "--" at or after dashOpen + 2
    int end = -1; ///< position of the first '>' at or after dashClose
    CString text; ///< always left empty by the library
};

/// One run of text outside tags and comments, held by value.
struct SORVEXSCAN_EXPORT TEXT
{
    int start = -1; ///< first position of the run
    int end = -1; ///< position just past the run: the '<' that ends it, or the document length
    CString text; ///< always left empty by the library
};

/// The search options, passed by value.
///
/// With regex set the find text is a regular expression (PCRE2 syntax): `.` stops at a line end
/// unless `(?s)`, `^` and `$` are line anchors, a line ends at LF, CR or CRLF, and a match may
/// span lines. A page of valid UTF-8 is searched in UTF mode with Unicode properties, any other
/// page byte by byte. The matches are those of one run of the expression over the page, each
/// found behind the one before; a search with a scope keeps those that lie in it. The
/// replacement is then a template (see CheckPattern), and ignoreWhitespace is not read.
struct SORVEXSCAN_EXPORT MODIFIER
{
    int regex = 0; ///< nonzero: the find text is a regular expression
    /// nonzero: exact case; zero: letters fold by Unicode simple case folding on a page of
    /// valid UTF-8 (and a find text that is), A to Z to a to z on any other
    int matchCase = 0;
    int ignoreWhitespace = 0; ///< nonzero: LF, tab, backspace and CR compare as a space
    int replace = 0; ///< nonzero: change the document at the match
    int start = 0; ///< position at which the search begins; a match may begin here
    /// nonzero: a replacement takes the letter case of the hit it replaces: all capitals, all
    /// small letters, or a capital first letter; otherwise it goes in as written
    int preserveCase = 0;
};

/// Why the last search call on this thread answered -1 without having looked at the whole
/// page: NONE when -1 meant that nothing matched.
enum class SearchFault {
    NONE,
    /// a regular expression reached PCRE2's match limit (a runaway pattern such as (a+)+$)
    MATCH_LIMIT,
    /// the regular expression compiles only for pages of valid UTF-8, and this page is not one
    NOT_FOR_PAGE,
};

/// The fault of the last search call on this thread (any of the _find functions, TextFinder,
/// TagIndex, TagSweep and HtmlPage searches). A caller that sees one must not take the page's
/// -1, or its answers so far, for the whole truth.
SORVEXSCAN_EXPORT SearchFault LastSearchFault();

/// What is wrong with a find text or replacement before any page is searched.
struct SORVEXSCAN_EXPORT PatternProblem
{
    enum Kind {
        NONE,
        BAD_REGEX, ///< the regular expression does not compile
        UNKNOWN_GROUP, ///< the replacement names a group the expression does not have
    };
    Kind kind = NONE;
    int offset = -1; ///< 0-based byte offset of the problem in the expression or replacement
    std::string reason; ///< the compiler's words, or the group named

    explicit operator bool() const { return kind != NONE; }
};

/// Checks a find text and replacement before a search. With modifier.regex the find text must
/// compile, and the replacement is a template: "$0" to "$99" (at most two digits) and "${12}"
/// give a group's text by number, "${name}" by name, "$$" a dollar, "\n" a line feed, "\t" a
/// tab and "\\" a backslash; a group that took no part gives nothing, and every other byte
/// stands for itself. A template naming a group the expression lacks is a problem. Without
/// regex there is none: the texts are taken as they stand.
SORVEXSCAN_EXPORT PatternProblem CheckPattern(
    const CString &findText, const CString &replaceText, MODIFIER modifier);

/// Checks a regular expression of a condition row (a Containing text with the regex option, or
/// the value of a "~" comparison).
SORVEXSCAN_EXPORT PatternProblem CheckRegex(const CString &pattern);

/// False only when no search of findText (with the options of modifier; start and replace are
/// not read) can match at or after start in document, whatever its scope: the literal, or a
/// literal that every match of the regular expression holds, does not occur there. A caller may
/// then leave the page's markup unread.
SORVEXSCAN_EXPORT bool MayFind(
    const CString &findText, MODIFIER modifier, const CString &document, int start = 0);

/// One condition row of a tag search; the first record of the array also carries the tag
/// action and its texts. Made, filled and deleted by the caller.
struct SORVEXSCAN_EXPORT MODIFIEREX
{
    int reserved = 0; ///< copied with the record, never read
    int condition = 0; ///< 0 With Attribute, 1 Without Attribute, 2 Containing, 3 Not Containing
    /// 0 "=", 1 "!=", 2 ">", 3 "<", 4 "~" (the value is a regular expression that the attribute's
    /// value must hold a match of, whatever modifier.regex says); With Attribute only
    int comparison = 0;
    int action = 0; ///< tag action index 0 to 10; read from the first record only
    /// attribute name (With Attribute) or text looked for (the others; with modifier.regex a
    /// regular expression for Containing and Not Containing)
    CString attribute;
    CString value; ///< value that With Attribute compares with
    CString actionName; ///< new tag name (Change Tag) or attribute name (Remove/Set Attribute)
    CString actionValue; ///< attribute value (Set Attribute)
    CString spareText; ///< the replacement text as the program stores it; never read
    CString actionText; ///< text that Replace Contents, Replace Tag/Contents and the Adds insert
};

/// Where the text of a text-option search must lie. Any int may be passed; values outside
/// 0 to 3 match nothing.
enum TYPEOPTION : int {
    WITHIN_TAG = 0,
    NOT_WITHIN_TAG = 1,
    INSIDE_COMMENT = 2,
    OUTSIDE_COMMENT = 3,
};

/// The tag name that stands for every element in tag and text-option searches.
inline constexpr const char *ANY_TAG = "[any tag]";

/// Tag action indexes, in the order of the window's action list.
enum TAGACTION : int {
    ACTION_CHANGE_TAG = 0,
    ACTION_REMOVE_ATTRIBUTE = 1,
    ACTION_STRIP_TAG = 2,
    ACTION_REMOVE_TAG = 3,
    ACTION_REPLACE_CONTENTS = 4,
    ACTION_REPLACE_TAG = 5,
    ACTION_SET_ATTRIBUTE = 6,
    ACTION_ADD_AFTER_END = 7,
    ACTION_ADD_AFTER_START = 8,
    ACTION_ADD_BEFORE_END = 9,
    ACTION_ADD_BEFORE_START = 10,
};

/// False only when no element of document can meet the conditions of a tag search (with
/// noConditions unset): some "Containing" row's text, with regex a literal that every match of
/// its expression holds, occurs in no start tag, even with blanks taken out.
SORVEXSCAN_EXPORT bool MayMeetConditions(const CArray<MODIFIEREX *, MODIFIEREX *> &conditions,
    int noConditions, MODIFIER modifier, const CString &document);

/// Appends one heap-made TAG per element of the document (start tag with a matching end tag)
/// in order of their '<'. Returns how many this call appended.
SORVEXSCAN_EXPORT int _identTags(CString &document, CArray<TAG *, TAG *> &tags);

/// Appends one COMMENT per comment of the document. Returns how many this call appended.
SORVEXSCAN_EXPORT int _identComments(CString &document, CArray<COMMENT, COMMENT> &comments);

/// Appends the runs of text outside tags and comments; the last record already in texts may be
/// lengthened. Returns the number of new records.
SORVEXSCAN_EXPORT int _identText(CString &document, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts);

/// Finds findText in the raw document at or after modifier.start; with modifier.replace set,
/// replaces the match by replaceText. Returns the match position in the document as it was
/// before any change, or -1.
SORVEXSCAN_EXPORT int _findHTMLSource(
    CString &findText, CString &replaceText, MODIFIER modifier, CString &document);

/// Like _findHTMLSource, but only a match lying wholly inside one text run counts. tags and
/// comments are not read.
SORVEXSCAN_EXPORT int _findText(CString &findText, CString &replaceText, MODIFIER modifier,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document);

/// Like _findHTMLSource, but only a match that satisfies option (within or not within an
/// element named tagName or "[any tag]", inside or outside a comment) counts. texts is not
/// read.
SORVEXSCAN_EXPORT int _findTextOption(CString &findText, CString &tagName, CString &replaceText,
    MODIFIER modifier, TYPEOPTION option, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts, CString &document);

class HtmlPage;
namespace detail {
    class ClassicPairing;
    class PendingDeltas;
} // namespace detail
class TestHooks; // the tests' way in, to make the sweep and the reading wrong on purpose

/// The search of _findText, or of _findTextOption, for a pass that searches one document again
/// and again from rising positions, as a replace-all pass does: the run, element and comment
/// records a search has read past are not read again by the next one. Each Find returns
/// exactly what that function returns for the same arguments with modifier.start = start, and
/// changes nothing. The find text and tag name are copied; the arrays are kept by reference
/// and must outlive the finder unchanged, and so must the document's bytes at and after each
/// start. A start before the previous answer (or after a -1) reads the records again.
///
/// With modifier.regex (or a literal that Unicode folding may match in more or fewer bytes) a
/// match has its own end, MatchEnd, and a replace puts in Replacement.
class SORVEXSCAN_EXPORT TextFinder
{
public:
    /// option for _findText; ANY_INSTANCE for _findHTMLSource (no record is read); any other
    /// value is the TYPEOPTION of _findTextOption.
    static constexpr int TEXT_RUNS = -1000;
    static constexpr int ANY_INSTANCE = -1001;

    TextFinder(const CString &findText, const CString &tagName, MODIFIER modifier, int option,
        const CArray<TAG *, TAG *> &tags, const CArray<COMMENT, COMMENT> &comments,
        const CArray<TEXT, TEXT> &texts);
    /// The same searches on a page read by HTML rules: a text run is text outside tags,
    /// comments, declarations and the raw text of elements such as script and style; a match is
    /// within an element when some element of that name (letter case aside, any element for
    /// "[any tag]") holds the whole match in its contents; inside a comment when the comment's
    /// text between its "<!--" and its closing dashes holds the whole match. The page must
    /// outlive the finder unchanged.
    TextFinder(const CString &findText, const CString &tagName, MODIFIER modifier, int option,
        const HtmlPage &page);
    ~TextFinder();
    TextFinder(const TextFinder &) = delete;
    TextFinder &operator=(const TextFinder &) = delete;

    /// Position of the first accepted match at or after start, or -1 (see LastSearchFault).
    int Find(const CString &document, int start);
    /// Position just past the match the last Find returned.
    int MatchEnd() const;
    /// The text that replaces the match the last Find returned in document (unchanged since):
    /// replaceText as it stands, or with modifier.regex the template filled from the match's
    /// groups (see CheckPattern), in the hit's letter case with modifier.preserveCase.
    CString Replacement(const CString &document, const CString &replaceText) const;
    /// Where a find that goes on after the match the last Find returned starts next: one byte
    /// on for a literal, whose matches may overlap; behind the match for a regex (one byte on
    /// for an empty match).
    int NextStart() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Scans the document again (appending that scan's heap-made records to tags, which the caller
/// deletes) and finds the first element named tagName, or any element for "[any tag]", at or
/// after modifier.start that meets every condition (or any, when noConditions is nonzero). The
/// element is taken from this call's own scan only, never from records left by earlier calls.
/// With modifier.replace set and at least one condition record, performs the action of
/// conditions[0]. Returns the position of the tag name (of the '<' for "[any tag]"), after an
/// Add action that position plus the inserted length; -1 when none. findText, comments and
/// texts are not read; replaceText plays no part. For many searches on one document, use a
/// TagIndex.
SORVEXSCAN_EXPORT int _findHTMLTag(CString &findText, CString &tagName, CString &replaceText,
    MODIFIER modifier, CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document);

/// The elements of one document, scanned once, for many tag searches on that document.
///
/// _findHTMLTag scans the whole document again on every call; a pass that looks for every
/// element of a file (call again with modifier.start = result + 1 until -1) makes one TagIndex
/// per document instead and calls FindTag in the loop:
///
///     TagIndex index(document); // or index(document, tags, first) after _identTags
///     int pos;
///     while ((pos = index.FindTag(tagName, modifier, conditions, noConditions, document)) != -1) {
///         report(pos);
///         modifier.start = pos + 1;
///     }
///
/// FindTag returns exactly what _findHTMLTag returns for the same arguments and leaves the
/// document exactly as _findHTMLTag leaves it; it appends nothing to any array. Once built, a
/// search costs a binary search plus the elements it looks at, not a scan of the document.
///
/// The index keeps copies of its records; it holds no pointer to the document. After a tag
/// action changed the document (modifier.replace set), the next FindTag scans it again by
/// itself, so a replace-all loop stays correct; until then GetAt still gives the records of
/// the scan the action worked on (so a caller can tell where the action put its text). A
/// document changed by anyone else must be given to Rescan. One object serves one thread at a
/// time.
class SORVEXSCAN_EXPORT TagIndex
{
public:
    /// Scans document the way _identTags does and keeps its elements.
    explicit TagIndex(const CString &document);
    /// Keeps copies of tags[first] to the last record, which must be the records that one
    /// _identTags call on this very document appended (as a file pass already has them).
    /// Records that cannot be one scan of it (out of order or outside the document) are
    /// dropped and the document is scanned afresh.
    TagIndex(const CString &document, const CArray<TAG *, TAG *> &tags, int first = 0);

    /// Drops the kept elements and scans document again.
    void Rescan(const CString &document);

    /// Number of elements kept.
    int GetSize() const { return int(m_records.size()); }
    /// Element at a 0-based index (0 to GetSize() - 1), in the order of their '<'.
    const TAG &GetAt(int index) const;
    /// Appends a heap-made copy of every kept element to tags, as _identTags would; the caller
    /// deletes them. Returns how many were appended.
    int AppendTo(CArray<TAG *, TAG *> &tags) const;

    /// The search of _findHTMLTag on document, which must be the document this index was built
    /// from (or changed since only by this index's own tag actions). Returns the position of
    /// the name of the first matching element at or after modifier.start (of its '<' for
    /// "[any tag]"), after an Add action that position plus the inserted length; -1 when none.
    /// With modifier.replace set and at least one condition record, performs the action of
    /// conditions[0] on document.
    int FindTag(const CString &tagName, MODIFIER modifier,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CString &document);

private:
    const std::vector<int> &IndexesNamed(const CString &tagName);

    std::vector<TAG> m_records; // one scan, in order of openLt
    std::unordered_map<std::string, std::vector<int>> m_byName; // built per name on first use
    int m_nLength = 0; // length of the document scanned
    bool m_bStale = false; // a tag action changed the document since the scan
};

/// The changes made to a document, as spans of the document as it was first given: what lies
/// outside every span is the first document's bytes, in order. Each edit is told in the
/// document as the edits told before it left it. Edits near the one before cost little, so a
/// front-to-back pass logs in linear time.
class SORVEXSCAN_EXPORT EditLog
{
public:
    /// One changed span: removed bytes of the first document at `at` became added bytes.
    struct Change
    {
        int at = 0;
        int removed = 0;
        int added = 0;
    };

    /// The removed bytes at `at` (positions in the document as changed so far) became added
    /// bytes. Spans that meet or overlap become one.
    void Edit(int at, int removed, int added);
    /// The changes in document order, apart from each other.
    std::vector<Change> Changes() const;
    /// Whether an edit was logged since the last Clear.
    bool IsEmpty() const { return m_before.empty() && m_after.empty(); }
    void Clear();

private:
    // The changes before the last edit's place, in order, and those after it, nearest last:
    // an edit near the last moves few of them across.
    std::vector<Change> m_before;
    std::vector<Change> m_after;
    long long m_beforeGrowth = 0; // what the changes in m_before add, less what they remove
};

/// A tag replace-all on one document in one sweep: the searches and actions of a TagIndex
/// FindTag loop with modifier.replace set, without scanning the document again after every
/// action and without moving its tail on every edit.
///
///     TagSweep sweep(document); // takes the bytes; document is left empty
///     int pos;
///     while ((pos = sweep.FindTag(tagName, modifier, conditions, noConditions)) != -1) {
///         report(pos, sweep.Prefix(pos));
///         modifier.start = next start after pos;
///     }
///     sweep.Finish(document);
///
/// Each FindTag returns exactly what TagIndex::FindTag returns on the document as the earlier
/// calls have changed it, and the changed document is exactly the one that loop leaves, as long
/// as each modifier.start is past the name (or '<' for "[any tag]") of the element the previous
/// call found. The elements are those of one scan; an action that may change how a later element
/// is found or paired makes the sweep scan the changed document again. With htmlRules the
/// document is read as an HtmlPage and each FindTag stands for HtmlPage::FindTag instead (the
/// next modifier.start then at least past the name or '<' and at or past InsertedEnd()). One
/// object serves one thread at a time.
class SORVEXSCAN_EXPORT TagSweep
{
public:
    /// Takes the bytes of document, which is left empty. keepOriginal: hold on to them until
    /// Finish, even when the sweep scans a changed document.
    explicit TagSweep(CString &document, bool keepOriginal = false, bool htmlRules = false);
    ~TagSweep();
    TagSweep(const TagSweep &) = delete;
    TagSweep &operator=(const TagSweep &) = delete;

    /// The search of TagIndex::FindTag, and with modifier.replace set and at least one condition
    /// record the action of conditions[0], on the document as changed so far. modifier.start
    /// and the result are positions in that document (the result in the document after the
    /// action); -1 when no element matches.
    int FindTag(const CString &tagName, MODIFIER modifier,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions);

    /// The element the last successful FindTag found, with the positions it had just before
    /// its action.
    const TAG &LastElement() const { return m_last; }

    /// The changed document's first bytes: at least position of them (all of them when position
    /// is at or past its length), none of which a later FindTag changes.
    const CString &Prefix(int position);

    /// Length of the document as changed so far.
    int GetLength() const { return m_nLength; }

    /// Under HTML rules, HtmlPage::InsertedEnd of the last FindTag: the position just past the
    /// text its action put in, in the changed document, or -1.
    int InsertedEnd() const { return m_nInsertedEnd; }

    /// Number of times the sweep has scanned the changed document again.
    int GetRescanCount() const { return m_nRescans; }

    /// Logs every edit of the document from here on in log (when not null), which must live as
    /// long as the sweep edits.
    void LogEdits(EditLog *log) { m_pLog = log; }

    /// Hands the changed document over to document and, when original is given (and the sweep
    /// was made to keep them), the bytes it was made with; the sweep holds nothing afterwards.
    void Finish(CString &document, CString *original = nullptr);

    /// Under HTML rules: how many times the sweep read part of the changed page again, and how
    /// many bytes that took.
    int GetReReadCount() const;
    long long GetReReadBytes() const;

private:
    // Replace the removed bytes from at (a position in m_source) by text.
    struct Edit
    {
        int at;
        int removed;
        std::string text;
        // A whole tag taken out, its brackets gone from m_classic's (see StripKeepsBrackets).
        bool tagTakenOut = false;
    };
    int FindInSource(const CString &tagName, MODIFIER modifier, int start,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions);
    int SourceAt(int position) const;
    int ElementCount() const;
    TAG ElementAt(int index) const;
    // Whether a reason to scan again (a SweepRule) is clear; a test may switch one off.
    bool Holds(unsigned rule, bool condition) const
    {
        return (m_nIgnoredRules & rule) || condition;
    }
    bool SpanIsClear(const TAG &element) const;
    bool StripKeepsBrackets(const TAG &element);
    bool ActionEdits(const TAG &element, const MODIFIEREX &record, std::vector<Edit> &edits);
    void AddEdit(Edit &&edit);
    void Untrack(const Edit &edit);
    int ChangedAt(int position) const;
    void FlushTo(int position, bool whole);
    void Rebase();
    void ReadAgain(int found, int restartOut);

    bool m_bKeepFirst = false;
    CString m_first; // the document the sweep was made with, once a scan replaced it
    CString m_source; // the document the index was scanned from
    // The classic reading: the elements of m_source, paired with the end tags of the changed
    // document (see ActionEdits); and, by those end tags, the element found last.
    std::unique_ptr<detail::ClassicPairing> m_classic;
    TAG m_found;
    int m_nFoundNameId = -1;
    CString m_out; // the changed document for the bytes of m_source before m_nCursor
    int m_nCursor = 0;
    // Edits at or after m_nCursor, in document order. Nested elements put theirs at either end.
    std::deque<Edit> m_pending;
    std::unique_ptr<detail::PendingDeltas> m_deltas; // what they add up to before a position
    int m_nUntracked = 0; // pending edits that are not tags taken out (tagTakenOut)
    int m_nLength = 0;
    bool m_bOutIsSource = true; // m_out is m_source's start, no edit in it
    int m_nRescans = 0;
    unsigned m_nIgnoredRules = 0; // set by tests only (TestHooks)
    unsigned m_nFaultsForTest = 0;
    TAG m_last;
    std::unique_ptr<HtmlPage> m_html; // the reading under HTML rules, else m_index's
    int m_nInsertedEnd = -1;
    EditLog *m_pLog = nullptr;
    friend class TestHooks;
};

/// One comment of a page read by HTML rules: "<!--" up to the first "-->" (or "--!>"), or up to
/// the end of the page when it never closes.
struct HtmlComment
{
    int start = -1; ///< position of its '<'
    int dataStart = -1; ///< first position of its text, just past "<!--"
    int dataEnd = -1; ///< position just past its text: its closing dashes, or the page's end
    int end = -1; ///< position just past its '>', or the page's length when it never closes
};

/// A page read by HTML rules, the second reading a search can choose. It tokenizes as the HTML
/// standard does for what a search needs: start and end tags with their attributes (a '>'
/// inside a quoted value does not end a tag), comments, declarations ("<!DOCTYPE ...>",
/// "<?...>": neither tags nor comments) and raw text (no tags inside, and not text): of script
/// (with the escapes of its text, "<!--" and "<script" inside it), style, textarea, title, xmp,
/// iframe, noembed and noframes up to their end tag, and of plaintext to the page's end.
/// Element names compare without regard to letter case. Void elements (area, base, br, col,
/// embed, hr, img, input, link, meta, source, track, wbr, param, keygen) are elements without
/// contents; a "/>" closes no other element ("<p/>" opens a p). Elements end where a browser's
/// tree builder ends them: at their end tag, or where another tag closes them (a p at the
/// next div, an li at the next li or the list's end, any element at its parent's end tag),
/// with an end of zero bytes there (closeLt at that tag's '<', closeGt one before); an end tag
/// that closes nothing in its scope is ignored; an element still open at the page's end has
/// no end. Not read: the elements a browser adds (html, head, body, tbody), the adoption agency
/// for misnested formatting elements, foster parenting, and character references outside
/// "With Attribute" values.
///
/// Positions are byte positions of the page as given. GetAt gives each element as a TAG:
/// `name` as written in its start tag, openLt and openGt of its start tag, and closeLt and
/// closeGt of its end (closeGt = closeLt - 1 for an end of zero bytes), both -1 for an element
/// without contents or end. Strip Tag on an element whose end is of zero bytes takes out its
/// start tag only; Add Before End and Add After End put their text at that end.
///
/// FindTag is the tag search of TagIndex under these rules: the name compares without regard
/// to letter case (matchCase and ignoreWhitespace play no part), "With Attribute" compares the
/// value of the attribute of that name (written as it stands, without its quotes; empty when
/// it has none; the first of that name counts), "Without Attribute" passes when no attribute
/// has that name, and "Containing" and "Not Containing" test the start tag's text as the
/// classic search does. On an element without contents or end, Change Tag, Remove and Set
/// Attribute, Strip Tag, Remove Tag/Contents and Replace Tag/Contents act on the start tag,
/// Add Before Start puts its text before it and Add After End after it, and Replace Contents,
/// Add After Start and Add Before End do nothing.
///
/// The page keeps its own records and no pointer to the document. After one of its actions
/// changed the document, the next FindTag reads it again by itself. One object serves one
/// thread at a time.
class SORVEXSCAN_EXPORT HtmlPage
{
public:
    /// Reads document by HTML rules.
    explicit HtmlPage(const CString &document);
    ~HtmlPage();
    HtmlPage(const HtmlPage &) = delete;
    HtmlPage &operator=(const HtmlPage &) = delete;

    /// Drops what was read and reads document again.
    void Rescan(const CString &document);

    /// Number of elements (start tags), in the order of their '<'.
    int GetSize() const;
    /// Element at a 0-based index (0 to GetSize() - 1), made on each call: the page keeps its
    /// elements without their names as written, which few pages write in more than one way.
    TAG GetAt(int index) const;
    /// Number of text runs, and the run at a 0-based index: start and end (just past the run),
    /// made on each call.
    int GetTextCount() const;
    TEXT GetText(int index) const;
    /// Number of comments, and the comment at a 0-based index.
    int GetCommentCount() const;
    const HtmlComment &GetComment(int index) const;

    /// The tag search (see above) on document, which must be the page read (or changed since
    /// only by this object's actions). Returns the position of the name of the first matching
    /// element at or after modifier.start (of its '<' for "[any tag]"), after an Add action that
    /// inserted text that position plus the inserted length; -1 when none. With
    /// modifier.replace set and at least one condition record, performs the action of
    /// conditions[0] on document.
    int FindTag(const CString &tagName, MODIFIER modifier,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CString &document);
    /// Position just past the text that the last action of FindTag put into the document, or
    /// -1 when it put none there.
    int InsertedEnd() const;

    /// Whether replacing the length bytes at `at` of document (the page read) by replacement
    /// leaves this reading as it is, only moved behind the replaced bytes, so that a search may
    /// go on with it. before: the bytes that will stand just before the replacement, at least the
    /// last 16 of them (all of them near the page's start). True only where the tokenizer is
    /// sure to read on as before: inside one text run, the text of one comment, the raw text of
    /// an element with an end tag, or one attribute value of a start tag, each with the bytes
    /// that could end or begin something there kept out of the stretch and the replacement
    /// (the argument is in the design note beside the reading, html_reading.md); and where nothing
    /// changes.
    bool ReplacementKeepsReading(const CString &document, int at, int length,
        const CString &replacement, std::string_view before) const;

    /// For a replace-all that writes the changed page into out and goes on searching the
    /// document read (source) behind each replacement: notes that the length bytes at `at` of
    /// source were replaced by the last replacementLength bytes of out, which holds the changed
    /// page up to source's position at + length. Replacements come in order, each at or behind
    /// the end of the one before (behind the place of an insertion). Unless keepsReading (see
    /// ReplacementKeepsReading), reads again what the replacement may change: from the last
    /// start tag before it to the first start tag behind it where the reading stands as it
    /// stood (same byte, same open elements), or to the end; or, as soon as the tokens read
    /// alike (a start tag at the same byte) but not the stack, only to there, leaving how the
    /// end tags behind pair with start tags undecided (see UndecidedFrom). The records keep
    /// source's positions, a byte a replacement put in standing at the replacement's place: a
    /// TextFinder made after the call answers, for starts behind the replacement, as on a fresh
    /// reading of the changed page (one that looks at elements decides first). The tag search
    /// reads the page again.
    void Replaced(const CString &source, int at, int length, const CString &out,
        int replacementLength, bool keepsReading);
    /// The 0-based index of the first element from which on Replaced left the pairing of end
    /// tags undecided, or -1 when all is decided. GetAt's closeLt and closeGt of the elements
    /// from there on and of those open at its '<' (their indexes go to open when not null) are
    /// then as an earlier reading had them; the rest holds.
    int UndecidedFrom(std::vector<int> *open = nullptr) const;
    /// Decides what Replaced left undecided, reading source (the page read) on as far as it
    /// must.
    void Decide(const CString &source);

    struct Model;

private:
    friend class TextFinder;
    friend class TagSweep;
    friend class TestHooks;
    std::unique_ptr<Model> m_model;
};

/// Returns one more than the 1-based line of position and stores its 1-based column in
/// column. A position past the end counts as the document's length.
SORVEXSCAN_EXPORT int _getLineColumn(CString &document, int &column, int position);

} // namespace sorvex
