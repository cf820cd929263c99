// Undo trusts only records that nobody but their user (or root) could have written, and writes
// only the files the run wrote: a record another user could forge, or a folder swapped for
// another since the run, never leads it elsewhere.
#include "recording_host.h"
#include "run_journal.h"
#include "search_pass.h"
#include "temp_tree.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvex;
namespace fs = std::filesystem;

namespace {

// A site, and beside it the state folder that holds the runs folder "runs".
class TrustedRuns : public ::testing::Test
{
protected:
    std::string Runs() const { return m_state.PathString("runs"); }

    // Replaces find with replace in the *.html pages of folder (a path ending with '/'),
    // recorded in runs; returns the run's id, empty when none was kept.
    std::string Replace(const std::string &folder, const std::string &find,
        const std::string &replace, const std::string &runs)
    {
        SearchJob job;
        job.m_bFindAll = job.m_bReplace = 1;
        job.m_nFindIn = FIND_IN_DIRECTORY;
        job.m_strDirectory = CString(folder);
        job.m_strPattern = "*.html";
        job.m_strFind = CString(find);
        job.m_strReplace = CString(replace);
        JournalSettings settings;
        settings.folder = runs;
        auto recorder = std::make_shared<RunRecorder>(settings, QueryOfJob(job));
        PassSettings pass;
        pass.m_pJournal = recorder;
        RunSearchPass(job, pass, m_host, nullptr);
        return recorder->RunId();
    }

    UndoOutcome Undo(const std::string &runs, const std::string &id)
    {
        std::optional<RunRecord> run = ReadRun(runs, id);
        EXPECT_TRUE(run.has_value()) << id;
        if (!run)
            return {};
        JournalSettings settings;
        settings.folder = runs;
        return ExecuteUndo(settings, *run, PlanUndo(runs, *run), nullptr);
    }

    TempTree m_site;
    TempTree m_state;
    TempTree m_elsewhere;
    RecordingHost m_host;
};

} // namespace

TEST_F(TrustedRuns, ARecordOthersCouldWriteIsRefusedByPathAndReason)
{
    m_site.Write("p.html", "old");
    const std::string id = Replace(m_site.PathString(""), "old", "new", Runs());
    ASSERT_FALSE(id.empty());
    const std::string run = Runs() + "/" + id;
    const std::string link = m_state.PathString("link");
    const std::string moved = m_elsewhere.PathString(id);
    const bool root = geteuid() == 0;
    struct Case
    {
        const char *name;
        std::function<void()> plant, undo; // makes the fault, takes it back
        std::string folder; // the runs folder as given
        std::string problem; // what the refusal says
        bool rootOnly = false;
    } cases[] = {
        { "the runs folder is a link", [&] { fs::create_directory_symlink(Runs(), link); },
            [&] { fs::remove(link); }, link, link + " is a symbolic link" },
        { "the runs folder can be written by others", [&] { chmod(Runs().c_str(), 0777); },
            [&] { chmod(Runs().c_str(), 0700); }, Runs(),
            Runs() + " can be written by other users (mode 0777)" },
        { "a run's folder is a link",
            [&] {
                fs::rename(run, moved);
                fs::create_directory_symlink(moved, run);
            },
            [&] {
                fs::remove(run);
                fs::rename(moved, run);
            },
            Runs(), run + " is a symbolic link" },
        { "its run.json is a link",
            [&] {
                fs::rename(run + "/run.json", moved);
                fs::create_symlink(moved, run + "/run.json");
            },
            [&] {
                fs::remove(run + "/run.json");
                fs::rename(moved, run + "/run.json");
            },
            Runs(), run + "/run.json is a symbolic link" },
        { "its pages.dat can be written by the group",
            [&] { chmod((run + "/pages.dat").c_str(), 0620); },
            [&] { chmod((run + "/pages.dat").c_str(), 0600); }, Runs(),
            run + "/pages.dat can be written by other users (mode 0620)" },
        { "a run's folder belongs to another user",
            [&] { (void)!chown(run.c_str(), 65534, 65534); },
            [&] { (void)!chown(run.c_str(), 0, 0); }, Runs(),
            run + " belongs to another user (uid 65534), not to you or root", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && !root) {
            std::cout << "[ SKIPPED ] " << c.name << ": needs root to give a folder away\n";
            continue;
        }
        c.plant();
        std::string problem;
        EXPECT_FALSE(ReadRun(c.folder, id, &problem).has_value());
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(c.folder == Runs() ? RunsTrustProblem(c.folder, id) : RunsTrustProblem(c.folder),
            c.problem);
        EXPECT_TRUE(ListRuns(c.folder).empty());
        EXPECT_EQ(NewestRunToUndo(c.folder), "");
        EXPECT_EQ(m_site.Read("p.html"), "new");
        c.undo();
        EXPECT_EQ(RunsTrustProblem(Runs(), id), "");
    }
    // Nor is a run recorded through a link: with no record, no page is written.
    fs::create_directory_symlink(Runs(), link);
    EXPECT_EQ(Replace(m_site.PathString(""), "new", "newer", link), "");
    EXPECT_EQ(m_site.Read("p.html"), "new");
    EXPECT_EQ(m_host.CallsStarting("record failed ").size(), 1u);
    // The record itself is sound: read where it is, it undoes the run.
    EXPECT_EQ(Undo(Runs(), id).restored, 1);
    EXPECT_EQ(m_site.Read("p.html"), "old");
}

// Root's runs folder is a link into a folder another user owns and writes; he forges a run (its
// digests have no key, so he can write any run) that would put back a file of root's.
TEST_F(TrustedRuns, RootNeverUndoesARunForgedByAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    m_site.Write("victim.html", "PermitRootLogin yes");
    const std::string scratch = m_elsewhere.PathString("scratch");
    const std::string forged = Replace(m_site.PathString(""), "yes", "no", scratch);
    ASSERT_FALSE(forged.empty());
    const std::string theirs = m_elsewhere.PathString("theirs");
    fs::rename(scratch, theirs);
    for (const auto &entry : fs::recursive_directory_iterator(theirs))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(m_elsewhere.PathString("").c_str(), 0755), 0);
    fs::create_directory_symlink(theirs, Runs());

    EXPECT_EQ(NewestRunToUndo(Runs()), "");
    std::string problem;
    EXPECT_FALSE(ReadRun(Runs(), forged, &problem).has_value());
    EXPECT_EQ(problem, Runs() + " is a symbolic link");
    // Nor when his folder is named directly.
    EXPECT_FALSE(ReadRun(theirs, forged, &problem).has_value());
    EXPECT_EQ(problem, theirs + " belongs to another user (uid 65534), not to you or root");
    EXPECT_EQ(m_site.Read("victim.html"), "PermitRootLogin no");
}

TEST_F(TrustedRuns, UndoWritesOnlyTheFileTheRunWrote)
{
    struct Case
    {
        const char *name;
        std::function<void(const std::string &sub)> swap; // after the run, before the undo
        UndoAction action;
    } cases[] = {
        { "its folder swapped for a link to another holding the same bytes",
            [&](const std::string &sub) {
                fs::rename(sub, m_site.PathString("moved"));
                fs::create_directory(m_elsewhere.PathString("copy"));
                fs::copy_file(
                    m_site.PathString("moved/p.html"), m_elsewhere.PathString("copy/p.html"));
                fs::create_directory_symlink(m_elsewhere.PathString("copy"), sub);
            },
            UndoAction::NOW_LINK },
        { "its folder swapped for another holding the same bytes",
            [&](const std::string &sub) {
                fs::rename(sub, m_site.PathString("moved"));
                fs::create_directory(sub);
                fs::copy_file(m_site.PathString("moved/p.html"), sub + "/p.html");
            },
            UndoAction::OTHER_FILE },
        { "the page replaced by a copy of itself",
            [&](const std::string &sub) {
                fs::copy_file(sub + "/p.html", sub + "/copy");
                fs::rename(sub + "/copy", sub + "/p.html");
                fs::create_directory(m_site.PathString("moved"));
                fs::copy_file(sub + "/p.html", m_site.PathString("moved/p.html"));
            },
            UndoAction::OTHER_FILE },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = m_site.PathString("sub");
        fs::remove_all(sub);
        fs::remove_all(m_site.PathString("moved"));
        fs::remove_all(m_elsewhere.PathString("copy"));
        fs::create_directory(sub);
        m_site.Write("sub/p.html", "old");
        const std::string id = Replace(sub + "/", "old", "new", Runs());
        ASSERT_FALSE(id.empty());
        c.swap(sub);

        std::optional<RunRecord> run = ReadRun(Runs(), id);
        ASSERT_TRUE(run.has_value());
        const UndoPlan plan = PlanUndo(Runs(), *run);
        ASSERT_EQ(plan.items.size(), 1u);
        EXPECT_EQ(plan.items[0].action, c.action);
        const UndoOutcome outcome = Undo(Runs(), id);
        EXPECT_EQ(outcome.restored, 0);
        EXPECT_EQ(outcome.kept, 1);
        EXPECT_EQ(m_site.Read("sub/p.html"), "new");
        EXPECT_EQ(m_site.Read("moved/p.html"), "new");
        DeleteRun(Runs(), id);
    }
}

TEST_F(TrustedRuns, ARunThatWroteNoPageLeavesNoRecord)
{
    // A page it may not write, and one another program writes while the run holds it.
    m_site.Write("locked.html", "old");
    chmod(m_site.PathString("locked.html").c_str(), 0444);
    EXPECT_EQ(Replace(m_site.PathString(""), "old", "new", Runs()), "");
    EXPECT_EQ(m_host.CallsStarting("save failed ").size(), 1u);
    EXPECT_TRUE(ListRuns(Runs()).empty());
    EXPECT_EQ(NewestRunToUndo(Runs()), "");
    EXPECT_EQ(m_site.Read("locked.html"), "old");
}
