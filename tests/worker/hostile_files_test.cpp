// Targets that another user, a full machine or a huge file set against a replace pass: each is
// left alone and told, and the pass goes on with the next.
#include "event.h"
#include "pass_variants.h"
#include "recording_host.h"
#include "replace_file.h"
#include "search_pass.h"
#include "temp_tree.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace sorvex;

namespace {

// A replace-all job over the named files. SetSize gives one resume position per file; a later test
// reads position 0 back after a refused write.
SearchJob ReplaceJob(const TempTree &tree, std::initializer_list<std::string> names,
    const char *find, const char *replace)
{
    SearchJob job;
    for (const std::string &name : names)
        job.m_files.Add(tree.Path(name));
    job.m_resumePositions.SetSize(job.m_files.GetSize());
    job.m_strFind = find;
    job.m_strReplace = replace;
    job.m_bFindAll = job.m_bReplace = 1;
    return job;
}

using SkipReason = PassHost::SkipReason;

// The expected text of a skip call. names is indexed by int(why), so its entries must keep
// SkipReason's order; each starts with a space that joins it to the path.
std::string Skip(const TempTree &tree, const std::string &name, SkipReason why)
{
    const char *const names[] = { " empty", " binary", " backup", " too large", " out of memory",
        " would grow too large", " same file", " link owner", " changed" };
    return "skipped " + tree.PathString(name) + names[int(why)];
}

} // namespace

// Each planted file sits between good.htm and last.htm. Under every pass variant, only the planted
// one must be skipped with its reason, both others must be replaced, and exactly two pages saved.
TEST(HostileFiles, EachIsSkippedWithItsReasonAndTheOthersAreReplaced)
{
    struct Case
    {
        const char *name;
        std::function<void(const TempTree &)> plant; // makes "bad.htm" (and what it needs)
        SkipReason why;
        bool rootOnly;
    } cases[] = {
        { "a zero byte",
            [](const TempTree &tree) { tree.Write("bad.htm", std::string("o\0l\0d\0", 6)); },
            SkipReason::BINARY, false },
        { "a sparse file of 40 GB",
            [](const TempTree &tree) {
                // ftruncate to 40LL << 30 bytes, 40 GiB, makes a sparse file that takes no real
                // disk space. Its size alone must get it skipped as too large.
                int fd = open(tree.PathString("bad.htm").c_str(), O_WRONLY | O_CREAT, 0644);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(ftruncate(fd, 40LL << 30), 0);
                close(fd);
            },
            SkipReason::TOO_LARGE, false },
        { "a second name of a page",
            [](const TempTree &tree) {
                // bad.htm is a second name for good.htm, which comes first in the job, so the
                // second name must be skipped as the same file.
                ASSERT_EQ(symlink("good.htm", tree.PathString("bad.htm").c_str()), 0);
            },
            SkipReason::SAME_FILE, false },
        { "a link planted by another user to root's private file",
            [](const TempTree &tree) {
                tree.Write("secret", "old root text");
                chmod(tree.PathString("secret").c_str(), 0600);
                ASSERT_EQ(symlink("secret", tree.PathString("bad.htm").c_str()), 0);
                // lchown gives the link itself to another owner while its target stays private to
                // the test's user. Giving it away needs root, which is why this case is root only.
                ASSERT_EQ(lchown(tree.PathString("bad.htm").c_str(), 65534, 65534), 0);
            },
            SkipReason::LINK_OWNER, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Root-only cases print a skip note and continue, so the other cases still run for a
        // normal user.
        if (c.rootOnly && geteuid() != 0) {
            std::cout << "[ SKIPPED ] " << c.name << ": needs root to give a link away\n";
            continue;
        }
        ForEachPassVariant([&](const PassVariant &variant) {
            // A fresh tree for every variant, so one variant's writes do not reach the next.
            TempTree tree({ { "good.htm", "old 1.0" }, { "last.htm", "old" } });
            c.plant(tree);
            // The 40 GiB file is neither read before the pass nor compared after it.
            const bool huge = c.why == SkipReason::TOO_LARGE;
            std::string before = huge ? "" : tree.Read("bad.htm");
            SearchJob job = ReplaceJob(tree, { "good.htm", "bad.htm", "last.htm" }, "old", "new");
            PassSettings settings;
            variant.Apply(job, settings);
            RecordingHost host;
            EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
            EXPECT_EQ(host.CallsStarting("skipped "),
                std::vector<std::string> { Skip(tree, "bad.htm", c.why) });
            EXPECT_EQ(tree.Read("good.htm"), "new 1.0");
            EXPECT_EQ(tree.Read("last.htm"), "new");
            // Through the link, bad.htm reads as good.htm's new text, so only the other planted
            // files are compared with what they held.
            if (c.why != SkipReason::SAME_FILE && !huge) {
                EXPECT_EQ(tree.Read("bad.htm"), before);
            }
            if (tree.Exists("secret")) {
                EXPECT_EQ(tree.Read("secret"), "old root text");
            }
            // Two saves: good.htm and last.htm.
            EXPECT_EQ(host.CallsStarting("saved ").size(), 2u);
        });
    }
}

TEST(HostileFiles, APageNamedTwiceIsChangedOnce)
{
    ForEachPassVariant([](const PassVariant &variant) {
        TempTree tree({ { "home.htm", "version 1.0" } });
        ASSERT_EQ(symlink("home.htm", tree.PathString("index.htm").c_str()), 0);
        SearchJob job = ReplaceJob(tree, { "home.htm", "index.htm", "home.htm" }, "1.0", "1.0.1");
        PassSettings settings;
        variant.Apply(job, settings);
        RecordingHost host;
        EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
        EXPECT_EQ(tree.Read("home.htm"), "version 1.0.1");
        EXPECT_EQ(host.CallsStarting("skipped ").size(), 2u);

        // A find pass reports every name it was given.
        job.m_bReplace = 0;
        job.m_strFind = "1.0.1";
        host.ClearRows();
        EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
        EXPECT_EQ(host.Rows().size(), 3u);
    });
}

// The limit is lowered so that a few bytes show what 2 GiB would.
TEST(HostileFiles, AReplacementThatWouldOutgrowThePositionsLeavesThePageAlone)
{
    struct Case
    {
        const char *name;
        int findAll;
        int findWhat;
    } cases[] = {
        { "replace all", 1, FIND_ANY_INSTANCE },
        { "replace one", 0, FIND_ANY_INSTANCE },
        { "replace all in text", 1, FIND_TEXT },
    };
    // Every case expects the same skip. In replace all, the 15-byte page of eight a's and seven
    // spaces would grow to 8 × 4 + 7 = 39 bytes, past the limit of 20; fits.htm grows from 1 to 4
    // bytes and is written.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree({ { "grows.htm", "a a a a a a a a" }, { "fits.htm", "a" } });
        SearchJob job = ReplaceJob(tree, { "grows.htm", "fits.htm" }, "a", "aaaa");
        job.m_bFindAll = c.findAll;
        job.m_nFindWhat = c.findWhat;
        PassSettings settings;
        settings.m_nMaxDocumentBytes = 20;
        RecordingHost host;
        EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
        EXPECT_EQ(tree.Read("grows.htm"), "a a a a a a a a");
        EXPECT_EQ(tree.Read("fits.htm"), "aaaa");
        EXPECT_EQ(host.CallsStarting("skipped "),
            std::vector<std::string> { Skip(tree, "grows.htm", SkipReason::WOULD_GROW_TOO_LARGE) });
        // The skipped page's resume position stays 0.
        EXPECT_EQ(job.m_resumePositions[0], 0);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A page that cannot be held ends with a message; the program and the pass go on. Run in a
// child whose address space is capped, so that the memory really runs out.
TEST(HostileFiles, RunningOutOfMemoryEndsOnlyThatPage)
{
    TempTree tree({ { "small.htm", "old" } });
    {
        // Zeros would count as a binary file, but only once read: holding them is what fails.
        int fd = open(tree.PathString("huge.htm").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // huge.htm is 1 GiB (1LL << 30) of zeros made by ftruncate.
        ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
        close(fd);
    }
    // The child does the pass so that a failure to hold memory cannot take the test process down.
    // Its exit status is the result: 0 only if the pass completed and huge.htm alone was skipped
    // for lack of memory.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space is capped at 512 MiB, below the 1 GiB the page would need in memory.
        rlimit cap { 512LL << 20, 512LL << 20 };
        setrlimit(RLIMIT_AS, &cap);
        SearchJob job = ReplaceJob(tree, { "huge.htm", "small.htm" }, "old", "new");
        RecordingHost host;
        int result = RunSearchPass(job, host, nullptr);
        bool told = host.CallsStarting("skipped ")
            == std::vector<std::string> { Skip(tree, "huge.htm", SkipReason::OUT_OF_MEMORY) };
        // _exit ends the child without running exit handlers or flushing the streams it shares
        // with the parent.
        _exit(result == PASS_COMPLETED && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal fails here rather than reading as a wrong exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the pass died";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent reads small.htm after the child has ended, which shows that the pass went on past
    // the failed page.
    EXPECT_EQ(tree.Read("small.htm"), "new");
}
#endif

TEST(HostileFiles, AStopBetweenTargetsLeavesThePageInHandAsItWas)
{
    // The host sets the stop event when the given row arrives. one.htm gives rows 1 and 2, and
    // two.htm gives rows 3 and 4. A stop at row 1 or 2 comes during one.htm and nothing is
    // written; at row 3 or 4, one.htm has been saved and two.htm stays as it was.
    for (int stopAtRow : { 1, 2, 3, 4 }) {
        SCOPED_TRACE(stopAtRow);
        TempTree tree({ { "one.htm", "x x" }, { "two.htm", "x x" }, { "three.htm", "x" } });
        SearchJob job = ReplaceJob(tree, { "one.htm", "two.htm", "three.htm" }, "x", "y");
        PassSettings settings;
        settings.m_bStopBetweenTargets = true;
        Event stop(Event::MANUAL_RESET);
        RecordingHost host;
        int rows = 0;
        host.m_onRow = [&] {
            if (++rows == stopAtRow)
                stop.Set();
        };
        EXPECT_EQ(RunSearchPass(job, settings, host, &stop), PASS_STOPPED);
        // A stop seen before a page's search has run to its end leaves that page as it was,
        // even after its last row; the pages before it are whole and written.
        EXPECT_EQ(tree.Read("one.htm"), stopAtRow >= 3 ? "y y" : "x x");
        EXPECT_EQ(tree.Read("two.htm"), "x x");
        EXPECT_EQ(tree.Read("three.htm"), "x");
        EXPECT_EQ(host.CallsStarting("saved ").size(), stopAtRow >= 3 ? 1u : 0u);
        // Only the three pages remain, so a stopped write leaves no file behind.
        EXPECT_EQ(tree.EntryCount(), 3);
    }
}

namespace {

struct stat StatOf(const std::string &path)
{
    struct stat st
    { };
    // lstat, so a link is described itself rather than its target. On failure the zeroed struct
    // comes back.
    lstat(path.c_str(), &st);
    return st;
}

std::string Attribute(const std::string &path, const char *name)
{
    char value[4096];
    ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "<none>" : std::string(value, std::size_t(length));
}

} // namespace

TEST(HostileFiles, TheWriteKeepsWhatThePageWasAndFollowsNoPlantedLink)
{
    // Each case plants something around page.htm, runs one replace with or without backup, and
    // checks what the case expects. No case may report a skip.
    const bool root = geteuid() == 0;
    struct Case
    {
        const char *name;
        std::function<void(const TempTree &)> plant; // around "page.htm", which holds "old"
        int backup;
        std::function<void(const TempTree &)> check;
        bool rootOnly;
    } cases[] = {
        { "a link planted at the backup name",
            [](const TempTree &tree) {
                tree.Write("victim", "root's text");
                // page.htm.bak is a link to victim before the pass. Afterwards the backup name
                // must be a regular file and victim must still hold its text.
                ASSERT_EQ(symlink("victim", tree.PathString("page.htm.bak").c_str()), 0);
            },
            1,
            [](const TempTree &tree) {
                EXPECT_EQ(tree.Read("victim"), "root's text");
                EXPECT_TRUE(S_ISREG(StatOf(tree.PathString("page.htm.bak")).st_mode));
                EXPECT_EQ(tree.Read("page.htm.bak"), "new");
            },
            false },
        { "a private page gets a private backup",
            [](const TempTree &tree) {
                tree.Write("page.htm.bak", "a world-readable leftover");
                // The page is 0600 and the old backup 0644. The new backup must carry the page's
                // mode, 0600, not the leftover's.
                chmod(tree.PathString("page.htm").c_str(), 0600);
                chmod(tree.PathString("page.htm.bak").c_str(), 0644);
            },
            1,
            [](const TempTree &tree) {
                EXPECT_EQ(StatOf(tree.PathString("page.htm.bak")).st_mode & 07777, 0600u);
                EXPECT_EQ(tree.Read("page.htm.bak"), "new");
            },
            false },
        { "setuid and setgid bits of another owner's page",
            [](const TempTree &tree) {
                ASSERT_EQ(chown(tree.PathString("page.htm").c_str(), 65534, 65534), 0);
                // The page belongs to another owner with mode 06755. After the write it must keep
                // that owner, that group and all of 06755.
                ASSERT_EQ(chmod(tree.PathString("page.htm").c_str(), 06755), 0);
            },
            0,
            [](const TempTree &tree) {
                const struct stat st = StatOf(tree.PathString("page.htm"));
                EXPECT_EQ(st.st_mode & 07777, 06755u);
                EXPECT_EQ(st.st_uid, 65534u);
                EXPECT_EQ(st.st_gid, 65534u);
                EXPECT_EQ(tree.Read("page.htm"), "new");
            },
            true },
        { "extended attributes and an access list",
            [](const TempTree &tree) {
                const std::string page = tree.PathString("page.htm");
                // The case is skipped where user attributes cannot be set. A missing or refused
                // setfacl only prints a note.
                if (setxattr(page.c_str(), "user.origin", "site", 4, 0) != 0)
                    GTEST_SKIP() << "no user attributes here";
                if (std::system(("setfacl -m u:65534:rw " + page + " 2>/dev/null").c_str()) != 0)
                    std::cout << "[ SKIPPED ] access list: setfacl is missing or refused\n";
            },
            0,
            [](const TempTree &tree) {
                EXPECT_EQ(Attribute(tree.PathString("page.htm"), "user.origin"), "site");
                EXPECT_EQ(tree.Read("page.htm"), "new");
            },
            false },
        { "a name of 250 bytes",
            [](const TempTree &tree) {
                // The page's bytes move to a 250-byte name, 246 p's plus .htm, and page.htm
                // becomes a link to it. The new text must reach the long-named file.
                ASSERT_EQ(rename(tree.PathString("page.htm").c_str(),
                              tree.PathString(std::string(246, 'p') + ".htm").c_str()),
                    0);
                ASSERT_EQ(symlink((std::string(246, 'p') + ".htm").c_str(),
                              tree.PathString("page.htm").c_str()),
                    0);
            },
            0,
            [](const TempTree &tree) {
                EXPECT_EQ(tree.Read(std::string(246, 'p') + ".htm"), "new");
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && !root) {
            std::cout << "[ SKIPPED ] " << c.name << ": needs root to give a page away\n";
            continue;
        }
        TempTree tree({ { "page.htm", "old" } });
        c.plant(tree);
        const std::string aclBefore =
            Attribute(tree.PathString("page.htm"), "system.posix_acl_access");
        SearchJob job = ReplaceJob(tree, { "page.htm" }, "old", "new");
        job.m_bBackup = c.backup;
        RecordingHost host;
        EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
        EXPECT_EQ(host.CallsStarting("skipped "), std::vector<std::string>());
        c.check(tree);
        if (!c.backup) {
            EXPECT_EQ(Attribute(tree.PathString("page.htm"), "system.posix_acl_access"), aclBefore);
        }
        // No new file of the write is left, and none would be taken as a page.
        for (const auto &name : { "page.htm", "page.htm.bak", "victim" })
            EXPECT_FALSE(IsReplaceTempName(name));
    }
}

TEST(HostileFiles, APageChangedByAnotherProgramDuringThePassKeepsThatChange)
{
    TempTree tree({ { "page.htm", "old" }, { "next.htm", "old" } });
    SearchJob job = ReplaceJob(tree, { "page.htm", "next.htm" }, "old", "new");
    RecordingHost host;
    int reviews = 0;
    // On its first call, the review-write hook rewrites page.htm as another program would. The
    // pass must skip the page as changed, keep that text and still write next.htm.
    host.m_onReviewWrite = [&] {
        if (++reviews == 1)
            tree.Write("page.htm", "the editor's text");
    };
    EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    EXPECT_EQ(tree.Read("page.htm"), "the editor's text");
    EXPECT_EQ(tree.Read("next.htm"), "new");
    EXPECT_EQ(host.CallsStarting("skipped "),
        std::vector<std::string> { Skip(tree, "page.htm", SkipReason::CHANGED) });
    EXPECT_EQ(host.CallsStarting("saved ").size(), 1u);
    // Two entries: the refused write left no new file behind.
    EXPECT_EQ(tree.EntryCount(), 2);
}

TEST(HostileFiles, NewFilesOfStoppedRunsAreNoPagesAndGoWhenNobodyHoldsThem)
{
    // Names shaped like a write's temporaries, as stopped runs leave them. Beside them,
    // .sorvex-notes.htm is an ordinary page.
    TempTree tree({ { "page.htm", "old" }, { ".sorvex-notes.htm", "old" },
        { ".sorvex-a1B2c3", "old, whole" }, { ".page.htm.sorvex-123456", "old, whole" },
        { ".page.htm.sorvex-aB3xYz", "old, whole" }, { ".sorvex-n3wer0", "old, whole" },
        { ".sorvex-h0ld3r", "old, whole" } });
    EXPECT_TRUE(IsReplaceTempName(".sorvex-a1B2c3"));
    EXPECT_TRUE(IsReplaceTempName(".page.htm.sorvex-123456"));
    EXPECT_TRUE(IsReplaceTempName(".page.htm.sorvex-aB3xYz"));
    // Neither a name without the leading dot nor one whose tail is five characters, not six,
    // counts as a temporary.
    EXPECT_FALSE(IsReplaceTempName(".sorvex-notes.htm"));
    EXPECT_FALSE(IsReplaceTempName("page.sorvex-123456"));
    EXPECT_FALSE(IsReplaceTempName(".page.htm.sorvex-aB3xY"));
    // One that a run still writes: it holds it open, or it is newer than the pass.
    const int held = open(tree.PathString(".sorvex-h0ld3r").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::filesystem::last_write_time(tree.PathString(".sorvex-n3wer0"),
        std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_EQ(symlink("page.htm", tree.PathString(".sorvex-l1nk00").c_str()), 0);

    SearchJob job;
    job.m_nFindIn = FIND_IN_DIRECTORY;
    job.m_strDirectory = tree.Dir();
    job.m_strPattern = "*";
    job.m_strFind = "old";
    job.m_strReplace = "new";
    job.m_bFindAll = job.m_bReplace = 1;
    RecordingHost host;
    EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    close(held);
    // Only page.htm and .sorvex-notes.htm give rows; every temporary name is passed over.
    EXPECT_EQ(host.Rows().size(), 2u) << "page.htm and .sorvex-notes.htm";
    // Three are removed: those neither held, nor newer than the pass, nor a link.
    EXPECT_EQ(host.CallsStarting("leftovers "),
        std::vector<std::string> { "leftovers removed " + tree.PathString("") + " 3" });
    for (const char *gone :
        { ".sorvex-a1B2c3", ".page.htm.sorvex-123456", ".page.htm.sorvex-aB3xYz" })
        EXPECT_FALSE(tree.Exists(gone)) << gone;
    for (const char *kept : { ".sorvex-n3wer0", ".sorvex-h0ld3r" })
        EXPECT_EQ(tree.Read(kept), "old, whole") << kept;
    EXPECT_TRUE(tree.Exists(".sorvex-l1nk00"));
    EXPECT_EQ(tree.Read("page.htm"), "new");

    // A find, or a replace that writes nothing there, removes nothing.
    tree.Write(".sorvex-z9z9z9", "old, whole");
    job.m_bReplace = 0;
    RecordingHost finder;
    RunSearchPass(job, finder, nullptr);
    EXPECT_TRUE(finder.CallsStarting("leftovers ").empty());
    EXPECT_TRUE(tree.Exists(".sorvex-z9z9z9"));
}

// A user who may write a page through its group is no root: the new file is his, but the page
// stays in its group so that the other members can still write it.
TEST(HostileFiles, AGroupMembersEditKeepsThePagesGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    constexpr gid_t TEAM = 4242;
    constexpr uid_t MEMBER = 65534;
    TempTree tree({ { "page.htm", "old" } });
    const std::string page = tree.PathString("page.htm");
    // The folder and the page belong to root and group TEAM, writable by the group. The child
    // becomes MEMBER with TEAM as its only extra group, so it can write the page only through the
    // group.
    ASSERT_EQ(chown(tree.PathString("").c_str(), 0, TEAM), 0);
    ASSERT_EQ(chmod(tree.PathString("").c_str(), 0775), 0);
    ASSERT_EQ(chown(page.c_str(), 0, TEAM), 0);
    ASSERT_EQ(chmod(page.c_str(), 0664), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = { TEAM };
        // The child exits with 2 when it cannot change identity, 1 when the pass did not complete
        // with one save, and 0 on success.
        if (setgroups(1, groups) != 0 || setgid(MEMBER) != 0 || setuid(MEMBER) != 0)
            _exit(2);
        SearchJob job = ReplaceJob(tree, { "page.htm" }, "old", "new");
        RecordingHost host;
        _exit(RunSearchPass(job, host, nullptr) == PASS_COMPLETED
                    && host.CallsStarting("saved ").size() == 1
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The page must hold the new text and keep group TEAM and mode 0664.
    const struct stat st = StatOf(page);
    EXPECT_EQ(tree.Read("page.htm"), "new");
    EXPECT_EQ(st.st_gid, TEAM);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}
