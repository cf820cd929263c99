#include "cli_search.h"

#include "cli_commands.h"
#include "cli_output.h"
#include "cli_review.h"
#include "cli_run.h"
#include "event.h"
#include "page_encoding.h"
#include "replace_file.h"
#include "run_journal.h"
#include "search_pass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace sorvex {

namespace {

    // What the system said went wrong, after the program's own words.
    std::string Cause(int error)
    {
        return error ? " (" + std::string(std::strerror(error)) + ")" : std::string();
    }

    // Columns of the terminal on standard error, or 0 when it is not a terminal.
    int TerminalWidth(std::FILE *err)
    {
        int fd = fileno(err);
        if (fd < 0 || !isatty(fd))
            return 0;
        winsize size {};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }

    // Turns Ctrl-C (and a polite kill) into a stop between pages: the page in hand keeps its old
    // text and the pass ends there, so every page is old or new and no temporary file is left
    // behind. A second one ends the program at once, removing the new files of the pages in
    // hand. The signals are taken by a thread of their own with sigwait, so nothing runs inside
    // a signal handler.
    class InterruptWatch
    {
    public:
        explicit InterruptWatch(Event &stop)
        {
            sigemptyset(&m_signals);
            sigaddset(&m_signals, SIGINT);
            sigaddset(&m_signals, SIGTERM);
            // Blocked before the thread starts, so that it and every later thread inherit it.
            m_bActive = pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous) == 0;
            if (!m_bActive)
                return;
            m_thread = std::thread([this, &stop] {
                for (;;) {
                    int signal = 0;
                    if (sigwait(&m_signals, &signal) != 0 || m_bDone)
                        return;
                    // The pages in hand stay as they were; their new files go too.
                    if (m_nSignal.exchange(signal) != 0) {
                        RemoveAllNewFilesForExit();
                        std::_Exit(128 + signal);
                    }
                    stop.Set();
                }
            });
        }
        ~InterruptWatch()
        {
            if (!m_bActive)
                return;
            m_bDone = true;
            pthread_kill(m_thread.native_handle(), SIGTERM);
            m_thread.join();
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        }
        InterruptWatch(const InterruptWatch &) = delete;
        InterruptWatch &operator=(const InterruptWatch &) = delete;

        /// The signal that asked the pass to stop, or 0.
        int Signal() const { return m_nSignal; }

    private:
        sigset_t m_signals {};
        sigset_t m_previous {};
        bool m_bActive = false;
        std::atomic<bool> m_bDone { false }; // set by the main thread, read by the watcher
        std::atomic<int> m_nSignal { 0 }; // set by the watcher
        std::thread m_thread;
    };

    // Keeps SIGPIPE ignored for its life.
    class IgnoreSigpipe
    {
    public:
        IgnoreSigpipe()
        {
            struct sigaction ignore
            { };
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            m_bActive = sigaction(SIGPIPE, &ignore, &m_previous) == 0;
        }
        ~IgnoreSigpipe()
        {
            if (m_bActive)
                sigaction(SIGPIPE, &m_previous, nullptr);
        }
        IgnoreSigpipe(const IgnoreSigpipe &) = delete;
        IgnoreSigpipe &operator=(const IgnoreSigpipe &) = delete;

    private:
        struct sigaction m_previous
        { };
        bool m_bActive = false;
    };

} // namespace

void AnnounceRun(const RunRecorder *recorder, const CliOptions &options, std::FILE *err)
{
    if (!recorder || options.bQuiet)
        return;
    const std::string id = recorder->RunId();
    if (!id.empty())
        Print(err,
            MESSAGE_PREFIX + "run " + id + " recorded; undo it with: sorvex-cli --undo " + id
                + "\n");
}

SearchJob MakeSearchJob(const CliOptions &options)
{
    SearchJob job = SearchJob::FromQuery(options.query);
    job.m_bFindAll = 1;
    job.m_bReplace = options.bReplace ? 1 : 0;
    job.m_bHtmlRules = options.bHtmlRules ? 1 : 0;
    return job;
}

PassSettings MakePassSettings(const CliOptions &options)
{
    PassSettings settings;
    // A page stopped in the middle keeps its old text: every page is old or new.
    settings.m_bStopBetweenTargets = true;
    settings.m_nThreads = options.nThreads;
    // Only the window's saved results show a row's text; the other rows name places, and
    // keeping a text per row costs a pass over many hits a third of its time.
    settings.m_bHitTexts = options.format == RowFormat::REPORT;
    settings.m_nMaxFileBytes = options.nMaxFileBytes;
    // A dry run and the questions of --interactive look at the changes without writing them.
    settings.m_bReview = options.bDryRun || options.bInteractive;
    settings.m_pFallbackEncoding = options.pFallbackEncoding;
    return settings;
}

CliHost::CliHost(const CliOptions &options, std::FILE *out, std::FILE *err, int progressWidth)
    : m_options(options)
    , m_pOut(out)
    , m_pErr(err)
{
    if (progressWidth > 0)
        m_pProgress = std::make_unique<ProgressLine>(err, progressWidth);
    int fd = fileno(out);
    m_bOutOnTerminal = fd >= 0 && isatty(fd);
}

CliHost::~CliHost() = default;

void CliHost::ClearProgress()
{
    if (m_pProgress)
        m_pProgress->Clear();
}

void CliHost::Message(const std::string &text)
{
    ClearProgress();
    std::fflush(m_pOut); // keeps rows and messages in order on a shared terminal
    Print(m_pErr, MESSAGE_PREFIX + text + "\n");
}

void CliHost::FileStarted(const CString &path, int index, int count)
{
    m_nIndex = index;
    m_nCount = count;
    // Only the progress line shows the name; a run without one need not spell it out per file.
    if (m_pProgress) {
        m_strPath = EscapeName(path.view());
        m_pProgress->Update(m_strPath, index, count, 0, 0);
    }
}

void CliHost::ProgressChanged(int position, int length)
{
    if (m_pProgress)
        m_pProgress->Update(m_strPath, m_nIndex, m_nCount, position, length);
}

void CliHost::AppendResultRow(const CString &path, int line, int column, std::string_view hit)
{
    ++m_nRows;
    // The rows of a file come together: only the first of them is looked up, and its name
    // spelt out once.
    const bool newFile = m_rowFiles.empty() || path.view() != m_strLastRowFile;
    if (newFile) {
        m_rowFiles.emplace(path.view());
        m_strLastRowFile = path.str();
    }
    if (m_options.bDryRun || m_options.bInteractive)
        return; // the diffs show the changes
    if (m_bOutOnTerminal)
        ClearProgress();
    if (m_options.format != RowFormat::GREP) {
        PrintOut(FormatRow(m_options.format, path.view(), line, column, m_options.bNul, hit));
        return;
    }
    if (newFile)
        m_strRowName = RowName(path.view(), m_options.bNul);
    m_strRow.clear();
    AppendGrepRow(m_strRow, m_strRowName, line, column, m_options.bNul);
    PrintOut(m_strRow);
}

void CliHost::PrintOut(const std::string &text)
{
    Print(m_pOut, text);
    if (!m_bOutputClosed && std::ferror(m_pOut) && errno == EPIPE) {
        // Nobody reads the rows or diffs any more: the pass ends between pages, as on Ctrl-C.
        m_bOutputClosed = true;
        if (m_pStop)
            m_pStop->Set();
    }
}

void CliHost::FileSkipped(const CString &path, SkipReason why)
{
    // An empty file is passed over without a word, as in the window; the backups of earlier
    // runs are counted apart.
    if (why == SkipReason::EMPTY)
        return;
    if (why == SkipReason::BACKUP) {
        ++m_nSkippedBackups;
        return;
    }
    // The user asked for these to be left out: counted at the end rather than named one by one.
    if (why == SkipReason::OVER_SIZE_LIMIT) {
        ++m_nOverLimit;
        return;
    }
    ++m_nSkips;
    const char *reason = "";
    switch (why) {
    case SkipReason::EMPTY:
    case SkipReason::BACKUP:
    case SkipReason::OVER_SIZE_LIMIT:
        break;
    case SkipReason::BINARY:
        reason = "it holds a zero byte (a binary file, or text in UTF-16)";
        break;
    case SkipReason::TOO_LARGE:
        reason = "it is larger than 2 GiB, more than a page may hold";
        break;
    case SkipReason::OUT_OF_MEMORY:
        reason = "there was not enough memory to search it; it was left as it was";
        break;
    case SkipReason::WOULD_GROW_TOO_LARGE:
        reason = "the replacement would make it larger than 2 GiB; it was left as it was";
        break;
    case SkipReason::REGEX_LIMIT:
        reason = "the regular expression took too many steps on it (a pattern such as (a+)+$ "
                 "runs away on long lines); it was left as it was";
        break;
    case SkipReason::REGEX_NOT_FOR_PAGE:
        reason = "the regular expression needs a page of UTF-8 text, and this one is not";
        break;
    case SkipReason::SAME_FILE:
        reason = "it is a file already searched in this run under another name";
        break;
    case SkipReason::LINK_OWNER:
        reason = "it is a symbolic link to a file of another owner";
        break;
    case SkipReason::CHANGED:
        reason = "another program changed it during the run; its change was kept and this "
                 "one dropped";
        break;
    case SkipReason::CHANGED_SINCE_REVIEW:
        reason = "changed on disk since the review; it was left as it is (review it again)";
        break;
    case SkipReason::SPLIT_GROUP:
        reason = "a change was chosen without the changes it depends on; it was left as it is";
        break;
    case SkipReason::NOT_ENCODABLE:
        reason = "its change cannot be written in its encoding; it was left as it was";
        break;
    }
    Message("warning: skipped " + EscapeName(path.view()) + ": " + reason);
}

void CliHost::PageNotEncodable(const CString &target, std::string_view encoding, char32_t character)
{
    ++m_nSkips;
    const std::string name(encoding);
    if (character)
        Message("warning: skipped " + EscapeName(target.view()) + ": its encoding, " + name
            + ", has no character " + CharacterName(character)
            + " that the change puts in; it was left as it was");
    else
        Message("warning: skipped " + EscapeName(target.view()) + ": its change cannot be "
            + "written in its encoding, " + name + ", so that it reads back as changed; it was "
            + "left as it was");
}

void CliHost::LeftoversRemoved(const CString &folder, int count)
{
    Message("removed " + std::to_string(count) + " temporary file(s) that a stopped run left in "
        + EscapeName(folder.view()));
}

void CliHost::FileSaved(const CString &)
{
    if (!m_options.bDryRun)
        ++m_nWrites;
}

void CliHost::FolderUnreadable(const CString &path, int error)
{
    Message("warning: cannot read the folder " + path.str() + "; its files were skipped."
        + Cause(error));
}

void CliHost::TargetsLeftOut(IgnoreSource rule, long long files, long long folders)
{
    m_leftOut[std::size_t(rule)].files += files;
    m_leftOut[std::size_t(rule)].folders += folders;
}

void CliHost::EmptyDirectory(const CString &directory, const CString &pattern)
{
    (void)directory;
    Message("The selected directory does not contain any files with the " + pattern.str()
        + " extension. Check --dir and --pattern.");
}

void CliHost::SaveFailed(const CString &destination, int error)
{
    m_bError = true;
    Message("error: There was an error openning " + destination.str()
        + ". The changes were not saved. Check that the file and its folder can be written, and "
          "run again."
        + Cause(error));
}

void CliHost::RecordFailed(const CString &destination, int error, const CString &record)
{
    m_bError = true;
    Message("error: " + destination.str() + " was not written: the record needed to undo the run "
        + "could not be written in " + record.str()
        + ". Make room there (or run with --no-journal), and run again." + Cause(error));
}

bool CliHost::TargetUnreadable(const CString &path, int error)
{
    const std::string what = "There was an error while openning " + path.str() + ".";
    if (m_options.bStopOnError) {
        m_bError = true;
        Message("error: " + what + " Search ended (--stop-on-error); check the file's permissions."
            + Cause(error));
        return false;
    }
    // The run goes on with the others, but does not end as if every file had been searched.
    m_bError = true;
    Message("warning: " + what + " The file was skipped." + Cause(error));
    return true;
}

void CliHost::ChangesFound(const PageChanges &changes, std::string_view original)
{
    if (m_bOutOnTerminal)
        ClearProgress();
    if (!m_options.bInteractive) {
        ++m_nWrites;
        if (m_options.format == RowFormat::JSON)
            m_pages.push_back(changes); // the plan is written at the end, whole
        else
            PrintOut(EditsDiff(
                changes.target.view(), changes.destination.view(), original, changes.edits));
        return;
    }
    if (m_bQuit)
        return;
    // One question per group: its changes stand or fall together.
    std::vector<bool> taken(changes.edits.size(), false);
    bool all = false;
    for (int group = 0; group < changes.groupCount && !m_bQuit; ++group) {
        std::vector<bool> in(changes.edits.size(), false);
        for (std::size_t i = 0; i < changes.edits.size(); ++i)
            in[i] = changes.edits[i].group == group;
        char answer = 'y';
        if (!all) {
            PrintOut(EditsDiff(
                changes.target.view(), changes.destination.view(), original, changes.edits, &in));
            std::fflush(m_pOut);
            answer = AskChange(stdin, m_pErr);
        }
        if (answer == 'q') {
            m_bQuit = true;
            if (m_pStop)
                m_pStop->Set();
            break;
        }
        all = all || answer == 'a';
        if (answer == 'n')
            continue;
        for (std::size_t i = 0; i < in.size(); ++i)
            taken[i] = taken[i] || in[i];
    }
    if (std::find(taken.begin(), taken.end(), true) != taken.end()) {
        m_pages.push_back(changes);
        m_taken.push_back(std::move(taken));
    }
}

namespace {

    // How a pass ended: its result, and the signal that ended it early (SIGPIPE for standard
    // output closed under the program), or 0.
    struct PassEnd
    {
        int result = PASS_COMPLETED;
        int interrupt = 0;
    };

    // Runs the pass with Ctrl-C, a polite kill and a closed pipe each ending it between pages.
    PassEnd RunWatched(SearchJob &job, const PassSettings &settings, CliHost &host)
    {
        Event stop(Event::MANUAL_RESET);
        host.StopOnClosedOutput(&stop);
        PassEnd end;
        {
            // A closed pipe shows as a failed write (EPIPE) instead of ending the program in the
            // middle of a page.
            IgnoreSigpipe quiet;
            InterruptWatch watch(stop);
            end.result = RunSearchPass(job, settings, host, &stop);
            end.interrupt = watch.Signal();
        }
        if (end.interrupt == 0 && host.OutputClosed())
            end.interrupt = SIGPIPE;
        host.StopOnClosedOutput(nullptr);
        return end;
    }

    // How the closing line names each rule, by IgnoreSource.
    constexpr const char *LEFT_OUT_BY[] = { "excluded by --exclude", "ignored by .sorvexignore",
        "ignored by .ignore", "ignored by .gitignore", "ignored by .git/info/exclude",
        "ignored by the global excludes file" };
    static_assert(std::size(LEFT_OUT_BY) == std::size_t(IgnoreSource::COUNT));

    // The closing line of a search: what it found, wrote, skipped and left out.
    std::string Summary(const CliHost &host, const CliOptions &options)
    {
        std::string summary = "Search complete. " + std::to_string(host.RowCount())
            + " item(s) found in " + std::to_string(host.FileCount()) + " file(s)";
        if (options.bReplace)
            summary += "; " + std::to_string(host.WriteCount()) + " file(s) "
                + (options.bDryRun ? "would be written" : "written");
        if (host.SkippedBackupCount() > 0)
            summary += "; " + std::to_string(host.SkippedBackupCount()) + " backup(s) skipped";
        if (host.SkipCount() > 0)
            summary += "; " + std::to_string(host.SkipCount()) + " file(s) skipped";
        if (host.OverLimitCount() > 0)
            summary += "; " + std::to_string(host.OverLimitCount()) + " file(s) over "
                + options.maxFileSize + " skipped";
        for (std::size_t rule = 0; rule < host.LeftOut().size(); ++rule) {
            const LeftOutCount &count = host.LeftOut()[rule];
            if (count.files == 0 && count.folders == 0)
                continue;
            summary += "; ";
            if (count.files > 0)
                summary += std::to_string(count.files) + " file(s)";
            if (count.files > 0 && count.folders > 0)
                summary += " and ";
            if (count.folders > 0)
                summary += std::to_string(count.folders) + " folder(s)";
            summary += std::string(" ") + LEFT_OUT_BY[rule];
        }
        return summary + ".\n";
    }

} // namespace

int SearchCommand(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    std::string problem = CheckQuery(options.query, options.bReplace);
    if (!problem.empty()) {
        Print(err, MESSAGE_PREFIX + problem + "\n");
        return EXIT_TROUBLE;
    }

    // The job, how it runs, and the record of a run that writes pages.
    SearchJob job = MakeSearchJob(options);
    PassSettings settings = MakePassSettings(options);
    std::shared_ptr<RunRecorder> recorder;
    if (options.bReplace && !options.bDryRun && !options.bNoJournal) {
        // A run is recorded before its first page is written; where its record cannot be kept
        // safely, no page is read.
        if (!OpenRunRecorder(QueryOfJob(job), err, recorder))
            return EXIT_TROUBLE;
    }
    // The questions of --interactive come first; only the changes taken are written, and
    // recorded.
    if (!options.bInteractive)
        settings.m_pJournal = recorder;

    CliHost host(
        options, out, err, options.bQuiet || options.bInteractive ? 0 : TerminalWidth(err));
    PassEnd end = RunWatched(job, settings, host);
    host.ClearProgress();
    std::fflush(out);
    if (options.bDryRun && options.format == RowFormat::JSON && end.interrupt == 0)
        Print(out, PlanToJson({ QueryOfJob(job), job.m_bBackup != 0, host.Pages() }));
    if (options.bInteractive) {
        if (host.Quit())
            end.result = PASS_COMPLETED; // the user's own end, not a failure
        if (end.interrupt == 0) {
            PassSettings write = settings;
            write.m_bReview = false;
            write.m_pJournal = recorder;
            if (ApplyChanges(job, host.Pages(), host.Taken(), write, host) != PASS_COMPLETED)
                end.result = PASS_STOPPED;
        }
    }

    // What the run did, and the exit status that says it.
    if (end.interrupt != 0) {
        std::string told = MESSAGE_PREFIX + "interrupted; ";
        if (options.bReplace && !options.bDryRun)
            told += std::to_string(host.WriteCount()) + " file(s) written, each complete; "
                + "the file in hand and the others untouched.\n";
        else
            told += "nothing was written.\n";
        Print(err, told);
        AnnounceRun(recorder.get(), options, err);
        return 128 + end.interrupt;
    }
    if (!options.bQuiet)
        Print(err, Summary(host, options));
    AnnounceRun(recorder.get(), options, err);
    if (std::ferror(out)) {
        Print(err, MESSAGE_PREFIX + "error: could not write the results\n");
        return EXIT_TROUBLE;
    }
    if (host.HadError())
        return EXIT_TROUBLE;
    // Every end with status 2 says why: the causes above were told as they happened.
    if (end.result == PASS_STOPPED) {
        Print(err,
            MESSAGE_PREFIX + "error: the run stopped before it reached every file; "
                + std::to_string(host.WriteCount()) + " file(s) written, each complete\n");
        return EXIT_TROUBLE;
    }
    return host.RowCount() > 0 || host.WriteCount() > 0 ? EXIT_FOUND : EXIT_NOTHING_FOUND;
}
} // namespace sorvex
