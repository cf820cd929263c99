// The recorded runs on the command line: listing them and undoing one, with their options.
#include "cli_commands.h"
#include "cli_option_groups.h"
#include "cli_output.h"
#include "cli_run.h"
#include "json_bytes.h"
#include "run_journal.h"

#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

namespace {

    // Local time to the minute; localtime_r fills parts without the shared buffer that localtime
    // uses.
    std::string LocalTime(std::time_t when)
    {
        std::tm parts {};
        localtime_r(&when, &parts);
        char text[32];
        // The format gives 16 characters, well inside text.
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
        return text;
    }

    // One listing line: id, start time, state, pages written of the run's targets, the run's
    // description and, once undone, the undoing run's id.
    std::string RunLine(const RunSummary &run)
    {
        // Appended piece by piece: "text" + temporary string trips a false warning of GCC 12.
        std::string line = run.id;
        line.append("  ").append(LocalTime(run.started));
        line.append("  ").append(RunStateName(run.state));
        line.append("  ").append(std::to_string(run.written));
        line.append(" of ").append(std::to_string(run.query.targets)).append(" pages written  ");
        line.append(DescribeRun(run));
        if (!run.undoneBy.empty())
            line.append(" (undone by ").append(run.undoneBy).append(")");
        return line.append("\n");
    }

    // Texts and names as every JSON of the program gives them: bytes that are not UTF-8 as
    // {"bytes": "<base64>"}.
    nlohmann::json RunJson(const RunSummary &run)
    {
        using nlohmann::json;
        // started and ended are cast to long long so they go into JSON as plain integers whatever
        // type time_t is.
        json value { { "id", run.id }, { "kind", run.kind }, { "state", RunStateName(run.state) },
            { "started", (long long)run.started }, { "ended", (long long)run.ended },
            { "find", BytesToJson<json>(run.query.find) },
            { "replace", BytesToJson<json>(run.query.replace) },
            { "folder", BytesToJson<json>(run.query.folder) },
            { "pattern", BytesToJson<json>(run.query.pattern) },
            { "change", BytesToJson<json>(run.query.change) }, { "targets", run.query.targets },
            { "pages", run.pages }, { "written", run.written }, { "bytes", run.bytes } };
        // undoes and undoneBy appear only when set, so a reader must take an absent key as none.
        if (!run.undoes.empty())
            value["undoes"] = run.undoes;
        if (!run.undoneBy.empty())
            value["undoneBy"] = run.undoneBy;
        return value;
    }

    // Says on standard error which runs a crash or a kill left unfinished.
    void ReportInterrupted(const std::string &folder, std::FILE *err)
    {
        // One warning per unfinished run, each naming the --undo command for it; nothing is
        // printed when there is none.
        for (const RunSummary &run : FindInterruptedRuns(folder))
            Print(err,
                MESSAGE_PREFIX + "Interrupted run: " + std::to_string(run.written) + " of "
                    + std::to_string(run.query.targets) + " pages written (run " + run.id + ", "
                    + DescribeRun(run) + "); undo it with: sorvex-cli --undo " + run.id + "\n");
    }

    bool ReadPage(const std::string &path, std::string &bytes)
    {
        // O_NOFOLLOW makes open fail when the page itself is a symbolic link, so such a page
        // counts as unreadable.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        // bytes is cleared only once the page is open; a failed open leaves it as it was.
        bytes.clear();
        char buffer[65536];
        ssize_t got;
        // read returns 0 at end of file and -1 on error, and either stops the loop.
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, std::size_t(got));
        close(fd);
        // Success only when the loop stopped at end of file; after a read error, bytes holds what
        // was read so far and false is returned.
        return got == 0;
    }

    // The reverse diff of one page of the plan: from what it holds now to what undo puts back.
    std::string ReverseDiff(const RunRecord &run, const JournalEntry &entry, UndoAction action)
    {
        std::string now;
        // A page that undo recreates is taken as absent, so now stays empty; any other page that
        // cannot be read gives no diff at all.
        if (action != UndoAction::RECREATE && !ReadPage(entry.path, now))
            return {};
        std::optional<std::string> back;
        // A page that undo removes has nothing to put back, so back stays empty; when
        // RestoredBytes gives nothing, the page gets no diff.
        if (action != UndoAction::REMOVE) {
            back = RestoredBytes(run, entry, now);
            if (!back)
                return {};
        }
        // /dev/null names the side where the page does not exist, as in ordinary unified diffs:
        // old for RECREATE, new for REMOVE.
        return UnifiedDiff(action == UndoAction::RECREATE ? "/dev/null" : entry.path,
            action == UndoAction::REMOVE ? "/dev/null" : entry.path, now, back.value_or(""));
    }

    // --undo --dry-run: the reverse diff of each page undo would put back, and why the others
    // would be kept.
    int PreviewUndo(const std::string &id, const RunRecord &run, const UndoPlan &plan,
        const CliOptions &options, std::FILE *out, std::FILE *err)
    {
        // Pages that undo would write get their reverse diff on out, and pages never written are
        // passed over. Every other action is a page undo would keep, explained on err; one changed
        // by a later run names that run as the one to undo first.
        for (const UndoItem &item : plan.items) {
            const JournalEntry &entry = run.entries[std::size_t(item.entry)];
            if (item.action == UndoAction::RESTORE || item.action == UndoAction::REMOVE
                || item.action == UndoAction::RECREATE)
                Print(out, ReverseDiff(run, entry, item.action));
            else if (item.action != UndoAction::NOT_WRITTEN)
                Print(err,
                    MESSAGE_PREFIX + "would keep " + OneLineText(entry.path) + ": "
                        + (item.action == UndoAction::LATER_RUN
                                ? "changed by a later run; undo run " + item.laterRun + " first"
                                : UndoActionText(item.action))
                        + "\n");
        }
        // out is flushed before the summary goes to err, so on a shared terminal the diffs come
        // out first.
        std::fflush(out);
        if (!options.bQuiet)
            Print(err,
                MESSAGE_PREFIX + "undo of run " + id + " would give: " + DescribePlan(plan)
                    + ".\n");
        // Status 3 when any page would be kept, as ExecuteUndo's kept count gives in a real undo.
        return plan.Kept() > 0 ? EXIT_UNDO_KEPT : EXIT_FOUND;
    }

} // namespace

// The text for an untrusted runs folder, shared by every command that reads or writes the records.
std::string RunsRefusal(const std::string &problem)
{
    return "the records of runs are not trusted: " + problem
        + "; they are kept only in a folder of your own (or root's) that no other user can "
          "write, with no link on the way";
}

bool OpenRunRecorder(const RunQuery &query, std::FILE *err, std::shared_ptr<RunRecorder> &recorder)
{
    const std::string folder = DefaultRunsFolder();
    // An untrusted runs folder stops the replacement before any recorder exists, and the message
    // offers --no-journal.
    if (const std::string untrusted = RunsTrustProblem(folder); !untrusted.empty()) {
        Print(err,
            MESSAGE_PREFIX + "error: " + RunsRefusal(untrusted) + "; or run with --no-journal\n");
        return false;
    }
    // recorder is set only on success; ApplyPlanCommand passes it on through PassSettings.
    recorder = std::make_shared<RunRecorder>(LoadJournalSettings(folder), query);
    return true;
}

int ListRunsCommand(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    const std::string folder = DefaultRunsFolder();
    // Listing refuses an untrusted folder, as undo does, with status 2.
    if (const std::string untrusted = RunsTrustProblem(folder); !untrusted.empty()) {
        Print(err, MESSAGE_PREFIX + "error: " + RunsRefusal(untrusted) + "\n");
        return EXIT_TROUBLE;
    }
    // Interrupted runs are reported on err before the listing.
    ReportInterrupted(folder, err);
    std::vector<RunSummary> runs = ListRuns(folder);
    for (const RunSummary &run : runs) {
        // --json prints one object per line; otherwise RunLine gives one text line per run.
        if (options.format == RowFormat::JSON)
            Print(out, RunJson(run).dump() + "\n");
        else
            Print(out, RunLine(run));
    }
    if (runs.empty() && !options.bQuiet)
        Print(err, MESSAGE_PREFIX + "no runs are recorded in " + folder + "\n");
    // Status 1 when no run is recorded, like a search that finds nothing.
    return runs.empty() ? EXIT_NOTHING_FOUND : EXIT_FOUND;
}

int UndoCommand(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    // The folder checked is the one the loaded settings name.
    JournalSettings settings = LoadJournalSettings(DefaultRunsFolder());
    if (const std::string untrusted = RunsTrustProblem(settings.folder); !untrusted.empty()) {
        Print(err, MESSAGE_PREFIX + "error: " + RunsRefusal(untrusted) + "\n");
        return EXIT_TROUBLE;
    }
    ReportInterrupted(settings.folder, err);
    std::string id = options.undoRun;
    // Without a run id, the newest run that can be undone is taken; when there is none, the status
    // is 1.
    if (id.empty()) {
        id = NewestRunToUndo(settings.folder);
        if (id.empty()) {
            Print(err, MESSAGE_PREFIX + "no run to undo in " + settings.folder + "\n");
            return EXIT_NOTHING_FOUND;
        }
    }
    std::optional<RunRecord> run = ReadRun(settings.folder, id);
    if (!run) {
        // When the run cannot be read, an untrusted record for that id explains it, unless the id
        // holds a slash; otherwise the id is reported as unknown. Both end with status 2.
        if (const std::string untrusted = RunsTrustProblem(settings.folder, id);
            !untrusted.empty() && id.find('/') == std::string::npos)
            Print(err, MESSAGE_PREFIX + "error: " + RunsRefusal(untrusted) + "\n");
        else
            Print(err,
                MESSAGE_PREFIX + "no run " + id + " in " + settings.folder
                    + "; sorvex-cli --runs lists the runs kept\n");
        return EXIT_TROUBLE;
    }
    // A record damaged at its end is still undone, for the pages it names.
    if (run->damaged)
        Print(err,
            MESSAGE_PREFIX + "warning: the record of run " + id
                + " is damaged at its end; the pages it names are undone\n");
    UndoPlan plan = PlanUndo(settings.folder, *run);
    // A refused plan stops with status 2 before anything is written or previewed.
    if (!plan.refusal.empty()) {
        Print(err, MESSAGE_PREFIX + plan.refusal + ".\n");
        return EXIT_TROUBLE;
    }
    // --dry-run only previews and writes nothing.
    if (options.bDryRun)
        return PreviewUndo(id, *run, plan, options, out, err);

    UndoOutcome outcome = ExecuteUndo(settings, *run, plan, nullptr);
    // Kept pages are listed before any error, so they show even when the undo then fails.
    for (const auto &[path, why] : outcome.keptPages)
        Print(err, MESSAGE_PREFIX + "kept " + OneLineText(path) + ": " + why + "\n");
    if (!outcome.error.empty()) {
        Print(err, MESSAGE_PREFIX + "error: " + outcome.error + "\n");
        return EXIT_TROUBLE;
    }
    if (!options.bQuiet) {
        std::string summary =
            "Run " + id + " undone: " + std::to_string(outcome.restored) + " page(s) restored";
        if (outcome.kept > 0)
            summary += ", " + std::to_string(outcome.kept) + " kept";
        // undoRunId, when set, is the recorded run of this undo, offered so that the undo itself
        // can be undone.
        if (!outcome.undoRunId.empty())
            summary += "; to take the undo back: sorvex-cli --undo " + outcome.undoRunId;
        Print(err, summary + ".\n");
    }
    // Status 3 when some page was kept, 0 otherwise.
    return outcome.kept > 0 ? EXIT_UNDO_KEPT : EXIT_FOUND;
}

} // namespace sorvex

namespace sorvex::cli {

void UndoOptions::Add(CLI::App &app)
{
    const char *runs = "Undo (each replace run is recorded)";
    app.add_flag("--runs", m_bRuns, "List the recorded runs, newest first (--json: as JSON)")
        ->group(runs);
    // --undo takes no value or one, so a bare --undo means the newest run; m_pUndo is kept to tell
    // later whether it was given.
    m_pUndo = app.add_option("--undo", m_undo,
                     "Undo a run (default: the last); pages changed since are kept.\n"
                     "With --dry-run, print the reverse diff")
                  ->expected(0, 1)
                  ->type_name("[RUN]")
                  ->group(runs);
    m_pApply = app.add_option("--apply", m_applyPlan,
                      "Write the changes a plan lists (from --dry-run --json),\n"
                      "each page only if it is still as the plan found it")
                   ->type_name("PLAN")
                   ->group("Writing the changes");
}

bool UndoOptions::Apply(const CLI::App &app, CliOptions &o) const
{
    // Returning false leaves the command to other option groups when none of --runs, --undo and
    // --apply is given.
    if (!m_bRuns && !Given(m_pUndo) && !Given(m_pApply))
        return false;
    // The three exclude each other; giving two or more is a usage error.
    if (int(m_bRuns) + int(Given(m_pUndo)) + int(Given(m_pApply)) > 1)
        throw UsageError { "choose one of --runs, --undo and --apply" };
    if (Given(m_pApply)) {
        // The plan fixes the query, the pages and backup, so search options, output forms and
        // --backup are refused; only --no-journal and --quiet are taken from the command line.
        for (const char *name : { "files", "--dir", "--pattern", "--any", "--text", "--tag",
                 "--find", "--replace-all", "--query", "--save-query", "--dry-run", "--json",
                 "--report", "--interactive", "--backup" })
            if (Given(app.get_option(name)))
                throw UsageError { "--apply writes what the plan lists; leave out "
                    + app.get_option(name)->get_name() };
        o.applyPlanPath = m_applyPlan;
        o.bReplace = true;
        o.bNoJournal = Given(app.get_option("--no-journal"));
        o.bQuiet = Given(app.get_option("--quiet"));
        return true;
    }
    // --runs and --undo refuse every search option and every action flag, the latter named as --
    // followed by each entry of ACTION_NAMES.
    const char *const searchOptions[] = { "files", "--dir", "--pattern", "--any", "--text", "--tag",
        "--find", "--replace-all", "--query", "--save-query" };
    for (const char *name : searchOptions) {
        if (Given(app.get_option(name)))
            throw UsageError { std::string(m_bRuns ? "--runs" : "--undo")
                + " works on the recorded runs; leave out " + app.get_option(name)->get_name() };
    }
    for (const char *action : ACTION_NAMES) {
        if (Given(app.get_option(std::string("--") + action)))
            throw UsageError { std::string(m_bRuns ? "--runs" : "--undo")
                + " works on the recorded runs; leave out --" + action };
    }
    const bool dryRun = Given(app.get_option("--dry-run"));
    const bool json = Given(app.get_option("--json"));
    // --report is always refused here, and --json is allowed only with --runs.
    if (Given(app.get_option("--report")) || (json && !m_bRuns))
        throw UsageError { "only --runs has a --json form" };
    // --dry-run is left only to --undo, where PreviewUndo prints the reverse diff.
    if (dryRun && m_bRuns)
        throw UsageError { "--dry-run previews a replacement or an undo" };
    o.bListRuns = m_bRuns;
    o.bUndo = Given(m_pUndo);
    // An empty undoRun leaves the choice of run to UndoCommand, which takes the newest.
    o.undoRun = m_undo.empty() ? std::string() : m_undo.front();
    o.bDryRun = dryRun;
    o.bQuiet = Given(app.get_option("--quiet"));
    o.format = json ? RowFormat::JSON : RowFormat::GREP;
    return true;
}

} // namespace sorvex::cli
