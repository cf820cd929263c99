#include "search_pass.h"

#include "change_set.h"
#include "event.h"
#include "ordered_scheduler.h"
#include "pass_host.h"
#include "pass_recorder.h"
#include "target_files.h"
#include "target_search.h"
#include "write_back.h"

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorvex {

namespace {

    using SkipReason = PassHost::SkipReason;

    SkipReason SkipFor(ReadFault fault)
    {
        switch (fault) {
        case ReadFault::TOO_LARGE:
            return SkipReason::TOO_LARGE;
        case ReadFault::LINK_OWNER:
            return SkipReason::LINK_OWNER;
        case ReadFault::OVER_LIMIT:
            return SkipReason::OVER_SIZE_LIMIT;
        default:
            return SkipReason::OUT_OF_MEMORY;
        }
    }

    // Pass control: lists the targets, takes them one after another in file order, on this
    // thread or through the ordered scheduler, and answers what follows each search (a skip, a
    // question, a write). Every way out puts the pages that wait in their places.
    class Pass : public OrderedScheduler::Owner
    {
    public:
        Pass(SearchJob &job, const PassSettings &settings, PassHost &host, Event *stopEvent)
            : m_job(job)
            , m_settings(settings)
            , m_host(host)
            , m_pStopEvent(stopEvent)
            , m_search(job, settings.m_nMaxDocumentBytes, settings.m_bHitTexts,
                  settings.m_nMaxFileBytes, settings.m_bReview, settings.m_pFallbackEncoding)
            , m_writer(job, settings, host, m_taken)
        { }

        int Run();

        const CString &Target(int index) const override
        {
            return m_bDirectory ? m_targets[std::size_t(index)] : m_job.m_files[index];
        }
        // A stop, once seen, holds for the rest of the pass although the poll cleared the event.
        bool StopRequested() override
        {
            if (!m_bStopped && m_pStopEvent && m_pStopEvent->Poll())
                m_bStopped = true;
            return m_bStopped;
        }
        // Not when a replace pass took the file already under another name (a link beside it,
        // or named twice), which would change it twice.
        bool Take(const FileIdentity &identity) override
        {
            return !m_job.m_bReplace || m_taken.insert(identity).second;
        }
        void GiveBack(const FileIdentity &identity) override { m_taken.erase(identity); }
        int SearchHere(int index, std::size_t skip) override;
        int Finish(int index, TargetOutcome &outcome) override;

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
            void Row(int line, int column, std::string_view hit) override
            {
                if (!Skip())
                    m_pass.m_host.AppendResultRow(m_path, line, column, hit);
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

        bool ListTargets(int threads);
        template <class Step> int EachTarget(Step step);
        int OutOfMemory(int index);

        SearchJob &m_job;
        const PassSettings &m_settings;
        PassHost &m_host;
        Event *m_pStopEvent;
        TargetSearch m_search; // the pass's own thread's
        bool m_bStopped = false;
        bool m_bDirectory = false;
        std::vector<CString> m_targets; // a directory pass's
        int m_nCount = 0;
        std::set<FileIdentity> m_taken; // the files a replace pass took; pass's thread only
        PageWriter m_writer;
    };

    int Pass::Run()
    {
        int threads = m_settings.m_nThreads > 0 ? m_settings.m_nThreads
                                                : int(std::thread::hardware_concurrency());
        if (!ListTargets(threads))
            return PASS_COMPLETED;
        if (m_settings.m_pJournal)
            m_settings.m_pJournal->SetTargetCount(m_nCount);

        // Find Next and Replace make one search per target and stay on one thread.
        threads = std::min(threads, m_nCount);
        int result;
        if (m_job.m_bFindAll && threads > 1) {
            OrderedScheduler scheduler(
                m_job, m_settings, m_host, *this, m_search, m_writer, m_nCount, threads);
            result = EachTarget([&](int index) { return scheduler.HandOver(index); });
        } else {
            result = EachTarget([&](int index) { return SearchHere(index, 0); });
        }
        // Every way out of the loop puts the pages that wait in their places first.
        const bool saved = m_writer.Finish();
        return saved ? result : PASS_STOPPED;
    }

    // The targets: the files selected, or those a directory pass finds, each with a resume
    // position. False when a directory pass found none (the host was told).
    bool Pass::ListTargets(int threads)
    {
        m_bDirectory = m_job.m_nFindIn != FIND_IN_FILES;
        if (!m_bDirectory) {
            // One position per target, whatever the front end handed over.
            if (m_job.m_resumePositions.GetSize() < m_job.m_files.GetSize())
                m_job.m_resumePositions.SetSize(m_job.m_files.GetSize());
            m_nCount = m_job.m_files.GetSize();
            return true;
        }
        // The folders are read by as many threads as search the pages afterwards.
        WalkFilter filter { m_job.m_strPattern, {} };
        filter.bIgnoreFiles = m_job.m_nIgnoreFiles != 0;
        for (const CString &exclude : m_job.m_excludes)
            filter.excludes.push_back(exclude);
        DirectoryListing listing =
            ListDirectoryTargets(m_job.m_strDirectory, filter, m_job.m_bFindAll ? threads : 1);
        for (const UnreadableFolder &folder : listing.unreadable)
            m_host.FolderUnreadable(folder.path, folder.error);
        for (std::size_t rule = 0; rule < listing.leftOut.size(); ++rule)
            if (listing.leftOut[rule].files > 0 || listing.leftOut[rule].folders > 0)
                m_host.TargetsLeftOut(
                    IgnoreSource(rule), listing.leftOut[rule].files, listing.leftOut[rule].folders);
        for (const CString &backup : listing.skippedBackups)
            m_host.FileSkipped(backup, SkipReason::BACKUP);
        m_targets = std::move(listing.paths);
        m_job.m_resumePositions.RemoveAll();
        m_job.m_resumePositions.SetSize(int(m_targets.size()));
        m_nCount = int(m_targets.size());
        if (m_targets.empty()) {
            m_host.EmptyDirectory(m_job.m_strDirectory, NamePattern(m_job.m_strPattern));
            return false;
        }
        return true;
    }

    // Takes each target in file order: a stop between targets, the host told, the waiting
    // pages put in their places when one is about to be read, then step (GO_ON or the pass's
    // result).
    template <class Step> int Pass::EachTarget(Step step)
    {
        for (int i = 0; i < m_nCount; ++i) {
            if (m_settings.m_bStopBetweenTargets && StopRequested())
                return PASS_STOPPED;
            m_host.FileStarted(Target(i), i, m_nCount);
            if (!m_writer.Before(Target(i)))
                return PASS_STOPPED;
            const int result = step(i);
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
        if (outcome.searchFault != SearchFault::NONE) {
            m_job.m_resumePositions[index] = 0;
            m_host.FileSkipped(path,
                outcome.searchFault == SearchFault::MATCH_LIMIT ? SkipReason::REGEX_LIMIT
                                                                : SkipReason::REGEX_NOT_FOR_PAGE);
            return GO_ON;
        }
        if (outcome.bStopped && m_settings.m_bStopBetweenTargets)
            return PASS_STOPPED;
        bool saved = true;
        try {
            // A find has no page to write. A replaced page takes its place later, with others.
            if (outcome.text)
                saved = m_writer.Write(path, *outcome.text, &outcome.trace);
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

} // namespace

int RunSearchPass(SearchJob &job, const PassSettings &settings, PassHost &host, Event *stopEvent)
{
    if (settings.m_pApply) // finishes the record itself
        return ApplyChanges(
            job, settings.m_pApply->pages, settings.m_pApply->accepted, settings, host);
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
