/*
 * Tests for ReplaceFile, which writes new contents beside a destination and renames them into
 * place, and for ReplaceBatch, which holds several such waiting files until one Commit moves them
 * all. Each test builds a scratch folder with TempTree and passes a FileOps subclass, or nullptr
 * for the plain calls, to inject short writes, full disks, failed renames or failed flushes. A
 * ReplaceResult converts to bool and carries the step that failed with its errno. The tests check
 * that a failure leaves the destination's old contents and no stray file, and that permissions,
 * owner and symbolic links survive a replace.
 */
#include "replace_file.h"
#include "temp_tree.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sorvex;

namespace {

// Masks off the file-type bits so the result compares directly with octal modes such as 0640.
mode_t ModeOf(const std::string &path)
{
    struct stat st;
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Writes half of what it is given, then fails as a full disk does.
class FullDiskOps : public FileOps
{
public:
    // The first call writes only half, for example 5000 of 10000 bytes, and reports that short
    // count; every later call fails with ENOSPC. A short write followed by a failure is how a disk
    // that fills mid-write behaves.
    ssize_t Write(int fd, const void *data, std::size_t size) override
    {
        if (m_bFailed) {
            errno = ENOSPC;
            return -1;
        }
        m_bFailed = true;
        return FileOps::Write(fd, data, size / 2);
    }
    bool m_bFailed = false;
};

// Every rename fails with EXDEV, the error for a source and target on different file systems, so
// the new file is complete but never moved into place.
class FailingRenameOps : public FileOps
{
public:
    int Rename(const char *, const char *) override
    {
        errno = EXDEV;
        return -1;
    }
};

} // namespace

TEST(ReplaceFile, ReplacesContentsAndKeepsPermissionBits)
{
    // The entry count of 1 at the end shows the temporary file was renamed away rather than left
    // beside the page.
    TempTree tree({ { "page.htm", "old text" } });
    chmod(tree.PathString("page.htm").c_str(), 0640);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm"), "new", nullptr));
    EXPECT_EQ(tree.Read("page.htm"), "new");
    EXPECT_EQ(ModeOf(tree.PathString("page.htm")), 0640u);
    EXPECT_EQ(tree.EntryCount(), 1);
}

TEST(ReplaceFile, NewFileGetsTheUsualPermissions)
{
    TempTree tree;
    // A umask can only be read by setting it, so 022 is set briefly and the previous mask is
    // restored; with a mask of 022 the expected mode is 0644.
    mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm.bak"), "new", nullptr));
    EXPECT_EQ(ModeOf(tree.PathString("page.htm.bak")), 0666u & ~mask);
}

TEST(ReplaceFile, SymbolicLinkStaysALink)
{
    // The destination is a link; the replace must write through to real.htm and keep link.htm a
    // link.
    TempTree tree({ { "real.htm", "old" } });
    symlink("real.htm", tree.PathString("link.htm").c_str());
    ASSERT_TRUE(ReplaceFile(tree.Path("link.htm"), "new", nullptr));
    struct stat st;
    ASSERT_EQ(lstat(tree.PathString("link.htm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(tree.Read("real.htm"), "new");
}

TEST(ReplaceFile, ReadOnlyTargetIsNotReplaced)
{
    // Root could write it; the program still honours what the permission bits say.
    TempTree tree({ { "page.htm", "old" } });
    chmod(tree.PathString("page.htm").c_str(), 0444);
    EXPECT_FALSE(ReplaceFile(tree.Path("page.htm"), "new", nullptr));
    EXPECT_EQ(tree.Read("page.htm"), "old");
    EXPECT_EQ(tree.EntryCount(), 1);
}

TEST(ReplaceFile, FailureLeavesDestinationUntouchedAndNoTemporaryFile)
{
    TempTree tree({ { "page.htm", "old text that stays" } });
    FullDiskOps fullDisk;
    FailingRenameOps failingRename;
    FileOps *failures[] = { &fullDisk, &failingRename };
    // Each failure must leave the tree as it was, so the second case starts from the same single
    // file as the first.
    for (FileOps *ops : failures) {
        EXPECT_FALSE(ReplaceFile(tree.Path("page.htm"), std::string(10000, 'n'), ops));
        EXPECT_EQ(tree.Read("page.htm"), "old text that stays");
        EXPECT_EQ(tree.EntryCount(), 1);
    }
}

TEST(ReplaceFile, AFailureSaysWhichStepAndWhy)
{
    // The four cases share one tree, and the final count of 2 shows that none of them left a file
    // behind.
    TempTree tree({ { "page.htm", "old" }, { "locked.htm", "old" } });
    chmod(tree.PathString("locked.htm").c_str(), 0444);
    FailingRenameOps failingRename;
    struct Case
    {
        const char *name;
        CString destination;
        FileOps *ops;
        ReplaceStep step;
        int error;
    } cases[] = {
        { "read-only", tree.Path("locked.htm"), nullptr, ReplaceStep::INSPECT, EACCES },
        { "a folder", tree.Dir(), nullptr, ReplaceStep::INSPECT, EISDIR },
        { "missing folder", tree.Path("none/page.htm"), nullptr, ReplaceStep::CREATE, ENOENT },
        { "rename", tree.Path("page.htm"), &failingRename, ReplaceStep::RENAME, EXDEV },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReplaceResult result = ReplaceFile(c.destination, "new", c.ops);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(tree.EntryCount(), 2);
}

TEST(ReplaceFile, MissingFolderFails)
{
    EXPECT_FALSE(ReplaceFile("/nonexistent/folder/page.htm", "x", nullptr));
}

TEST(ReplaceFile, FullDiskLeavesDestinationUntouched)
{
    // A real full disk: a tiny tmpfs in a mount namespace of a child process, which needs root
    // and leaves no mount behind.
    TempTree tree;
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Making every mount private keeps the tmpfs from propagating back to the parent's
        // namespace; exit status 77 tells the parent to skip rather than fail.
        if (unshare(CLONE_NEWNS) != 0
            || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", tree.PathString("").c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        // 40000 old bytes plus 60000 new bytes exceed the 64 KiB tmpfs, so the new file cannot be
        // written in full while the old one still exists.
        std::string old(40000, 'o');
        {
            FILE *f = std::fopen(tree.PathString("page.htm").c_str(), "w");
            if (!f || std::fwrite(old.data(), 1, old.size(), f) != old.size()
                || std::fclose(f) != 0)
                _exit(2);
        }
        bool replaced = bool(ReplaceFile(tree.Path("page.htm"), std::string(60000, 'n'), nullptr));
        bool intact = tree.Read("page.htm") == old && tree.EntryCount() == 1;
        // The child reports through its exit status because gtest assertions in a forked child do
        // not reach the parent; _exit skips exit handlers copied from the parent.
        _exit(!replaced && intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReplaceFile, HardLinkedPageBecomesANewFile)
{
    TempTree tree({ { "page.htm", "old" } });
    // After the replace, page.htm is a new file, so the hard link other.htm keeps the old
    // contents.
    ASSERT_EQ(link(tree.PathString("page.htm").c_str(), tree.PathString("other.htm").c_str()), 0);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm"), "new", nullptr));
    EXPECT_EQ(tree.Read("page.htm"), "new");
    EXPECT_EQ(tree.Read("other.htm"), "old");
}

TEST(ReplaceFile, RootKeepsThePagesOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    TempTree tree({ { "page.htm", "old" } });
    // Giving the file away needs root; the new file must take over this owner and group instead of
    // root's.
    ASSERT_EQ(chown(tree.PathString("page.htm").c_str(), 1234, 5678), 0);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm"), "new", nullptr));
    struct stat st;
    ASSERT_EQ(stat(tree.PathString("page.htm").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
}

namespace {

// Says which calls a batch makes, in order, and fails the ones it is told to.
class RecordingOps : public FileOps
{
public:
    // Records each call in order so a test can check when flushes happen relative to renames.
    int Fsync(int fd) override
    {
        calls.push_back("fsync");
        return FileOps::Fsync(fd);
    }
    int SyncFs(int fd) override
    {
        calls.push_back("syncfs");
        if (syncFsError) {
            errno = syncFsError;
            return -1;
        }
        return FileOps::SyncFs(fd);
    }
    int Rename(const char *from, const char *to) override
    {
        calls.push_back("rename");
        // The failure is chosen by the end of the target path, so one file of a batch can be made
        // to fail while the others go through.
        if (std::string(to).ends_with(failRenameOf)) {
            errno = EXDEV;
            return -1;
        }
        return FileOps::Rename(from, to);
    }
    std::vector<std::string> calls;
    // Zero lets syncfs go through; any other value is set as errno on a failure.
    int syncFsError = 0;
    std::string failRenameOf = "\n"; // no name ends so
};

// Turns each result into "step/error" using the step's integer value, so a whole batch compares in
// one expectation; "0/0" is a success.
std::vector<std::string> Steps(const std::vector<ReplaceResult> &results)
{
    std::vector<std::string> steps;
    for (const ReplaceResult &r : results)
        steps.push_back(std::to_string(int(r.step)) + "/" + std::to_string(r.error));
    return steps;
}

} // namespace

TEST(ReplaceBatch, NothingMovesUntilTheCommitAndThenOneFlushCoversAll)
{
    TempTree tree({ { "a.htm", "old a" }, { "b.htm", "old b" }, { "c.htm", "old c" } });
    chmod(tree.PathString("b.htm").c_str(), 0640);
    RecordingOps ops;
    ReplaceBatch batch(&ops);
    for (const char *name : { "a.htm", "b.htm", "c.htm" })
        ASSERT_TRUE(batch.Add(tree.Path(name), std::string("new ") + name, {}));
    ASSERT_TRUE(batch.Add(tree.Path("d.htm"), "made", {}));
    EXPECT_EQ(batch.Count(), 4u);
    EXPECT_TRUE(batch.Holds(tree.Path("b.htm")));
    EXPECT_EQ(tree.Read("a.htm"), "old a");
    // Add writes each waiting file beside its destination but leaves the destination alone,
    // including the new d.htm.
    EXPECT_EQ(tree.EntryCount(), 7) << "three pages and four waiting files";

    const std::vector<ReplaceResult> results = batch.Commit();
    EXPECT_EQ(Steps(results), (std::vector<std::string>(4, "0/0")));
    // One syncfs makes all four waiting files durable before any rename, and a second one after
    // the renames covers the renames; no per-file fsync is expected.
    EXPECT_EQ(ops.calls,
        (std::vector<std::string> { "syncfs", "rename", "rename", "rename", "rename", "syncfs" }))
        << "every new file is on disk before any takes its place";
    EXPECT_EQ(tree.Read("a.htm"), "new a.htm");
    EXPECT_EQ(tree.Read("c.htm"), "new c.htm");
    EXPECT_EQ(tree.Read("d.htm"), "made");
    EXPECT_EQ(ModeOf(tree.PathString("b.htm")), 0640u);
    EXPECT_EQ(tree.EntryCount(), 4);
    EXPECT_EQ(batch.Count(), 0u);
}

TEST(ReplaceBatch, FailuresLeaveTheirPagesOldAndNoFileBehind)
{
    struct Case
    {
        const char *name;
        int syncFsError;
        const char *failRename;
        bool changeB; // another program writes b.htm after it was read
        std::vector<std::string> steps;
        const char *a, *b;
    } cases[] = {
        { "flush fails: all stay old", EIO, "\n", false, { "4/5", "4/5" }, "old a", "old b" },
        { "one rename fails", 0, "a.htm", false, { "6/18", "0/0" }, "old a", "new b" },
        { "a page changed meanwhile", 0, "\n", true, { "0/0", "7/0" }, "new a", "theirs" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree({ { "a.htm", "old a" }, { "b.htm", "old b" } });
        RecordingOps ops;
        ops.syncFsError = c.syncFsError;
        ops.failRenameOf = c.failRename;
        struct stat read;
        ASSERT_EQ(stat(tree.PathString("b.htm").c_str(), &read), 0);
        // The stat taken before Add is what b.htm must still match at Commit; the write in the
        // third case breaks that match.
        ReplaceRules expectB;
        expectB.expected = &read;
        ReplaceBatch batch(&ops);
        ASSERT_TRUE(batch.Add(tree.Path("a.htm"), "new a", {}));
        ASSERT_TRUE(batch.Add(tree.Path("b.htm"), "new b", expectB));
        if (c.changeB)
            tree.Write("b.htm", "theirs");
        EXPECT_EQ(Steps(batch.Commit()), c.steps);
        EXPECT_EQ(tree.Read("a.htm"), c.a);
        EXPECT_EQ(tree.Read("b.htm"), c.b);
        EXPECT_EQ(tree.EntryCount(), 2);
    }
}

TEST(ReplaceBatch, WhatIsNotCommittedIsTakenBack)
{
    TempTree tree({ { "a.htm", "old a" }, { "locked.htm", "old" } });
    chmod(tree.PathString("locked.htm").c_str(), 0444);
    {
        ReplaceBatch batch(nullptr);
        EXPECT_EQ(batch.Add(tree.Path("locked.htm"), "new", {}).step, ReplaceStep::INSPECT);
        ASSERT_TRUE(batch.Add(tree.Path("a.htm"), "new a", {}));
        EXPECT_EQ(batch.Count(), 1u) << "a refused file is not part of the batch";
        // Only the accepted file counts: 5 is the length of "new a".
        EXPECT_EQ(batch.Bytes(), 5u);
    }
    // The batch was destroyed without Commit, so its waiting file is removed and a.htm keeps its
    // old contents.
    EXPECT_EQ(tree.Read("a.htm"), "old a");
    EXPECT_EQ(tree.EntryCount(), 2);
}

TEST(ReplaceBatch, AWaitingNewFileIsNoLeftoverToThisProcessOrAnother)
{
    TempTree tree({ { "a.htm", "old a" } });
    ReplaceBatch batch(nullptr);
    ASSERT_TRUE(batch.Add(tree.Path("a.htm"), "new a", {}));
    EXPECT_EQ(batch.Folders(), std::vector<std::string> { tree.PathString("") });
    // As a pass that began after it would look: the file is older, but held.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(RemoveLeftoverTemps(tree.PathString(""), later), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(RemoveLeftoverTemps(tree.PathString(""), later));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Two entries: a.htm and the waiting file that survived both passes.
    EXPECT_EQ(tree.EntryCount(), 2);
    EXPECT_EQ(Steps(batch.Commit()), std::vector<std::string> { "0/0" });
    EXPECT_EQ(tree.Read("a.htm"), "new a");
}

// Another program makes a file at the name after it was found free; a file that must be new
// leaves it alone.
TEST(ReplaceFile, AFileThatMustBeNewNeverTakesTheNameOfOneMadeMeanwhile)
{
    class PlantingOps : public FileOps
    {
    public:
        explicit PlantingOps(std::string path)
            : m_path(std::move(path))
        { }
        // Plants a file at the destination just before the no-replace rename, as another program
        // finishing between the check and the rename would.
        int RenameNoReplace(const char *from, const char *to) override
        {
            if (FILE *planted = std::fopen(m_path.c_str(), "w")) {
                std::fputs("theirs", planted);
                std::fclose(planted);
            }
            return FileOps::RenameNoReplace(from, to);
        }

    private:
        std::string m_path;
    };
    TempTree tree({ { "there.htm", "old" } });
    ReplaceRules mustBeNew;
    mustBeNew.mustBeNew = true;
    EXPECT_EQ(
        ReplaceFile(tree.Path("there.htm"), "new", nullptr, mustBeNew).step, ReplaceStep::CHANGED);
    EXPECT_EQ(tree.Read("there.htm"), "old");

    PlantingOps planting(tree.PathString("gone.htm"));
    EXPECT_EQ(
        ReplaceFile(tree.Path("gone.htm"), "new", &planting, mustBeNew).step, ReplaceStep::CHANGED);
    // The no-replace rename refuses the planted name, and the count of 2 shows the waiting file
    // was removed as well.
    EXPECT_EQ(tree.Read("gone.htm"), "theirs");
    EXPECT_EQ(tree.EntryCount(), 2);

    ASSERT_TRUE(ReplaceFile(tree.Path("free.htm"), "new", nullptr, mustBeNew));
    EXPECT_EQ(tree.Read("free.htm"), "new");
}
