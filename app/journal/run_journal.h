// The run journal's one public header: the record of each replace run, kept so that the run
// can be undone later, after a restart or a crash: a folder per run under the runs folder,
// holding the run's query and state and, for each page, what it held before and after and what
// is needed to put it back. Three parts, each in a file of its own: the recorder that writes
// one run (run_recorder.cpp), the store that reads, lists, marks and drops the runs kept
// (run_store.cpp), and undo, which plans and carries out taking a run back (run_undo.cpp).
//
// Paths and texts are bytes: a name that is not UTF-8 or holds a newline is kept as it is.
#pragma once

#include "page_changes.h"
#include "pass_recorder.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

class FileOps;
struct SearchJob;

enum class RunState { WRITING, COMPLETE, STOPPED, UNDONE, INTERRUPTED };

/// "writing", "complete", "stopped", "undone", "interrupted".
const char *RunStateName(RunState state);

/// Where runs are kept and for how long.
struct JournalSettings
{
    std::string folder; ///< the runs folder; made (0700) when the first run begins
    int maxRuns = 20; ///< runs kept; the newest is kept whatever the limits say
    int maxDays = 30; ///< runs older than this many days go
    long long maxBytes = 500LL * 1024 * 1024; ///< the newest runs that fit together are kept
    /// The system calls of the journal's own writes; null means the real ones. Tests put in
    /// one that fails on purpose.
    std::shared_ptr<FileOps> ops;
};

/// $XDG_STATE_HOME/sorvex/runs, or ~/.local/state/sorvex/runs when that is unset or not an
/// absolute path; empty when neither can be found.
std::string DefaultRunsFolder();

/// What a run was asked to do, as the run history shows it.
struct RunQuery
{
    std::string find;
    std::string replace;
    std::string folder; ///< the searched folder, or empty for selected files
    std::string pattern;
    int targets = 0; ///< pages the run searched (or, for an undo, pages it looked at)
    /// What the run changes, in words (DescribeChange); empty in the records of older
    /// versions, which kept only the two texts.
    std::string change;
};

/// A run as its run.json describes it.
struct RunSummary
{
    std::string id; ///< the run's folder name; ids sort in the order the runs began
    std::string kind = "replace"; ///< "replace", or "undo" for a run that undid another
    std::string undoes; ///< for an undo: the id of the run it undid
    RunState state = RunState::WRITING;
    std::time_t started = 0;
    std::time_t ended = 0;
    RunQuery query;
    int pages = 0; ///< pages recorded (each was about to be written)
    int written = 0; ///< pages known written
    std::string undoneBy; ///< for an undone run: the undo run's id
    int kept = 0; ///< for an undone run: pages its undo kept
    long long bytes = 0; ///< size of the run's folder
};

/// What a page was, or is: whether it exists, its metadata and the hash of its bytes.
struct PageState
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0; ///< st_mode, type bits included
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    long long size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    std::string sha256; ///< hex, of the bytes; empty when unknown
};

/// One page of a run as read back.
struct JournalEntry
{
    int index = 0; ///< 0-based, in the order the run recorded its pages
    std::string path; ///< the file replaced: absolute, links resolved
    std::string target; ///< the page searched (differs for a second file of a backup mode)
    bool second = false; ///< path is the second file a backup mode writes
    PageState before; ///< as the run found it
    PageState after; ///< as the run wrote it (exists false: the run removed it)
    bool written = false; ///< the run said it was written (a crash can lose this)
    bool wholeCopy = false; ///< the old bytes are kept whole rather than as ranges
    std::vector<ChangedRange> ranges;
    std::uint64_t blobOffset = 0; ///< where in pages.dat the old bytes are
    std::uint64_t blobLength = 0;
};

/// A whole run as read back.
struct RunRecord
{
    std::string dir; ///< the run's folder
    RunSummary summary;
    std::vector<JournalEntry> entries;
    bool damaged = false; ///< part of the record could not be read; what was read is kept
};

/// bytes on one line of a terminal or a box: control bytes as \n, \t, \r or \xNN.
std::string OneLineText(std::string_view bytes);

/// A run on one line, for the run history, the undo boxes and the command line: what it
/// changed ("Tag a -> Strip Tag"), or which run it undid, and in which folder; on one line
/// (OneLineText).
std::string DescribeRun(const RunSummary &run);

// ---- The recorder: one run as it is written ----

/// Writes the journal of one run. Nothing is made on disk until the first page is recorded.
/// Used by one thread at a time.
class RunRecorder : public PassRecorder
{
public:
    RunRecorder(JournalSettings settings, RunQuery query, std::string kind = "replace",
        std::string undoes = {});
    /// A run never finished ends "stopped".
    ~RunRecorder() override;
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    /// As PassRecorder::RecordPage; on failure Error() also says why, in words.
    bool RecordPage(const std::string &path, const std::string &target, bool second,
        std::optional<std::string_view> before, std::optional<std::string_view> after,
        bool sync) override;
    bool Sync() override;
    /// The page recorded last was written (or removed).
    void PageWritten();
    void PageWritten(int n, const std::string &path) override;
    const std::string &LastPagePath() const override { return m_lastPath; }
    /// Ends the run: "complete" or "stopped"; then drops the runs the limits no longer keep. A
    /// run that wrote no page is removed instead.
    void Finish(bool completed) override;

    /// How many pages the run searches, for its history.
    void SetTargetCount(int count) override { m_summary.query.targets = count; }
    /// The run's id; empty until a page was recorded, and again once a run that wrote no page
    /// has finished (its record is gone). Safe to call from any thread.
    std::string RunId() const
    {
        std::lock_guard lock(m_idMutex);
        return m_strId;
    }
    int PagesRecorded() const override { return m_nPages; }
    int PagesWritten() const { return m_nWritten; }
    /// Why the last RecordPage failed, for a message: what could not be written, and the cause.
    const std::string &Error() const { return m_strError; }
    const std::string &ErrorPath() const override { return m_strErrorPath; }
    int ErrorNumber() const override { return m_nError; }

private:
    bool Begin();
    bool Append(int kind, const std::string &meta, std::string_view blob, bool sync);
    bool SaveSummary();
    void Fail(const std::string &path, int error);

    JournalSettings m_settings;
    RunSummary m_summary;
    std::string m_strId; // set once by Begin, under m_idMutex
    mutable std::mutex m_idMutex;
    std::string m_strDir;
    std::string m_strError;
    std::string m_strErrorPath;
    int m_nError = 0;
    std::string m_lastPath;
    int m_nFd = -1; // pages.dat, locked while the run writes
    int m_nPages = 0;
    int m_nWritten = 0;
    bool m_bFailed = false; // a failed record ends the run's writing
    bool m_bFinished = false;
};

/// What the run history shows of job's query.
RunQuery QueryOfJob(const SearchJob &job);

// ---- The store: the runs kept, read back, marked and dropped ----

/// A run is trusted, the way a secure shell trusts its own files, only when the runs folder, the
/// run's folder and its files belong to the user running the program (or to root), no other
/// user may write them, and none is a symbolic link (each is opened without following one):
/// anyone who could write there could forge a run (its digests have no key) for this user to
/// undo. Returns why folder, or run id in it, is not trusted, naming the path ("... is a
/// symbolic link", "... can be written by other users (mode 0777)"); empty when it is, or when
/// there is nothing at the name yet.
std::string RunsTrustProblem(const std::string &folder, const std::string &id = {});

/// Reads the run id from folder. Never throws: what cannot be read is left out and marks the
/// record damaged; nothing when run.json itself cannot be read or the run is not trusted, and
/// then problem (when given) says why, naming the path.
std::optional<RunRecord> ReadRun(
    const std::string &folder, const std::string &id, std::string *problem = nullptr);

/// The trusted runs in folder, newest first; none when folder itself is not trusted. A run whose
/// run.json cannot be read is left out.
std::vector<RunSummary> ListRuns(const std::string &folder);

/// The bytes entry's page held before the run, given the bytes it holds now (which must be
/// those the run wrote); nothing when the record is damaged or does not give back the hash
/// the run recorded.
std::optional<std::string> RestoredBytes(
    const RunRecord &run, const JournalEntry &entry, std::string_view current);

/// Rewrites the state of run id (and, for UNDONE, which run undid it and how many pages it
/// kept). False when run.json could not be written.
bool SetRunState(const std::string &folder, const std::string &id, RunState state,
    const std::string &undoneBy = {}, int kept = 0);

/// The run an undo takes back when none is named: the newest replace run that is neither
/// undone nor still being written. Empty when there is none.
std::string NewestRunToUndo(const std::string &folder);

/// The pages a front end searches, to find the runs that changed them: files, or a folder with
/// or without its subfolders.
struct RunScope
{
    std::vector<std::string> files; ///< absolute paths, links resolved
    std::string folder; ///< absolute, links resolved, ending with '/'; empty with files
    bool subfolders = false;
    /// Whether the run wrote entry's page, or the second file of a page, in the scope.
    bool Holds(const JournalEntry &entry) const;
};

/// As NewestRunToUndo, among the runs that wrote a page of scope.
std::string NewestRunToUndo(const std::string &folder, const RunScope &scope);

/// Runs left "writing" by a program that ended without finishing them (a crash or a kill);
/// each is marked "interrupted" and returned, newest first.
std::vector<RunSummary> FindInterruptedRuns(const std::string &folder);

/// Removes the runs beyond settings' limits (count, age, total size), oldest first; the newest
/// run and runs still being written are always kept. Returns how many went.
int ApplyRetention(const JournalSettings &settings);

/// The settings for the runs kept in folder: the limits the user last saved there (see
/// SaveJournalLimits), or the usual ones.
JournalSettings LoadJournalSettings(const std::string &folder);

/// Keeps settings' limits in its folder (limits.json), where the window and the command line
/// both find them. False when they could not be written.
bool SaveJournalLimits(const JournalSettings &settings);

/// Removes one run's folder. False when it could not.
bool DeleteRun(const std::string &folder, const std::string &id);

// ---- Undo: a run taken back, one page at a time ----

/// What an undo would do with one page of a run.
enum class UndoAction {
    RESTORE, ///< put the old bytes back
    REMOVE, ///< remove the second file the run made
    RECREATE, ///< make the file again that the run removed
    NOT_WRITTEN, ///< the page already holds what it held before the run
    CHANGED_SINCE, ///< kept: its bytes are not those the run wrote
    LATER_RUN, ///< kept: a later run changed it; undo that one first
    MISSING, ///< kept: it is gone
    NOW_LINK, ///< kept: a symbolic link stands at its name
    OWNER_CHANGED, ///< kept: it belongs to someone else now
    /// kept: another file than the one the run wrote stands at its name (another device or
    /// inode), although it holds the same bytes
    OTHER_FILE,
    DAMAGED, ///< kept: the record cannot give its old bytes back
};

/// One page of an undo plan.
struct UndoItem
{
    int entry = 0; ///< index into RunRecord::entries
    UndoAction action = UndoAction::NOT_WRITTEN;
    std::string laterRun; ///< for LATER_RUN: the id of the run to undo first
};

/// What undoing a run would do, page by page, last page first.
struct UndoPlan
{
    std::string runId;
    std::string refusal; ///< non-empty: the run cannot be undone at all, and why
    std::vector<UndoItem> items;
    int Count(UndoAction action) const;
    /// Pages put back (restored, removed or made again).
    int Restored() const;
    /// Pages kept, for any reason.
    int Kept() const;
};

/// Looks at each page of run as it is now and decides what undoing the run would do with it.
/// folder: the runs folder, searched for later runs that changed a page since.
UndoPlan PlanUndo(const std::string &folder, const RunRecord &run);

/// The plan in one line: "409 restored, 3 changed since (kept)".
std::string DescribePlan(const UndoPlan &plan);

/// Why a page is kept, in words: "changed since", "missing", "now a link", ...
const char *UndoActionText(UndoAction action);

/// The outcome of an undo.
struct UndoOutcome
{
    std::string undoRunId; ///< the run that records the undo (it can be undone in turn)
    int restored = 0; ///< pages put back
    int kept = 0; ///< pages left as they are
    /// Pages kept, path and why, in plan order ("changed since", "could not be written"...).
    std::vector<std::pair<std::string, std::string>> keptPages;
    std::string error; ///< non-empty: the undo could not be done or recorded, and why
};

/// Carries out plan for run: each page is checked again just before it is written, written
/// through the same safe replacement as a replace pass, and recorded first in an undo run of
/// its own. ops: the system calls of the page writes; null for the real ones.
UndoOutcome ExecuteUndo(
    const JournalSettings &settings, const RunRecord &run, const UndoPlan &plan, FileOps *ops);

} // namespace sorvex
