// The undo record of replace runs: pages go back exactly as they were, and only where nothing
// changed them since; a crash, a damaged record or a full disk never costs a page.
#include "page_changes.h"
#include "recording_host.h"
#include "replace_file.h"
#include "run_journal.h"
#include "search_pass.h"
#include "sha256.h"
#include "temp_tree.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvex;

namespace {

// Holds a file's bytes, permission bits and owner as one value. A test can then check in one
// comparison that a page came through a run and its undo exactly as it was, mode and owner
// included.
struct FileFacts
{
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const FileFacts &) const = default;
    // Prints the mode in octal, as in 0640, so a failed comparison reads like a chmod argument;
    // std::dec puts the stream back before the owner ids.
    friend std::ostream &operator<<(std::ostream &out, const FileFacts &f)
    {
        return out << "'" << f.bytes << "' mode " << std::oct << f.mode << std::dec << " owner "
                   << f.uid << ":" << f.gid;
    }
};

// Uses lstat, so a link planted at the name is described itself and not its target. If lstat
// fails, mode and owner stay zero and will not match a real file's facts.
FileFacts FactsOf(const TempTree &tree, const std::string &name)
{
    FileFacts facts;
    facts.bytes = tree.Read(name);
    struct stat st;
    if (lstat(tree.PathString(name).c_str(), &st) == 0) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits, so a regular file with mode 0640 compares equal to 0640.
        facts.mode = st.st_mode & 07777;
        facts.uid = st.st_uid;
        facts.gid = st.st_gid;
    }
    return facts;
}

// Replace All of find by replace in the *.html pages of site.
SearchJob ReplaceJob(
    const TempTree &site, const std::string &find = "old", const std::string &replace = "new")
{
    SearchJob job;
    job.m_bFindAll = 1;
    job.m_bReplace = 1;
    job.m_nFindIn = FIND_IN_DIRECTORY;
    job.m_nFindWhat = FIND_ANY_INSTANCE;
    job.m_strDirectory = site.Dir();
    // Only names ending in .html are searched. A second file such as a.html.bak, and helper files
    // such as "unused" or "elsewhere", are therefore never pages of a later run.
    job.m_strPattern = "*.html";
    job.m_strFind = CString(find);
    job.m_strReplace = CString(replace);
    return job;
}

// A site folder and, beside it, a runs folder of its own.
class Journal : public ::testing::Test
{
protected:
    // The runs folder lives in m_state, a tree apart from m_site, so records never sit among the
    // pages being searched. Each call builds fresh settings with no file operations and the usual
    // limits.
    JournalSettings Settings() const
    {
        JournalSettings settings;
        settings.folder = m_state.PathString("runs");
        return settings;
    }

    // Replaces find with replace in every *.html page, journalled; returns the run's id.
    std::string Replace(const std::string &find, const std::string &replace,
        std::shared_ptr<FileOps> journalOps = nullptr, int backup = 0, int *result = nullptr)
    {
        SearchJob job = ReplaceJob(m_site, find, replace);
        // With backup set, the tests below show the page itself left alone and the replaced text
        // written to a second file named after the page plus ".bak", for example a.html.bak
        // holding "new a".
        job.m_bBackup = backup;
        JournalSettings settings = Settings();
        // journalOps applies only to the recorder's own writes. The pass is given no file
        // operations of its own here, so page writes take the plain path.
        settings.ops = std::move(journalOps);
        // The recorder is shared: the pass writes through it, and the run id is read from it
        // afterwards. That id is empty when the pass wrote no page, as the record test near the
        // end shows.
        auto recorder = std::make_shared<RunRecorder>(settings, QueryOfJob(job));
        PassSettings pass;
        pass.m_pJournal = recorder;
        int outcome = RunSearchPass(job, pass, m_host, nullptr);
        if (result)
            *result = outcome;
        return recorder->RunId();
    }

    // A missing or unreadable run records a failure but still returns an empty record, so the
    // calling test goes on to its own checks instead of crashing on value().
    RunRecord Read(const std::string &id) const
    {
        std::optional<RunRecord> run = ReadRun(Settings().folder, id);
        EXPECT_TRUE(run.has_value()) << id;
        return run.value_or(RunRecord());
    }

    // Reads the run afresh from disk on each call, so the plan sees any state another step has set
    // since, such as UNDONE.
    UndoPlan Plan(const std::string &id) const { return PlanUndo(Settings().folder, Read(id)); }

    // Plans and executes from one and the same read of the record. It passes no file operations
    // for the pages, so the undo writes through the plain path.
    UndoOutcome Undo(const std::string &id) const
    {
        RunRecord run = Read(id);
        return ExecuteUndo(Settings(), run, PlanUndo(Settings().folder, run), nullptr);
    }

    TempTree m_site;
    TempTree m_state;
    // Records the messages the pass reports; tests look them up by their first words, for example
    // "record failed" or "saved".
    RecordingHost m_host;
};

// Counts the system calls of the writes and fails as a full disk from the one numbered failAt.
class FullDiskFrom : public FileOps
{
public:
    explicit FullDiskFrom(int failAt)
        : m_nFailAt(failAt)
    { }
    // Every Write call counts, those that succeeded included. From call failAt on, each write
    // fails, as a full disk stays full: failAt 1 fails the very first write, the one of run.json.
    ssize_t Write(int fd, const void *data, std::size_t size) override
    {
        if (++m_nCalls >= m_nFailAt) {
            // errno is set before returning -1, as a failing write system call would, so the
            // caller can report ENOSPC.
            errno = ENOSPC;
            return -1;
        }
        return FileOps::Write(fd, data, size);
    }

private:
    int m_nFailAt;
    int m_nCalls = 0;
};

// A disk that takes every byte but cannot flush them, from the second flush on (the first
// makes the run's own file).
class FailingFlush : public FileOps
{
public:
    // The first flush passes so the run's own file is made. Every later flush fails with EIO while
    // the bytes were still handed over, so only the flush tells the recorder the record is not
    // safe.
    int Fsync(int fd) override
    {
        if (++m_nCalls < 2)
            return FileOps::Fsync(fd);
        errno = EIO;
        return -1;
    }

private:
    int m_nCalls = 0;
};

// Another program's edit of a file (appended to it) at the first flush.
class EditOnSync : public FileOps
{
public:
    explicit EditOnSync(std::string file)
        : m_file(std::move(file))
    { }
    // On the first flush, whichever file it is for, it appends " and mine" to m_file once, then
    // flushes the real descriptor. Another program's write thus lands after the undo's last check
    // but before its work is final.
    int Fsync(int fd) override
    {
        if (!m_bEdited)
            std::ofstream(m_file, std::ios::app) << " and mine";
        m_bEdited = true;
        return FileOps::Fsync(fd);
    }

private:
    std::string m_file;
    bool m_bEdited = false;
};

} // namespace

// The empty string, "abc", the 448-bit two-block message and a million 'a's are the usual
// known-answer inputs, covering no data, one block, padding into a second block and a long stream.
TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Pieces of every size give the digest of the whole.
    std::string text(300, 'x');
    // Byte i is i*7 modulo 256, so the text holds zero bytes and high bytes, not only printable
    // ones.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char(i * 7);
    // 63, 64 and 65 straddle SHA-256's 64-byte block; 1 and 3 cross every boundary piece by piece;
    // 200 leaves a last piece of 100 from the 300 bytes.
    for (std::size_t piece : { 1u, 3u, 63u, 64u, 65u, 200u }) {
        Sha256 hash;
        // substr stops at the end, so the last piece may be short: with piece 64, four full pieces
        // and one of 44 bytes.
        for (std::size_t at = 0; at < text.size(); at += piece)
            hash.Add(std::string_view(text).substr(at, piece));
        auto digest = hash.Finish();
        std::string hex;
        // Two lowercase hex digits per byte, so the 32-byte digest becomes the 64-character form
        // that Sha256Hex returns.
        for (unsigned char byte : digest) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, Sha256Hex(text)) << piece;
    }
}

TEST(ChangedRanges, PutBackGivesTheOldBytesOnRandomEdits)
{
    // A fixed seed makes all 2000 rounds the same on every run, so a failing round number can be
    // replayed.
    std::mt19937 random(18);
    for (int round = 0; round < 2000; ++round) {
        std::string before(random() % 300, ' ');
        for (char &c : before)
            c = "ab<> \n"[random() % 6];
        std::string after = before;
        for (int edits = int(random() % 6); edits > 0; --edits) {
            // at lies anywhere from 0 to the length, both ends included. The cut below is bounded
            // by what is left after at, so replace never reaches past the end, even on an empty
            // text.
            std::size_t at = after.empty() ? 0 : random() % (after.size() + 1);
            std::size_t cut = std::min<std::size_t>(random() % 12, after.size() - at);
            std::string put(random() % 12, "xyab"[random() % 4]);
            after.replace(at, cut, put);
        }
        std::string old;
        // ChangedRanges fills old with the bytes that the ranges removed. ApplyRanges must then
        // rebuild the text before the edits from the text after them, the ranges and those bytes
        // alone.
        std::vector<ChangedRange> ranges = ChangedRanges(before, after, old);
        std::optional<std::string> back = ApplyRanges(after, ranges, old);
        ASSERT_TRUE(back.has_value()) << round;
        ASSERT_EQ(*back, before) << round;
        // Damaged records are told apart, never applied: ranges past the end, or old bytes
        // left over.
        if (!ranges.empty()) {
            std::vector<ChangedRange> broken = ranges;
            // Moving the last range one byte past the end, or leaving one unused old byte, must
            // make ApplyRanges give no result rather than bytes that are almost right.
            broken.back().offset = after.size() + 1;
            EXPECT_FALSE(ApplyRanges(after, broken, old).has_value());
            EXPECT_FALSE(ApplyRanges(after, ranges, old + "z").has_value());
        }
    }
}

TEST(ChangedRanges, AReplaceKeepsOnlyItsPlaces)
{
    // The two pages differ only by an inserted u in two places 2000 dashes apart. The record must
    // hold those two spots and keep at most two old bytes, not the unchanged stretch between them.
    std::string before = "<p>color one</p>\n" + std::string(2000, '-') + "<b>color two</b>\n";
    std::string after = "<p>colour one</p>\n" + std::string(2000, '-') + "<b>colour two</b>\n";
    std::string old;
    std::vector<ChangedRange> ranges = ChangedRanges(before, after, old);
    EXPECT_EQ(ranges.size(), 2u);
    EXPECT_LE(old.size(), 2u);
    EXPECT_EQ(ApplyRanges(after, ranges, old), before);
}

// Each row: pages before the run, what happens to them after the run, and what undo must
// leave and say.
TEST_F(Journal, UndoRestoresOnlyPagesStillAsTheRunLeftThem)
{
    struct Case
    {
        const char *name;
        std::function<void(TempTree &)> fault; // runs between the replace and the undo
        UndoAction action; // what the plan says for page "p.html"
        std::string left; // p.html's bytes after the undo
    };
    // Each fault leaves p.html in a different state after the run: untouched, edited, deleted,
    // replaced by a link, given away, or edited back to its old bytes. The plan must name each
    // state, and only the untouched page may be written over.
    const Case cases[] = {
        { "untouched since", [](TempTree &) {}, UndoAction::RESTORE, "<p>old</p>" },
        { "edited since", [](TempTree &t) { t.Write("p.html", "<p>mine</p>"); },
            UndoAction::CHANGED_SINCE, "<p>mine</p>" },
        { "deleted", [](TempTree &t) { unlink(t.PathString("p.html").c_str()); },
            UndoAction::MISSING, "<missing>" },
        { "a link planted at its name",
            [](TempTree &t) {
                t.Write("elsewhere", "<p>new</p>");
                unlink(t.PathString("p.html").c_str());
                symlink(t.PathString("elsewhere").c_str(), t.PathString("p.html").c_str());
            },
            UndoAction::NOW_LINK, "<p>new</p>" },
        { "owner changed",
            [](TempTree &t) {
                if (chown(t.PathString("p.html").c_str(), 4321, 4321) != 0)
                    GTEST_SKIP();
            },
            UndoAction::OWNER_CHANGED, "<p>new</p>" },
        { "edited back to what it was", [](TempTree &t) { t.Write("p.html", "<p>old</p>"); },
            UndoAction::NOT_WRITTEN, "<p>old</p>" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh site for every case, so one case's fault cannot carry over. The runs folder is
        // shared, which is why each case deletes its runs at the end.
        TempTree site { { "p.html", "<p>old</p>" }, { "q.html", "<i>old</i>" },
            { "r.html", "no match" } };
        m_site.Write("unused", "");
        // Different modes for p and q let the checks tell a restored 0640 apart from q's own 0604.
        chmod(site.PathString("p.html").c_str(), 0640);
        chmod(site.PathString("q.html").c_str(), 0604);
        // q is written by the run and restored by the undo, and r never matches and is never
        // written. Both must end with the same bytes, mode and owner as before, whatever happens
        // to p.
        FileFacts qBefore = FactsOf(site, "q.html");
        FileFacts rBefore = FactsOf(site, "r.html");

        SearchJob job = ReplaceJob(site);
        auto recorder = std::make_shared<RunRecorder>(Settings(), QueryOfJob(job));
        PassSettings pass;
        pass.m_pJournal = recorder;
        ASSERT_EQ(RunSearchPass(job, pass, m_host, nullptr), PASS_COMPLETED);
        std::string id = recorder->RunId();
        ASSERT_EQ(site.Read("p.html"), "<p>new</p>");

        c.fault(site);
        RunRecord run = Read(id);
        EXPECT_EQ(run.summary.state, RunState::COMPLETE);
        ASSERT_EQ(run.entries.size(), 2u); // the page without a match is not written
        UndoPlan plan = PlanUndo(Settings().folder, run);
        ASSERT_EQ(plan.items.size(), 2u);
        // item.entry indexes run.entries; p's item is found by the end of its path, since entries
        // hold full paths.
        for (const UndoItem &item : plan.items)
            if (run.entries[std::size_t(item.entry)].path.ends_with("/p.html")) {
                EXPECT_EQ(item.action, c.action) << UndoActionText(item.action);
            }
        UndoOutcome outcome = ExecuteUndo(Settings(), run, plan, nullptr);
        EXPECT_EQ(outcome.error, "");

        EXPECT_EQ(site.Read("p.html"), c.left);
        // A page edited back to its old bytes needs no write and is not described as kept, so only
        // the other faults check the kept count and the wording "1 restored, 1 <reason> (kept)".
        if (c.action == UndoAction::RESTORE) {
            EXPECT_EQ(FactsOf(site, "p.html").mode, 0640u);
            EXPECT_EQ(DescribePlan(plan), "2 restored");
        } else if (c.action != UndoAction::NOT_WRITTEN) {
            EXPECT_EQ(outcome.kept, 1);
            EXPECT_EQ(DescribePlan(plan),
                std::string("1 restored, 1 ") + UndoActionText(c.action) + " (kept)");
        }
        EXPECT_EQ(FactsOf(site, "q.html"), qBefore);
        EXPECT_EQ(FactsOf(site, "r.html"), rBefore);
        // The run counts as undone even when one of its pages was kept.
        EXPECT_EQ(ReadRun(Settings().folder, id)->summary.state, RunState::UNDONE);
        // Deleting both the run and the undo's own run leaves the shared runs folder empty for the
        // next case.
        DeleteRun(Settings().folder, id);
        DeleteRun(Settings().folder, outcome.undoRunId);
    }
}

TEST_F(Journal, AnEditWhileTheUndoWritesIsKept)
{
    // Edits the page while the restored bytes are flushed, after undo's last look at it.
    m_site.Write("p.html", "<p>old</p>");
    std::string id = Replace("old", "new");
    RunRecord run = Read(id);
    UndoPlan plan = PlanUndo(Settings().folder, run);
    ASSERT_EQ(plan.items.size(), 1u);
    ASSERT_EQ(plan.items[0].action, UndoAction::RESTORE);
    EditOnSync edit(m_site.PathString("p.html"));
    // EditOnSync is passed as the undo's page operations, so the edit lands while the restored
    // bytes are flushed. The undo must then notice and keep the page, leaving the run's bytes with
    // the edit appended, not the old bytes.
    UndoOutcome outcome = ExecuteUndo(Settings(), run, plan, &edit);
    EXPECT_EQ(outcome.restored, 0);
    ASSERT_EQ(outcome.keptPages.size(), 1u);
    EXPECT_EQ(outcome.keptPages[0].second, UndoActionText(UndoAction::CHANGED_SINCE));
    EXPECT_EQ(m_site.Read("p.html"), "<p>new</p> and mine");
}

TEST_F(Journal, ASecondFileEditedWhileTheUndoRecordsItIsKept)
{
    m_site.Write("a.html", "old a");
    std::string id = Replace("old", "new", nullptr, 1);
    ASSERT_EQ(m_site.Read("a.html.bak"), "new a");
    RunRecord run = Read(id);
    UndoPlan plan = PlanUndo(Settings().folder, run);
    ASSERT_EQ(plan.items.size(), 1u);
    ASSERT_EQ(plan.items[0].action, UndoAction::REMOVE);
    // Edited while the undo's own record of the removal is flushed, after its last look.
    JournalSettings editing = Settings();
    // Here the edit is hooked to the undo's record, not to the pages. It lands when the undo
    // flushes its note of the planned removal, and the second file with the edit in it must
    // survive.
    editing.ops = std::make_shared<EditOnSync>(m_site.PathString("a.html.bak"));
    UndoOutcome outcome = ExecuteUndo(editing, run, plan, nullptr);
    EXPECT_EQ(outcome.restored, 0);
    ASSERT_EQ(outcome.keptPages.size(), 1u);
    EXPECT_EQ(outcome.keptPages[0].second, UndoActionText(UndoAction::CHANGED_SINCE));
    EXPECT_EQ(m_site.Read("a.html.bak"), "new a and mine");
}

TEST_F(Journal, ASecondFileIsRemovedThroughTheFileOperations)
{
    class ReadOnlyFolder : public FileOps
    {
    public:
        // Every removal fails as on a read-only file system. If the undo removed a.html.bak on its
        // own instead of through these operations, the file would be gone.
        int Remove(const char *) override
        {
            errno = EROFS;
            return -1;
        }
    };
    m_site.Write("a.html", "old a");
    std::string id = Replace("old", "new", nullptr, 1);
    ReadOnlyFolder refusing;
    UndoOutcome outcome = ExecuteUndo(Settings(), Read(id), Plan(id), &refusing);
    EXPECT_EQ(outcome.restored, 0);
    ASSERT_EQ(outcome.keptPages.size(), 1u);
    // The reason kept for the page carries the system's error text, so the user sees why the
    // second file stayed.
    EXPECT_EQ(outcome.keptPages[0].second, std::string("could not be written: ") + strerror(EROFS));
    EXPECT_EQ(m_site.Read("a.html.bak"), "new a");
}

// A page put back has its old mode (and, as root, owner) from the moment it takes its name,
// not only once the undo gets round to it: the new file is given them before the rename.
TEST_F(Journal, APageTakesItsNameWithItsOldModeAndOwner)
{
    class FactsAtRename : public FileOps
    {
    public:
        // Notes the facts of the file about to take the name, at the moment of the rename, so the
        // check sees what a reader could find at the name from then on.
        int Rename(const char *from, const char *to) override
        {
            Note(from);
            return FileOps::Rename(from, to);
        }
        int RenameNoReplace(const char *from, const char *to) override
        {
            Note(from);
            return FileOps::RenameNoReplace(from, to);
        }
        std::vector<FileFacts> facts;

    private:
        void Note(const char *path)
        {
            struct stat st;
            if (lstat(path, &st) == 0)
                facts.push_back({ "", st.st_mode & 07777, st.st_uid, st.st_gid });
        }
    };
    const bool root = geteuid() == 0;
    m_site.Write("p.html", "<p>old</p>");
    chmod(m_site.PathString("p.html").c_str(), 0640);
    if (root)
        chown(m_site.PathString("p.html").c_str(), 1234, 5678);
    // Only root can give a file another owner, so for other users the expected owner is the
    // effective uid and gid of the test process.
    const FileFacts before = { "", 0640, root ? 1234u : geteuid(), root ? 5678u : getegid() };

    // A page whose mode was changed since the run.
    std::string id = Replace("old", "new");
    // The mode is changed after the run. The undo still restores, and the file taking the name
    // must carry the recorded 0640, not 0600.
    chmod(m_site.PathString("p.html").c_str(), 0600);
    FactsAtRename restoring;
    EXPECT_EQ(ExecuteUndo(Settings(), Read(id), Plan(id), &restoring).restored, 1);
    // Exactly one rename is expected, of a file that already has 0640 and the recorded owner.
    EXPECT_EQ(restoring.facts, std::vector<FileFacts> { before });

    // A second file that an undo removed, made again.
    std::string backup = Replace("old", "new", nullptr, 1);
    UndoOutcome undo = Undo(backup);
    ASSERT_FALSE(m_site.Exists("p.html.bak"));
    FactsAtRename recreating;
    // Undoing the undo that removed p.html.bak makes the file again, and it too must take its name
    // with the mode and owner the record holds.
    EXPECT_EQ(
        ExecuteUndo(Settings(), Read(undo.undoRunId), Plan(undo.undoRunId), &recreating).restored,
        1);
    EXPECT_EQ(recreating.facts, std::vector<FileFacts> { before });
    EXPECT_EQ(m_site.Read("p.html.bak"), "<p>new</p>");
}

TEST_F(Journal, RootGetsTheOwnerBackToo)
{
    // Handing a file to uid 1234 needs root; the other tests check only the mode for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    m_site.Write("p.html", "<p>old</p>");
    chown(m_site.PathString("p.html").c_str(), 1234, 5678);
    chmod(m_site.PathString("p.html").c_str(), 0664);
    FileFacts before = FactsOf(m_site, "p.html");
    std::string id = Replace("old", "new");
    EXPECT_EQ(Undo(id).restored, 1);
    EXPECT_EQ(FactsOf(m_site, "p.html"), before);
}

TEST_F(Journal, NamesThatAreNotUtf8OrHoldANewlineComeBack)
{
    // A Latin-1 byte, a newline, a percent sign and bytes that are never valid UTF-8. All must be
    // recorded as raw bytes, so that the undo finds the same four files.
    const std::string names[] = { "caf\xe9.html", "two\nlines.html", "100%.html", "\xff\xfe.html" };
    for (const std::string &name : names)
        m_site.Write(name, "<b>old</b> " + name);
    std::string id = Replace("old", "new");
    for (const std::string &name : names)
        ASSERT_EQ(m_site.Read(name), "<b>new</b> " + name);
    RunRecord run = Read(id);
    EXPECT_FALSE(run.damaged);
    ASSERT_EQ(run.entries.size(), 4u);
    EXPECT_EQ(Undo(id).restored, 4);
    for (const std::string &name : names)
        EXPECT_EQ(m_site.Read(name), "<b>old</b> " + name);
}

// A run recorded by an earlier version, which wrote names that JSON would not take as %XX, is
// still read and undone.
TEST_F(Journal, ARunOfTheFirstFormatIsStillReadAndUndone)
{
    const std::string name = "caf\xe9 100%.html";
    m_site.Write(name, "<b>tea</b>");
    // The record stores resolved absolute paths, and the check at the end compares the read entry
    // with this path.
    char *resolved = realpath(m_site.PathString(name).c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string path = resolved;
    std::free(resolved);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);

    // Writes '%', control bytes and bytes from 0x7f up as %XX in uppercase hex, and leaves all
    // else as is. For example, 0xE9 becomes "%E9" and '%' becomes "%25", as in the find text
    // "caf%E9" below.
    const auto percent = [](std::string_view bytes) {
        std::string out;
        for (unsigned char c : bytes) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out +=
                c == '%' || c < 0x20 || c >= 0x7f ? std::string(escape) : std::string(1, char(c));
        }
        return out;
    };
    // The frame is the four-byte mark, then kind, metadata size and a zero, each as four
    // little-endian bytes, then the blob size as eight bytes, then the metadata. The SHA-256 of
    // all that, without the blob, closes the frame after the blob. Kind 1 thus starts with 01 00
    // 00 00.
    const auto frame = [](int kind, const std::string &meta, const std::string &blob) {
        std::string head = "SVXJ";
        for (std::uint64_t value :
            { std::uint64_t(kind), std::uint64_t(meta.size()), std::uint64_t(0) })
            for (int i = 0; i < 4; ++i)
                head += char(value >> (8 * i));
        for (int i = 0; i < 8; ++i)
            head += char(std::uint64_t(blob.size()) >> (8 * i));
        head += meta;
        Sha256 hash;
        hash.Add(head);
        const auto digest = hash.Finish();
        return head + blob
            + std::string(reinterpret_cast<const char *>(digest.data()), digest.size());
    };
    // st_mode goes in whole, file-type bits included, as it was written.
    const std::string owner = "\"mode\": " + std::to_string(st.st_mode)
        + ", \"uid\": " + std::to_string(st.st_uid) + ", \"gid\": " + std::to_string(st.st_gid);
    // The page entry keeps the old bytes "<b>caf\xe9</b>" (11 bytes) as a copy, and names the
    // 10-byte "<b>tea</b>" as what the run left. The undo can only restore if the page still
    // hashes to that.
    const std::string page = "{\"n\": 0, \"path\": \"" + percent(path) + "\", \"target\": \""
        + percent(path) + "\", \"second\": false, \"before\": {\"exists\": true, " + owner
        + ", \"size\": 11, \"sha256\": \"" + Sha256Hex("<b>caf\xe9</b>")
        + "\"}, \"after\": " + "{\"exists\": true, \"size\": 10, \"sha256\": \""
        + Sha256Hex("<b>tea</b>") + "\"}, \"restore\": \"copy\"}";
    // A kind-2 frame with no blob marks entry 0 as written.
    const std::string written = "{\"n\": 0, \"after\": {\"exists\": true, " + owner + "}}";
    const std::string dir = Settings().folder + "/20200101-000000";
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    std::ofstream(dir + "/pages.dat", std::ios::binary)
        << frame(1, page, "<b>caf\xe9</b>") << frame(2, written, "");
    // Begun now, so that the retention of the undo's own run keeps it.
    const std::string now = std::to_string(std::time(nullptr));
    std::ofstream(dir + "/run.json")
        << "{\"format\": 1, \"id\": \"20200101-000000\", \"kind\": \"replace\", "
           "\"state\": \"complete\", \"started\": "
        << now << ", \"ended\": " << now
        << ", \"query\": {\"find\": \"caf%E9\", \"replace\": \"tea\", \"folder\": \"\", "
           "\"pattern\": \"\", \"targets\": 1}, \"pages\": 1, \"written\": 1}";

    std::vector<RunSummary> runs = ListRuns(Settings().folder);
    ASSERT_EQ(runs.size(), 1u);
    // The percent-escaped find text must come back as its raw byte.
    EXPECT_EQ(runs[0].query.find, "caf\xe9");
    RunRecord run = Read("20200101-000000");
    EXPECT_FALSE(run.damaged);
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].path, path);
    EXPECT_TRUE(run.entries[0].written);
    UndoOutcome outcome = Undo("20200101-000000");
    EXPECT_EQ(outcome.restored, 1)
        << (outcome.keptPages.empty() ? "" : outcome.keptPages[0].second);
    EXPECT_EQ(m_site.Read(name), "<b>caf\xe9</b>");
    // Marked undone in this version's format, its frames still read as they were written.
    EXPECT_EQ(Read("20200101-000000").summary.state, RunState::UNDONE);
    EXPECT_EQ(Read("20200101-000000").summary.query.find, "caf\xe9");
    EXPECT_EQ(Read("20200101-000000").entries.at(0).path, path);
}

TEST_F(Journal, UndoingTheOlderOfTwoRunsWaitsForTheNewer)
{
    m_site.Write("p.html", "one");
    std::string first = Replace("one", "two");
    sleep(0); // the two runs may begin within one second: ids still sort in order
    std::string second = Replace("two", "three");
    ASSERT_LT(first, second);
    ASSERT_EQ(m_site.Read("p.html"), "three");

    UndoPlan plan = Plan(first);
    ASSERT_EQ(plan.items.size(), 1u);
    // The newer run changed the same page, so undoing the older one is refused for it and names
    // the run to undo first.
    EXPECT_EQ(plan.items[0].action, UndoAction::LATER_RUN);
    EXPECT_EQ(plan.items[0].laterRun, second);
    UndoOutcome refused = Undo(first);
    EXPECT_EQ(refused.kept, 1);
    EXPECT_EQ(m_site.Read("p.html"), "three");

    // The refused undo still marked the first run undone, so it is set back to COMPLETE before it
    // can be undone in turn.
    SetRunState(Settings().folder, first, RunState::COMPLETE); // a partial undo ends a run too
    EXPECT_EQ(Undo(second).restored, 1);
    EXPECT_EQ(m_site.Read("p.html"), "two");
    EXPECT_EQ(Undo(first).restored, 1);
    EXPECT_EQ(m_site.Read("p.html"), "one");
}

TEST_F(Journal, UndoOfAnUndoGivesBackTheReplacedBytes)
{
    m_site.Write("p.html", "<p>old old</p>");
    std::string run = Replace("old", "new");
    UndoOutcome undo = Undo(run);
    ASSERT_EQ(m_site.Read("p.html"), "<p>old old</p>");
    ASSERT_FALSE(undo.undoRunId.empty());
    EXPECT_EQ(Read(run).summary.state, RunState::UNDONE);
    EXPECT_EQ(Read(run).summary.undoneBy, undo.undoRunId);
    // A run already undone gives a refusal, not a plan that would write its pages again.
    EXPECT_FALSE(Plan(run).refusal.empty()); // undone already

    // The undo's own run can be undone; that puts back the replaced bytes and makes the first run
    // complete again.
    EXPECT_EQ(Undo(undo.undoRunId).restored, 1);
    EXPECT_EQ(m_site.Read("p.html"), "<p>new new</p>");
    // The run is in force again, and can be undone again.
    EXPECT_EQ(Read(run).summary.state, RunState::COMPLETE);
    EXPECT_EQ(Undo(run).restored, 1);
    EXPECT_EQ(m_site.Read("p.html"), "<p>old old</p>");
}

TEST_F(Journal, BackupModeRemovesOnlySecondFilesStillAsWritten)
{
    m_site.Write("a.html", "old a");
    m_site.Write("b.html", "old b");
    m_site.Write("c.html", "old c");
    // c.html.bak is overwritten by the run. The undo must put the earlier backup back, while
    // a.html.bak, new with the run, is removed and the hand-edited b.html.bak is kept.
    m_site.Write("c.html.bak", "an earlier backup");
    std::string id = Replace("old", "new", nullptr, 1);
    ASSERT_EQ(m_site.Read("a.html.bak"), "new a");
    m_site.Write("b.html.bak", "edited by hand");

    UndoOutcome outcome = Undo(id);
    EXPECT_EQ(outcome.restored, 2);
    EXPECT_EQ(outcome.kept, 1);
    EXPECT_FALSE(m_site.Exists("a.html.bak"));
    EXPECT_EQ(m_site.Read("b.html.bak"), "edited by hand");
    EXPECT_EQ(m_site.Read("c.html.bak"), "an earlier backup");
    EXPECT_EQ(m_site.Read("a.html"), "old a"); // the pages themselves were never touched

    // Undoing the undo makes the removed second file again.
    EXPECT_EQ(Undo(outcome.undoRunId).restored, 2);
    EXPECT_EQ(m_site.Read("a.html.bak"), "new a");
    EXPECT_EQ(m_site.Read("c.html.bak"), "new c");
}

TEST_F(Journal, AFullDiskWhileWritingTheRecordWritesNoFurtherPage)
{
    // Write calls of the record: run.json (1), then two per page frame and its trailer (3 each)
    // and a mark per written page.
    for (int failAt : { 1, 2, 3, 5, 6, 9, 12 }) {
        SCOPED_TRACE(failAt);
        TempTree state;
        TempTree site { { "a.html", "old a" }, { "b.html", "old b" }, { "c.html", "old c" } };
        SearchJob job = ReplaceJob(site);
        JournalSettings settings;
        settings.folder = state.PathString("runs");
        settings.ops = std::make_shared<FullDiskFrom>(failAt);
        auto recorder = std::make_shared<RunRecorder>(settings, QueryOfJob(job));
        PassSettings pass;
        pass.m_pJournal = recorder;
        RecordingHost host;
        int result = RunSearchPass(job, pass, host, nullptr);

        int written = 0;
        for (const char *name : { "a.html", "b.html", "c.html" })
            written += site.Read(name).starts_with("new");
        std::string id = recorder->RunId();
        // A stopped pass reports the failure once and has not written all three pages.
        if (result == PASS_STOPPED) {
            EXPECT_EQ(host.CallsStarting("record failed").size(), 1u);
            EXPECT_LT(written, 3);
        }
        // Every page written is in the record and comes back; the others were never touched.
        if (id.empty()) {
            EXPECT_EQ(written, 0);
            continue;
        }
        std::optional<RunRecord> run = ReadRun(settings.folder, id);
        ASSERT_TRUE(run.has_value());
        // The undo runs on a disk that is no longer full, so it can write everything the record
        // allows.
        settings.ops = nullptr;
        UndoOutcome outcome = ExecuteUndo(settings, *run, PlanUndo(settings.folder, *run), nullptr);
        EXPECT_EQ(outcome.restored, written);
        EXPECT_EQ(
            site.Read("a.html") + site.Read("b.html") + site.Read("c.html"), "old aold bold c");
    }
}

// The pages of a batch take their places only after their record is on disk.
TEST_F(Journal, ARecordThatCannotBeFlushedWritesNoPage)
{
    TempTree state;
    TempTree site { { "a.html", "old a" }, { "b.html", "old b" }, { "c.html", "old c" } };
    SearchJob job = ReplaceJob(site);
    JournalSettings settings;
    settings.folder = state.PathString("runs");
    settings.ops = std::make_shared<FailingFlush>();
    PassSettings pass;
    pass.m_pJournal = std::make_shared<RunRecorder>(settings, QueryOfJob(job));
    RecordingHost host;
    EXPECT_EQ(RunSearchPass(job, pass, host, nullptr), PASS_STOPPED);
    EXPECT_EQ(host.CallsStarting("record failed").size(), 1u);
    EXPECT_TRUE(host.CallsStarting("saved").empty());
    for (const char *name : { "a.html", "b.html", "c.html" })
        EXPECT_TRUE(site.Read(name).starts_with("old")) << name;
}

TEST_F(Journal, KilledAtEachStepUndoRestoresExactlyThePagesWritten)
{
    // The child replaces in three pages and is killed at its n-th system call of a write (page
    // or record); the parent then finds the run interrupted and undoes it.
    class KillAt : public FileOps
    {
    public:
        explicit KillAt(int step)
            : m_nStep(step)
        { }
        // Writes, flushes and renames all count as steps. At step number m_nStep the process kills
        // itself, so each step is in turn the last thing to happen.
        void Step()
        {
            if (++m_nCalls == m_nStep)
                raise(SIGKILL);
        }
        ssize_t Write(int fd, const void *data, std::size_t size) override
        {
            Step();
            return FileOps::Write(fd, data, size);
        }
        // A kill loses nothing the kernel holds, so the syncs are counted but skipped.
        int Fsync(int) override
        {
            Step();
            return 0;
        }
        int Rename(const char *from, const char *to) override
        {
            Step();
            return FileOps::Rename(from, to);
        }

    private:
        int m_nStep;
        int m_nCalls = 0;
    };

    bool finished = false;
    // The step number grows until a child lives through all its calls and exits; 200 is a bound in
    // case it never does.
    for (int step = 1; !finished && step < 200; ++step) {
        SCOPED_TRACE(step);
        TempTree state;
        TempTree site { { "a.html", "old a" }, { "b.html", "b old" }, { "c.html", "old old c" } };
        const std::string original =
            site.Read("a.html") + site.Read("b.html") + site.Read("c.html");
        JournalSettings settings;
        settings.folder = state.PathString("runs");
        // The kill must hit only the child, so the parent can read what it left behind.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto ops = std::make_shared<KillAt>(step);
            SearchJob job = ReplaceJob(site);
            JournalSettings childSettings = settings;
            childSettings.ops = ops;
            PassSettings pass;
            // The same counting operations serve both the page writes and the record, so the steps
            // cover both in the order they happen.
            pass.m_pFileOps = ops;
            pass.m_pJournal = std::make_shared<RunRecorder>(childSettings, QueryOfJob(job));
            RecordingHost host;
            RunSearchPass(job, pass, host, nullptr);
            // _Exit leaves the child without running exit handlers or the test framework's end of
            // run, which belong to the parent.
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The child exited normally only if no step reached the kill, that is, every call of the
        // pass came before step.
        finished = WIFEXITED(status);

        int written = 0;
        for (const char *name : { "a.html", "b.html", "c.html" })
            written += site.Read(name).find("new") != std::string::npos;
        std::vector<RunSummary> interrupted = FindInterruptedRuns(settings.folder);
        std::vector<RunSummary> runs = ListRuns(settings.folder);
        // A kill before the run existed on disk must leave every page untouched.
        if (runs.empty()) {
            EXPECT_EQ(written, 0);
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        if (!finished) {
            ASSERT_EQ(interrupted.size(), 1u);
            EXPECT_EQ(interrupted[0].state, RunState::INTERRUPTED);
            EXPECT_EQ(interrupted[0].query.targets, 3);
            EXPECT_EQ(interrupted[0].written, written);
        }
        std::optional<RunRecord> run = ReadRun(settings.folder, runs[0].id);
        ASSERT_TRUE(run.has_value());
        UndoPlan plan = PlanUndo(settings.folder, *run);
        // The plan must restore exactly the pages that hold "new" and keep none, whether the kill
        // fell before, during or after each page's write.
        EXPECT_EQ(plan.Restored(), written);
        EXPECT_EQ(plan.Kept(), 0);
        UndoOutcome outcome = ExecuteUndo(settings, *run, plan, nullptr);
        EXPECT_EQ(outcome.restored, written);
        EXPECT_EQ(site.Read("a.html") + site.Read("b.html") + site.Read("c.html"), original);
    }
    EXPECT_TRUE(finished);
}

TEST_F(Journal, ADamagedRecordIsReadAsFarAsItIsWhole)
{
    m_site.Write("a.html", "old a");
    m_site.Write("b.html", "old b");
    std::string id = Replace("old", "new");
    std::string pages = Settings().folder + "/" + id + "/pages.dat";
    std::string whole;
    {
        std::ifstream in(pages, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Cut at every length, and with every byte flipped in turn: never a crash, never more
    // pages than were whole, and what is read back never restores wrong bytes. (Changed in
    // place: truncating a file to nothing and writing it again costs a flush each time.)
    std::size_t entries = 2;
    // Cuts from the whole length down to zero. Each shorter record must read as no more entries
    // than the longer one, so entries can only shrink, from 2 to 0.
    for (std::size_t cut = whole.size() + 1; cut-- > 0;) {
        ASSERT_EQ(truncate(pages.c_str(), off_t(cut)), 0);
        std::optional<RunRecord> run = ReadRun(Settings().folder, id);
        ASSERT_TRUE(run.has_value());
        EXPECT_LE(run->entries.size(), entries); // a shorter record never reads as more
        entries = run->entries.size();
        if (cut == whole.size()) {
            EXPECT_FALSE(run->damaged);
            EXPECT_EQ(entries, 2u);
        }
    }
    EXPECT_EQ(entries, 0u);
    int fd = open(pages.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The loop ended with an empty file, so the whole record is written back before the byte
    // flips.
    ASSERT_EQ(pwrite(fd, whole.data(), whole.size(), 0), ssize_t(whole.size()));
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // XOR with 0x5a always changes the byte; it is put back right after the read, so each flip
        // is tested alone.
        char flipped = char(whole[at] ^ 0x5a);
        pwrite(fd, &flipped, 1, off_t(at));
        std::optional<RunRecord> run = ReadRun(Settings().folder, id);
        pwrite(fd, &whole[at], 1, off_t(at));
        ASSERT_TRUE(run.has_value());
        for (const JournalEntry &entry : run->entries) {
            std::string page = entry.target.ends_with("a.html") ? "a" : "b";
            // RestoredBytes gives a value only when it can rebuild the page from what it read.
            // Whenever it does, the bytes must be the old ones: a damaged record may lose pages
            // but never restore wrong bytes.
            if (std::optional<std::string> back = RestoredBytes(*run, entry, "new " + page)) {
                EXPECT_EQ(*back, "old " + page);
            }
        }
    }
    close(fd);
    // A cut run.json makes the run unreadable and drops it from the list, instead of showing a run
    // without its query.
    std::ofstream(Settings().folder + "/" + id + "/run.json", std::ios::trunc) << "{\"format\":1,";
    EXPECT_FALSE(ReadRun(Settings().folder, id).has_value());
    EXPECT_TRUE(ListRuns(Settings().folder).empty());
    // An id that climbs out of the runs folder is never read.
    EXPECT_FALSE(ReadRun(Settings().folder, "../elsewhere").has_value());
}

TEST_F(Journal, RecordIsPrivateAndStatesItsRun)
{
    m_site.Write("a.html", "old");
    std::string id = Replace("old", "new");
    struct stat st;
    ASSERT_EQ(stat((Settings().folder + "/" + id).c_str(), &st), 0);
    // The run's folder is for its owner alone (0700), and so are its files (0600), since they hold
    // page contents.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char *name : { "/run.json", "/pages.dat" }) {
        ASSERT_EQ(stat((Settings().folder + "/" + id + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    std::vector<RunSummary> runs = ListRuns(Settings().folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, RunState::COMPLETE);
    EXPECT_EQ(runs[0].query.find, "old");
    EXPECT_EQ(runs[0].query.replace, "new");
    EXPECT_EQ(runs[0].query.targets, 1);
    EXPECT_EQ(runs[0].pages, 1);
    EXPECT_EQ(runs[0].written, 1);
    // A pass that writes nothing leaves no run.
    EXPECT_EQ(Replace("absent", "x"), "");
    EXPECT_EQ(ListRuns(Settings().folder).size(), 1u);
}

TEST_F(Journal, LimitsAreKeptBesideTheRuns)
{
    JournalSettings settings = Settings();
    // 20 runs is the usual limit when no limits file exists.
    EXPECT_EQ(LoadJournalSettings(settings.folder).maxRuns, 20); // none saved: the usual ones
    settings.maxRuns = 3;
    settings.maxDays = 7;
    settings.maxBytes = 64LL * 1024 * 1024;
    ASSERT_TRUE(SaveJournalLimits(settings));
    JournalSettings back = LoadJournalSettings(settings.folder);
    EXPECT_EQ(back.maxRuns, 3);
    EXPECT_EQ(back.maxDays, 7);
    EXPECT_EQ(back.maxBytes, 64LL * 1024 * 1024);
    // A damaged or out-of-range file keeps the usual limits rather than dropping every run.
    std::ofstream(settings.folder + "/limits.json", std::ios::trunc) << "{\"maxRuns\": 0,";
    EXPECT_EQ(LoadJournalSettings(settings.folder).maxRuns, 20);
    std::ofstream(settings.folder + "/limits.json", std::ios::trunc) << "{\"maxRuns\": -4}";
    EXPECT_EQ(LoadJournalSettings(settings.folder).maxRuns, 20);
}

TEST_F(Journal, RetentionKeepsTheNewestRunsWithinEveryLimit)
{
    JournalSettings settings = Settings();
    // Each call records one page of the given size, marks it written and finishes, giving a
    // complete run whose stored bytes grow with the size.
    auto makeRun = [&](int bytes) {
        RunRecorder recorder(settings, RunQuery {});
        m_site.Write("p.html", std::string(std::size_t(bytes), 'x'));
        recorder.RecordPage(
            m_site.PathString("p.html"), "p", false, std::nullopt, std::nullopt, true);
        recorder.PageWritten();
        recorder.Finish(true);
        return recorder.RunId();
    };
    // Rewrites the run's start time to the given number of days ago; the number ends at the comma
    // after it.
    auto age = [&](const std::string &id, int days) {
        std::string path = settings.folder + "/" + id + "/run.json";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::size_t at = text.find("\"started\": ");
        ASSERT_NE(at, std::string::npos);
        std::size_t end = text.find(',', at);
        text.replace(
            at, end - at, "\"started\": " + std::to_string(std::time(nullptr) - days * 86400L));
        std::ofstream(path, std::ios::trunc) << text;
    };
    settings.maxRuns = 3;
    // With room for three runs, five runs leave the three newest.
    for (int i = 0; i < 5; ++i)
        makeRun(10);
    EXPECT_EQ(ListRuns(settings.folder).size(), 3u);

    settings.maxRuns = 20;
    std::vector<RunSummary> runs = ListRuns(settings.folder);
    // Ageing the middle run past 31 days makes the next retention drop it and the run older than
    // it. The newest run and the one between stay, newest listed first.
    age(runs[1].id, 31);
    std::string newest = makeRun(10);
    runs = ListRuns(settings.folder);
    ASSERT_EQ(runs.size(), 2u); // the aged run and the one older than it went
    EXPECT_EQ(runs[0].id, newest);

    settings.maxBytes = 1000;
    // With a limit of 1000 bytes, every older run goes, but the 5000-byte run stays because it is
    // the newest.
    makeRun(5000); // too big alone, and kept since it is the newest
    runs = ListRuns(settings.folder);
    ASSERT_EQ(runs.size(), 1u);

    age(runs[0].id, 400);
    // ApplyRetention removes nothing here, since the only run left is the newest, however old it
    // is.
    EXPECT_EQ(ApplyRetention(settings), 0); // the newest stays whatever its age
}

// The runs of older versions kept only the find and replace texts: a tag action's were empty.
TEST(DescribeRun, SaysWhatTheRunDidAlsoForOlderRecords)
{
    struct Case
    {
        const char *name;
        RunSummary run;
        std::string told;
    };
    // Builds a run from only its find, replace and change texts, the way older records and new
    // ones differ.
    const auto replace = [](std::string find, std::string replaceText, std::string change) {
        RunSummary run;
        run.query.find = std::move(find);
        run.query.replace = std::move(replaceText);
        run.query.change = std::move(change);
        return run;
    };
    // The newline must be shown as \n so the description stays on one line, and the folder and
    // pattern follow after " in ".
    RunSummary inFolder = replace("a\nb", "c", "'a\nb' -> 'c'");
    inFolder.query.folder = "/site/";
    inFolder.query.pattern = "**/*.htm";
    RunSummary undo;
    undo.kind = "undo";
    undo.undoes = "20260101-000000";
    // A recorded change text is used as is. Without one, older runs fall back to the find and
    // replace texts, or to "a tag action" when the find text is empty, and an undo names the run
    // it undid.
    const Case cases[] = {
        { "recorded", replace("", "", "Tag img -> Strip Tag"), "Tag img -> Strip Tag" },
        { "in a folder, on one line", inFolder, "'a\\nb' -> 'c' in /site/**/*.htm" },
        { "older text run", replace("old", "new", ""), "'old' -> 'new'" },
        { "older tag action", replace("", "", ""), "a tag action" },
        { "older tag action with a text", replace("", "<hr>", ""), "a tag action writing '<hr>'" },
        { "undo", undo, "undo of run 20260101-000000" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DescribeRun(c.run), c.told) << c.name;
}
