#include "search_pass.h"

#include "event.h"
#include "pass_host.h"
#include "run_journal.h"
#include "sorvexscan.h"
#include "target_files.h"
#include "write_back.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

    class Pass
    {
    public:
        Pass(SearchJob &job, PassHost &host, Event *stopEvent)
            : m_job(job)
            , m_host(host)
            , m_pStopEvent(stopEvent)
        {
            m_modifier.regex = job.m_nRegex;
            m_modifier.matchCase = job.m_nMatchCase;
            m_modifier.ignoreWhitespace = job.m_nIgnoreWhitespace;
            m_modifier.replace = job.m_bReplace;
        }

        int Run();

    private:
        // A stop, once seen, holds for the rest of the pass although the poll cleared the event.
        bool StopRequested()
        {
            if (!m_bStopped && m_pStopEvent && m_pStopEvent->Poll())
                m_bStopped = true;
            return m_bStopped;
        }
        int SearchTargets(const std::vector<CString> &directoryTargets, int count,
            std::set<std::pair<dev_t, ino_t>> &taken, TargetText &text, PageWriter &writer);
        void SearchTarget(int index, const CString &path, TargetText &text);
        void ReplaceAll(int index, const CString &path, TargetText &text, Markup &markup);
        void ReplaceTags(int index, const CString &path, TargetText &text, Conditions &conditions);
        int KeptTextResume(int k) const;
        bool WouldOutgrow(long long length) const;
        std::unique_ptr<TextFinder> NewFinder(const Markup &markup) const;
        int SearchOnce(CString &document, Markup &markup, TagIndex *index, HtmlPage *htmlTags,
            TextFinder *htmlText, Conditions &conditions);

        SearchJob &m_job;
        PassHost &m_host;
        Event *m_pStopEvent;
        MODIFIER m_modifier;
        CString m_strFind; // the pass's own copies: the library takes them by reference
        CString m_strReplace;
        CString m_strTagName;
        bool m_bStopped = false;
        bool m_bTooLarge = false; // the target in hand would outgrow a document: left alone
    };

    int Pass::Run()
    {
        m_strFind = m_job.m_strFind;
        m_strReplace = m_job.m_strReplace;

        std::vector<CString> directoryTargets;
        const bool directory = m_job.m_nFindIn != FIND_IN_FILES;
        if (directory) {
            std::vector<CString> backups;
            directoryTargets =
                ListDirectoryTargets(m_job.m_strDirectory, m_job.m_strPattern, &backups);
            for (const CString &backup : backups)
                m_host.FileSkipped(backup, PassHost::SkipReason::BACKUP);
            m_job.m_resumePositions.RemoveAll();
            m_job.m_resumePositions.SetSize(int(directoryTargets.size()));
            if (directoryTargets.empty()) {
                m_host.EmptyDirectory(m_job.m_strDirectory, m_job.m_strPattern);
                return PASS_COMPLETED;
            }
        } else if (m_job.m_resumePositions.GetSize() < m_job.m_files.GetSize()) {
            // One position per target, whatever the front end handed over.
            m_job.m_resumePositions.SetSize(m_job.m_files.GetSize());
        }

        const int count = directory ? int(directoryTargets.size()) : m_job.m_files.GetSize();
        // The files a replace pass has taken, so that one reached again under another name
        // (a link beside it, or named twice) is not changed twice.
        std::set<std::pair<dev_t, ino_t>> taken;
        TargetText text; // one set of buffers for every target
        if (m_job.m_pJournal)
            m_job.m_pJournal->SetTargetCount(count);
        PageWriter writer(m_job, m_host, taken);
        // Every way out of the loop puts the pages that wait in their places first.
        const int result = SearchTargets(directoryTargets, count, taken, text, writer);
        const bool saved = writer.Finish();
        return saved ? result : PASS_STOPPED;
    }

    int Pass::SearchTargets(const std::vector<CString> &directoryTargets, int count,
        std::set<std::pair<dev_t, ino_t>> &taken, TargetText &text, PageWriter &writer)
    {
        const bool directory = m_job.m_nFindIn != FIND_IN_FILES;
        for (int i = 0; i < count; ++i) {
            if (m_job.m_bStopBetweenTargets && StopRequested())
                return PASS_STOPPED;
            const CString path = directory ? directoryTargets[std::size_t(i)] : m_job.m_files[i];
            m_host.FileStarted(path, i, count);
            if (!writer.Before(path))
                return PASS_STOPPED;
            if (!CFileReader::ReadTarget(path, m_job.m_bReplace != 0, text)) {
                if (text.fault != ReadFault::CANNOT_OPEN) {
                    m_host.FileSkipped(path, SkipFor(text.fault));
                    continue;
                }
                if (!m_host.TargetUnreadable(path, text.nError))
                    return PASS_COMPLETED;
                continue;
            }
            if (m_job.m_bReplace && !taken.emplace(text.info.st_dev, text.info.st_ino).second) {
                m_host.FileSkipped(path, SkipReason::SAME_FILE);
                continue;
            }
            m_host.ProgressChanged(0, text.document.GetLength());
            // A file holding a zero byte is no page: searching it would miss most of it and
            // writing it back would destroy it.
            if (text.document.IsEmpty()) {
                m_host.FileSkipped(path, PassHost::SkipReason::EMPTY);
                continue;
            }
            if (text.bBinary) {
                m_host.FileSkipped(path, SkipReason::BINARY);
                continue;
            }
            m_bTooLarge = false;
            bool written = true;
            try {
                SearchTarget(i, path, text);
                if (m_bTooLarge) {
                    m_job.m_resumePositions[i] = 0;
                    m_host.FileSkipped(path, SkipReason::WOULD_GROW_TOO_LARGE);
                    continue;
                }
                if (m_bStopped && m_job.m_bStopBetweenTargets)
                    return PASS_STOPPED;
                written = writer.Write(path, text);
            } catch (const std::bad_alloc &) {
                // The page ends here, untouched; the next may well fit.
                m_job.m_resumePositions[i] = 0;
                m_host.FileSkipped(path, SkipReason::OUT_OF_MEMORY);
                continue;
            } catch (const std::length_error &) {
                m_job.m_resumePositions[i] = 0;
                m_host.FileSkipped(path, SkipReason::OUT_OF_MEMORY);
                continue;
            }
            if (!written)
                return PASS_STOPPED;
            if (m_bStopped)
                return PASS_STOPPED;
        }
        return PASS_COMPLETED;
    }

    void Pass::SearchTarget(int index, const CString &path, TargetText &text)
    {
        CString &document = text.document;
        const int kind = m_job.m_nFindWhat;
        if (kind < FIND_ANY_INSTANCE || kind > FIND_TEXT_OPTION)
            return;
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
                if (StopRequested())
                    return;
                conditions.Add(m_job, &row);
            }
            if (m_job.m_rows.IsEmpty())
                conditions.Add(m_job, nullptr);
        }

        if (m_job.m_bReplace && kind == FIND_TAG) {
            ReplaceTags(index, path, text, conditions);
            return;
        }
        if (m_job.m_bReplace && m_job.m_bFindAll && kind != FIND_TAG) {
            ReplaceAll(index, path, text, markup);
            return;
        }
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

        int &resume = m_job.m_resumePositions[index];
        m_modifier.start = resume;
        LineCounter lines;
        // The library's edits are made in place, so the limit is checked before each of them,
        // never after a length has wrapped.
        for (;;) {
            if (StopRequested())
                return;
            if (m_job.m_bReplace && WouldOutgrow(document.GetLength())) {
                m_bTooLarge = true;
                return;
            }
            const int k = finder
                ? finder->Find(document, m_modifier.start)
                : SearchOnce(document, markup, tagIndex, htmlTagPage, htmlText.get(), conditions);
            if (k == -1) {
                resume = 0;
                m_host.ProgressChanged(document.GetLength(), document.GetLength());
                return;
            }
            int line = 0, column = 0;
            lines.Locate(document, k, line, column);
            m_host.AppendResultRow(path, line, column);
            m_host.ProgressChanged(std::min(k, document.GetLength()), document.GetLength());

            m_modifier.start = resume = NextStart(m_job, k, nullptr);
            if (m_job.m_bBackup && m_job.m_bReplace && !m_job.m_bFindAll)
                resume = KeptTextResume(k);
            if (!m_job.m_bFindAll)
                return;
        }
    }

    // Whether one more match or action could take a page of length bytes past what a document
    // can hold: the most one can add is checked before each.
    bool Pass::WouldOutgrow(long long length) const
    {
        const long long growth = (long long)m_strReplace.GetLength()
            + 2LL * m_job.m_strActionName.GetLength() + m_job.m_strActionValue.GetLength() + 8;
        return length + growth > m_job.m_nMaxDocumentBytes;
    }

    // With backups on the target keeps its old text, and the next press reads that: its resume
    // position counts in the old text, just past where this match began.
    int Pass::KeptTextResume(int k) const
    {
        const bool adds = m_job.m_nFindWhat == FIND_TAG && m_job.m_nAction >= ACTION_ADD_AFTER_END
            && m_job.m_nAction <= ACTION_ADD_BEFORE_START;
        return (adds ? k - m_strReplace.GetLength() : k) + 1;
    }

    // Tag actions work on a sweep of the page: each action edits the page as it was scanned,
    // and the page is scanned again only after an action that may change how a later element is
    // found or paired. The rows, resume positions and bytes are those of a loop that acts, scans
    // the whole page again and searches on.
    void Pass::ReplaceTags(int index, const CString &path, TargetText &text, Conditions &conditions)
    {
        int &resume = m_job.m_resumePositions[index];
        m_modifier.start = resume;
        TagSweep sweep(text.document, text.bOriginalIsDocument, m_job.m_bHtmlRules != 0);
        LineCounter lines;
        for (;;) {
            if (StopRequested())
                break;
            if (WouldOutgrow(sweep.GetLength())) {
                m_bTooLarge = true;
                return;
            }
            const int k =
                sweep.FindTag(m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions);
            const int length = sweep.GetLength();
            if (k == -1) {
                resume = 0;
                m_host.ProgressChanged(length, length);
                break;
            }
            int line = 0, column = 0;
            lines.Locate(sweep.Prefix(k), k, line, column);
            m_host.AppendResultRow(path, line, column);
            m_host.ProgressChanged(std::min(k, length), length);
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

    // A replace-all pass builds the new document as it goes instead of editing it in place,
    // which would move the whole tail once per match. Every match is found in the source
    // document the markup arrays were scanned from: a search from a position reads only bytes
    // at and after it, and those are the same bytes in source and in the document as changed
    // so far. A text search's replacement that may touch the markup makes the new document
    // whole again and scans it afresh, as the in-place loop did after every replacement.
    void Pass::ReplaceAll(int index, const CString &path, TargetText &text, Markup &markup)
    {
        CString &document = text.document;
        const bool needsMarkup = m_job.m_nFindWhat != FIND_ANY_INSTANCE;
        const int findLength = m_strFind.GetLength();
        const std::string_view replacement = m_strReplace.view();
        int &resume = m_job.m_resumePositions[index];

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
            if (StopRequested())
                return finish();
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
                m_host.ProgressChanged(document.GetLength(), document.GetLength());
                return;
            }
            const long long newLength = (long long)out.GetLength() + (at - cursor)
                + (long long)replacement.size() + (source.GetLength() - at - findLength);
            if (newLength > m_job.m_nMaxDocumentBytes) {
                m_bTooLarge = true;
                return;
            }
            bool onlyShifts;
            if (!needsMarkup) {
                onlyShifts = true;
            } else if (markup.html) {
                // The last bytes before the match in the new document: of out, then of source
                // from the cursor on.
                const int fromSource = std::min(at - cursor, 16);
                const int fromOut = std::min(out.GetLength(), 16 - fromSource);
                std::string before(out.view().substr(std::size_t(out.GetLength() - fromOut)));
                before +=
                    source.view().substr(std::size_t(at - fromSource), std::size_t(fromSource));
                onlyShifts = markup.html->ReplacementKeepsReading(
                    source, at, findLength, m_strReplace, before);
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
            m_host.AppendResultRow(path, line, column);
            m_host.ProgressChanged(std::min(k, length), length);
            m_modifier.start = resume = NextStart(m_job, k, nullptr);

            if (rescan) {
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
    std::unique_ptr<TextFinder> Pass::NewFinder(const Markup &markup) const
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

    int Pass::SearchOnce(CString &document, Markup &markup, TagIndex *index, HtmlPage *htmlTags,
        TextFinder *htmlText, Conditions &conditions)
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

} // namespace

void LineCounter::Locate(const CString &document, int position, int &line, int &column)
{
    position = std::clamp(position, 0, document.GetLength());
    if (position < m_nPosition)
        Reset();
    const char *from = document.GetString() + m_nPosition;
    const char *to = document.GetString() + position;
    m_nBreaks += int(std::count(from, to, '\n') + std::count(from, to, '\r'));
    // The line's start is the nearest break behind the position, seldom more than a line away.
    for (const char *p = to; p > from; --p) {
        if (p[-1] == '\n' || p[-1] == '\r') {
            m_nLineStart = int(p - document.GetString());
            break;
        }
    }
    m_nPosition = position;
    line = m_nBreaks + 1;
    column = position - m_nLineStart + 1;
}

int RunSearchPass(SearchJob &job, PassHost &host, Event *stopEvent)
{
    int result = Pass(job, host, stopEvent).Run();
    if (job.m_pJournal)
        job.m_pJournal->Finish(result == PASS_COMPLETED);
    return result;
}

} // namespace sorvex
