// Inside the library only: the model of a page read by HTML rules, as the searches see it.
#pragma once

#include "scan_internal.h"
#include "sorvexscan.h"
#include "text_pattern.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvex {

namespace detail {

    /// One attribute of a start tag; positions into the page. A value's range leaves out its
    /// quotes.
    struct HtmlAttribute
    {
        int nameStart;
        int nameEnd;
        int valueStart; // -1: the attribute has no value
        int valueEnd;
        char quote; // '"' or '\'' around the value, 0 for a bare or missing value
    };

    /// Where an element's tags stand: a TAG without its name (see HtmlPage::GetAt).
    struct HtmlSpan
    {
        int openLt = -1;
        int openGt = -1;
        int closeLt = -1;
        int closeGt = -1;
    };

    /// A text run: a TEXT without its (always empty) text.
    struct HtmlRun
    {
        int start = -1;
        int end = -1;
    };

    /// The parts of an element the searches read besides its HtmlSpan.
    struct HtmlElementInfo
    {
        int nameId; // into HtmlPage::Model::names, lower case (as long as the name as written)
        // Into HtmlPage::Model::spellings: the name as written, where it is not nameId's.
        int spelling;
        int firstAttribute;
        int attributeCount;
        bool selfClosed; // the start tag ends with "/>" (see WithoutContents)
        // Its '<' lies in text that a replacement put in after the page was read (see
        // HtmlPage::Replaced): its positions stand for the place of that replacement.
        bool inserted;
        // A tag action took out its start tag while it stood open without an end (see
        // TagSweep): the elements behind keep it among their parents, where it closes nothing,
        // and the stack of a page read again leaves it out.
        bool gone = false;
        // Its namespace and whether it is an integration point (FOREIGN_*): 0 for an HTML
        // element.
        unsigned char foreign = 0;
    };

    /// The namespace of an element and the integration points of foreign content, in the bits
    /// of HtmlElementInfo::foreign.
    enum ForeignBits : unsigned char {
        FOREIGN_SVG = 1,
        FOREIGN_MATH = 2,
        // Start tags inside it are read by HTML rules (svg foreignObject, desc and title; math
        // annotation-xml with an HTML encoding).
        FOREIGN_HTML_POINT = 4,
        // Start tags inside it other than mglyph and malignmark are read by HTML rules (math mi,
        // mo, mn, ms, mtext).
        FOREIGN_TEXT_POINT = 8,
    };

    /// Records in document order, stored with a gap at the place of the last splice. A
    /// replace-all reads its page again front to back, so a splice moves only the records
    /// between the last splice's place and its own (each record about once in a pass), not
    /// every record behind it. Indexes are 0-based in document order.
    template <class T> class GapArray
    {
    public:
        std::size_t size() const { return m_store.size() - m_gapLength; }
        bool empty() const { return size() == 0; }
        const T &operator[](std::size_t i) const { return m_store[Stored(i)]; }
        T &operator[](std::size_t i) { return m_store[Stored(i)]; }
        void clear()
        {
            m_store.clear();
            m_gapStart = m_gapLength = 0;
        }
        void assign(std::vector<T> &&records)
        {
            m_store = std::move(records);
            m_gapStart = m_store.size();
            m_gapLength = 0;
        }
        /// The records from `from` up to `to` give way to with (which is left moved from).
        void Splice(std::size_t from, std::size_t to, std::vector<T> &with)
        {
            MoveGap(from);
            m_gapLength += to - from; // the records right behind the gap join it
            if (m_gapLength < with.size()) {
                // Room for twice as many: a pass that adds records grows the store rarely.
                const std::size_t behind = m_store.size() - m_gapStart - m_gapLength;
                std::vector<T> store(2 * (size() + with.size()));
                std::move(
                    m_store.begin(), m_store.begin() + std::ptrdiff_t(m_gapStart), store.begin());
                std::move(m_store.end() - std::ptrdiff_t(behind), m_store.end(),
                    store.end() - std::ptrdiff_t(behind));
                m_gapLength = store.size() - m_gapStart - behind;
                m_store = std::move(store);
            }
            std::move(with.begin(), with.end(), m_store.begin() + std::ptrdiff_t(m_gapStart));
            m_gapStart += with.size();
            m_gapLength -= with.size();
        }
        /// The first index whose record is not before(record), before holding for a first
        /// part of the records and for no record behind it; size() when it holds for all.
        template <class Before> std::size_t FirstNot(Before before) const
        {
            std::size_t low = 0, high = size();
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (before((*this)[middle]))
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        }

    private:
        std::size_t Stored(std::size_t i) const { return i < m_gapStart ? i : i + m_gapLength; }
        void MoveGap(std::size_t to)
        {
            const auto store = m_store.begin();
            if (to > m_gapStart)
                std::move(store + std::ptrdiff_t(m_gapStart + m_gapLength),
                    store + std::ptrdiff_t(to + m_gapLength), store + std::ptrdiff_t(m_gapStart));
            else if (to < m_gapStart)
                std::move_backward(store + std::ptrdiff_t(to), store + std::ptrdiff_t(m_gapStart),
                    store + std::ptrdiff_t(m_gapStart + m_gapLength));
            m_gapStart = to;
        }

        std::vector<T> m_store;
        std::size_t m_gapStart = 0;
        std::size_t m_gapLength = 0;
    };

    /// One element as read: its tags, what the searches read besides, and its parent: the element
    /// on top of the stack of open elements once its start tag had closed what it closes (-1 for
    /// none). The stack while it is open is the element, its parent, that one's parent, in turn.
    struct HtmlElement
    {
        HtmlSpan tag;
        HtmlElementInfo info;
        int parent;
        // The element on top of the stack just before its start tag was read: where its '<'
        // stands, the stack is that element and its parents. It differs from parent where the
        // start tag closed elements (a p closed by a div, an li by the next li).
        int before;
    };

    /// ASCII lower case of a byte.
    inline char LowerByte(char c)
    {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }

    /// A name in lower case.
    std::string LowerName(std::string_view name);

    /// What the tree builder's rules make of an HTML element of a name (bits, 0 for an element
    /// that no rule names: its start and end tags only open and close it).
    enum NameKind : unsigned {
        NAME_SPECIAL = 1, // a walk for a name's element stops at it
        NAME_SPECIAL_NOT_ADP =
            2, // and so does the walk of li, dd and dt (special but address, div, p)
        NAME_SCOPE = 4, // bounds every scope
        NAME_LIST_SCOPE = 8, // bounds the list item scope (ol, ul)
        NAME_BUTTON_SCOPE = 16, // bounds the button scope
        NAME_TABLE_SCOPE = 32, // bounds the table scope (html, table, template)
        NAME_IMPLIED_END = 64, // its end tag may be left out: the tags of 13.2.6.3
        NAME_CLOSES_P = 128, // its start tag closes a p in button scope
        NAME_HEADING = 256,
        NAME_TABLE_SECTION = 512, // tbody, thead, tfoot
        NAME_CELL = 1024, // td, th
        NAME_HEAD_CONTENT = 2048, // may stand in head without closing it
        NAME_OPTION = 4096, // option, optgroup: they alone do not bound the select scope
        NAME_OTHER_RULES = 8192, // a rule of its own (body, caption, select, ruby, svg...)
        NAME_VOID = 16384, // IsVoidName
        NAME_RAW_TEXT = 32768, // IsRawTextName
    };
    unsigned NameKinds(std::string_view lower);

    /// The names the tree builder's rules look for on the stack, whose ids a reading keeps.
    enum KnownName : int {
        KNOWN_P,
        KNOWN_LI,
        KNOWN_DD,
        KNOWN_DT,
        KNOWN_TABLE,
        KNOWN_SELECT,
        KNOWN_CAPTION,
        KNOWN_TD,
        KNOWN_TH,
        KNOWN_TR,
        KNOWN_TBODY,
        KNOWN_THEAD,
        KNOWN_TFOOT,
        KNOWN_BUTTON,
        KNOWN_RUBY,
        KNOWN_H1,
        KNOWN_H2,
        KNOWN_H3,
        KNOWN_H4,
        KNOWN_H5,
        KNOWN_H6,
        KNOWN_NAMES
    };
    inline constexpr std::string_view KNOWN_NAME_TEXTS[KNOWN_NAMES] = { "p", "li", "dd", "dt",
        "table", "select", "caption", "td", "th", "tr", "tbody", "thead", "tfoot", "button", "ruby",
        "h1", "h2", "h3", "h4", "h5", "h6" };

    /// Whether a lower-case name is one of a void element, or of an element whose contents are
    /// raw text.
    bool IsVoidName(std::string_view lower);
    bool IsRawTextName(std::string_view lower);

    /// Whether an element has no contents: a void one, or a foreign one whose start tag ends
    /// with "/>".
    inline bool WithoutContents(const HtmlElementInfo &info, std::string_view lower)
    {
        return (info.foreign && info.selfClosed) || IsVoidName(lower);
    }

    /// An attribute value as a browser reads it, its character references decoded (to UTF-8).
    std::string DecodeAttributeValue(std::string_view value);

    /// How the tokenizer reads a tag whose name begins at pos (just past "<" or "</").
    struct HtmlTagEnd
    {
        int nameEnd = -1;
        int gt = -1; // its '>'; -1 when the text ends inside the tag
        bool selfClosed = false;
    };
    HtmlTagEnd ReadHtmlTag(std::string_view text, int pos);

    /// One change of a page: the removed bytes from at are replaced by text.
    struct PageEdit
    {
        int at;
        int removed;
        std::string text;
    };

    /// What a tag action does to the page: its edits in document order, and where the text of
    /// the action goes (-1 when it puts none in) and how far the search's result moves.
    struct HtmlAction
    {
        std::vector<PageEdit> edits;
        int insertedAt = -1;
        int insertedLength = 0;
        int resultShift = 0;
    };

} // namespace detail

// Elements have two numbers. Their index (0-based, in the order of their '<') is what GetAt,
// the searches and the actions use. Their id is the place of their record in byId, which never
// moves: parents are ids, so reading a part of the page again (ReadAgain) changes no record
// behind that part. After a whole reading id and index are one.
struct HtmlPage::Model
{
    std::vector<detail::HtmlElement> byId;
    detail::GapArray<int> order; // ids by index
    // Those of each element lie together, from its info's firstAttribute on; a part read again
    // puts its own behind the others.
    std::vector<detail::HtmlAttribute> attributes;
    detail::GapArray<detail::HtmlRun> texts;
    detail::GapArray<HtmlComment> comments;
    std::vector<std::string> names; // by name id, lower case
    // Names as written that are not in lower case (few: a page writes a name one way or two).
    std::vector<std::string> spellings;
    std::unordered_map<std::string, int> spellingIds;
    std::vector<unsigned> nameKinds; // by name id: detail::NameKinds
    std::array<int, detail::KNOWN_NAMES> knownIds; // by detail::KnownName: its name id, or -1
    std::unordered_map<std::string, int> nameIds;
    std::unordered_map<int, std::vector<int>> byName; // element indexes per name, built on use
    std::vector<int> leftOpenBefore; // by index: earlier elements without end tag, built on use
    std::vector<int> lastEndTag; // by name id: the '<' of the last end tag of that name, or -1
    // Whether the page reads in quirks mode (a table does not close a p), and where the token
    // that decided it stands (-1: none did).
    bool quirks = true;
    int quirksAt = -1;
    // Whether any reading of this page since Read made a foreign element. The tokenizer reads
    // alike whatever the stack only while no foreign element is open in either of two stacks;
    // on such a page a run does not stop where only the stacks differ (invariant 5) but reads
    // on until the readings meet or the page ends.
    bool foreignRead = false;

    int ElementCount() const { return int(order.size()); }
    int IdAt(int index) const { return order[std::size_t(index)]; }
    const detail::HtmlSpan &Element(int index) const { return byId[std::size_t(IdAt(index))].tag; }
    /// The element as a TAG, its name as written.
    TAG ElementTag(int index) const;
    int NameLength(const detail::HtmlElementInfo &info) const
    {
        return int(names[std::size_t(info.nameId)].size());
    }
    const detail::HtmlElementInfo &Info(int index) const
    {
        return byId[std::size_t(IdAt(index))].info;
    }
    /// The index of the first element whose '<' lies at or behind position.
    int FirstElementFrom(int position) const
    {
        return int(
            order.FirstNot([&](int id) { return byId[std::size_t(id)].tag.openLt < position; }));
    }
    /// One replacement of a replace-all (HtmlPage::Replaced): the removed bytes from at of the
    /// page read, and where their replacement stands in the changed page.
    struct Replacement
    {
        int at;
        int removed;
        int outAt;
        int outLength;
    };
    std::vector<Replacement> replaced;
    int length = 0; // of the page read
    bool stale = false; // an action changed the document since the reading
    int insertedEnd = -1;

    // Where a reading again stopped as soon as the tokens read alike, before the stacks of open
    // elements met: from the element at index undecidedFrom on, every record holds but how end
    // tags pair with start tags (parent, closeLt, closeGt), which is as the reading before had
    // it; undecidedStack holds the open elements at that element's '<' (ids, the top first),
    // whose ends are undecided too. -1: all is decided.
    int undecidedFrom = -1;
    std::vector<int> undecidedStack;
    // By id: the end (closeLt, closeGt) that the reading behind gives an element read before,
    // where a run since gave it another.
    std::unordered_map<int, std::pair<int, int>> endsBehind;

    void Read(std::string_view page);
    /// Reads again, after the last of replaced, the part of the changed page out +
    /// source[cursor...] that the replacement may read differently (see HtmlPage::Replaced).
    /// The reading restarts at the last start tag before the replacement, or, given
    /// restartElement, at that element's start tag, whose '<' stands at restartOut of out (a
    /// caller that knows the tokenizer reaches that byte in its data state, with that element's
    /// stack, as it reached the element's '<' in the page read). With mayStop it may leave the
    /// pairing behind undecided (see undecidedFrom).
    void ReadAgain(std::string_view source, std::string_view out, int cursor,
        int restartElement = -1, int restartOut = -1, bool mayStop = false);
    int reReads = 0; // how many times ReadAgain ran, and the bytes it read up to the meeting
    long long reReadBytes = 0;
    /// Decides what a reading again left undecided, reading source (the page read) on: all of
    /// it, or at least the elements whose '<' lies before position when no element named nameId
    /// (any, for -1) stays undecided among them.
    void Decide(std::string_view source, int position = INT_MAX, int nameId = -1);
    /// The position before which every element whose name is nameId (any, for -1) is decided.
    int DecidedBefore(int nameId) const;
    struct RunStart;
    struct Run;
    /// One reading again, from start over the changed page out + source[cursor...], in the
    /// phases that follow.
    void ReadFrom(const RunStart &start, std::string_view source, std::string_view out, int cursor);
    void ReadUntilMet(
        const RunStart &start, std::string_view source, std::string_view out, int cursor, Run &run);
    void PlaceRecords(Run &run, int restart, int outLength, int cursor) const;
    void CarryEnds(Run &run);
    void SpliceRecords(const RunStart &start, Run &run);
    void NoteUndecided(const RunStart &start, const Run &run);
    /// Where the replacements put the byte at position of the changed page: the position in
    /// the page read (the place of the replacement for a byte it put in), and whether it was put
    /// in.
    int PositionRead(int position, int outLength, int cursor, bool *inserted = nullptr) const;
    /// Test only (TestHooks): the re-reading made wrong on purpose (ReadAgainFault bits), to
    /// show that the test catches it, and the first window it reads (it doubles as long as a
    /// token runs past its end).
    unsigned brokenForTest = 0;
    int firstWindow = 512;
    /// Id of a name in lower case, or -1 when no element has it.
    int NameId(std::string_view lowerName) const;
    const std::vector<int> &ElementsNamed(int nameId);
    /// Index of the first element, not put in by a replacement, named tagName (any element for
    /// "[any tag]") whose name (whose '<' for "[any tag]") lies at or after start and that meets
    /// the conditions (any, when noConditions); -1 when none. useByName: look through the
    /// elements of that name (byName, built once per reading); else walk the elements from start
    /// on.
    /// regex: Containing and Not Containing rows hold regular expressions.
    int FindElement(std::string_view page, const CString &tagName, int start,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, bool useByName,
        bool regex);
    /// The first attribute of the element whose name is name (letter case aside), or null.
    const detail::HtmlAttribute *FindAttribute(
        std::string_view page, int element, std::string_view name) const;

    /// The action of record on the element at index found, as edits of the page read.
    void ActionEdits(std::string_view page, int found, const MODIFIEREX &record,
        detail::HtmlAction &action) const;
    /// The TagSweep rules by which the edits of that action may change how an element behind
    /// the next search's start is read or paired (0 when none does). before: the byte that stands
    /// just before the element's '<' in the page as changed so far, -1 at its start;
    /// newNameWaits: an edit still to be written behind it writes Change Tag's new name.
    unsigned ActionBreaksReading(std::string_view page, int found, const MODIFIEREX &record,
        const detail::HtmlAction &action, int before, bool newNameWaits);
    bool LeavesOpen(int found);
    /// Whether the element at index found goes on the stack of open elements and no end tag
    /// closes it.
    bool StaysOpen(int found) const;
    /// Whether the element at index found goes on the stack and no end tag of its own closes it
    /// (it has no end, or an end of zero bytes where another tag closed it).
    bool EndsWithoutEndTag(int found) const;
    /// Whether taking out the tags of the element at index found may change a rule that looks
    /// at the current node or at the select scope for an element inside it: its parent is head
    /// or colgroup, or an option, optgroup, select or heading lies inside it.
    bool ContextRulesInside(int found) const;
    /// Whether the element at index found, which has an end tag, pairs with the same tags once
    /// both its tags carry the name lower (in lower case, neither void nor raw text): every end
    /// tag of that name inside it closes an element of that name inside it, and every such
    /// element is closed inside it.
    bool RenameKeepsPairs(std::string_view page, int found, std::string_view lower) const;
    /// Whether the element at index found, which has no end, once named lower (in lower case,
    /// not void) and so left open, leaves the stack before an end tag of that name could close
    /// it: its parent's end tag, of another name, comes before any "</" + lower behind it.
    bool ParentEndComesFirst(std::string_view page, int found, std::string_view lower) const;
};

namespace detail {

    /// The Text and Text Option searches of a TextFinder on a page read by HTML rules. Find
    /// answers for any start; the cursors over the records resume when starts rise.
    class HtmlTextSearch
    {
    public:
        /// pattern: the finder's, kept by reference.
        HtmlTextSearch(
            TextPattern &pattern, const CString &tagName, int option, HtmlPage::Model &model);

        /// First accepted match at or after start; not found when none.
        Match Find(std::string_view page, int start);

    private:
        void Restart(int start);
        Match FindInRuns(std::string_view page, int s);
        Match FindWithOption(std::string_view page, int s);
        bool InElement(std::string_view page, const Match &m);
        bool NextOuter(int p);
        bool InComment(const Match &m);
        void DecideBefore(std::string_view page, int p);

        HtmlPage::Model &m_model; // reads on what a reading again left undecided
        const int m_nOption;
        TextPattern &m_pattern;
        // The contents of the outermost elements of the name searched, one after the other:
        // laminar contents make these disjoint, and an element of that name holds a stretch only
        // if the outermost one around it does. m_outer is the one in hand (NO_OUTER before the
        // first), m_nNextElement the next element to look at for the one after it.
        static constexpr std::pair<int, int> NO_OUTER { 0, -1 };
        bool m_bWithin = false; // the option looks at elements, of the id below or of any name
        bool m_bAnyTag = false;
        int m_nNameId = -1;
        std::pair<int, int> m_outer = NO_OUTER;
        std::size_t m_nNextElement = 0;
        std::size_t m_nRun = 0;
        std::size_t m_nComment = 0;
        int m_nReached = INT_MAX; // the first Find places the cursors
        int m_nDecidedBefore = -1; // see Model::DecidedBefore, -1 before the first look
    };

} // namespace detail

} // namespace sorvex
