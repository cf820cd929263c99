#include "search_pass.h"

#include "event.h"
#include "pass_host.h"
#include "pass_recorder.h"
#include "sorvexscan.h"
#include "target_files.h"
#include "write_back.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace sorvex {

namespace {

    // The library's three arrays of one document, or its reading by HTML rules; the TAG
    // records are ours to delete.
    struct Markup
    {
        CArray<TAG *, TAG *> tags;
        CArray<COMMENT, COMMENT> comments;
        CArray<TEXT, TEXT> texts;
        const bool bHtml;
        std::unique_ptr<HtmlPage> html; // with bHtml, once scanned

        explicit Markup(bool htmlRules)
            : bHtml(htmlRules)
        { }
        Markup(const Markup &) = delete;
        Markup &operator=(const Markup &) = delete;
        ~Markup() { Clear(); }

        void Clear()
        {
            for (TAG *tag : tags)
                delete tag;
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

    struct Conditions
    {
        CArray<MODIFIEREX *, MODIFIEREX *> records;

        Conditions() = default;
        Conditions(const Conditions &) = delete;
        Conditions &operator=(const Conditions &) = delete;
        ~Conditions()
        {
            for (MODIFIEREX *record : records)
                delete record;
        }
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

    // Where the next search of a target begins after a match at k. A replace pass never searches
    // what it has just put in: after a text replacement the search goes on behind the replacement
    // (one byte further for an empty find text, which would otherwise match at the same byte for
    // ever), after an action that inserts text behind that text; everything else moves one byte on.
    // element: the element a tag action worked on, as it stood before the action; under HTML
    // rules htmlInsertedEnd tells where the action's text ended (-1: it put none in).
    int NextStart(const SearchJob &job, int k, const TAG *element, int htmlInsertedEnd = -1)
    {
        if (!job.m_bReplace)
            return k + 1;
        const int inserted = job.m_strReplace.GetLength();
        if (job.m_nFindWhat != FIND_TAG)
            return k + inserted + (job.m_strFind.IsEmpty() ? 1 : 0);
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

    using SkipReason = PassHost::SkipReason;

    SkipReason SkipFor(ReadFault fault)
    {
        switch (fault) {
        case ReadFault::TOO_LARGE:
            return SkipReason::TOO_LARGE;
        case ReadFault::LINK_OWNER:
            return SkipReason::LINK_OWNER;
        default:
            return SkipReason::OUT_OF_MEMORY;
        }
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
        ShiftTest(const CString &find, const CString &replace)
            : m_bUsable(!HasMarkupByte(replace.view()))
            , m_bRemoves(replace.IsEmpty())
            , m_bInserts(find.IsEmpty())
        { }

        /// source: the document the arrays were scanned from; out: the new document up to
        /// cursor (a position in source), both without a bracket that the other lacks; at: the
        /// match in source at or after cursor; length: the find text's length.
        bool OnlyShifts(
            std::string_view source, std::string_view out, int cursor, int at, int length)
        {
            if (!m_bUsable)
                return false;
            if (m_bInserts && m_bRemoves)
                return true;
            const std::size_t end = std::size_t(at) + std::size_t(length);
            if (HasMarkupByte(source.substr(std::size_t(at), std::size_t(length))))
                return false;
            // A page's edge counts as markup here: it ends a run as a '<' does.
            const bool markupBefore = at > cursor ? IsMarkupByte(source[std::size_t(at) - 1])
                                                  : out.empty() || IsMarkupByte(out.back());
            const bool markupAfter = end >= source.size() || IsMarkupByte(source[end]);
            if ((m_bRemoves || m_bInserts) && markupBefore && markupAfter)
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

        const bool m_bUsable;
        const bool m_bRemoves; // the stretch goes without a byte in its place
        const bool m_bInserts; // the stretch is empty: bytes come where there were none
        int m_nScanned = 0; // bytes of source swept for the last bracket
        int m_nLastBracket = -1;
        int m_nLastBlank = -1;
        int m_nNextFrom = -1; // where the search for the next bracket began
        std::size_t m_nNext = std::string_view::npos;
    };

    // What the search of one target reports, in the order in which a pass running on one thread
    // makes the calls: the host's progress and rows, and the checkpoints at which it looks for a
    // stop (before each search, and in "Tag" mode before each condition row).
    class TargetSink
    {
    public:
        virtual ~TargetSink() = default;
        // True when the search must end here; resume is the target's resume position now.
        virtual bool Checkpoint(int resume) = 0;
        virtual void Progress(int position, int length) = 0;
        virtual void Row(int line, int column) = 0;
        // The target has been read. False: a replace pass took the same file already, under
        // another name, and it is left alone.
        virtual bool Read(const TargetText &text)
        {
            (void)text;
            return true;
        }
    };

    enum class TargetState {
        UNREADABLE, // see fault and nError
        SAME_FILE, // taken already under another name
        SKIPPED, // empty, or binary
        SEARCHED,
    };

    struct TargetOutcome
    {
        TargetState state = TargetState::UNREADABLE;
        ReadFault fault = ReadFault::NONE; // UNREADABLE: why
        int nError = 0; // UNREADABLE: the cause
        bool bBinary = false; // SKIPPED: for a zero byte, not for being empty
        // SEARCHED in a replace pass: the changed page, to be written back. It lives in the
        // buffers of whoever searched it and stays there until the write.
        TargetText *text = nullptr;
        int resume = 0; // the target's resume position after the search
        bool bStopped = false; // a checkpoint ended the search
        bool bTooLarge = false; // a replacement would outgrow a document: left alone
    };

    // Reads and searches one target at a time, for one thread: the library takes the modifier
    // and the texts by reference and changes the modifier as it goes. Every target is read into
    // the same buffers.
    class TargetSearch
    {
    public:
        // maxBytes: the longest a replacement may make a document.
        TargetSearch(const SearchJob &job, long long maxBytes)
            : m_job(job)
            , m_nMaxBytes(maxBytes)
            , m_strFind(job.m_strFind)
            , m_strReplace(job.m_strReplace)
        {
            m_modifier.regex = job.m_nRegex;
            m_modifier.matchCase = job.m_nMatchCase;
            m_modifier.ignoreWhitespace = job.m_nIgnoreWhitespace;
            m_modifier.replace = job.m_bReplace;
        }

        TargetOutcome Run(const CString &path, int resume, TargetSink &sink)
        {
            TargetOutcome outcome;
            outcome.resume = resume;
            TargetText &text = m_text;
            if (!CFileReader::ReadTarget(path, m_job.m_bReplace != 0, text, &m_folder)) {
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
            outcome.bStopped = SearchTarget(text, outcome.resume, sink);
            outcome.bTooLarge = m_bTooLarge;
            if (m_job.m_bReplace)
                outcome.text = &text;
            return outcome;
        }

    private:
        bool SearchTarget(TargetText &text, int &resume, TargetSink &sink);
        bool ReplaceAll(TargetText &text, int &resume, Markup &markup, TargetSink &sink);
        bool ReplaceTags(TargetText &text, int &resume, Conditions &conditions, TargetSink &sink);
        int KeptTextResume(int k) const;
        bool WouldOutgrow(long long length) const;
        std::unique_ptr<TextFinder> NewFinder(const Markup &markup) const;
        int SearchOnce(CString &document, Markup &markup, TagIndex *index, HtmlPage *htmlTags,
            TextFinder *htmlText, Conditions &conditions);

        const SearchJob &m_job;
        const long long m_nMaxBytes;
        MODIFIER m_modifier;
        CString m_strFind; // this search's own copies: the library takes them by reference
        CString m_strReplace;
        CString m_strTagName;
        TargetText m_text; // the target in hand
        FolderHandle m_folder; // of the last target read
        bool m_bTooLarge = false; // the target in hand would outgrow a document
    };

    // Returns whether a checkpoint ended the search.
    bool TargetSearch::SearchTarget(TargetText &text, int &resume, TargetSink &sink)
    {
        CString &document = text.document;
        const int kind = m_job.m_nFindWhat;
        if (kind < FIND_ANY_INSTANCE || kind > FIND_TEXT_OPTION)
            return false;
        Markup markup(m_job.m_bHtmlRules != 0);
        // Only the searches that read the arrays get them: an "Any Instance" search reads none,
        // and the tag search scans for itself on every call.
        const bool needsMarkup = kind == FIND_TEXT || kind == FIND_TEXT_OPTION;
        if (needsMarkup)
            markup.Scan(document);
        m_strTagName = m_job.m_strTagName;
        // Under HTML rules one finder serves the searches of this target: its document changes
        // only where a pass replaces all, which has finders of its own.
        std::unique_ptr<TextFinder> htmlText = markup.html ? NewFinder(markup) : nullptr;

        Conditions conditions;
        if (kind == FIND_TAG) {
            for (const ConditionRow &row : m_job.m_rows) {
                if (sink.Checkpoint(resume))
                    return true;
                conditions.Add(m_job, &row);
            }
            if (m_job.m_rows.IsEmpty())
                conditions.Add(m_job, nullptr);
        }

        if (m_job.m_bReplace && kind == FIND_TAG)
            return ReplaceTags(text, resume, conditions, sink);
        if (m_job.m_bReplace && m_job.m_bFindAll && kind != FIND_TAG)
            return ReplaceAll(text, resume, markup, sink);
        // A single replacement is made in place: the page as read must be kept first.
        if (m_job.m_bReplace && text.bOriginalIsDocument) {
            text.original = document;
            text.bOriginalIsDocument = false;
        }
        // A tag search scans once per target, not once per call.
        std::optional<TagIndex> tags;
        std::optional<HtmlPage> htmlTags;
        if (kind == FIND_TAG && markup.bHtml)
            htmlTags.emplace(document);
        else if (kind == FIND_TAG)
            tags.emplace(document);
        TagIndex *tagIndex = tags ? &*tags : nullptr;
        HtmlPage *htmlTagPage = htmlTags ? &*htmlTags : nullptr;

        // A find keeps one text finder for the whole page, so each search goes on in the runs
        // where the last one stopped instead of walking them again from the first.
        std::unique_ptr<TextFinder> finder;
        if (needsMarkup && !m_job.m_bReplace)
            finder = NewFinder(markup);

        m_modifier.start = resume;
        LineCounter lines;
        // The library's edits are made in place, so the limit is checked before each of them,
        // never after a length has wrapped.
        for (;;) {
            if (sink.Checkpoint(resume))
                return true;
            if (m_job.m_bReplace && WouldOutgrow(document.GetLength())) {
                m_bTooLarge = true;
                return false;
            }
            const int k = finder
                ? finder->Find(document, m_modifier.start)
                : SearchOnce(document, markup, tagIndex, htmlTagPage, htmlText.get(), conditions);
            if (k == -1) {
                resume = 0;
                sink.Progress(document.GetLength(), document.GetLength());
                return false;
            }
            int line = 0, column = 0;
            lines.Locate(document, k, line, column);
            sink.Row(line, column);
            sink.Progress(std::min(k, document.GetLength()), document.GetLength());

            m_modifier.start = resume = NextStart(m_job, k, nullptr);
            if (m_job.m_bBackup && m_job.m_bReplace && !m_job.m_bFindAll)
                resume = KeptTextResume(k);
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
        LineCounter lines;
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
            const int k =
                sweep.FindTag(m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions);
            const int length = sweep.GetLength();
            if (k == -1) {
                resume = 0;
                sink.Progress(length, length);
                break;
            }
            int line = 0, column = 0;
            lines.Locate(sweep.Prefix(k), k, line, column);
            sink.Row(line, column);
            sink.Progress(std::min(k, length), length);
            m_modifier.start = resume =
                NextStart(m_job, k, &sweep.LastElement(), sweep.InsertedEnd());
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
    // Returns whether a checkpoint ended the search.
    bool TargetSearch::ReplaceAll(TargetText &text, int &resume, Markup &markup, TargetSink &sink)
    {
        CString &document = text.document;
        const bool needsMarkup = m_job.m_nFindWhat != FIND_ANY_INSTANCE;
        const int findLength = m_strFind.GetLength();
        const std::string_view replacement = m_strReplace.view();

        CString source;
        std::swap(source.str(), document.str());
        CString out; // the new document up to the match last replaced
        out.str().reserve(std::size_t(source.GetLength()));
        int cursor = 0; // the end of that match in source
        auto finish = [&] {
            out += source.view().substr(std::size_t(cursor));
            std::swap(document.str(), out.str());
            // Until the first scan of a changed page, source is the page as read.
            if (text.bOriginalIsDocument) {
                std::swap(text.original.str(), source.str());
                text.bOriginalIsDocument = false;
            }
        };

        ShiftTest shift(m_strFind, m_strReplace);
        std::unique_ptr<TextFinder> finder = NewFinder(markup);
        LineCounter lines;
        m_modifier.start = resume;
        int start = resume; // in source
        for (;;) {
            if (sink.Checkpoint(resume)) {
                finish();
                return true;
            }
            int at;
            if (finder) {
                at = finder->Find(source, start);
            } else {
                MODIFIER modifier = m_modifier;
                modifier.replace = 0;
                modifier.start = start;
                at = _findHTMLSource(m_strFind, m_strReplace, modifier, source);
            }
            if (at == -1) {
                finish();
                resume = 0;
                sink.Progress(document.GetLength(), document.GetLength());
                return false;
            }
            const long long newLength = (long long)out.GetLength() + (at - cursor)
                + (long long)replacement.size() + (source.GetLength() - at - findLength);
            if (newLength > m_nMaxBytes) {
                m_bTooLarge = true;
                return false;
            }
            bool onlyShifts;
            if (!needsMarkup) {
                onlyShifts = true;
            } else if (markup.html) {
                // The last bytes before the match in the new document: of out, then of source
                // from the cursor on. Gathered on the stack: a string of 16 bytes would be
                // allocated at every match.
                constexpr int BEFORE = 16;
                char before[BEFORE];
                const int fromSource = std::min(at - cursor, BEFORE);
                const int fromOut = std::min(out.GetLength(), BEFORE - fromSource);
                std::memcpy(
                    before, out.GetString() + (out.GetLength() - fromOut), std::size_t(fromOut));
                std::memcpy(before + fromOut, source.GetString() + (at - fromSource),
                    std::size_t(fromSource));
                onlyShifts = markup.html->ReplacementKeepsReading(source, at, findLength,
                    m_strReplace, std::string_view(before, std::size_t(fromOut + fromSource)));
            } else {
                onlyShifts = shift.OnlyShifts(source.view(), out.view(), cursor, at, findLength);
            }
            out += source.view().substr(std::size_t(cursor), std::size_t(at - cursor));
            const int k = out.GetLength();
            out += replacement;
            cursor = at + findLength;
            // A whole document replaced by nothing loses its only text run.
            const int length = out.GetLength() + source.GetLength() - cursor;
            const bool rescan = needsMarkup && (!onlyShifts || length == 0);

            int line = 0, column = 0;
            lines.Locate(out, k, line, column);
            sink.Row(line, column);
            sink.Progress(std::min(k, length), length);
            m_modifier.start = resume = NextStart(m_job, k, nullptr);

            if (markup.html) {
                // The reading follows the replacement: it reads again only what it changes.
                markup.html->Replaced(
                    source, at, findLength, out, int(replacement.size()), !rescan);
                if (rescan)
                    finder = NewFinder(markup);
            } else if (rescan) {
                CString whole = out;
                whole += source.view().substr(std::size_t(cursor));
                cursor = out.GetLength();
                std::swap(source.str(), whole.str());
                if (text.bOriginalIsDocument) {
                    std::swap(text.original.str(), whole.str());
                    text.bOriginalIsDocument = false;
                }
                markup.Clear();
                markup.Scan(source);
                shift.Restart();
                finder = NewFinder(markup);
            }
            start = resume - out.GetLength() + cursor;
        }
    }

    // One finder per scan: it keeps its place in the arrays from one match to the next.
    std::unique_ptr<TextFinder> TargetSearch::NewFinder(const Markup &markup) const
    {
        if (m_job.m_nFindWhat == FIND_ANY_INSTANCE)
            return nullptr;
        const int option =
            m_job.m_nFindWhat == FIND_TEXT ? TextFinder::TEXT_RUNS : m_job.m_nTextOption;
        if (markup.html)
            return std::make_unique<TextFinder>(
                m_strFind, m_strTagName, m_modifier, option, *markup.html);
        return std::make_unique<TextFinder>(m_strFind, m_strTagName, m_modifier, option,
            markup.tags, markup.comments, markup.texts);
    }

    int TargetSearch::SearchOnce(CString &document, Markup &markup, TagIndex *index,
        HtmlPage *htmlTags, TextFinder *htmlText, Conditions &conditions)
    {
        if (htmlText && m_job.m_nFindWhat != FIND_ANY_INSTANCE) {
            const int p = htmlText->Find(document, m_modifier.start);
            if (p >= 0 && m_modifier.replace) {
                document.Delete(p, m_strFind.GetLength());
                document.Insert(p, m_strReplace);
            }
            return p;
        }
        switch (m_job.m_nFindWhat) {
        case FIND_ANY_INSTANCE:
            return _findHTMLSource(m_strFind, m_strReplace, m_modifier, document);
        case FIND_TAG:
            if (htmlTags)
                return htmlTags->FindTag(
                    m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions, document);
            return index->FindTag(
                m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions, document);
        case FIND_TEXT:
            return _findText(m_strFind, m_strReplace, m_modifier, markup.tags, markup.comments,
                markup.texts, document);
        default:
            return _findTextOption(m_strFind, m_strTagName, m_strReplace, m_modifier,
                TYPEOPTION(m_job.m_nTextOption), markup.tags, markup.comments, markup.texts,
                document);
        }
    }

    // One note of a target's search, kept until the pass hands it to the host in file order.
    struct Note
    {
        enum Kind : int { CHECKPOINT, PROGRESS, ROW };
        Kind kind;
        int a; // CHECKPOINT: the resume position; PROGRESS: the position; ROW: the line
        int b; // PROGRESS: the length; ROW: the column
    };

    using FileIdentity = std::pair<dev_t, ino_t>;

    // One target in flight: a search thread fills it, the pass empties it in file order.
    struct Slot
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Note> notes; // published and not yet taken
        bool bRead = false; // identity is known
        FileIdentity identity {};
        bool bDone = false; // outcome is complete
        bool bFailed = false; // the search thread failed (out of memory): the pass redoes it
        TargetOutcome outcome;
        // A replace pass's changed page, until the pass has written it. Its buffers pass from
        // slot to search thread and back, so that reading a page seldom needs a new one.
        TargetText text;
        // Set by the pass while it waits for this slot: the search thread then publishes each
        // note at once, so a stop is seen within the page in hand as on one thread.
        std::atomic<bool> bWaiting { false };

        void Reset()
        {
            notes.clear();
            bRead = bDone = bFailed = false;
            outcome = TargetOutcome();
        }
    };

    // The sink of a search made ahead of the pass: notes are batched and published to the
    // target's slot. stop: when the pass's own thread makes the search, a stop it sees ends the
    // search at once; the pass reaches that checkpoint later and sees the stop there too.
    class RecordingSink : public TargetSink
    {
    public:
        // batch: the searching thread's own, kept from target to target so that its room
        // stays; publishRead: the pass waits for the file's identity (a replace pass).
        RecordingSink(Slot &slot, std::vector<Note> &batch, bool publishRead,
            const std::atomic<bool> &abandon, const std::function<bool()> *stop = nullptr)
            : m_slot(slot)
            , m_batch(batch)
            , m_bPublishRead(publishRead)
            , m_abandon(abandon)
            , m_pStop(stop)
        {
            m_batch.clear();
        }

        bool Checkpoint(int resume) override
        {
            Add({ Note::CHECKPOINT, resume, 0 });
            return m_abandon.load(std::memory_order_relaxed) || (m_pStop && (*m_pStop)());
        }
        void Progress(int position, int length) override
        {
            Add({ Note::PROGRESS, position, length });
        }
        void Row(int line, int column) override { Add({ Note::ROW, line, column }); }
        // Whether the pass took the file already is known only in file order: the pass asks
        // itself before it hands over the first note.
        bool Read(const TargetText &text) override
        {
            if (!m_bPublishRead)
                return true;
            std::lock_guard lock(m_slot.mutex);
            m_slot.bRead = true;
            m_slot.identity = { text.info.st_dev, text.info.st_ino };
            m_slot.changed.notify_one();
            return true;
        }
        void Flush()
        {
            if (m_batch.empty())
                return;
            std::lock_guard lock(m_slot.mutex);
            FlushLocked();
            m_slot.changed.notify_one();
        }
        // Publishes the notes not yet published; the caller holds the slot's lock.
        void FlushLocked()
        {
            if (m_slot.notes.empty())
                std::swap(m_slot.notes, m_batch);
            else
                m_slot.notes.insert(m_slot.notes.end(), m_batch.begin(), m_batch.end());
            m_batch.clear();
        }

    private:
        static constexpr std::size_t BATCH = 1024;
        // While the pass waits for the slot: enough notes to be worth waking it for, few enough
        // that it sees a stop soon. (A small page is handed over whole, with one wake-up.)
        static constexpr std::size_t AWAITED_BATCH = 16;

        void Add(const Note &note)
        {
            m_batch.push_back(note);
            if (m_batch.size() >= BATCH
                || (m_batch.size() >= AWAITED_BATCH
                    && m_slot.bWaiting.load(std::memory_order_relaxed)))
                Flush();
        }

        Slot &m_slot;
        std::vector<Note> &m_batch;
        const bool m_bPublishRead;
        const std::atomic<bool> &m_abandon;
        const std::function<bool()> *m_pStop;
    };

    // A value of Pass::Finish that lets the pass go on to the next target.
    constexpr int GO_ON = 1;

    class Pass
    {
    public:
        Pass(SearchJob &job, const PassSettings &settings, PassHost &host, Event *stopEvent)
            : m_job(job)
            , m_settings(settings)
            , m_host(host)
            , m_pStopEvent(stopEvent)
            , m_search(job, settings.m_nMaxDocumentBytes)
            , m_writer(job, settings, host, m_taken)
        { }

        int Run();

    private:
        // The sink of the pass's own thread: calls go straight to the host and a checkpoint
        // polls the stop event. The first skip notes were handed over already and are passed by.
        class DirectSink : public TargetSink
        {
        public:
            DirectSink(Pass &pass, const CString &path, std::size_t skip)
                : m_pass(pass)
                , m_path(path)
                , m_nSkip(skip)
            { }
            bool Checkpoint(int) override { return !Skip() && m_pass.StopRequested(); }
            bool Read(const TargetText &text) override
            {
                return m_pass.Take({ text.info.st_dev, text.info.st_ino });
            }
            void Progress(int position, int length) override
            {
                if (!Skip())
                    m_pass.m_host.ProgressChanged(position, length);
            }
            void Row(int line, int column) override
            {
                if (!Skip())
                    m_pass.m_host.AppendResultRow(m_path, line, column);
            }

        private:
            bool Skip()
            {
                if (m_nSkip == 0)
                    return false;
                --m_nSkip;
                return true;
            }
            Pass &m_pass;
            const CString &m_path;
            std::size_t m_nSkip;
        };

        // Whether the file read as identity is what one thread would read now.
        bool StillAt(const CString &path, const FileIdentity &identity) const
        {
            struct stat st;
            return !m_written.count(identity) && stat(path.GetString(), &st) == 0
                && FileIdentity { st.st_dev, st.st_ino } == identity;
        }
        // Whether a replace pass may take the file read: not when it took it already under
        // another name (a link beside it, or named twice), which would change it twice.
        bool Take(const FileIdentity &identity)
        {
            return !m_job.m_bReplace || m_taken.insert(identity).second;
        }
        // A stop, once seen, holds for the rest of the pass although the poll cleared the event.
        bool StopRequested()
        {
            if (!m_bStopped && m_pStopEvent && m_pStopEvent->Poll())
                m_bStopped = true;
            return m_bStopped;
        }
        const CString &Target(int index) const
        {
            return m_bDirectory ? m_targets[std::size_t(index)] : m_job.m_files[index];
        }
        int RunInOrder();
        int RunParallel(int threads);
        void SearchThread();
        bool ClaimNext(int &index);
        void SearchAhead(TargetSearch &search, std::vector<Note> &batch, int index,
            const std::function<bool()> *stop);
        int ReplaySlot(int index, Slot &slot);
        int SearchHere(int index, std::size_t skip);
        int Finish(int index, TargetOutcome &outcome);
        int OutOfMemory(int index);
        void Release(int index);

        SearchJob &m_job;
        const PassSettings &m_settings;
        PassHost &m_host;
        Event *m_pStopEvent;
        TargetSearch m_search; // the pass's own thread's
        bool m_bStopped = false;
        bool m_bDirectory = false;
        std::vector<CString> m_targets; // a directory pass's
        int m_nCount = 0;

        // A parallel pass. Written before the search threads start, read-only after.
        std::vector<int> m_firstResume;
        int m_nWindow = 0; // targets in flight at most: bounds the memory a pass holds
        std::vector<std::unique_ptr<Slot>> m_slots; // target i in m_slots[i % m_nWindow]
        // The files this pass's writes replace, noted by the writer before each write: a
        // search thread that read one of them may have read it before the write took effect,
        // where one thread would have read it after. A write takes effect by a new file taking
        // the name, so a read is also checked against the file at the name when the pass
        // reaches it (which catches a page written twice). Pass's thread only.
        std::set<FileIdentity> m_written;
        std::set<FileIdentity> m_taken; // the files a replace pass took; pass's thread only
        PageWriter m_writer; // pass's thread only
        bool m_bTrackWrites = false;
        std::mutex m_mutex;
        std::condition_variable m_claimable;
        int m_nNext = 0; // guarded by m_mutex: the next target a search thread takes
        int m_nReleased = 0; // guarded by m_mutex: targets before it are handed over
        std::atomic<bool> m_bAbandon { false }; // the pass has ended: search threads quit
        const std::function<bool()> m_stopPoll { [this] { return StopRequested(); } };
        // The pass's thread's notes: of the slot it hands over, and of a search ahead. Their
        // room stays from target to target.
        std::vector<Note> m_replayBatch;
        std::vector<Note> m_aheadBatch;
    };

    int Pass::Run()
    {
        m_bDirectory = m_job.m_nFindIn != FIND_IN_FILES;
        int threads = m_settings.m_nThreads > 0 ? m_settings.m_nThreads
                                                : int(std::thread::hardware_concurrency());
        if (m_bDirectory) {
            // The folders are read by as many threads as search the pages afterwards.
            DirectoryListing listing = ListDirectoryTargets(
                m_job.m_strDirectory, m_job.m_strPattern, m_job.m_bFindAll ? threads : 1);
            for (const UnreadableFolder &folder : listing.unreadable)
                m_host.FolderUnreadable(folder.path, folder.error);
            for (const CString &backup : listing.skippedBackups)
                m_host.FileSkipped(backup, PassHost::SkipReason::BACKUP);
            m_targets = std::move(listing.paths);
            m_job.m_resumePositions.RemoveAll();
            m_job.m_resumePositions.SetSize(int(m_targets.size()));
            if (m_targets.empty()) {
                m_host.EmptyDirectory(m_job.m_strDirectory, NamePattern(m_job.m_strPattern));
                return PASS_COMPLETED;
            }
        } else if (m_job.m_resumePositions.GetSize() < m_job.m_files.GetSize()) {
            // One position per target, whatever the front end handed over.
            m_job.m_resumePositions.SetSize(m_job.m_files.GetSize());
        }
        m_nCount = m_bDirectory ? int(m_targets.size()) : m_job.m_files.GetSize();
        if (m_settings.m_pJournal)
            m_settings.m_pJournal->SetTargetCount(m_nCount);

        // Find Next and Replace make one search per target and stay on one thread.
        threads = std::min(threads, m_nCount);
        const int result = m_job.m_bFindAll && threads > 1 ? RunParallel(threads) : RunInOrder();
        // Every way out of the loop puts the pages that wait in their places first.
        const bool saved = m_writer.Finish();
        return saved ? result : PASS_STOPPED;
    }

    int Pass::RunInOrder()
    {
        for (int i = 0; i < m_nCount; ++i) {
            if (m_settings.m_bStopBetweenTargets && StopRequested())
                return PASS_STOPPED;
            m_host.FileStarted(Target(i), i, m_nCount);
            if (!m_writer.Before(Target(i)))
                return PASS_STOPPED;
            int result = SearchHere(i, 0);
            if (result != GO_ON)
                return result;
        }
        return PASS_COMPLETED;
    }

    // Searches target index on the pass's own thread, as a pass on one thread does, passing by
    // the first skip notes. Returns GO_ON or the pass's result.
    int Pass::SearchHere(int index, std::size_t skip)
    {
        const CString &path = Target(index);
        DirectSink sink(*this, path, skip);
        TargetOutcome outcome;
        try {
            outcome = m_search.Run(path, m_job.m_resumePositions[index], sink);
        } catch (const std::bad_alloc &) {
            return OutOfMemory(index);
        } catch (const std::length_error &) {
            return OutOfMemory(index);
        }
        return Finish(index, outcome);
    }

    // The page ends here, untouched; the next may well fit.
    int Pass::OutOfMemory(int index)
    {
        m_job.m_resumePositions[index] = 0;
        m_host.FileSkipped(Target(index), SkipReason::OUT_OF_MEMORY);
        return GO_ON;
    }

    // What follows the search of a target: what it was skipped for, its question or its
    // write-back.
    int Pass::Finish(int index, TargetOutcome &outcome)
    {
        const CString &path = Target(index);
        m_job.m_resumePositions[index] = outcome.resume;
        switch (outcome.state) {
        case TargetState::UNREADABLE:
            if (outcome.fault != ReadFault::CANNOT_OPEN) {
                m_host.FileSkipped(path, SkipFor(outcome.fault));
                return GO_ON;
            }
            if (!m_host.TargetUnreadable(path, outcome.nError))
                return PASS_COMPLETED;
            return GO_ON;
        case TargetState::SAME_FILE:
            m_host.FileSkipped(path, SkipReason::SAME_FILE);
            return GO_ON;
        case TargetState::SKIPPED:
            m_host.FileSkipped(path, outcome.bBinary ? SkipReason::BINARY : SkipReason::EMPTY);
            return GO_ON;
        case TargetState::SEARCHED:
            break;
        }
        if (outcome.bTooLarge) {
            m_job.m_resumePositions[index] = 0;
            m_host.FileSkipped(path, SkipReason::WOULD_GROW_TOO_LARGE);
            return GO_ON;
        }
        if (outcome.bStopped && m_settings.m_bStopBetweenTargets)
            return PASS_STOPPED;
        bool saved = true;
        try {
            // A find has no page to write. A replaced page takes its place later, with others.
            if (outcome.text)
                saved = m_writer.Write(path, *outcome.text);
        } catch (const std::bad_alloc &) {
            return OutOfMemory(index);
        } catch (const std::length_error &) {
            return OutOfMemory(index);
        }
        if (!saved)
            return PASS_STOPPED;
        if (outcome.bStopped)
            return PASS_STOPPED;
        return GO_ON;
    }

    // A find-all or replace-all pass on several threads. Search threads read and search the
    // targets ahead, each into a slot of notes; this thread hands each target's notes to the host
    // in file order, polling the stop event at each checkpoint as a pass on one thread does, and
    // makes the questions and the writes itself. So the host sees exactly the calls of a pass on
    // one thread that saw the stop at the same checkpoint: where the recorded search and the
    // single-thread one could part (a stop inside a replace, a file this pass already wrote, a
    // search thread that failed), the target is searched again here, passing by the notes already
    // handed over, which the search, being deterministic, makes again in the same order.
    int Pass::RunParallel(int threads)
    {
        // The pass's own thread searches ahead whenever it would otherwise wait, so it counts
        // as one of the threads. A find's slot keeps no page, only its notes: a deeper window
        // costs little there, and keeps the other threads busy while this one searches a large
        // page ahead.
        m_nWindow = (m_job.m_bReplace ? 8 : 64) * threads;
        m_bTrackWrites = m_job.m_bReplace != 0;
        if (m_bTrackWrites)
            m_writer.TrackReplaced(&m_written);
        m_firstResume.assign(m_job.m_resumePositions.begin(), m_job.m_resumePositions.end());
        for (int i = 0; i < m_nWindow; ++i)
            m_slots.push_back(std::make_unique<Slot>());
        std::vector<std::thread> pool;
        // Every way out ends the search threads. The flag is set under the lock, so that no
        // search thread that has just found nothing to claim misses the wake-up and waits on.
        const auto endSearchThreads = [&] {
            {
                std::lock_guard lock(m_mutex);
                m_bAbandon = true;
            }
            m_claimable.notify_all();
            for (std::thread &thread : pool)
                thread.join();
        };
        int result = PASS_COMPLETED;
        try {
            for (int t = 1; t < threads; ++t)
                pool.emplace_back([this] { SearchThread(); });
            for (int i = 0; i < m_nCount; ++i) {
                if (m_settings.m_bStopBetweenTargets && StopRequested()) {
                    result = PASS_STOPPED;
                    break;
                }
                m_host.FileStarted(Target(i), i, m_nCount);
                if (!m_writer.Before(Target(i))) {
                    result = PASS_STOPPED;
                    break;
                }
                int step = ReplaySlot(i, *m_slots[std::size_t(i % m_nWindow)]);
                if (step != GO_ON) {
                    result = step;
                    break;
                }
                Release(i);
            }
        } catch (...) {
            endSearchThreads();
            throw;
        }
        endSearchThreads();
        return result;
    }

    // Gives the slot of target index to the target that comes window places later, once its
    // search thread has let go of it (which a target searched again here may not have yet).
    void Pass::Release(int index)
    {
        Slot &slot = *m_slots[std::size_t(index % m_nWindow)];
        {
            std::unique_lock lock(slot.mutex);
            slot.changed.wait(lock, [&] { return slot.bDone; });
            slot.Reset();
        }
        {
            std::lock_guard lock(m_mutex);
            m_nReleased = index + 1;
        }
        // Search threads that wait for room are woken once half the window is free, not once
        // per target. None waits for long: the pass reaches the target after those in flight
        // only by releasing a whole window, which passes a half-window mark.
        if ((index + 1) % (m_nWindow / 2) == 0)
            m_claimable.notify_all();
    }

    void Pass::SearchThread()
    {
        TargetSearch search(m_job, m_settings.m_nMaxDocumentBytes);
        std::vector<Note> batch;
        for (;;) {
            int index;
            {
                std::unique_lock lock(m_mutex);
                m_claimable.wait(lock, [&] {
                    return m_bAbandon || m_nNext >= m_nCount || m_nNext < m_nReleased + m_nWindow;
                });
                if (m_bAbandon || m_nNext >= m_nCount)
                    return;
                index = m_nNext++;
            }
            SearchAhead(search, batch, index, nullptr);
        }
    }

    // Takes the next target that nobody searches yet, if the window has room for it.
    bool Pass::ClaimNext(int &index)
    {
        std::lock_guard lock(m_mutex);
        if (m_nNext >= m_nCount || m_nNext >= m_nReleased + m_nWindow)
            return false;
        index = m_nNext++;
        return true;
    }

    // Searches target index into its slot, for the pass to hand over later.
    void Pass::SearchAhead(TargetSearch &search, std::vector<Note> &batch, int index,
        const std::function<bool()> *stop)
    {
        Slot &slot = *m_slots[std::size_t(index % m_nWindow)];
        // No exception leaves here: the pass searches a target that failed here again on its
        // own thread, where a failure reaches the caller as on one thread.
        try {
            RecordingSink sink(slot, batch, m_bTrackWrites, m_bAbandon, stop);
            TargetOutcome outcome =
                search.Run(Target(index), m_firstResume[std::size_t(index)], sink);
            // The pass reads the slot's page only once it is done.
            if (outcome.text) {
                std::swap(slot.text, *outcome.text);
                outcome.text = &slot.text;
            }
            std::lock_guard lock(slot.mutex);
            sink.FlushLocked();
            slot.outcome = std::move(outcome);
            slot.bDone = true;
            slot.changed.notify_one();
        } catch (...) {
            std::lock_guard lock(slot.mutex);
            slot.bFailed = slot.bDone = true;
            slot.changed.notify_one();
        }
    }

    // Hands the notes of target index to the host as they come. Returns GO_ON or the pass's
    // result.
    int Pass::ReplaySlot(int index, Slot &slot)
    {
        std::size_t replayed = 0;
        bool checked = !m_bTrackWrites; // whether the read was made as one thread would make it
        std::optional<FileIdentity> took; // the file this target took, once checked
        // Searches the target again here; that search takes its file itself.
        auto again = [&] {
            if (took)
                m_taken.erase(*took);
            return SearchHere(index, replayed);
        };
        std::vector<Note> &batch = m_replayBatch;
        for (;;) {
            bool done = false, failed = false, sameFile = false;
            {
                std::unique_lock lock(slot.mutex);
                const auto ready = [&] {
                    return !slot.notes.empty() || slot.bDone || (!checked && slot.bRead);
                };
                while (!ready()) {
                    // Rather than sleep, this thread searches ahead too; only when every target
                    // the window holds is taken does it wait.
                    lock.unlock();
                    int ahead = 0;
                    if (ClaimNext(ahead)) {
                        if (ahead == index) {
                            // Nobody took this one: it is searched here as on one thread.
                            {
                                std::lock_guard mark(slot.mutex);
                                slot.bDone = true;
                            }
                            return SearchHere(index, 0);
                        }
                        SearchAhead(m_search, m_aheadBatch, ahead, &m_stopPoll);
                        lock.lock();
                        continue;
                    }
                    lock.lock();
                    if (ready())
                        break;
                    slot.bWaiting = true;
                    slot.changed.wait(lock);
                }
                slot.bWaiting = false;
                batch.clear();
                std::swap(batch, slot.notes);
                done = slot.bDone;
                failed = slot.bFailed;
                if (!checked && (slot.bRead || slot.bDone)) {
                    checked = true;
                    // A file that could not be read may have been written since; one that was
                    // read must still be the file at its name, and not one a write replaced.
                    if (!slot.bRead || !StillAt(Target(index), slot.identity))
                        failed = true;
                    else if (Take(slot.identity))
                        took = slot.identity;
                    else
                        sameFile = true;
                }
            }
            if (failed)
                return again();
            if (sameFile) {
                m_host.FileSkipped(Target(index), SkipReason::SAME_FILE);
                return GO_ON;
            }
            for (const Note &note : batch) {
                switch (note.kind) {
                case Note::CHECKPOINT:
                    if (StopRequested()) {
                        // A replace writes what was changed up to here, which only a search
                        // that stops here can give.
                        if (m_job.m_bReplace && !m_settings.m_bStopBetweenTargets)
                            return again();
                        m_job.m_resumePositions[index] = note.a;
                        return PASS_STOPPED;
                    }
                    break;
                case Note::PROGRESS:
                    m_host.ProgressChanged(note.a, note.b);
                    break;
                case Note::ROW:
                    m_host.AppendResultRow(Target(index), note.a, note.b);
                    break;
                }
                ++replayed;
            }
            if (done) {
                // Done was seen under the same lock as the last notes were taken: none are left.
                TargetOutcome outcome;
                {
                    std::lock_guard lock(slot.mutex);
                    outcome = std::move(slot.outcome);
                }
                return Finish(index, outcome);
            }
        }
    }

} // namespace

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

int RunSearchPass(SearchJob &job, const PassSettings &settings, PassHost &host, Event *stopEvent)
{
    int result = Pass(job, settings, host, stopEvent).Run();
    if (settings.m_pJournal)
        settings.m_pJournal->Finish(result == PASS_COMPLETED);
    return result;
}

int RunSearchPass(SearchJob &job, PassHost &host, Event *stopEvent)
{
    return RunSearchPass(job, PassSettings(), host, stopEvent);
}

} // namespace sorvex
