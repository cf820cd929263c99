// The search command of sorvex-cli: the job and settings built from the options, and the host
// that shows the pass on the terminal.
#pragma once

#include "cli_options.h"
#include "pass_host.h"
#include "pass_settings.h"
#include "search_job.h"
#include "target_files.h"

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sorvex {

class RunRecorder;

/// The search job that the window's commands would hand over for the query: find or replace
/// all. A tag search without conditions gets the window's one hidden row.
SearchJob MakeSearchJob(const CliOptions &options);
/// Names the run recorder wrote pages for on err, and how to take it back (nothing when it
/// wrote none, or with --quiet).
void AnnounceRun(const RunRecorder *recorder, const CliOptions &options, std::FILE *err);
/// How the command line's pass runs: a stop between pages, on the threads asked for; without
/// a record, which the caller adds when the run writes pages.
PassSettings MakePassSettings(const CliOptions &options);

class Event;
class ProgressLine;

/// The command line's side of a search pass: rows go to standard output as they come, the
/// pass's problems become messages on standard error, and a dry run prints diffs instead
/// of letting files be written. Runs on the thread that runs the pass.
class CliHost : public PassHost
{
public:
    /// progressWidth: columns of the terminal for the progress line; 0 for none.
    CliHost(const CliOptions &options, std::FILE *out, std::FILE *err, int progressWidth);
    ~CliHost() override;

    void PassStarted() override { }
    void PassEnded() override { }
    void FileStarted(const CString &path, int index, int count) override;
    void ProgressChanged(int position, int length) override;
    void AppendResultRow(const CString &path, int line, int column, std::string_view hit) override;
    void FolderUnreadable(const CString &path, int error) override;
    void TargetsLeftOut(IgnoreSource rule, long long files, long long folders) override;
    bool TargetUnreadable(const CString &path, int error) override;
    void EmptyDirectory(const CString &directory, const CString &pattern) override;
    void SaveFailed(const CString &destination, int error) override;
    void RecordFailed(const CString &destination, int error, const CString &record) override;
    void ChangesFound(const PageChanges &changes, std::string_view original) override;
    void FileSkipped(const CString &path, SkipReason why) override;
    void LeftoversRemoved(const CString &folder, int count) override;
    void PageNotEncodable(
        const CString &target, std::string_view encoding, char32_t character) override;
    void FileSaved(const CString &destination) override;

    /// stop: raised when standard output is closed under the program (a pipe whose reader
    /// went away), so that the pass ends between pages.
    void StopOnClosedOutput(Event *stop) { m_pStop = stop; }
    /// Standard output was closed under the program.
    bool OutputClosed() const { return m_bOutputClosed; }
    /// Files skipped other than backups and empty files, each told on standard error.
    long long SkipCount() const { return m_nSkips; }

    /// Rows reported so far.
    long long RowCount() const { return m_nRows; }
    /// Files with at least one row.
    long long FileCount() const { return (long long)(m_rowFiles.size()); }
    /// Files written and in place, or that a dry run would have written.
    long long WriteCount() const { return m_nWrites; }
    /// Files larger than --max-filesize, left unread.
    long long OverLimitCount() const { return m_nOverLimit; }
    /// Backups of earlier replaces left out of a directory search.
    long long SkippedBackupCount() const { return m_nSkippedBackups; }
    /// What each rule left out of a directory search, by IgnoreSource.
    const std::array<LeftOutCount, std::size_t(IgnoreSource::COUNT)> &LeftOut() const
    {
        return m_leftOut;
    }
    /// An error the exit status must show was met.
    bool HadError() const { return m_bError; }

    /// The pages a dry run with --json or --interactive kept, and for --interactive the changes
    /// taken (one flag per edit of each page).
    const std::vector<PageChanges> &Pages() const { return m_pages; }
    const ChangeChoice &Taken() const { return m_taken; }
    /// --interactive was answered "quit".
    bool Quit() const { return m_bQuit; }

    /// Wipes the progress line before other output goes to the terminal.
    void ClearProgress();

private:
    void Message(const std::string &text);
    /// Writes to standard output; a reader that went away stops the pass.
    void PrintOut(const std::string &text);

    const CliOptions &m_options;
    std::FILE *m_pOut;
    std::FILE *m_pErr;
    std::unique_ptr<ProgressLine> m_pProgress;
    std::string m_strPath; // target in hand, for the progress line
    int m_nIndex = 0;
    int m_nCount = 0;
    long long m_nRows = 0;
    long long m_nWrites = 0;
    long long m_nSkippedBackups = 0;
    long long m_nSkips = 0;
    long long m_nOverLimit = 0;
    std::array<LeftOutCount, std::size_t(IgnoreSource::COUNT)> m_leftOut {};
    Event *m_pStop = nullptr;
    bool m_bOutputClosed = false;
    std::set<std::string> m_rowFiles;
    std::string m_strLastRowFile; // the file of the last row, which m_rowFiles holds
    std::string m_strRowName; // its name as a row prints it
    std::string m_strRow; // the row in hand, in a buffer that stays
    bool m_bError = false;
    bool m_bOutOnTerminal = false; // rows share the terminal with the progress line
    std::vector<PageChanges> m_pages;
    ChangeChoice m_taken;
    bool m_bQuit = false;
};

} // namespace sorvex
