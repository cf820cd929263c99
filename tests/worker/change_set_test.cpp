// A review pass gathers each page's changes instead of writing them, and the write of the chosen
// ones never searches again. Taking every change must write what Replace All writes; leaving
// some out must leave exactly those bytes as they were.
#include "change_set.h"
#include "recording_host.h"
#include "search_pass.h"
#include "temp_tree.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>

using namespace sorvex;

namespace {

// Values this file puts in m_nFindWhat. The first test draws one of the four at random for each
// round, and the later tests name them where they need one.
constexpr int ANY_INSTANCE = 0, TAG = 1, TEXT_SEARCH = 2, TEXT_OPTION = 3;

// A host that keeps each page's changes as a review pane would.
class ReviewHost : public RecordingHost
{
public:
    // Keeps each page's changes and its original bytes side by side, so m_pages[i] and
    // m_originals[i] describe the same page. The first test checks that the original is exactly
    // what it wrote to disk.
    void ChangesFound(const PageChanges &changes, std::string_view original) override
    {
        m_pages.push_back(changes);
        m_originals.emplace_back(original);
    }
    std::vector<PageChanges> m_pages;
    std::vector<std::string> m_originals;
};

// Every file starts at position 0, and one resume position is added per file so the two arrays
// keep the same length. ReviewSettings turns the same job into a review pass.
SearchJob ReplaceAllJob(const std::vector<CString> &files)
{
    SearchJob job;
    for (const CString &file : files) {
        job.m_files.Add(file);
        job.m_resumePositions.Add(0);
    }
    job.m_bFindAll = job.m_bReplace = 1;
    return job;
}

// One worker with review on. The first test checks that such a pass reports each page's changes
// through ChangesFound and leaves the file's bytes as they were.
PassSettings ReviewSettings()
{
    PassSettings settings;
    settings.m_nThreads = 1;
    settings.m_bReview = true;
    return settings;
}

// Takes every edit: one vector per page, sized to that page's edit count, all true. Tests then
// clear single entries to leave edits out.
ChangeChoice AllOf(const std::vector<PageChanges> &pages)
{
    ChangeChoice choice;
    for (const PageChanges &page : pages)
        choice.emplace_back(page.edits.size(), true);
    return choice;
}

// Fragments of random pages. They mix words, both kinds of line end, whole and broken tags, a
// comment, a quoted '>' inside an attribute and a script block, so matches fall both inside and
// outside markup.
const char *const PIECES[] = { "a", "b", " ", "ab", "x", "\n", "\r\n", "-", "<", ">", "</", "<a>",
    "</a>", "<b x=1>", "</b>", "<b>", "<!-- a -->", "<p>", "</p>", "<a b='>'>",
    "<script>a</script>", "<div>", "</div>" };

std::string DrawPage(std::mt19937 &random)
{
    std::string page;
    // n = 1 + random() % 40 gives 1 to 40 pieces: a draw of 0 gives one piece, a draw of 39 gives
    // forty.
    for (int n = 1 + int(random() % 40); n > 0; --n)
        page += PIECES[random() % std::size(PIECES)];
    return page;
}

// The names of the files in folder, to see that no temporary file was left there.
std::vector<std::string> Names(const std::string &folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list.
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Sorted so that two listings compare equal whatever order readdir returned the names in.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PageName(std::size_t i)
{
    std::string name = "p.htm";
    // Puts the index after the first letter: 0 gives p0.htm, 2 gives p2.htm. Only indexes 0 to 9
    // give a digit.
    name.insert(1, 1, char('0' + i));
    return name;
}

using FileTime = timespec;

FileTime ModifiedAt(const std::string &path)
{
    struct stat info
    { };
    // If stat fails, the zeroed struct is returned and the time reads as zero.
    stat(path.c_str(), &info);
    return info.st_mtim;
}

} // namespace

// Runs 2500 random jobs over one page, each twice. One run is a plain Replace All that records
// what it would write. The other is a review whose edits are checked for order, bounds and groups;
// applying all of those edits must give the Replace All bytes.
TEST(ChangeSet, TakingEveryChangeWritesWhatReplaceAllWrites)
{
    // A fixed seed, so every run draws the same pages and a failing round can be found again by
    // its number.
    std::mt19937 random(20261214);
    TempTree tree;
    const CString path = tree.Path("page.htm");
    int pages = 0, severalGroups = 0, onDisk = 0;
    for (int round = 0; round < 2500; ++round) {
        SearchJob job = ReplaceAllJob({ path });
        const int kinds[] = { ANY_INSTANCE, TAG, TEXT_SEARCH, TEXT_OPTION };
        job.m_nFindWhat = kinds[random() % 4];
        job.m_nTextOption = int(random() % 4);
        job.m_bHtmlRules = int(random() % 2);
        job.m_nMatchCase = int(random() % 2);
        const char *const finds[] = { "a", "ab", "b", "a ", "x" };
        job.m_strFind = finds[random() % std::size(finds)];
        const char *const replaces[] = { "", "A", "aa", "x-y", "<i>", "\n", "ab" };
        job.m_strReplace = replaces[random() % std::size(replaces)];
        const char *const names[] = { "a", "b", "[any tag]", "p", "div" };
        job.m_strTagName = names[random() % std::size(names)];
        job.m_nAction = int(random() % 11);
        job.m_strActionName = random() % 2 ? "i" : "x";
        job.m_strActionValue = "v";
        if (job.m_nFindWhat == TAG) {
            ConditionRow row;
            // Two draws in three leave the condition at -1, add no row and set m_bNoConditions to
            // 1. One in three adds a row with condition 0 on attribute x.
            row.condition = random() % 3 ? -1 : 0; // mostly none: every element of the name
            row.attribute = "x";
            if (row.condition >= 0)
                job.m_rows.Add(row);
            job.m_bNoConditions = job.m_rows.IsEmpty() ? 1 : 0;
        }
        const std::string bytes = DrawPage(random);
        tree.Write("page.htm", bytes);

        std::ostringstream what;
        // Names the job and the page of the round, so a failure shows which draw made it.
        what << "round " << round << " kind " << job.m_nFindWhat << " html " << job.m_bHtmlRules
             << " action " << job.m_nAction << " tag " << job.m_strTagName.str() << " find '"
             << job.m_strFind.str() << "' replace '" << job.m_strReplace.str() << "' page '"
             << bytes << "'";
        SCOPED_TRACE(what.str());

        // What Replace All writes, without writing it.
        RecordingHost plain;
        // With writing off, the host keeps what it would have written in m_reviewed. An empty list
        // means the page would not change, so the page's own bytes are then the expected result.
        plain.m_bWrite = false;
        PassSettings settings;
        settings.m_nThreads = 1;
        SearchJob plainJob = job;
        RunSearchPass(plainJob, settings, plain, nullptr);
        const std::string expected = plain.m_reviewed.empty() ? bytes : plain.m_reviewed[0].second;

        ReviewHost review;
        PassSettings reviewSettings = ReviewSettings();
        // One or three workers at random. The places found must equal the plain pass's either way.
        reviewSettings.m_nThreads = random() % 2 ? 1 : 3;
        SearchJob reviewJob = job;
        ASSERT_EQ(RunSearchPass(reviewJob, reviewSettings, review, nullptr), PASS_COMPLETED);
        ASSERT_EQ(review.Places(), plain.Places());
        ASSERT_EQ(tree.Read("page.htm"), bytes) << "a review writes nothing";
        // A page that Replace All leaves as it is must give the review nothing to show.
        if (expected == bytes) {
            ASSERT_TRUE(review.m_pages.empty());
            continue;
        }
        ASSERT_EQ(review.m_pages.size(), 1u);
        const PageChanges &page = review.m_pages[0];
        ASSERT_EQ(review.m_originals[0], bytes);
        // The hit count is the number of rows the plain pass reported, not the number of edits.
        // These differ when matches that meet become one edit.
        ASSERT_EQ(page.hitCount, int(plain.Rows().size()));
        // end starts at -1, so the first edit may begin at offset 0. After each edit it holds the
        // offset just past that edit's old bytes, and the next edit must begin strictly later. For
        // example, an edit at 2 with 3 old bytes sets end to 5, so the next edit must start at 6
        // or beyond; edits neither overlap nor touch.
        long long end = -1;
        for (const PageEdit &edit : page.edits) {
            ASSERT_GT(edit.offset, end) << "edits in order, apart";
            // Each edit's old bytes must be exactly what the page holds at its offset.
            ASSERT_EQ(bytes.substr(std::size_t(edit.offset), edit.oldBytes.size()), edit.oldBytes);
            ASSERT_NE(edit.oldBytes, edit.newBytes);
            ASSERT_GE(edit.group, 0);
            ASSERT_LT(edit.group, page.groupCount);
            end = edit.offset + (long long)edit.oldBytes.size();
        }
        // Applying every edit in memory must rebuild the Replace All result byte for byte.
        ASSERT_EQ(
            ApplyEdits(bytes, page.edits, std::vector<bool>(page.edits.size(), true)), expected);
        ++pages;
        severalGroups += page.groupCount > 1;
        // Now and then through the write itself.
        if (round % 25 == 0) {
            ++onDisk;
            RecordingHost host;
            ASSERT_EQ(
                ApplyChanges(job, review.m_pages, AllOf(review.m_pages), PassSettings(), host),
                PASS_COMPLETED);
            ASSERT_EQ(tree.Read("page.htm"), expected);
        }
    }
    // The draw must reach pages whose changes can be told apart, not only whole pages.
    EXPECT_GT(pages, 900);
    EXPECT_GT(severalGroups, 300);
    EXPECT_GT(onDisk, 30);
}

TEST(ChangeSet, OnlyTheChosenChangesAreWritten)
{
    // One case: its pages, the edits left out on each page (by index), and the bytes each page
    // must hold after the write.
    struct Case
    {
        const char *name;
        int kind;
        const char *find, *replace, *tag;
        int action;
        std::vector<std::string> pages;
        // Per page, the edits left out (by index).
        std::vector<std::vector<int>> rejected;
        std::vector<std::string> written; // what each page holds afterwards
    };
    // In the Strip Tag case, edits 0 and 1 remove the first b element's two tags and edits 2 and 3
    // the second's, so leaving out 2 and 3 keeps the second element whole. In the last case, the
    // two matches in abab meet and form edit 0, so leaving that out changes only the lone ab.
    const Case cases[] = {
        { "one hit of three", ANY_INSTANCE, "cat", "dog", "", 0, { "cat cat cat" }, { { 1 } },
            { "dog cat dog" } },
        { "a whole page", ANY_INSTANCE, "cat", "dog", "", 0, { "cat\r\ncat\r\n", "a cat" },
            { {}, { 0 } }, { "dog\r\ndog\r\n", "a cat" } },
        { "each tag's two edits go together", TAG, "", "", "b", 2 /* Strip Tag */,
            { "<b>x</b> <b>y</b>" }, { { 2, 3 } }, { "x <b>y</b>" } },
        { "matches that meet are one change", ANY_INSTANCE, "ab", "x", "", 0, { "abab ab" },
            { { 0 } }, { "abab x" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        std::vector<CString> files;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            tree.Write(PageName(i), c.pages[i]);
            files.push_back(tree.Path(PageName(i)));
        }
        SearchJob job = ReplaceAllJob(files);
        job.m_nFindWhat = c.kind;
        job.m_strFind = c.find;
        job.m_strReplace = c.replace;
        job.m_strTagName = c.tag;
        job.m_nAction = c.action;
        job.m_bNoConditions = 1;
        ReviewHost review;
        ASSERT_EQ(RunSearchPass(job, ReviewSettings(), review, nullptr), PASS_COMPLETED);
        ASSERT_EQ(review.m_pages.size(), c.pages.size());
        // Everything is taken first, then the listed edits are cleared page by page.
        ChangeChoice choice = AllOf(review.m_pages);
        for (std::size_t page = 0; page < c.rejected.size(); ++page)
            for (int edit : c.rejected[page])
                choice[page][std::size_t(edit)] = false;
        // The listing and the modification times are taken before the write. They show afterwards
        // that no new file stayed and that a page whose edits were all left out was not rewritten.
        const std::vector<std::string> before = Names(tree.Dir().str());
        std::vector<FileTime> times;
        for (std::size_t i = 0; i < c.pages.size(); ++i)
            times.push_back(ModifiedAt(files[i].str()));

        RecordingHost host;
        ASSERT_EQ(ApplyChanges(job, review.m_pages, choice, PassSettings(), host), PASS_COMPLETED);
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(tree.Read(PageName(i)), c.written[i]);
            // A page that ends as it began must keep its time to the nanosecond, so it was not
            // even rewritten with the same bytes.
            if (c.written[i] == c.pages[i]) {
                const FileTime now = ModifiedAt(files[i].str());
                EXPECT_EQ(now.tv_sec, times[i].tv_sec);
                EXPECT_EQ(now.tv_nsec, times[i].tv_nsec);
            }
        }
        EXPECT_EQ(Names(tree.Dir().str()), before) << "no temporary file is left";
    }
}

TEST(ChangeSet, ChangesThatDependOnEachOtherAreOneGroup)
{
    // A replacement that puts in a comment's bytes makes the markup read again: every later
    // match might be one only because of it.
    TempTree tree({ { "p.htm", "<p>a</p><p>a</p><p>a</p>" } });
    // Replacing a with <!-- opens a comment. After the first replacement the rest of the page
    // reads as comment text, so every edit must share group 0 and groupCount is 1.
    SearchJob job = ReplaceAllJob({ tree.Path("p.htm") });
    job.m_nFindWhat = TEXT_SEARCH;
    job.m_strFind = "a";
    job.m_strReplace = "<!--";
    ReviewHost review;
    ASSERT_EQ(RunSearchPass(job, ReviewSettings(), review, nullptr), PASS_COMPLETED);
    ASSERT_EQ(review.m_pages.size(), 1u);
    const PageChanges &page = review.m_pages[0];
    ASSERT_FALSE(page.edits.empty());
    EXPECT_EQ(page.groupCount, 1);

    // A choice that splits the group is refused, and the page left alone.
    std::vector<bool> split(page.edits.size(), false);
    split[0] = true;
    EXPECT_EQ(SplitGroup(page, split), page.edits.size() > 1 ? 0 : -1);
    if (page.edits.size() > 1) {
        RecordingHost host;
        // Given the split choice, ApplyChanges must leave the page untouched and report exactly
        // one skip.
        ApplyChanges(job, review.m_pages, { split }, PassSettings(), host);
        EXPECT_EQ(tree.Read("p.htm"), "<p>a</p><p>a</p><p>a</p>");
        EXPECT_EQ(host.CallsStarting("skipped").size(), 1u);
    }
}

TEST(ChangeSet, APageChangedSinceTheReviewIsNotWritten)
{
    TempTree tree({ { "a.htm", "cat" }, { "b.htm", "cat" } });
    SearchJob job = ReplaceAllJob({ tree.Path("a.htm"), tree.Path("b.htm") });
    job.m_strFind = "cat";
    job.m_strReplace = "dog";
    ReviewHost review;
    ASSERT_EQ(RunSearchPass(job, ReviewSettings(), review, nullptr), PASS_COMPLETED);
    ASSERT_EQ(review.m_pages.size(), 2u);
    // cab has the same three bytes' length as cat. The write must still notice the change, skip
    // a.htm as changed since review, and write b.htm, which is still as reviewed.
    tree.Write("a.htm", "cab"); // the same size, another digest

    RecordingHost host;
    EXPECT_EQ(ApplyChanges(job, review.m_pages, AllOf(review.m_pages), PassSettings(), host),
        PASS_COMPLETED);
    EXPECT_EQ(tree.Read("a.htm"), "cab");
    EXPECT_EQ(tree.Read("b.htm"), "dog");
    EXPECT_EQ(host.CallsStarting("skipped"),
        std::vector<std::string> {
            "skipped " + tree.PathString("a.htm") + " changed since review" });
}
