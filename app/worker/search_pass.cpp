#include "search_pass.h"

#include "event.h"
#include "pass_host.h"
#include "sorvexscan.h"
#include "target_files.h"
#include "write_back.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace sorvex {

namespace {

    constexpr const char *ANY_TAG = "[any tag]";

    enum FindWhat { ANY_INSTANCE = 0, TAG_SEARCH = 1, TEXT_SEARCH = 2, TEXT_OPTION = 3 };

    // The library's three arrays of one document; the TAG records are ours to delete.
    struct Markup
    {
        CArray<TAG *, TAG *> tags;
        CArray<COMMENT, COMMENT> comments;
        CArray<TEXT, TEXT> texts;

        Markup() = default;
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
    int NextStart(const SearchJob &job, int k, const TagIndex *index)
    {
        if (!job.m_bReplace)
            return k + 1;
        const int inserted = job.m_strReplace.GetLength();
        if (job.m_nFindWhat != TAG_SEARCH)
            return k + inserted + (job.m_strFind.IsEmpty() ? 1 : 0);

        const bool anyTag = job.m_strTagName == ANY_TAG;
        const bool adds =
            job.m_nAction >= ACTION_ADD_AFTER_END && job.m_nAction <= ACTION_ADD_BEFORE_START;
        if (!index
            || (!adds && job.m_nAction != ACTION_REPLACE_CONTENTS
                && job.m_nAction != ACTION_REPLACE_TAG))
            return k + 1;
        // The element as it stood before the action: the index keeps the scan that the action
        // worked on until its next search.
        const int found = adds ? k - inserted : k;
        const int lt = anyTag ? found : found - 1;
        int low = 0, high = index->GetSize();
        while (low < high) {
            int mid = low + (high - low) / 2;
            if (index->GetAt(mid).openLt < lt)
                low = mid + 1;
            else
                high = mid;
        }
        const TAG *element = nullptr;
        if (low < index->GetSize() && index->GetAt(low).openLt == lt
            && (anyTag || index->GetAt(low).name == job.m_strTagName))
            element = &index->GetAt(low);
        if (!element)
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
        void SearchTarget(int index, const CString &path, CString &document);
        int SearchOnce(CString &document, Markup &markup, TagIndex *index, Conditions &conditions);

        SearchJob &m_job;
        PassHost &m_host;
        Event *m_pStopEvent;
        MODIFIER m_modifier;
        CString m_strFind; // the pass's own copies: the library takes them by reference
        CString m_strReplace;
        CString m_strTagName;
        bool m_bStopped = false;
    };

    int Pass::Run()
    {
        m_strFind = m_job.m_strFind;
        m_strReplace = m_job.m_strReplace;

        std::vector<CString> directoryTargets;
        const bool directory = m_job.m_nFindIn != 0;
        if (directory) {
            directoryTargets = ListDirectoryTargets(m_job.m_strDirectory, m_job.m_strPattern);
            m_job.m_resumePositions.RemoveAll();
            m_job.m_resumePositions.SetSize(int(directoryTargets.size()));
            if (directoryTargets.empty()) {
                m_host.ShowMessage("Empty Directory",
                    "The selected directory does not contain any files with the "
                        + m_job.m_strPattern + " extension.");
                return PASS_COMPLETED;
            }
        } else if (m_job.m_resumePositions.GetSize() < m_job.m_files.GetSize()) {
            // One position per target, whatever the front end handed over.
            m_job.m_resumePositions.SetSize(m_job.m_files.GetSize());
        }

        const int count = directory ? int(directoryTargets.size()) : m_job.m_files.GetSize();
        for (int i = 0; i < count; ++i) {
            const CString path = directory ? directoryTargets[std::size_t(i)] : m_job.m_files[i];
            m_host.FileStarted(path, i, count);
            TargetText text;
            if (!CFileReader::ReadTarget(path, m_job.m_bReplace != 0, text)) {
                if (!m_host.AskOkCancel("Proceed With Search",
                        "There was an error while openning " + path
                            + ".\n Skip this file and continue the search?"))
                    return PASS_COMPLETED;
                continue;
            }
            m_host.ProgressChanged(0, text.document.GetLength());
            // A file holding a zero byte is no page: searching it would miss most of it and
            // writing it back would destroy it.
            if (text.document.IsEmpty() || text.bBinary)
                continue;
            SearchTarget(i, path, text.document);
            if (!WriteBack(m_job, m_host, path, text))
                return PASS_STOPPED;
            if (m_bStopped)
                return PASS_STOPPED;
        }
        return PASS_COMPLETED;
    }

    void Pass::SearchTarget(int index, const CString &path, CString &document)
    {
        const int kind = m_job.m_nFindWhat;
        if (kind < ANY_INSTANCE || kind > TEXT_OPTION)
            return;
        Markup markup;
        // Only the searches that read the arrays get them: an "Any Instance" search reads none,
        // and the tag search scans for itself on every call.
        const bool needsMarkup = kind == TEXT_SEARCH || kind == TEXT_OPTION;
        if (needsMarkup)
            markup.Scan(document);

        // A tag search scans once per target, not once per call.
        std::optional<TagIndex> tags;
        if (kind == TAG_SEARCH)
            tags.emplace(document);
        TagIndex *tagIndex = tags ? &*tags : nullptr;

        Conditions conditions;
        if (kind == TAG_SEARCH) {
            for (const ConditionRow &row : m_job.m_rows) {
                if (StopRequested())
                    return;
                conditions.Add(m_job, &row);
            }
            if (m_job.m_rows.IsEmpty())
                conditions.Add(m_job, nullptr);
        }
        m_strTagName = m_job.m_strTagName;

        int &resume = m_job.m_resumePositions[index];
        m_modifier.start = resume;
        LineCounter lines;
        for (;;) {
            if (StopRequested())
                return;
            const int k = SearchOnce(document, markup, tagIndex, conditions);
            if (k == -1) {
                resume = 0;
                m_host.ProgressChanged(document.GetLength(), document.GetLength());
                return;
            }
            int line = 0, column = 0;
            lines.Locate(document, k, line, column);
            m_host.AppendResultRow(path, line, column);
            m_host.ProgressChanged(std::min(k, document.GetLength()), document.GetLength());

            m_modifier.start = resume = NextStart(m_job, k, tagIndex);
            if (m_job.m_bBackup && m_job.m_bReplace && !m_job.m_bFindAll) {
                // With backups on the target keeps its old text, and the next press reads that:
                // its resume position counts in the old text, just past where this match began.
                const bool adds = m_job.m_nFindWhat == TAG_SEARCH
                    && m_job.m_nAction >= ACTION_ADD_AFTER_END
                    && m_job.m_nAction <= ACTION_ADD_BEFORE_START;
                resume = (adds ? k - m_strReplace.GetLength() : k) + 1;
            }
            if (!m_job.m_bFindAll)
                return;
            // A replacement moves what follows it and may make or break markup: the arrays of
            // the first scan no longer fit.
            if (m_job.m_bReplace && needsMarkup) {
                markup.Clear();
                markup.Scan(document);
            }
        }
    }

    int Pass::SearchOnce(CString &document, Markup &markup, TagIndex *index, Conditions &conditions)
    {
        switch (m_job.m_nFindWhat) {
        case ANY_INSTANCE:
            return _findHTMLSource(m_strFind, m_strReplace, m_modifier, document);
        case TAG_SEARCH:
            return index->FindTag(
                m_strTagName, m_modifier, conditions.records, m_job.m_bNoConditions, document);
        case TEXT_SEARCH:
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
    return Pass(job, host, stopEvent).Run();
}

} // namespace sorvex
