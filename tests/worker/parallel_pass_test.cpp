// A find-all or replace-all pass on several threads gives its host exactly the calls, and leaves
// exactly the files, of the same pass on one thread: compared on seeded random trees with stops,
// unreadable targets, cancelled questions, failed saves and files that the pass itself rewrites
// before it reads them.
#include "event.h"
#include "pass_host.h"
#include "replace_file.h"
#include "search_pass.h"
#include "sorvexscan.h"
#include "temp_tree.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <ftw.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sorvex;

namespace {

// Writes down every call with the paths made relative to the tree, sets the stop event on one
// call of the script, and answers the questions from it.
class LogHost : public PassHost
{
public:
    LogHost(std::string root, Event &stop, int stopAtCall, std::deque<bool> answers, bool write)
        : m_root(std::move(root))
        , m_stop(stop)
        , m_nStopAt(stopAtCall)
        , m_answers(std::move(answers))
        , m_bWrite(write)
    { }

    void PassStarted() override { Log("started"); }
    void PassEnded() override { Log("ended"); }
    void FolderUnreadable(const CString &path, int error) override
    {
        Log("folder " + Relative(path) + " " + std::to_string(error));
    }
    void FileStarted(const CString &path, int index, int count) override
    {
        Log("file " + Relative(path) + " " + std::to_string(index) + "/" + std::to_string(count));
    }
    void ProgressChanged(int position, int length) override
    {
        Log("progress " + std::to_string(position) + "/" + std::to_string(length));
    }
    void AppendResultRow(const CString &path, int line, int column, std::string_view hit) override
    {
        Log("row " + Relative(path) + ":" + std::to_string(line) + ":" + std::to_string(column)
            + " " + std::string(hit));
    }
    bool TargetUnreadable(const CString &path, int error) override
    {
        Log("unreadable " + Relative(path) + " " + std::to_string(error));
        bool answer = m_answers.empty() || m_answers.front();
        if (!m_answers.empty())
            m_answers.pop_front();
        return answer;
    }
    void EmptyDirectory(const CString &directory, const CString &pattern) override
    {
        Log("empty " + Relative(directory) + " " + pattern.str());
    }
    void SaveFailed(const CString &destination, int error) override
    {
        Log("save failed " + Relative(destination) + " " + std::to_string(error));
    }
    void FileSaved(const CString &destination) override { Log("saved " + Relative(destination)); }
    void FileSkipped(const CString &path, SkipReason why) override
    {
        Log("skipped " + Relative(path) + " " + std::to_string(int(why)));
    }
    bool ReviewWrite(const CString &destination, const CString &target, std::string_view oldBytes,
        std::string_view newBytes) override
    {
        Log("write " + Relative(destination) + " from " + Relative(target) + " "
            + std::string(oldBytes) + " -> " + std::string(newBytes));
        return m_bWrite;
    }

    std::vector<std::string> m_calls;

private:
    std::string Relative(const CString &text) const
    {
        std::string out = text.str();
        for (std::size_t at; (at = out.find(m_root)) != std::string::npos;)
            out.replace(at, m_root.size(), "<root>/");
        return out;
    }
    void Log(std::string call)
    {
        m_calls.push_back(std::move(call));
        if (int(m_calls.size()) == m_nStopAt)
            m_stop.Set();
    }

    std::string m_root;
    Event &m_stop;
    int m_nStopAt;
    std::deque<bool> m_answers;
    bool m_bWrite;
};

// Fails the rename of one write (n: how many succeed first; -1 none fails), as a full disk or a
// vanished folder would fail it. Skips the sync, which only a crash could tell from a real one.
class FailNthRename : public FileOps
{
public:
    explicit FailNthRename(int n)
        : m_nLeft(n)
    { }
    int Fsync(int) override { return 0; }
    int Rename(const char *from, const char *to) override
    {
        if (m_nLeft-- == 0) {
            errno = EIO;
            return -1;
        }
        return FileOps::Rename(from, to);
    }

private:
    int m_nLeft;
};

// Every file below root with its bytes, and every folder, by path below root.
std::map<std::string, std::string> Contents(const TempTree &tree)
{
    static thread_local std::map<std::string, std::string> *into = nullptr;
    static thread_local std::size_t rootLength = 0;
    std::map<std::string, std::string> contents;
    into = &contents;
    rootLength = tree.Dir().str().size();
    nftw(
        tree.Dir().GetString(),
        [](const char *path, const struct stat *st, int, FTW *) {
            std::string name = std::string(path).substr(std::min(rootLength, std::strlen(path)));
            if (S_ISDIR(st->st_mode))
                (*into)[name + "/"] = "<folder>";
            else
                (*into)[name] = "";
            return 0;
        },
        16, FTW_PHYS);
    for (auto &[name, bytes] : contents)
        if (bytes.empty() && !name.ends_with('/'))
            bytes = tree.Read(name);
    return contents;
}

struct Scenario
{
    std::vector<std::pair<std::string, std::string>> files; // path below root, bytes
    std::vector<std::string> folders;
    std::vector<std::string> selected; // empty: a directory pass over "**/*"
    SearchJob job;
    PassSettings settings; // all but the threads and the file operations
    int stopAtCall = -1;
    std::deque<bool> answers;
    int failRename = -1;
    bool write = true;
};

Scenario RandomScenario(std::mt19937 &random)
{
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char *const pieces[] = { "cat", "ca", "t", "<b>", "</b>", "<b x=1>", "<!--", "-->",
        " ", "\n", "\r\n", "x", "catcat", "<i>", "</i>" };
    Scenario s;
    s.folders = { "s", "s/t", "u" };
    static const char *const places[] = { "", "s/", "s/t/", "u/" };
    const int fileCount = 1 + pick(9);
    for (int i = 0; i < fileCount; ++i) {
        std::string name = std::string(places[pick(4)]) + "p" + std::to_string(i) + ".htm";
        std::string bytes;
        const int length = pick(6) == 0 ? 0 : 1 + pick(30);
        for (int j = 0; j < length; ++j)
            bytes += pieces[pick(int(std::size(pieces)))];
        if (pick(12) == 0)
            bytes += std::string(1, '\0');
        s.files.push_back({ name, bytes });
        // A backup name the pass will write before it reads it.
        if (pick(5) == 0)
            s.files.push_back({ name + ".bak", bytes });
    }

    SearchJob &job = s.job;
    job.m_bFindAll = 1;
    job.m_bReplace = pick(3) != 0;
    job.m_nFindWhat = pick(4);
    job.m_nTextOption = pick(4);
    job.m_nMatchCase = pick(2);
    job.m_strFind = pick(8) == 0 ? "" : pick(2) ? "cat" : "t";
    job.m_strReplace = pick(3) == 0 ? "" : pick(2) ? "dog" : "cat<b>";
    job.m_strTagName = pick(3) == 0 ? "[any tag]" : "b";
    job.m_nAction = pick(11);
    job.m_strActionName = "q";
    job.m_strActionValue = "1";
    if (pick(2))
        job.m_rows.Add(ConditionRow { pick(4), pick(4), pick(2) ? "x" : "cat", "1" });
    else {
        job.m_rows.Add(ConditionRow {});
        job.m_bNoConditions = 1;
    }
    job.m_bBackup = pick(3) == 0;
    s.settings.m_bStopBetweenTargets = pick(4) == 0;
    job.m_bBackupPrefix = pick(2);

    if (pick(2)) {
        // Selected files: some named twice, some missing.
        const int count = 1 + pick(8);
        for (int i = 0; i < count; ++i)
            s.selected.push_back(pick(6) == 0
                    ? "missing.htm"
                    : s.files[std::size_t(pick(int(s.files.size())))].first);
        job.m_nFindIn = 0;
    } else {
        job.m_nFindIn = 1;
        job.m_strPattern = "**/*";
    }
    s.stopAtCall = pick(3) == 0 ? 1 + pick(60) : -1;
    for (int i = 0; i < 3; ++i)
        s.answers.push_back(pick(4) != 0);
    s.failRename = pick(6) == 0 ? pick(4) : -1;
    s.write = pick(8) != 0;
    // Pages read by HTML rules, some with what only those rules read apart: a void element, a
    // name in capitals, a quoted '>'.
    job.m_bHtmlRules = pick(3) == 0;
    if (job.m_bHtmlRules)
        for (auto &[name, bytes] : s.files)
            if (!bytes.empty() && pick(2))
                bytes.insert(std::size_t(pick(int(bytes.size()))), "<IMG alt='a>cat'><B>cat</b>");
    // A selected file that only the pass's own backup of an earlier one makes.
    if (!s.selected.empty() && pick(3) == 0)
        s.selected.push_back(s.selected[std::size_t(pick(int(s.selected.size())))] + ".bak");
    return s;
}

struct Outcome
{
    int result = 0;
    std::vector<std::string> calls;
    std::vector<int> resume;
    std::map<std::string, std::string> files;
};

Outcome RunScenario(const Scenario &s, int threads)
{
    TempTree tree;
    for (const std::string &folder : s.folders)
        mkdir(tree.PathString(folder).c_str(), 0755);
    for (const auto &[name, bytes] : s.files)
        tree.Write(name, bytes);
    SearchJob job = s.job;
    PassSettings settings = s.settings;
    settings.m_nThreads = threads;
    job.m_strDirectory = tree.Dir();
    for (const std::string &name : s.selected)
        job.m_files.Add(tree.Path(name));
    job.m_resumePositions.SetSize(job.m_files.GetSize());
    settings.m_pFileOps = std::make_shared<FailNthRename>(s.failRename);

    Event stop(Event::AUTO_RESET);
    LogHost host(tree.Dir().str(), stop, s.stopAtCall, s.answers, s.write);
    Outcome outcome;
    outcome.result = RunSearchPass(job, settings, host, &stop);
    outcome.calls = host.m_calls;
    outcome.resume.assign(job.m_resumePositions.begin(), job.m_resumePositions.end());
    outcome.files = Contents(tree);
    return outcome;
}

} // namespace

TEST(ParallelPass, GivesTheHostWhatOneThreadGives)
{
    const int seeds = std::getenv("SORVEX_PARALLEL_SEEDS")
        ? std::atoi(std::getenv("SORVEX_PARALLEL_SEEDS"))
        : 200;
    int stoppedRuns = 0, replaceRuns = 0, htmlRuns = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random { unsigned(seed) };
        Scenario s = RandomScenario(random);
        Outcome one = RunScenario(s, 1);
        Outcome many = RunScenario(s, 2 + seed % 3);
        for (std::size_t i = 0; i < std::min(many.calls.size(), one.calls.size()); ++i)
            ASSERT_EQ(many.calls[i], one.calls[i]) << "call " << i;
        ASSERT_EQ(many.calls.size(), one.calls.size())
            << "last calls " << one.calls.back() << " | " << many.calls.back();
        ASSERT_EQ(many.result, one.result);
        ASSERT_EQ(many.resume, one.resume);
        ASSERT_EQ(many.files, one.files);
        stoppedRuns += one.result == PASS_STOPPED;
        replaceRuns += s.job.m_bReplace;
        htmlRuns += s.job.m_bHtmlRules;
    }
    // The seeds reach the cases that matter.
    EXPECT_GT(stoppedRuns, seeds / 10);
    EXPECT_GT(replaceRuns, seeds / 3);
    EXPECT_GT(htmlRuns, seeds / 5);
}

// A stop that comes while the next target is still being searched ahead, so that this thread
// searches later ones meanwhile, ends the pass where one thread would end it. Large pages keep
// the search threads busy; the stop comes as each page ends or the next begins.
TEST(ParallelPass, AStopWhileSearchingAheadEndsWhereOneThreadWould)
{
    Scenario s;
    for (int i = 0; i < 8; ++i)
        s.files.push_back({ "p" + std::to_string(i) + ".htm",
            "cat\n" + std::string(std::size_t(1) << 18, 'x') + "cat" });
    s.job.m_bFindAll = 1;
    s.job.m_nFindWhat = FIND_ANY_INSTANCE;
    s.job.m_strFind = "cat";
    s.job.m_nFindIn = 1;
    s.job.m_strPattern = "**/*";
    for (int replace = 0; replace < 2; ++replace) {
        s.job.m_bReplace = replace;
        s.stopAtCall = -1;
        const std::vector<std::string> calls = RunScenario(s, 1).calls;
        for (std::size_t call = 1; call < calls.size(); ++call) {
            if (!calls[call].starts_with("file "))
                continue;
            for (int before = 0; before < 2; ++before) {
                s.stopAtCall = int(call) + before; // 1-based: the call ahead of it, or it
                SCOPED_TRACE("replace " + std::to_string(replace) + ", stop at "
                    + calls[std::size_t(s.stopAtCall - 1)]);
                Outcome one = RunScenario(s, 1);
                Outcome many = RunScenario(s, 2);
                ASSERT_EQ(many.calls, one.calls);
                ASSERT_EQ(many.resume, one.resume);
                ASSERT_EQ(many.files, one.files);
            }
        }
    }
}

// Far more targets than the window of targets in flight holds, so that each slot serves many in
// turn; with a stop late in the pass.
TEST(ParallelPass, ATreeLargerThanTheWindowGivesWhatOneThreadGives)
{
    Scenario s;
    s.folders = { "s" };
    for (int i = 0; i < 400; ++i)
        s.files.push_back({ (i % 3 ? "s/p" : "p") + std::to_string(1000 + i) + ".htm",
            std::string(std::size_t(i % 7), 'x') + (i % 5 ? "a cat\n" : "\n") });
    s.job.m_bFindAll = 1;
    s.job.m_nFindWhat = FIND_ANY_INSTANCE;
    s.job.m_strFind = "cat";
    s.job.m_strReplace = "dog";
    s.job.m_nFindIn = 1;
    s.job.m_strPattern = "**/*";
    for (int replace = 0; replace < 2; ++replace) {
        for (int stopAt : { -1, 1500 }) {
            SCOPED_TRACE("replace " + std::to_string(replace) + ", stop " + std::to_string(stopAt));
            s.job.m_bReplace = replace;
            s.stopAtCall = stopAt;
            Outcome one = RunScenario(s, 1);
            Outcome many = RunScenario(s, 3);
            EXPECT_EQ(many.calls, one.calls);
            EXPECT_EQ(many.resume, one.resume);
            EXPECT_EQ(many.files, one.files);
            EXPECT_GT(one.calls.size(), std::size_t(1400)); // well past the window
        }
    }
}
