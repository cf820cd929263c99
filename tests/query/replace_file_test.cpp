#include "replace_file.h"
#include "temp_tree.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvex;

namespace {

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
    mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm.bak"), "new", nullptr));
    EXPECT_EQ(ModeOf(tree.PathString("page.htm.bak")), 0666u & ~mask);
}

TEST(ReplaceFile, SymbolicLinkStaysALink)
{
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
    for (FileOps *ops : failures) {
        EXPECT_FALSE(ReplaceFile(tree.Path("page.htm"), std::string(10000, 'n'), ops));
        EXPECT_EQ(tree.Read("page.htm"), "old text that stays");
        EXPECT_EQ(tree.EntryCount(), 1);
    }
}

TEST(ReplaceFile, AFailureSaysWhichStepAndWhy)
{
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
        if (unshare(CLONE_NEWNS) != 0
            || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", tree.PathString("").c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        std::string old(40000, 'o');
        {
            FILE *f = std::fopen(tree.PathString("page.htm").c_str(), "w");
            if (!f || std::fwrite(old.data(), 1, old.size(), f) != old.size()
                || std::fclose(f) != 0)
                _exit(2);
        }
        bool replaced = bool(ReplaceFile(tree.Path("page.htm"), std::string(60000, 'n'), nullptr));
        bool intact = tree.Read("page.htm") == old && tree.EntryCount() == 1;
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
    ASSERT_EQ(chown(tree.PathString("page.htm").c_str(), 1234, 5678), 0);
    ASSERT_TRUE(ReplaceFile(tree.Path("page.htm"), "new", nullptr));
    struct stat st;
    ASSERT_EQ(stat(tree.PathString("page.htm").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
}
