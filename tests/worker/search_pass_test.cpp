/*
 * Tests of RunSearchPass, run against real files in a TempTree and watched through a
 * RecordingHost, which keeps the rows, the host calls and the bytes offered for writing. The
 * helpers build a SearchJob for a list of files, for a directory or for a tag action, and run one
 * pass. A job is often reused across runs, so its m_resumePositions carry from one press to the
 * next as they would between presses in the window. Many tests repeat under ForEachPassVariant,
 * which fills PassSettings before each pass. Those tests write the page again inside the loop when
 * a replace has changed it.
 */
#include "event.h"
#include "pass_variants.h"
#include "recording_host.h"
#include "replace_file.h"
#include "search_pass.h"
#include "sorvexscan.h"
#include "target_search.h"
#include "temp_tree.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvex;

namespace {

// Gives one resume slot per named file, in the order named. The pass reads each file's slot and
// writes it back, as the find-next test shows.
SearchJob FilesJob(const TempTree &tree, std::initializer_list<std::string> names)
{
    SearchJob job;
    for (const std::string &name : names)
        job.m_files.Add(tree.Path(name));
    job.m_resumePositions.SetSize(job.m_files.GetSize());
    return job;
}

// Adds no resume positions. After a run the pass has one per file it found, as the directory
// find-next test checks.
SearchJob DirectoryJob(const TempTree &tree, const char *pattern)
{
    SearchJob job;
    job.m_nFindIn = 1;
    job.m_strDirectory = tree.Dir();
    job.m_strPattern = pattern;
    return job;
}

using Row = RecordingHost::Row;

// Replace All with a tag action on every "b" element of the files, by name alone.
SearchJob TagActionJob(const TempTree &tree, std::initializer_list<std::string> names, int action)
{
    // With m_bNoConditions the single empty row tests nothing and only carries the action. Every
    // element named "b" is then acted on.
    SearchJob job = FilesJob(tree, names);
    job.m_nFindWhat = 1;
    job.m_strTagName = "b";
    job.m_bNoConditions = 1;
    job.m_rows.Add({});
    job.m_nAction = action;
    job.m_bFindAll = job.m_bReplace = 1;
    return job;
}

// The rows are cleared first, so the rows returned belong to this pass alone. A wrong result is
// recorded as a failure with EXPECT, and the rows are still returned for the caller to check.
std::vector<Row> RunRows(SearchJob &job, RecordingHost &host, int expectedResult = PASS_COMPLETED)
{
    host.ClearRows();
    EXPECT_EQ(RunSearchPass(job, host, nullptr), expectedResult);
    return host.Rows();
}

// The same, the pass reading and threaded as variant says.
std::vector<Row> RunRows(SearchJob &job, RecordingHost &host, const PassVariant &variant,
    int expectedResult = PASS_COMPLETED)
{
    host.ClearRows();
    // The variant sets both the job and these settings before the four-argument RunSearchPass, so
    // one test body runs under every reading and threading mode.
    PassSettings settings;
    variant.Apply(job, settings);
    EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), expectedResult);
    return host.Rows();
}

} // namespace

// Each press without m_bFindAll reports the next match in every file. For a.htm ("cat cat") the
// first press gives column 1, the second gives column 5, and the third finds nothing in any file.
TEST(SearchPass, FindNextWalksEachSelectedFileOneMatchPerPress)
{
    TempTree tree({ { "a.htm", "cat cat" }, { "b.htm", "x cat\ncat" }, { "c.htm", "cat\n\ncat" } });
    SearchJob job = FilesJob(tree, { "a.htm", "b.htm", "c.htm" });
    job.m_strFind = "cat";
    RecordingHost host;
    std::string a = tree.PathString("a.htm"), b = tree.PathString("b.htm"),
                c = tree.PathString("c.htm");
    std::vector<Row> first = { { a, 1, 1 }, { b, 1, 3 }, { c, 1, 1 } };
    EXPECT_EQ(RunRows(job, host), first);
    EXPECT_EQ(RunRows(job, host), (std::vector<Row> { { a, 1, 5 }, { b, 2, 1 }, { c, 3, 1 } }));
    EXPECT_EQ(RunRows(job, host), std::vector<Row>());
    // After a press that found nothing, every slot is back at 0, so the fourth press repeats the
    // first.
    EXPECT_EQ(std::vector<int>(job.m_resumePositions.begin(), job.m_resumePositions.end()),
        (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ(RunRows(job, host), first);
}

// In a directory search each press reports the same first matches again, although the pass leaves
// one resume slot for each of the two files.
TEST(SearchPass, FindNextInDirectoryRepeatsTheFirstMatches)
{
    TempTree tree({ { "a.htm", "cat cat" }, { "b.html", "x cat" } });
    SearchJob job = DirectoryJob(tree, "*.htm*");
    job.m_strFind = "cat";
    RecordingHost host;
    std::vector<Row> expected = { { tree.PathString("a.htm"), 1, 1 },
        { tree.PathString("b.html"), 1, 3 } };
    EXPECT_EQ(RunRows(job, host), expected);
    EXPECT_EQ(RunRows(job, host), expected);
    EXPECT_EQ(job.m_resumePositions.GetSize(), 2);
}

TEST(SearchPass, FindAllReportsLinesAndColumnsWithEitherLineEnd)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        std::vector<std::pair<int, int>> lineColumns;
    } cases[] = {
        { "start of file", "cat", { { 1, 1 } } },
        { "two on a line", "catXcat", { { 1, 1 }, { 1, 5 } } },
        { "after LF", "ab\ncat\n\n  cat", { { 2, 1 }, { 4, 3 } } },
        { "after CR LF", "ab\r\ncat\r\n\r\n  cat", { { 2, 1 }, { 4, 3 } } },
        { "lone CR breaks a line", "a\rcat", { { 2, 1 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPassVariant([&](const PassVariant &variant) {
            TempTree tree({ { "p.htm", c.bytes } });
            SearchJob job = FilesJob(tree, { "p.htm" });
            job.m_strFind = "cat";
            job.m_bFindAll = 1;
            RecordingHost host;
            std::vector<Row> expected;
            for (auto [line, column] : c.lineColumns)
                expected.push_back({ tree.PathString("p.htm"), line, column });
            EXPECT_EQ(RunRows(job, host, variant), expected);
        });
    }
}

// The folder and the FIFO both match "*.htm*", yet neither is opened. Only two "file" calls are
// made, for the two regular files, and c.txt fails the pattern.
TEST(SearchPass, DirectoryTakesMatchingFilesButNoSubfolder)
{
    TempTree tree({ { "a.htm", "cat" }, { "b.html", "cat" }, { "c.txt", "cat" } });
    mkdir(tree.PathString("old.htm").c_str(), 0700);
    mkfifo(tree.PathString("pipe.htm").c_str(), 0600);
    SearchJob job = DirectoryJob(tree, "*.htm*");
    job.m_strFind = "cat";
    RecordingHost host;
    EXPECT_EQ(RunRows(job, host),
        (std::vector<Row> {
            { tree.PathString("a.htm"), 1, 1 }, { tree.PathString("b.html"), 1, 1 } }));
    EXPECT_EQ(host.CallsStarting("file").size(), 2u);
}

// Both an existing folder with no matching file and the NO_DIRECTORY_SELECTED marker give one
// "empty directory" call naming the folder and the pattern.
TEST(SearchPass, EmptyDirectoryNamesThePattern)
{
    TempTree tree({ { "a.txt", "cat" } });
    for (CString folder : { tree.Dir(), CString(NO_DIRECTORY_SELECTED) }) {
        SearchJob job = DirectoryJob(tree, "*.htm*");
        job.m_strDirectory = folder;
        job.m_strFind = "cat";
        RecordingHost host;
        EXPECT_EQ(RunRows(job, host), std::vector<Row>());
        EXPECT_EQ(host.CallsStarting("empty"),
            std::vector<std::string> { "empty directory " + folder.str() + " *.htm*" });
    }
}

// The host's single answer replies to the unreadable-file prompt. OK goes on to b.htm, while
// Cancel ends the run before it, so no row is added.
TEST(SearchPass, UnreadableFileAsksWhetherToGoOn)
{
    TempTree tree({ { "b.htm", "cat" } });
    for (bool ok : { true, false }) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        SearchJob job = FilesJob(tree, { "missing.htm", "b.htm" });
        job.m_strFind = "cat";
        RecordingHost host;
        host.m_answers = { ok };
        std::vector<Row> expected;
        if (ok)
            expected.push_back({ tree.PathString("b.htm"), 1, 1 });
        EXPECT_EQ(RunRows(job, host), expected);
        EXPECT_EQ(host.CallsStarting("unreadable"),
            std::vector<std::string> {
                "unreadable " + tree.PathString("missing.htm") + " " + std::to_string(ENOENT) });
    }
}

TEST(SearchPass, EmptyAndBinaryFilesAreNeverWritten)
{
    // The length argument keeps the NUL byte in the string, which is 7 bytes long.
    const std::string binary("cat\0cat", 7);
    for (int backup : { 0, 1 }) {
        SCOPED_TRACE(backup ? "backups on" : "backups off");
        ForEachPassVariant([&](const PassVariant &variant) {
            TempTree tree({ { "empty.htm", "" }, { "image.htm", binary } });
            SearchJob job = FilesJob(tree, { "empty.htm", "image.htm" });
            job.m_strFind = "cat";
            job.m_strReplace = "dog";
            job.m_bFindAll = job.m_bReplace = 1;
            job.m_bBackup = backup;
            RecordingHost host;
            EXPECT_EQ(RunRows(job, host, variant), std::vector<Row>());
            EXPECT_EQ(tree.Read("empty.htm"), "");
            EXPECT_EQ(tree.Read("image.htm"), binary);
            // Two entries mean that no backup was made for either file, even with backups on.
            EXPECT_EQ(tree.EntryCount(), 2);
            EXPECT_EQ(host.CallsStarting("skipped"),
                (std::vector<std::string> { "skipped " + tree.PathString("empty.htm") + " empty",
                    "skipped " + tree.PathString("image.htm") + " binary" }));
        });
    }
}

// Backups here take the new text under the second name while the page itself keeps its bytes.
// Without the prefix that name is the page's name plus ".bak"; with the prefix, find "a<b>" names
// it "(ab)page.htm".
TEST(SearchPass, BackupsGoToTheSecondName)
{
    struct Case
    {
        int prefix;
        const char *find;
        const char *pageCopy;
        const char *otherCopy;
    } cases[] = {
        { 0, "cat", "page.htm.bak", "other.htm.bak" },
        { 1, "a<b>", "(ab)page.htm", "(ab)other.htm" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pageCopy);
        ForEachPassVariant([&](const PassVariant &variant) {
            std::string page = std::string("x ") + c.find + "\n" + c.find;
            TempTree tree({ { "page.htm", page }, { "other.htm", "nothing here\n" } });
            SearchJob job = FilesJob(tree, { "page.htm", "other.htm" });
            job.m_strFind = c.find;
            job.m_strReplace = "dog";
            job.m_bFindAll = job.m_bReplace = job.m_bBackup = 1;
            job.m_bBackupPrefix = c.prefix;
            RecordingHost host;
            // The second file is searched for the same text.
            EXPECT_EQ(RunRows(job, host, variant).size(), 2u);
            EXPECT_EQ(tree.Read("page.htm"), page);
            EXPECT_EQ(tree.Read(c.pageCopy), "x dog\ndog");
            EXPECT_EQ(tree.Read(c.otherCopy), "nothing here\n"); // no match: a copy all the same
        });
    }
}

// The first run leaves its backups in the folder, and they match "*.htm*" too. The second run must
// find the untouched originals again and leave the backups alone.
TEST(SearchPass, ASecondDirectoryReplaceLeavesTheBackupsOfTheFirstAlone)
{
    for (int prefix : { 0, 1 }) {
        SCOPED_TRACE(prefix);
        TempTree tree({ { "page.htm", "cat" }, { "other.html", "a cat" } });
        SearchJob job = DirectoryJob(tree, "*.htm*");
        job.m_strFind = "cat";
        job.m_strReplace = "dog";
        job.m_bFindAll = job.m_bReplace = job.m_bBackup = 1;
        job.m_bBackupPrefix = prefix;
        RecordingHost first;
        EXPECT_EQ(RunRows(job, first).size(), 2u);

        RecordingHost second;
        const std::vector<Row> rows = RunRows(job, second);
        // The originals still hold "cat", because the first run's "dog" went to the backups. So
        // the rows are the same two matches, with other.html listed before page.htm.
        EXPECT_EQ(rows,
            (std::vector<Row> {
                { tree.PathString("other.html"), 1, 3 }, { tree.PathString("page.htm"), 1, 1 } }));
        const std::string backup = prefix ? "(cat)" : "";
        const std::string suffix = prefix ? "" : ".bak";
        // Each backup left by the first run is named in a "skipped ... backup" call and is not
        // searched.
        EXPECT_EQ(second.CallsStarting("skipped"),
            (std::vector<std::string> {
                "skipped " + tree.PathString(backup + "other.html" + suffix) + " backup",
                "skipped " + tree.PathString(backup + "page.htm" + suffix) + " backup" }));
        // The doubled backup name must read as TempTree's "<missing>", so the skipped backups were
        // not copied again.
        EXPECT_EQ(tree.Read(prefix ? "(cat)(cat)page.htm" : "page.htm.bak.bak"), "<missing>");
    }
}

TEST(SearchPass, LineEndsAreKeptAndUnchangedFilesNotRewritten)
{
    // lf.htm and crlf.htm each keep their own line ends after the replace. none.htm has no match
    // and gets no "write" call.
    ForEachPassVariant([](const PassVariant &variant) {
        TempTree tree(
            { { "lf.htm", "cat\nx\n" }, { "crlf.htm", "cat\r\nx\r\n" }, { "none.htm", "x\n" } });
        SearchJob job = FilesJob(tree, { "lf.htm", "crlf.htm", "none.htm" });
        job.m_strFind = "cat";
        job.m_strReplace = "dog";
        job.m_bFindAll = job.m_bReplace = 1;
        RecordingHost host;
        RunRows(job, host, variant);
        EXPECT_EQ(tree.Read("lf.htm"), "dog\nx\n");
        EXPECT_EQ(tree.Read("crlf.htm"), "dog\r\nx\r\n");
        EXPECT_EQ(host.CallsStarting("write"),
            (std::vector<std::string> {
                "write " + tree.PathString("lf.htm"), "write " + tree.PathString("crlf.htm") }));
    });
}

// A page with both line ends: every line end outside a change stays as it was, the LF lines of
// a pre block too; an LF put in ends as the line the change begins on does.
TEST(SearchPass, MixedLineEndsOutsideAChangeStay)
{
    // The page's lines end in CR LF except inside the pre block, whose lines end in LF alone. An
    // inserted "\n" takes the line end of the line it lands on.
    const std::string page = "<html>\r\n<body>\r\n<p>cat</p>\r\n<pre>\nline 1\ncat\n</pre>\r\n"
                             "<b>cat</b>\r\n</body>\r\n";
    struct Case
    {
        const char *name;
        const char *tag; // a tag action on these elements; none: a text replacement
        int action;
        const char *find;
        const char *replace; // or the text the action puts in
        bool findAll;
        std::string after;
    } cases[] = {
        { "replace all", nullptr, 0, "cat", "dog\nx", true,
            "<html>\r\n<body>\r\n<p>dog\r\nx</p>\r\n<pre>\nline 1\ndog\nx\n</pre>\r\n"
            "<b>dog\r\nx</b>\r\n</body>\r\n" },
        { "one replacement", nullptr, 0, "cat", "dog", false,
            "<html>\r\n<body>\r\n<p>dog</p>\r\n<pre>\nline 1\ncat\n</pre>\r\n"
            "<b>cat</b>\r\n</body>\r\n" },
        { "a tag action", "b", ACTION_STRIP_TAG, "", "", true,
            "<html>\r\n<body>\r\n<p>cat</p>\r\n<pre>\nline 1\ncat\n</pre>\r\n"
            "cat\r\n</body>\r\n" },
        { "a tag action that makes the sweep scan again", "pre", ACTION_REPLACE_CONTENTS, "", "\n<",
            true, "<html>\r\n<body>\r\n<p>cat</p>\r\n<pre>\n<</pre>\r\n<b>cat</b>\r\n</body>\r\n" },
    };
    // In "replace all", "dog\nx" becomes "dog\r\nx" in the p and b lines but stays "dog\nx" inside
    // pre. The last case puts "\n<" into pre, and its "<" makes the sweep scan the page again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPassVariant([&](const PassVariant &variant) {
            TempTree tree({ { "p.htm", page } });
            SearchJob job =
                c.tag ? TagActionJob(tree, { "p.htm" }, c.action) : FilesJob(tree, { "p.htm" });
            if (c.tag)
                job.m_strTagName = c.tag;
            job.m_strFind = c.find;
            job.m_strReplace = c.replace;
            job.m_bFindAll = c.findAll ? 1 : 0;
            job.m_bReplace = 1;
            RecordingHost host;
            RunRows(job, host, variant);
            EXPECT_EQ(tree.Read("p.htm"), c.after);
        });
    }
}

// Each search starts behind the last replacement, so text that was put in is never matched. "aaa"
// with a → ba gives "bababa" from 3 rows, not an endless run.
TEST(SearchPass, ReplaceNeverSearchesItsOwnInsertions)
{
    struct Case
    {
        const char *name;
        const char *before;
        const char *find;
        const char *replace;
        const char *after;
        int rows;
    } cases[] = {
        { "replacement holds the find text", "aaa", "a", "ba", "bababa", 3 },
        { "removal closes the gap", "aaaa", "aa", "", "", 2 },
        { "same length", "abab", "ab", "ba", "baba", 2 },
        { "longer", "x cat cat", "cat", "tiger", "x tiger tiger", 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPassVariant([&](const PassVariant &variant) {
            TempTree tree({ { "p.htm", c.before } });
            SearchJob job = FilesJob(tree, { "p.htm" });
            job.m_strFind = c.find;
            job.m_strReplace = c.replace;
            job.m_bFindAll = job.m_bReplace = 1;
            RecordingHost host;
            EXPECT_EQ(int(RunRows(job, host, variant).size()), c.rows);
            EXPECT_EQ(tree.Read("p.htm"), c.after);
        });
    }
}

// Replace without find all changes one match per press. The second press resumes behind "ba", so
// it finds the lone a at column 4 and not the a inside the replacement.
TEST(SearchPass, ReplacePressedTwiceGoesOnBehindTheReplacement)
{
    TempTree tree({ { "p.htm", "a a" } });
    SearchJob job = FilesJob(tree, { "p.htm" });
    job.m_strFind = "a";
    job.m_strReplace = "ba";
    job.m_bReplace = 1;
    RecordingHost host;
    EXPECT_EQ(RunRows(job, host), (std::vector<Row> { { tree.PathString("p.htm"), 1, 1 } }));
    EXPECT_EQ(tree.Read("p.htm"), "ba a");
    EXPECT_EQ(RunRows(job, host), (std::vector<Row> { { tree.PathString("p.htm"), 1, 4 } }));
    EXPECT_EQ(tree.Read("p.htm"), "ba ba");
}

// With backups, p.htm keeps "a a" on disk, so the second press reads the old text again. It
// replaces that text's second a, and the backup is overwritten with "a xyz".
TEST(SearchPass, ReplacePressedTwiceWithBackupsReplacesTheSecondMatchOfTheOldText)
{
    TempTree tree({ { "p.htm", "a a" } });
    SearchJob job = FilesJob(tree, { "p.htm" });
    job.m_strFind = "a";
    job.m_strReplace = "xyz";
    job.m_bReplace = job.m_bBackup = 1;
    RecordingHost host;
    RunRows(job, host);
    EXPECT_EQ(tree.Read("p.htm.bak"), "xyz a");
    RunRows(job, host);
    EXPECT_EQ(tree.Read("p.htm"), "a a");
    EXPECT_EQ(tree.Read("p.htm.bak"), "a xyz");
}

// The save of the read-only a.htm fails with EACCES. The pass stops with the one row it had, opens
// b.htm not at all, and leaves both files holding "cat".
TEST(SearchPass, FailedSaveStopsThePass)
{
    ForEachPassVariant([](const PassVariant &variant) {
        TempTree tree({ { "a.htm", "cat" }, { "b.htm", "cat" } });
        chmod(tree.PathString("a.htm").c_str(), 0444);
        SearchJob job = FilesJob(tree, { "a.htm", "b.htm" });
        job.m_strFind = "cat";
        job.m_strReplace = "dog";
        job.m_bFindAll = job.m_bReplace = 1;
        RecordingHost host;
        EXPECT_EQ(RunRows(job, host, variant, PASS_STOPPED).size(), 1u);
        EXPECT_EQ(host.CallsStarting("save failed"),
            std::vector<std::string> {
                "save failed " + tree.PathString("a.htm") + " " + std::to_string(EACCES) });
        EXPECT_EQ(host.CallsStarting("file").size(), 1u); // b.htm is never opened
        EXPECT_EQ(tree.Read("a.htm"), "cat");
        EXPECT_EQ(tree.Read("b.htm"), "cat");
    });
}

// With m_bWrite off the host still gets the pair of old and new bytes, CR LF kept in both, but the
// file is not changed.
TEST(SearchPass, DryRunSeesOldAndNewBytesAndWritesNothing)
{
    TempTree tree({ { "p.htm", "cat\r\n" } });
    SearchJob job = FilesJob(tree, { "p.htm" });
    job.m_strFind = "cat";
    job.m_strReplace = "dog";
    job.m_bFindAll = job.m_bReplace = 1;
    RecordingHost host;
    host.m_bWrite = false;
    EXPECT_EQ(RunRows(job, host).size(), 1u);
    EXPECT_EQ(tree.Read("p.htm"), "cat\r\n");
    EXPECT_EQ(host.m_reviewed,
        (std::vector<std::pair<std::string, std::string>> { { "cat\r\n", "dog\r\n" } }));
}

// A find writes nothing even with backups on; one entry means no backup appeared.
TEST(SearchPass, FindNeverWrites)
{
    TempTree tree({ { "p.htm", "cat\n" } });
    for (int backup : { 0, 1 }) {
        ForEachPassVariant([&](const PassVariant &variant) {
            SearchJob job = FilesJob(tree, { "p.htm" });
            job.m_strFind = "cat";
            job.m_bFindAll = 1;
            job.m_bBackup = backup;
            RecordingHost host;
            EXPECT_EQ(RunRows(job, host, variant).size(), 1u);
            EXPECT_TRUE(host.CallsStarting("write").empty());
            EXPECT_EQ(tree.EntryCount(), 1);
        });
    }
}

// The event is built already set, so the pass sees the stop before its first search. It opens
// a.htm, adds no row and returns PASS_STOPPED.
TEST(SearchPass, StopSeenBeforeTheFirstSearchAddsNoRow)
{
    TempTree tree({ { "a.htm", "cat" }, { "b.htm", "cat" } });
    SearchJob job = FilesJob(tree, { "a.htm", "b.htm" });
    job.m_strFind = "cat";
    job.m_bFindAll = 1;
    RecordingHost host;
    Event stop(Event::AUTO_RESET, true);
    EXPECT_EQ(RunSearchPass(job, host, &stop), PASS_STOPPED);
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_EQ(host.CallsStarting("file").size(), 1u);
}

// Says through a pipe when the nth page is about to take its place.
class SignallingOps : public FileOps
{
public:
    // n counts down the Rename calls. On the nth call one byte is written to the pipe before the
    // rename is made, so the parent can kill the process just as that page takes its place.
    SignallingOps(int fd, int n)
        : m_nFd(fd)
        , m_nLeft(n)
    { }
    int Rename(const char *from, const char *to) override
    {
        // The "(void)!" discards write's result; the byte is only a signal.
        if (--m_nLeft == 0)
            (void)!write(m_nFd, "x", 1);
        return FileOps::Rename(from, to);
    }

private:
    int m_nFd;
    int m_nLeft;
};

// Pages wait in a batch before they take their places together. A kill while they are
// written beside their pages, or while they take their places one by one, leaves each page
// old or new, and the pages take their places in the order they were searched.
TEST(SearchPass, KilledReplacePassLeavesEveryTargetOldOrNew)
{
    // Big targets, so that the kill is likely to land in the middle of a write.
    const std::string oldText = std::string(4 << 20, 'x') + "cat";
    // 4 << 20 is 4 MiB of 'x' before the match, so each write lasts long enough for the kill to
    // land in it.
    const std::string newText = std::string(4 << 20, 'x') + "dog";
    const std::vector<std::string> names = { "1.htm", "2.htm", "3.htm", "4.htm", "5.htm", "6.htm" };
    struct Case
    {
        const char *name;
        bool bAtRename; // else while the third page is written beside its page
        // The number of new pages allowed after the kill. It is none when the kill comes while
        // pages are written, and two to all six when it comes from the third rename onward.
        int nMinNew, nMaxNew;
    } cases[] = {
        { "while pages are written", false, 0, 0 },
        { "while pages take their places", true, 2, 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (const std::string &name : names)
            tree.Write(name, oldText);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // The child runs the pass and the parent kills it. The pipe tells the parent when the
        // third write or the third rename has begun.
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            close(ready[0]);
            SearchJob job =
                FilesJob(tree, { "1.htm", "2.htm", "3.htm", "4.htm", "5.htm", "6.htm" });
            job.m_strFind = "cat";
            job.m_strReplace = "dog";
            job.m_bFindAll = job.m_bReplace = 1;
            RecordingHost host;
            PassSettings settings;
            int writes = 0;
            if (c.bAtRename)
                settings.m_pFileOps = std::make_shared<SignallingOps>(ready[1], 3);
            else
                host.m_onReviewWrite = [&] {
                    if (++writes == 3)
                        (void)!write(ready[1], "x", 1);
                };
            RunSearchPass(job, settings, host, nullptr);
            // _exit ends the child at once, without running the test framework's exit work.
            _exit(0);
        }
        close(ready[1]);
        char byte;
        // This blocks until the child has sent its byte.
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        int newCount = 0;
        for (const std::string &name : names) {
            SCOPED_TRACE(name);
            std::string now = tree.Read(name);
            EXPECT_TRUE(now == oldText || now == newText);
            if (now == newText) {
                // The name's index must equal the count of new pages before it, so the new pages
                // form a prefix in search order. For example, pages 1 and 2 may be new but not
                // page 3 alone.
                EXPECT_EQ(&name - names.data(), newCount) << "the new pages come first";
            }
            newCount += now == newText;
        }
        EXPECT_GE(newCount, c.nMinNew);
        EXPECT_LE(newCount, c.nMaxNew);
    }
}

// A page read after its name was written in the same pass is read as written, although the
// writes of a pass wait to take their places together.
TEST(SearchPass, ATargetWrittenEarlierInThePassIsReadAsWritten)
{
    // a.htm's new text goes to a.htm.bak, which is also the next target. That page must be read as
    // "dog", not as "old cat" from disk. With no match in it, it is copied as is to a.htm.bak.bak.
    TempTree tree({ { "a.htm", "cat" }, { "a.htm.bak", "old cat" } });
    SearchJob job = FilesJob(tree, { "a.htm", "a.htm.bak" });
    job.m_strFind = "cat";
    job.m_strReplace = "dog";
    job.m_bFindAll = job.m_bReplace = 1;
    job.m_bBackup = 1;
    RecordingHost host;
    EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    EXPECT_EQ(tree.Read("a.htm"), "cat");
    EXPECT_EQ(tree.Read("a.htm.bak"), "dog");
    EXPECT_EQ(tree.Read("a.htm.bak.bak"), "dog") << "a.htm.bak was read as the pass wrote it";
}

// A tag replace over a long page moves the progress bar as it goes, for the window to show.
TEST(SearchPass, ProgressRisesDuringATagReplace)
{
    // This host records each progress report as a fraction. max(1, length) keeps a zero length
    // from dividing by zero.
    class ProgressHost : public RecordingHost
    {
    public:
        void ProgressChanged(int position, int length) override
        {
            steps.push_back(double(position) / std::max(1, length));
        }
        std::vector<double> steps;
    };
    std::string page;
    // Fifty lines, each with one <a> element, so the tag action reports at least fifty times.
    for (int i = 0; i < 50; ++i)
        page += "<p>text</p><a href=\"x\">y</a>\n";
    TempTree tree({ { "p.htm", page } });
    SearchJob job = TagActionJob(tree, { "p.htm" }, ACTION_SET_ATTRIBUTE);
    job.m_strTagName = "a";
    job.m_strActionName = "rel";
    job.m_strActionValue = "noopener";
    ProgressHost host;
    EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    // The reports must rise, sit near the middle of the page halfway through, and end at exactly
    // 1.0.
    ASSERT_GE(host.steps.size(), 50u);
    EXPECT_TRUE(std::is_sorted(host.steps.begin(), host.steps.end()));
    EXPECT_GT(host.steps[host.steps.size() / 2], 0.3);
    EXPECT_LT(host.steps[host.steps.size() / 2], 0.7);
    EXPECT_EQ(host.steps.back(), 1.0);
}

// A hidden row only carries the action, so its condition is never tested. Both p elements become
// div.
TEST(SearchPass, TagSearchWithHiddenRowTakesTheActionFromIt)
{
    TempTree tree({ { "p.htm", "<p class=x>y</p><p>z</p>" } });
    SearchJob job = FilesJob(tree, { "p.htm" });
    job.m_strTagName = "p";
    job.m_nFindWhat = 1;
    job.m_bNoConditions = 1;
    // As a condition this row would fail every element; hidden, it only carries the action.
    job.m_rows.Add({ 0, 0, "nonexistent", "zzz" });
    job.m_nAction = ACTION_CHANGE_TAG;
    job.m_strActionName = "div";
    job.m_bFindAll = job.m_bReplace = 1;
    ForEachPassVariant([&](const PassVariant &variant) {
        // The job is reused, so the page is written again before each variant because the previous
        // one changed it.
        tree.Write("p.htm", "<p class=x>y</p><p>z</p>");
        RecordingHost host;
        // Columns are counted on the changed page at the tag name. The second "div" begins at byte
        // 21 of "<div class=x>y</div><div>z</div>", which is column 22.
        EXPECT_EQ(RunRows(job, host, variant),
            (std::vector<Row> {
                { tree.PathString("p.htm"), 1, 2 }, { tree.PathString("p.htm"), 1, 22 } }));
        EXPECT_EQ(tree.Read("p.htm"), "<div class=x>y</div><div>z</div>");
    });
}

// Tags put in by an action are never matched again. Adding "<b>z</b>" to one b element gives 1
// row, not an endless run. Nested b elements that were there before are each changed, as the 2-row
// CHANGE_TAG case shows.
TEST(SearchPass, TagActionsNeverWorkOnWhatTheyInserted)
{
    struct Case
    {
        int action;
        const char *before;
        const char *after;
        int rows;
    } cases[] = {
        { ACTION_ADD_AFTER_START, "<b>y</b>", "<b><b>z</b>y</b>", 1 },
        { ACTION_ADD_BEFORE_START, "<b>y</b>", "<b>z</b><b>y</b>", 1 },
        { ACTION_ADD_BEFORE_END, "<b>y</b>", "<b>y<b>z</b></b>", 1 },
        { ACTION_ADD_AFTER_END, "<b>y</b>", "<b>y</b><b>z</b>", 1 },
        { ACTION_REPLACE_CONTENTS, "<b>y</b>", "<b><b>z</b></b>", 1 },
        { ACTION_REPLACE_TAG, "<b>y</b>", "<b>z</b>", 1 },
        { ACTION_CHANGE_TAG, "<b>y</b><b>x</b>", "<i>y</i><i>x</i>", 2 },
        // The write-back is shown the page as read although the actions worked on it in one
        // sweep, also when one made the sweep scan the changed page again, and when its line
        // ends were folded.
        { ACTION_SET_ATTRIBUTE, "<b>x</b>\n<b>y</b>", "<b i=\"v\">x</b>\n<b i=\"v\">y</b>", 2 },
        { ACTION_CHANGE_TAG, "<b><b>x</b></b>", "<i><i>x</i></i>", 2 },
        { ACTION_SET_ATTRIBUTE, "<b>x</b>\r\n<b>y</b>", "<b i=\"v\">x</b>\r\n<b i=\"v\">y</b>", 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        TempTree tree({ { "p.htm", c.before } });
        SearchJob job = TagActionJob(tree, { "p.htm" }, c.action);
        job.m_strActionName = "i";
        job.m_strActionValue = "v";
        job.m_strReplace = "<b>z</b>";
        RecordingHost host;
        EXPECT_EQ(int(RunRows(job, host).size()), c.rows);
        EXPECT_EQ(tree.Read("p.htm"), c.after);
        // Exactly one write is offered, and its old bytes are the page as it was read, CR LF
        // included.
        ASSERT_EQ(host.m_reviewed.size(), 1u);
        EXPECT_EQ(host.m_reviewed[0].first, c.before);
    }
}

// Under HTML rules the tag name is matched without regard to case, so <A> is acted on. An unclosed
// "<b>z" is still stripped, leaving "xyz" from 3 rows.
TEST(SearchPass, TagActionsUnderHtmlRulesSweepThePage)
{
    struct Case
    {
        const char *tag;
        int action;
        const char *text; // put in by the action
        const char *before;
        const char *after;
        int rows;
    } cases[] = {
        { "a", ACTION_SET_ATTRIBUTE, "", "<p><a href=x>y</a><img src=i>\r\n<A>z</a>",
            "<p><a href=x rel=\"noopener\">y</a><img src=i>\r\n<A rel=\"noopener\">z</a>", 2 },
        // Text with markup makes the sweep read the changed page again.
        { "img", ACTION_ADD_AFTER_END, "<br>", "<img><p><img/>", "<img><br><p><img/><br>", 2 },
        // Nothing to add to in a void element: the row is shown, the page stays.
        { "img", ACTION_ADD_AFTER_START, "x", "<img>\n<img>", "<img>\n<img>", 2 },
        { "b", ACTION_STRIP_TAG, "", "<b>x<b>y</b></b><b>z", "xyz", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        TempTree tree({ { "p.htm", c.before } });
        SearchJob job = TagActionJob(tree, { "p.htm" }, c.action);
        job.m_bHtmlRules = 1;
        job.m_strTagName = c.tag;
        job.m_strActionName = "rel";
        job.m_strActionValue = "noopener";
        job.m_strReplace = c.text;
        RecordingHost host;
        EXPECT_EQ(int(RunRows(job, host).size()), c.rows);
        EXPECT_EQ(tree.Read("p.htm"), c.after);
        // A find all ends with the file's resume position back at 0.
        EXPECT_EQ(job.m_resumePositions[0], 0);
        // Only a changed page is offered for writing, so the old bytes are checked only when the
        // page changed.
        if (std::string(c.before) != c.after) {
            ASSERT_EQ(host.m_reviewed.size(), 1u);
            EXPECT_EQ(host.m_reviewed[0].first, c.before);
        }
    }
}

// Each "ab" removed shrinks the page. A text run from the first scan would then reach into the tag
// that follows, so the runs must be scanned afresh after every replacement.
TEST(SearchPass, TextSearchesRescanAfterAReplacement)
{
    struct Case
    {
        const char *name;
        int findWhat;
        int option;
        const char *before;
        const char *after;
        int rows;
    } cases[] = {
        // With the first scan's runs, the text run would reach into the tag once the document
        // has shrunk, and the attribute value would be removed.
        { "Text", 2, 0, "abababababab<i t=ab>x</i>", "<i t=ab>x</i>", 6 },
        { "Outside a Comment", 3, OUTSIDE_COMMENT, "abababab<!--ab-->", "<!--ab-->", 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPassVariant([&](const PassVariant &variant) {
            TempTree tree({ { "p.htm", c.before } });
            SearchJob job = FilesJob(tree, { "p.htm" });
            job.m_nFindWhat = c.findWhat;
            job.m_nTextOption = c.option;
            job.m_strFind = "ab";
            job.m_bFindAll = job.m_bReplace = 1;
            RecordingHost host;
            EXPECT_EQ(int(RunRows(job, host, variant).size()), c.rows);
            EXPECT_EQ(tree.Read("p.htm"), c.after);
        });
    }
}

TEST(LineCounter, AgreesWithTheLibrary)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        // Some pages longer than the blocks the breaks are counted in.
        int length = int(random() % (round % 4 == 0 ? 2000 : 200));
        for (int i = 0; i < length; ++i)
            bytes += "ab\n\r"[random() % 4];
        CString document(bytes);
        LineCounter counter;
        int position = 0;
        // Positions run from 0 to the page's length inclusive. A step of 0 asks for the same place
        // twice in a row.
        while (position <= length) {
            int line = 0, column = 0, libraryColumn = 0;
            counter.Locate(document, position, line, column);
            // _getLineColumn counts lines from 1, while the counter counts them from 0.
            EXPECT_EQ(line, _getLineColumn(document, libraryColumn, position) - 1);
            EXPECT_EQ(column, libraryColumn);
            position += int(random() % 7);
        }
    }
}

// Each row carries its hit with some of its line around it: a long line is cut, never in a
// UTF-8 character nor across a line end, and a replace's row shows the new text.
TEST(SearchPass, RowsCarryTheirHitWithSomeOfItsLine)
{
    // The long line has 40 'x' bytes before a two-byte UTF-8 character and 100 'y' bytes after
    // "old".
    const std::string before(40, 'x');
    const std::string after(100, 'y');
    TempTree tree({ { "p.htm",
        "<p>caf\xc3\xa9 old tea</p>\r\n" + before + "\xc3\xa9old" + after + "\n<b>old</b>" } });
    struct Case
    {
        const char *name;
        bool replace;
        // The long line's hit keeps 28 'x', the two-byte character, the three matched bytes and 87
        // 'y', which is 120 bytes. The first line is shown whole, without its CR LF.
        std::vector<std::string> hits;
    } cases[] = {
        { "find", false,
            { "<p>caf\xc3\xa9 old tea</p>",
                std::string(28, 'x') + "\xc3\xa9old" + std::string(87, 'y'), "<b>old</b>" } },
        { "replace", true,
            { "<p>caf\xc3\xa9 new tea</p>",
                std::string(28, 'x') + "\xc3\xa9new" + std::string(87, 'y'), "<b>new</b>" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPassVariant([&](const PassVariant &variant) {
            // The page is written again before each variant, since the replace case changed it.
            tree.Write("p.htm",
                "<p>caf\xc3\xa9 old tea</p>\r\n" + before + "\xc3\xa9old" + after + "\n<b>old</b>");
            SearchJob job = FilesJob(tree, { "p.htm" });
            job.m_strFind = "old";
            job.m_strReplace = "new";
            job.m_bFindAll = 1;
            // A replace's rows show the new text in place of the match, "new" where the find
            // showed "old".
            job.m_bReplace = c.replace ? 1 : 0;
            RecordingHost host;
            RunRows(job, host, variant);
            EXPECT_EQ(host.Hits(), c.hits);
        });
    }
}
