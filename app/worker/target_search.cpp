#include "target_search.h"

#include "sorvexscan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sorvex {

// The library's three arrays of one document, or its reading by HTML rules; the TAG records are
// ours, and go with the array.
struct TargetSearch::Markup
{
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    const bool bHtml;
    std::unique_ptr<HtmlPage> html; // with bHtml, once scanned

    explicit Markup(bool htmlRules)
        : bHtml(htmlRules)
    { }
    void Clear()
    {
        tags.RemoveAll();
        comments.RemoveAll();
        texts.RemoveAll();
    }
    void Scan(CString &document)
    {
        if (bHtml) {
            if (html)
                html->Rescan(document);
            else
                html = std::make_unique<HtmlPage>(document);
            return;
        }
        _identTags(document, tags);
        _identComments(document, comments);
        _identText(document, tags, comments, texts);
    }
};

// The job's condition rows as the library's records, which are ours and go with the array.
struct TargetSearch::Conditions
{
    OwningArray<MODIFIEREX> records;

    void Add(const SearchJob &job, const ConditionRow *row)
    {
        auto *record = new MODIFIEREX;
        // A job without rows still owes the library one record to carry the action; a kind
        // that is none of the four counts as neither passed nor failed, so it matches nothing.
        record->condition = row ? row->condition : -1;
        record->comparison = row ? row->comparison : 0;
        record->action = job.m_nAction;
        if (row) {
            record->attribute = row->attribute;
            record->value = row->value;
        }
        record->actionName = job.m_strActionName;
        record->actionValue = job.m_strActionValue;
        record->spareText = job.m_strReplace;
        record->actionText = job.m_strReplace;
        records.Add(record);
    }
};

namespace {

    // How much of its line a row shows around its hit, in bytes.
    constexpr int HIT_BEFORE = 30;
    constexpr int HIT_AFTER = 90;
    // The rows of one page that carry their text: a page of millions of hits would otherwise
    // hold a copy of its line for each, in the pass and in the window.
    constexpr int HIT_TEXTS_PER_PAGE = 10000;

    bool IsUtf8Continuation(char c)
    {
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    }

} // namespace

std::string_view LineAhead(std::string_view text, std::size_t room)
{
    std::size_t to = 0;
    while (to < text.size() && to < room && text[to] != '\n' && text[to] != '\r')
        ++to;
    if (to < text.size())
        while (to > 0 && IsUtf8Continuation(text[to]))
            --to;
    return text.substr(0, to);
}

// The hit at position (at column of its line) with some of its line around it, as far as text
// holds it (a tag sweep holds its page only up to the hit), never cutting a UTF-8 character.
std::string_view HitText(const CString &text, int position, int column)
{
    position = std::clamp(position, 0, text.GetLength());
    const std::string_view bytes = text.view();
    int from = std::max(position - (column - 1), position - HIT_BEFORE);
    while (from < position && IsUtf8Continuation(bytes[std::size_t(from)]))
        ++from;
    const std::size_t ahead =
        LineAhead(bytes.substr(std::size_t(position)), std::size_t(HIT_AFTER)).size();
    return bytes.substr(std::size_t(from), std::size_t(position - from) + ahead);
}

namespace {

    // Where the next tag search of a target begins after a match at k. A replace pass never
    // searches what it has just put in: after an action that inserts text the search goes on
    // behind that text; everything else moves one byte on (text searches: NextTextStart).
    // element: the element a tag action worked on, as it stood before the action; under HTML
    // rules htmlInsertedEnd tells where the action's text ended (-1: it put none in).
    int NextStart(const SearchJob &job, int k, const TAG *element, int htmlInsertedEnd = -1)
    {
        if (!job.m_bReplace)
            return k + 1;
        const int inserted = job.m_strReplace.GetLength();
        if (job.m_bHtmlRules)
            return std::max(k + 1, htmlInsertedEnd);

        const bool adds =
            job.m_nAction >= ACTION_ADD_AFTER_END && job.m_nAction <= ACTION_ADD_BEFORE_START;
        if (!element
            || (!adds && job.m_nAction != ACTION_REPLACE_CONTENTS
                && job.m_nAction != ACTION_REPLACE_TAG))
            return k + 1;
        int insertedAt = element->openLt;
        switch (job.m_nAction) {
        case ACTION_REPLACE_CONTENTS:
        case ACTION_ADD_AFTER_START:
            insertedAt = element->openGt + 1;
            break;
        case ACTION_ADD_AFTER_END:
            insertedAt = element->closeGt + 1;
            break;
        case ACTION_ADD_BEFORE_END:
            insertedAt = element->closeLt;
            break;
        default: // Replace Tag/Contents and Add Before Start put their text at the '<'
            break;
        }
        return std::max(k + 1, insertedAt + inserted);
    }

    // Whether replacing the stretch [at, at + length) of the current document leaves its scan
    // as it was, only moved behind the stretch, so that the arrays of the last scan still serve.
    // Every record of the three scanners lies at a '<', '>', '!' or '-', or just behind one, or
    // at an edge of the page (a run begins at the start or behind a bracket, and ends at a '<'
    // or the end); and the scanners read no other byte except inside a '<' ... '>' that holds
    // no other bracket (a tag's first bytes and its name, an end tag's name, the '/' of "</").
    // So when neither the stretch nor the replacement holds one of those four bytes and the
    // stretch reaches no name in such a span, the records match one for one, their positions kept
    // before the stretch and moved behind it. The one exception is a stretch that goes without
    // trace from between two such positions, which then fall together ("<" and "!" meet, a run
    // between a '>' and a '<' vanishes, the last run goes with the page's end): a side holding
    // another byte keeps them apart. An empty find text is the mirror image: its stretch holds
    // nothing, and bytes put between two such positions part them (a run appears between a '>'
    // and a '<', "<" and "!" no longer meet), so it only shifts when a side holds another byte;
    // with an empty replacement too nothing changes at all. A page replaced by nothing loses its
    // only run and is left to the full scan (the caller sees to that).
    class ShiftTest
    {
    public:
        /// source: the document the arrays were scanned from; out: the new document up to
        /// cursor (a position in source), both without a bracket that the other lacks; at: the
        /// match in source at or after cursor; length: the match's length; replacement: what
        /// takes its place.
        bool OnlyShifts(std::string_view source, std::string_view out, int cursor, int at,
            int length, std::string_view replacement)
        {
            if (HasMarkupByte(replacement))
                return false;
            const bool removes = replacement.empty(); // the stretch goes, nothing in its place
            const bool inserts = length == 0; // bytes come where there were none
            if (inserts && removes)
                return true;
            const std::size_t end = std::size_t(at) + std::size_t(length);
            if (HasMarkupByte(source.substr(std::size_t(at), std::size_t(length))))
                return false;
            // A page's edge counts as markup here: it ends a run as a '<' does.
            const bool markupBefore = at > cursor ? IsMarkupByte(source[std::size_t(at) - 1])
                                                  : out.empty() || IsMarkupByte(out.back());
            const bool markupAfter = end >= source.size() || IsMarkupByte(source[end]);
            if ((removes || inserts) && markupBefore && markupAfter)
                return false;
            return !ReachesName(source, cursor, at, end);
        }

        /// Forgets what it learnt about a source that is about to be replaced.
        void Restart()
        {
            m_nScanned = 0;
            m_nLastBracket = -1;
            m_nLastBlank = -1;
            m_nNextFrom = -1;
        }

        static bool IsMarkupByte(char c) { return c == '<' || c == '>' || c == '!' || c == '-'; }
        static bool HasMarkupByte(std::string_view text)
        {
            return text.find_first_of("<>!-") != std::string_view::npos;
        }

    private:
        // Questions come with rising positions, so the nearest brackets are found by sweeps
        // that never read a byte twice.
        // Whether the stretch lies in a '<' ... '>' without other brackets and may be part of
        // the name there. A name ends at the first blank, and so a blank between the '<' and
        // the stretch keeps it out of the name: the first bytes, the '/' and "!--" that the
        // scanners look at are all before the blank then. The blank must lie where the
        // document is as source has it, behind the last replacement.
        bool ReachesName(std::string_view source, int cursor, int at, std::size_t end)
        {
            for (; m_nScanned < at; ++m_nScanned) {
                const char c = source[std::size_t(m_nScanned)];
                if (c == '<' || c == '>')
                    m_nLastBracket = m_nScanned;
                else if (c == ' ')
                    m_nLastBlank = m_nScanned;
            }
            if (m_nLastBracket < 0 || source[std::size_t(m_nLastBracket)] != '<')
                return false;
            if (m_nLastBlank > m_nLastBracket && m_nLastBlank >= cursor)
                return false;
            if (m_nNextFrom < 0 || end < std::size_t(m_nNextFrom)
                || (m_nNext != std::string_view::npos && end > m_nNext)) {
                m_nNextFrom = int(end);
                m_nNext = source.find_first_of("<>", end);
            }
            return m_nNext != std::string_view::npos && source[m_nNext] == '>';
        }

        int m_nScanned = 0; // bytes of source swept for the last bracket
        int m_nLastBracket = -1;
        int m_nLastBlank = -1;
        int m_nNextFrom = -1; // where the search for the next bracket began
        std::size_t m_nNext = std::string_view::npos;
    };

} // namespace

// Reads and searches one target at a time, for one thread: the library takes the modifier
// and the texts by reference and changes the modifier as it goes. Every target is read into
// the same buffers.
TargetSearch::TargetSearch(const SearchJob &job, long long maxBytes, bool hitTexts,
    long long maxFileBytes, bool review, const Encoding *fallback)
    : m_job(job)
    , m_nMaxBytes(maxBytes)
    , m_nHitTexts(hitTexts ? HIT_TEXTS_PER_PAGE : 0)
    , m_nMaxFileBytes(maxFileBytes)
    , m_bReview(review)
    , m_strFind(job.m_strFind)
    , m_strReplace(job.m_strReplace)
    , m_codec(fallback)
{
    m_modifier.regex = job.m_nRegex;
    m_modifier.matchCase = job.m_nMatchCase;
    m_modifier.ignoreWhitespace = job.m_nIgnoreWhitespace;
    m_modifier.replace = job.m_bReplace;
    m_modifier.preserveCase = job.m_nPreserveCase;
}

TargetSearch::~TargetSearch() = default;

TargetOutcome TargetSearch::Run(const CString &path, int resume, TargetSink &sink)
{
    TargetOutcome outcome;
    outcome.resume = resume;
    TargetText &text = m_text;
    if (!CFileReader::ReadTarget(
            path, m_job.m_bReplace != 0, text, &m_folder, m_nMaxFileBytes, &m_codec)) {
        outcome.fault = text.fault;
        outcome.nError = text.nError;
        return outcome;
    }
    if (!sink.Read(text)) {
        outcome.state = TargetState::SAME_FILE;
        return outcome;
    }
    sink.Progress(0, text.document.GetLength());
    // A file holding a zero byte is no page: searching it would miss most of it and
    // writing it back would destroy it.
    if (text.document.IsEmpty() || text.bBinary) {
        outcome.state = TargetState::SKIPPED;
        outcome.bBinary = text.bBinary;
        return outcome;
    }
    outcome.state = TargetState::SEARCHED;
    m_bTooLarge = false;
    m_searchFault = SearchFault::NONE;
    m_trace.Clear();
    outcome.bStopped = SearchTarget(text, outcome.resume, sink);
    outcome.bTooLarge = m_bTooLarge;
    outcome.searchFault = m_searchFault;
    if (m_job.m_bReplace)
        outcome.text = &text;
    if (m_bReview)
        std::swap(outcome.trace, m_trace);
    return outcome;
}

// Reads the markup the search needs and hands the page to the loop of its kind. Returns
// whether a checkpoint ended the search.
bool TargetSearch::SearchTarget(TargetText &text, int &resume, TargetSink &sink)
{
    const int kind = m_job.m_nFindWhat;
    if (kind < FIND_ANY_INSTANCE || kind > FIND_TEXT_OPTION)
        return false;
    // A page that holds nothing the search could match needs no markup read: most pages of a
    // site do not hold the word looked for. Only the searches that read the arrays get them: an
    // "Any Instance" search reads none, and the tag search scans for itself on every call.
    const bool textScope = kind == FIND_TEXT || kind == FIND_TEXT_OPTION;
    if (textScope && !MayFind(m_strFind, m_modifier, text.document, resume))
        return NothingToFind(text, resume, sink);
    Markup markup(m_job.m_bHtmlRules != 0);
    if (textScope)
        markup.Scan(text.document);
    m_strTagName = m_job.m_strTagName;
    Conditions conditions;
    if (kind == FIND_TAG && AddConditions(conditions, resume, sink))
        return true;
    if (kind == FIND_TAG
        && !MayMeetConditions(conditions.records, m_job.m_bNoConditions, m_modifier, text.document))
        return NothingToFind(text, resume, sink);

    if (m_job.m_bReplace && kind == FIND_TAG)
        return ReplaceTags(text, resume, conditions, sink);
    if (m_job.m_bReplace && m_job.m_bFindAll)
        return ReplaceAll(text, resume, markup, sink);
    return SearchInPlace(text, resume, markup, conditions, sink);
}

// What the loop of any kind does when its first search finds nothing, without the search: the
// page stays as read, so its write-back leaves it alone as it would have. Returns whether a
// checkpoint ended the search.
bool TargetSearch::NothingToFind(const TargetText &text, int &resume, TargetSink &sink)
{
    const int length = text.document.GetLength();
    if (sink.Checkpoint(resume))
        return true;
    if (m_job.m_bReplace && WouldOutgrow(length)) {
        m_bTooLarge = true;
        return false;
    }
    resume = 0;
    sink.Progress(length, length);
    return false;
}

// Whether the last search gave up on the page (LastSearchFault); the search then ends, and the
// page is left alone.
bool TargetSearch::GaveUp()
{
    m_searchFault = LastSearchFault();
    return m_searchFault != SearchFault::NONE;
}

// After a text match at k: a find goes on where the finder says (one byte on for a literal,
// behind the match for a regex); a replace behind its replacement, one byte further after an
// empty match, which would otherwise match at the same byte for ever.
int TargetSearch::NextTextStart(const TextFinder &finder, int k, int replacementLength) const
{
    if (!m_job.m_bReplace)
        return finder.NextStart();
    return k + replacementLength + (finder.MatchEnd() == k ? 1 : 0);
}

// The library's records of the condition rows, with a checkpoint before each row; a job without
// rows gets the one record that carries its action. Returns whether a checkpoint ended the
// search.
bool TargetSearch::AddConditions(Conditions &conditions, int resume, TargetSink &sink) const
{
    for (const ConditionRow &row : m_job.m_rows) {
        if (sink.Checkpoint(resume))
            return true;
        conditions.Add(m_job, &row);
    }
    if (m_job.m_rows.IsEmpty())
        conditions.Add(m_job, nullptr);
    return false;
}

// Finds, or makes a single replacement in place: Find Next, Find All and Replace. Returns
// whether a checkpoint ended the search.
bool TargetSearch::SearchInPlace(
    TargetText &text, int &resume, Markup &markup, Conditions &conditions, TargetSink &sink)
{
    CString &document = text.document;
    const int kind = m_job.m_nFindWhat;
    // A single replacement is made in place: the page as read must be kept first.
    if (m_job.m_bReplace && text.bOriginalIsDocument) {
        text.original = document;
        text.bOriginalIsDocument = false;
    }
    // The readings the searches go by. A tag search scans once per target, not once per call.
    // A text search keeps one finder for the whole page, so each search goes on in the runs
    // where the last one stopped instead of walking them again from the first; the document
    // changes under it only by the one replacement that ends the loop.
    std::optional<TagIndex> tags;
    std::optional<HtmlPage> htmlTags;
    if (kind == FIND_TAG && markup.bHtml)
        htmlTags.emplace(document);
    else if (kind == FIND_TAG)
        tags.emplace(document);
    TagIndex *tagIndex = tags ? &*tags : nullptr;
    HtmlPage *htmlTagPage = htmlTags ? &*htmlTags : nullptr;
    std::unique_ptr<TextFinder> finder = kind == FIND_TAG ? nullptr : NewFinder(markup);
    // The search loop: one match per round, and only one without Find All. The edits are made
    // in place, so the limit is checked before each of them, never after a length has wrapped.
    m_modifier.start = resume;
    LineCounter lines;
    int rows = 0;
    for (;;) {
        if (sink.Checkpoint(resume))
            return true;
        if (m_job.m_bReplace && WouldOutgrow(document.GetLength())) {
            m_bTooLarge = true;
            return false;
        }
        int k;
        int next = 0;
        int kept = 0; // with backups, the next press's start in the text kept as it was
        if (finder) {
            k = finder->Find(document, m_modifier.start);
            int replacementLength = 0;
            if (k >= 0 && m_job.m_bReplace) {
                // A template may put in more than the replace text: checked before the edit.
                const CString replacement = finder->Replacement(document, m_strReplace);
                const int matchLength = finder->MatchEnd() - k;
                if ((long long)document.GetLength() - matchLength + replacement.GetLength()
                    > m_nMaxBytes) {
                    m_bTooLarge = true;
                    return false;
                }
                document.Delete(k, matchLength);
                document.Insert(k, replacement);
                replacementLength = replacement.GetLength();
            }
            if (k >= 0) {
                next = NextTextStart(*finder, k, replacementLength);
                kept = finder->NextStart();
            }
        } else {
            k = FindTagOnce(document, tagIndex, htmlTagPage, conditions);
            next = NextStart(m_job, k, nullptr);
            kept = KeptTextResume(k);
        }
        if (GaveUp())
            return false;
        if (k == -1) {
            resume = 0;
            sink.Progress(document.GetLength(), document.GetLength());
            return false;
        }
        int line = 0, column = 0;
        lines.Locate(document, k, line, column);
        sink.Row(line, column, ++rows <= m_nHitTexts ? HitText(document, k, column) : "");
        sink.Progress(std::min(k, document.GetLength()), document.GetLength());
        m_modifier.start = resume = next;
        if (m_job.m_bBackup && m_job.m_bReplace && !m_job.m_bFindAll)
            resume = kept;
        if (!m_job.m_bFindAll)
            return false;
    }
}

// Whether one more match or action could take a page of length bytes past what a document
// can hold: the most one can add is checked before each.
bool TargetSearch::WouldOutgrow(long long length) const
{
    const long long growth = (long long)m_strReplace.GetLength()
        + 2LL * m_job.m_strActionName.GetLength() + m_job.m_strActionValue.GetLength() + 8;
    return length + growth > m_nMaxBytes;
}

// With backups on the target keeps its old text, and the next press reads that: its resume
// position counts in the old text, just past where this match began.
int TargetSearch::KeptTextResume(int k) const
{
    const bool adds = m_job.m_nFindWhat == FIND_TAG && m_job.m_nAction >= ACTION_ADD_AFTER_END
        && m_job.m_nAction <= ACTION_ADD_BEFORE_START;
    return (adds ? k - m_strReplace.GetLength() : k) + 1;
}

// Tag actions work on a sweep of the page: each action edits the page as it was scanned,
// and the page is scanned again only after an action that may change how a later element is
// found or paired. The rows, resume positions and bytes are those of a loop that acts, scans
// the whole page again and searches on. Returns whether a checkpoint ended the search.
bool TargetSearch::ReplaceTags(
    TargetText &text, int &resume, Conditions &conditions, TargetSink &sink)
{
    m_modifier.start = resume;
    TagSweep sweep(text.document, text.bOriginalIsDocument, m_job.m_bHtmlRules != 0);
    if (text.LogsEdits() || m_bReview)
        sweep.LogEdits(&text.edits);
    m_trace.kind = HitTrace::Kind::TAG;
    bool reread = false; // the sweep has read the changed page again
    LineCounter lines;
    int rows = 0;
    bool stopped = false;
    for (;;) {
        if (sink.Checkpoint(resume)) {
            stopped = true;
            break;
        }
        if (WouldOutgrow(sweep.GetLength())) {
            m_bTooLarge = true;
            return false;
        }
        const int lengthBefore = sweep.GetLength();
        const int readsBefore = sweep.GetRescanCount() + sweep.GetReReadCount();
        const int k =
            sweep.FindTag(m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions);
        const int length = sweep.GetLength();
        if (m_bReview && k != -1) {
            // An element found once the sweep read the page again may lie where it does because
            // of an earlier action, so it goes with every hit before it.
            reread = reread || sweep.GetRescanCount() + sweep.GetReReadCount() != readsBefore;
            const TAG &element = sweep.LastElement();
            if (reread)
                m_trace.afterRereading.push_back(int(m_trace.hits.size()));
            m_trace.hits.push_back({ element.openLt, std::max(element.openGt, element.closeGt) + 1,
                length - lengthBefore });
        }
        if (GaveUp())
            break;
        if (k == -1) {
            resume = 0;
            sink.Progress(length, length);
            break;
        }
        int line = 0, column = 0;
        const CString &prefix = sweep.Prefix(k);
        lines.Locate(prefix, k, line, column);
        sink.Row(line, column, ++rows <= m_nHitTexts ? HitText(prefix, k, column) : "");
        sink.Progress(std::min(k, length), length);
        m_modifier.start = resume = NextStart(m_job, k, &sweep.LastElement(), sweep.InsertedEnd());
        // (Under HTML rules an Add that found no contents to add to inserted nothing.)
        if (m_job.m_bBackup && !m_job.m_bFindAll)
            resume = m_job.m_bHtmlRules && sweep.InsertedEnd() < 0 ? k + 1 : KeptTextResume(k);
        if (!m_job.m_bFindAll)
            break;
    }
    sweep.Finish(text.document, text.bOriginalIsDocument ? &text.original : nullptr);
    text.bOriginalIsDocument = false;
    return stopped;
}

// A replace-all pass builds the new document as it goes instead of editing it in place,
// which would move the whole tail once per match. Every match is found in the source
// document the markup arrays were scanned from: a search from a position reads only bytes
// at and after it, and those are the same bytes in source and in the document as changed
// so far. A text search's replacement that may touch the markup makes the new document
// whole again and scans it afresh, as the in-place loop did after every replacement; under
// HTML rules the reading of source reads again only the part that the replacement changes.
class TargetSearch::StreamingReplace
{
public:
    StreamingReplace(TargetSearch &search, TargetText &text, Markup &markup)
        : m_search(search)
        , m_text(text)
        , m_markup(markup)
        , m_bNeedsMarkup(search.m_job.m_nFindWhat != FIND_ANY_INSTANCE)
        , m_bSameReplacement(!search.m_job.m_nRegex && !search.m_job.m_nPreserveCase)
        , m_finder(search.NewFinder(markup))
    {
        std::swap(m_source.str(), text.document.str());
        m_out.str().reserve(std::size_t(m_source.GetLength()));
    }

    /// The first match in source at or after start, and the text that will replace it; -1:
    /// none.
    int Find(int start)
    {
        const int at = m_finder->Find(m_source, start);
        if (at < 0)
            return at;
        m_nMatchLength = m_finder->MatchEnd() - at;
        if (!m_bSameReplacement)
            m_replacement = m_finder->Replacement(m_source, m_search.m_strReplace);
        return at;
    }
    /// The lengths of the match last found and of its replacement.
    int MatchLength() const { return m_nMatchLength; }
    int ReplacementLength() const { return Replacement().GetLength(); }
    /// The length of the new document once the match at `at` is replaced.
    long long LengthAfter(int at) const
    {
        return (long long)m_out.GetLength() + (at - m_cursor) + (long long)ReplacementLength()
            + (m_source.GetLength() - at - m_nMatchLength);
    }

    /// Replaces the match at `at`, and brings the reading of the markup up to the new document:
    /// moved along where it only shifts, read again where the replacement may change it.
    /// Returns where the replacement begins in the new document.
    int Replace(int at)
    {
        // Asked before out takes the replacement: the bytes before the match are out's last.
        const bool onlyShifts = !m_bNeedsMarkup || OnlyShifts(at);
        m_out += m_source.view().substr(std::size_t(m_cursor), std::size_t(at - m_cursor));
        const int k = m_out.GetLength();
        if (m_text.LogsEdits() || m_search.m_bReview)
            m_text.edits.Edit(k, m_nMatchLength, ReplacementLength());
        m_out += Replacement();
        m_cursor = at + m_nMatchLength;
        // A whole document replaced by nothing loses its only text run.
        const bool rescan = m_bNeedsMarkup && (!onlyShifts || Length() == 0);
        m_bReread = m_bReread || rescan;
        FollowReading(at, rescan);
        return k;
    }

    /// Whether a replacement made so far had the markup read again.
    bool Reread() const { return m_bReread; }

    /// The new document up to the last replacement, and its length as a whole.
    const CString &Out() const { return m_out; }
    int Length() const { return m_out.GetLength() + m_source.GetLength() - m_cursor; }
    /// Where a search that begins at position of the new document begins in source.
    int SourcePosition(int position) const { return position - m_out.GetLength() + m_cursor; }
    /// The part of the new document after the last replacement, still in source.
    std::string_view Rest() const { return m_source.view().substr(std::size_t(m_cursor)); }

    /// Makes the new document whole, in the target's document.
    void Finish()
    {
        m_out += m_source.view().substr(std::size_t(m_cursor));
        std::swap(m_text.document.str(), m_out.str());
        // Until the first scan of a changed page, source is the page as read.
        if (m_text.bOriginalIsDocument) {
            std::swap(m_text.original.str(), m_source.str());
            m_text.bOriginalIsDocument = false;
        }
    }

private:
    const CString &Replacement() const
    {
        return m_bSameReplacement ? m_search.m_strReplace : m_replacement;
    }

    // Whether replacing the match at `at` leaves the reading of source as it was, only moved.
    bool OnlyShifts(int at)
    {
        if (!m_markup.html)
            return m_shift.OnlyShifts(
                m_source.view(), m_out.view(), m_cursor, at, m_nMatchLength, Replacement().view());
        // The last bytes before the match in the new document: of out, then of source from the
        // cursor on. Gathered on the stack: a string of 16 bytes would be allocated at every
        // match.
        constexpr int BEFORE = 16;
        char before[BEFORE];
        const int fromSource = std::min(at - m_cursor, BEFORE);
        const int fromOut = std::min(m_out.GetLength(), BEFORE - fromSource);
        std::memcpy(
            before, m_out.GetString() + (m_out.GetLength() - fromOut), std::size_t(fromOut));
        std::memcpy(
            before + fromOut, m_source.GetString() + (at - fromSource), std::size_t(fromSource));
        return m_markup.html->ReplacementKeepsReading(m_source, at, m_nMatchLength, Replacement(),
            std::string_view(before, std::size_t(fromOut + fromSource)));
    }

    // After the replacement of the match at `at`. The reading by HTML rules follows every
    // replacement, reading again only what it changes; the classic arrays are scanned afresh,
    // from the new document made whole, when rescan says they must be.
    void FollowReading(int at, bool rescan)
    {
        if (m_markup.html) {
            m_markup.html->Replaced(
                m_source, at, m_nMatchLength, m_out, ReplacementLength(), !rescan);
            if (rescan)
                m_finder = m_search.NewFinder(m_markup);
            return;
        }
        if (!rescan)
            return;
        CString whole = m_out;
        whole += m_source.view().substr(std::size_t(m_cursor));
        m_cursor = m_out.GetLength();
        std::swap(m_source.str(), whole.str());
        if (m_text.bOriginalIsDocument) {
            std::swap(m_text.original.str(), whole.str());
            m_text.bOriginalIsDocument = false;
        }
        m_markup.Clear();
        m_markup.Scan(m_source);
        m_shift.Restart();
        m_finder = m_search.NewFinder(m_markup);
    }

    TargetSearch &m_search;
    TargetText &m_text;
    Markup &m_markup;
    const bool m_bNeedsMarkup;
    const bool m_bSameReplacement; // the replace text goes in as it stands at every match
    CString m_replacement; // the replacement of the match last found, unless it is the same
    int m_nMatchLength = 0; // of the match last found
    CString m_source; // the document the reading was made of
    CString m_out; // the new document up to the match last replaced
    int m_cursor = 0; // the end of that match in source
    bool m_bReread = false;
    ShiftTest m_shift;
    std::unique_ptr<TextFinder> m_finder;
};

// Returns whether a checkpoint ended the search.
bool TargetSearch::ReplaceAll(TargetText &text, int &resume, Markup &markup, TargetSink &sink)
{
    StreamingReplace stream(*this, text, markup);
    LineCounter lines;
    int rows = 0;
    m_trace.kind = HitTrace::Kind::TEXT;
    long long growth = 0; // of the replacements so far
    m_modifier.start = resume;
    int start = resume; // in source
    for (;;) {
        if (sink.Checkpoint(resume)) {
            stream.Finish();
            return true;
        }
        const int at = stream.Find(start);
        if (GaveUp())
            return false;
        if (at == -1) {
            stream.Finish();
            resume = 0;
            sink.Progress(text.document.GetLength(), text.document.GetLength());
            return false;
        }
        if (stream.LengthAfter(at) > m_nMaxBytes) {
            m_bTooLarge = true;
            return false;
        }
        const bool reread = stream.Reread();
        const int k = stream.Replace(at);
        const int length = stream.Length();
        if (m_bReview) {
            // A match found after the markup was read again may be one because of an earlier
            // replacement, so it goes with every hit before it.
            if (reread)
                m_trace.afterRereading.push_back(int(m_trace.hits.size()));
            const int read = k - int(growth);
            m_trace.hits.push_back({ read, read + stream.MatchLength(), 0 });
            growth += stream.ReplacementLength() - stream.MatchLength();
        }
        int line = 0, column = 0;
        lines.Locate(stream.Out(), k, line, column);
        // The new document ends with the replacement: the rest of its line is still in source.
        std::string hit(++rows <= m_nHitTexts ? HitText(stream.Out(), k, column) : "");
        const std::string_view replaced = stream.Out().view().substr(std::size_t(k));
        if (!hit.empty() && replaced.size() < std::size_t(HIT_AFTER)
            && LineAhead(replaced, std::size_t(HIT_AFTER)).size() == replaced.size())
            hit += LineAhead(stream.Rest(), std::size_t(HIT_AFTER) - replaced.size());
        sink.Row(line, column, hit);
        sink.Progress(std::min(k, length), length);
        // Behind the replacement; one byte further after an empty match.
        m_modifier.start = resume =
            k + stream.ReplacementLength() + (stream.MatchLength() == 0 ? 1 : 0);
        start = stream.SourcePosition(resume);
    }
}

// One finder per scan: it keeps its place in the arrays from one match to the next.
std::unique_ptr<TextFinder> TargetSearch::NewFinder(const Markup &markup) const
{
    const int option = m_job.m_nFindWhat == FIND_ANY_INSTANCE ? TextFinder::ANY_INSTANCE
        : m_job.m_nFindWhat == FIND_TEXT                      ? TextFinder::TEXT_RUNS
                                                              : m_job.m_nTextOption;
    if (markup.html && option != TextFinder::ANY_INSTANCE)
        return std::make_unique<TextFinder>(
            m_strFind, m_strTagName, m_modifier, option, *markup.html);
    return std::make_unique<TextFinder>(
        m_strFind, m_strTagName, m_modifier, option, markup.tags, markup.comments, markup.texts);
}

int TargetSearch::FindTagOnce(
    CString &document, TagIndex *index, HtmlPage *htmlTags, Conditions &conditions)
{
    if (htmlTags)
        return htmlTags->FindTag(
            m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions, document);
    return index->FindTag(
        m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions, document);
}

void LineCounter::Locate(const CString &document, int position, int &line, int &column)
{
    position = std::clamp(position, 0, document.GetLength());
    if (position < m_nPosition)
        Reset();
    const char *from = document.GetString() + m_nPosition;
    const char *to = document.GetString() + position;
    // Both breaks in one pass over the stretch, which the compiler runs many bytes at a time:
    // each block is counted in byte-wide lanes (no block holds more than 255 breaks), which spares
    // widening every byte to a full-width count. The block is a whole number of vector widths.
    std::size_t breaks = 0;
    for (const char *block = from; block < to;) {
        const std::size_t length = std::min<std::size_t>(std::size_t(to - block), 224);
        unsigned char count = 0;
        for (std::size_t i = 0; i < length; ++i)
            count += (block[i] == '\n') | (block[i] == '\r');
        breaks += count;
        block += length;
    }
    m_nBreaks += int(breaks);
    // The line's start is the nearest break behind the position; a minified page may have no
    // break for the whole stretch, so it is looked for from the end by whole words.
    const std::size_t stretch = std::size_t(to - from);
    const void *lf = memrchr(from, '\n', stretch);
    const void *cr = memrchr(from, '\r', stretch);
    const char *lastBreak = static_cast<const char *>(lf);
    if (cr && (!lastBreak || static_cast<const char *>(cr) > lastBreak))
        lastBreak = static_cast<const char *>(cr);
    if (lastBreak)
        m_nLineStart = int(lastBreak + 1 - document.GetString());
    m_nPosition = position;
    line = m_nBreaks + 1;
    column = position - m_nLineStart + 1;
}

} // namespace sorvex
