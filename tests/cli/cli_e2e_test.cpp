// sorvex-cli run as a user runs it: the built program on small folders made by each test.
#include "query_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace sorvex;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string and no
// exception, because the stream copies nothing. Tests that read a result file therefore fail on a
// content comparison instead of crashing.
std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so nested names such as "site/a/y/z.html" can be written in
// one step. Binary mode keeps each "\n" as a single byte, which the expected columns and sizes
// depend on.
void WriteFile(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder holding the given files (name, content), removed afterwards.
class TempTree
{
public:
    // mkdtemp replaces the trailing XXXXXX in place. That is why the pattern is a mutable
    // std::string and its data() is passed. The folder exists before any file is written, and each
    // name may include subfolders.
    TempTree(std::initializer_list<std::pair<std::string, std::string>> files = {})
    {
        std::string pattern = (fs::temp_directory_path() / "sorvex-cli-e2e-XXXXXX").string();
        m_root = mkdtemp(pattern.data());
        for (const auto &[name, text] : files)
            WriteFile(m_root / name, text);
    }
    // Adds the owner's rights back to the root before removing it, so remove_all can enter it and
    // delete what a test left. The error_code overloads keep the destructor from throwing while a
    // failed test is unwinding.
    ~TempTree()
    {
        std::error_code error;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_root, error);
    }
    const fs::path &Root() const { return m_root; }
    // Only builds the path under the root. Nothing is created, so it serves both for files a test
    // writes and for files it only expects to exist or not.
    fs::path operator/(const std::string &name) const { return m_root / name; }
    std::string Read(const std::string &name) const { return ReadFile(m_root / name); }
    // Every file name under the root with its content, to see that nothing was written.
    std::string Snapshot() const
    {
        // Each entry, folders included, adds its path, "=", its content and a newline. Comparing
        // two snapshots therefore catches a file that appeared, vanished or changed.
        std::string all;
        for (const auto &entry : fs::recursive_directory_iterator(m_root))
            all += entry.path().string() + "=" + ReadFile(entry.path()) + "\n";
        return all;
    }

private:
    fs::path m_root;
};

// The program's records of replace runs go to a folder of this test run's own, also when this
// binary is started by hand rather than by ctest: never into the user's list of runs to undo.
class PrivateRunRecords : public ::testing::Environment
{
public:
    // Overwrites any inherited value (the third argument is 1). The child processes started later
    // inherit the environment, so every run of the program in this binary keeps its run records
    // under m_state's folder.
    void SetUp() override { setenv("XDG_STATE_HOME", m_state.Root().c_str(), 1); }

private:
    TempTree m_state;
};
// Registered during static initialisation, before main runs the tests. gtest takes ownership of
// the environment, so m_state's folder lives until the test program ends. The pointer itself is
// never read, which is why it is marked maybe_unused.
[[maybe_unused]] ::testing::Environment *const g_privateRunRecords =
    ::testing::AddGlobalTestEnvironment(new PrivateRunRecords);

struct Outcome
{
    // Stays -1 when the child could not be started or waited for, or when it ended by a signal. A
    // test that expects 0, 1, 2 or 3 then fails visibly instead of passing by accident.
    int status = -1;
    std::string out, err;
};

// Starts the program in folder with the arguments, without a shell, its standard output
// going to outFd and its standard error to errPath; closeFd (when not -1) is closed in it.
pid_t StartCli(const fs::path &folder, std::vector<std::string> args, int outFd,
    const fs::path &errPath, int closeFd = -1, const fs::path &inPath = {})
{
    // The program's path becomes argv[0], and execv takes that same string as the file to run,
    // with no PATH search. The argv pointers point into args, which this frame keeps alive until
    // execv.
    args.insert(args.begin(), SORVEX_CLI);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // argv is fully built before fork, so the child allocates nothing. Between fork and execv it
    // calls only open, dup2, chdir, close and _exit.
    pid_t child = fork();
    if (child == 0) {
        // The error file is opened before chdir, so errPath is taken as the test gave it, not
        // relative to the program's folder.
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Every setup failure in the child ends with 126. That includes a failed open of outFd by
        // the caller, which arrives here as a negative value. A failed exec ends with 127, so the
        // two can be told apart. _exit skips the forked copy's atexit handlers and buffered
        // output.
        if (outFd < 0 || err < 0 || dup2(outFd, 1) < 0 || dup2(err, 2) < 0
            || chdir(folder.c_str()) != 0)
            _exit(126);
        // Used for the read end of a pipe. The child must not hold a read end of its own,
        // otherwise its writes would not fail when the test's copy is closed.
        if (closeFd >= 0)
            close(closeFd);
        // With no inPath the child reads the test process's own standard input.
        if (!inPath.empty()) {
            const int in = open(inPath.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0)
                _exit(126);
        }
        // execv returns only on failure.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // -1 when fork failed. Callers check child > 0 before waiting.
    return child;
}

// Runs the program in the folder with the arguments, without a shell; input (when given) is
// its standard input.
Outcome RunCli(const fs::path &folder, std::vector<std::string> args,
    const std::optional<std::string> &input = std::nullopt)
{
    // A capture folder of its own for each call. It holds the output, error and input files and is
    // removed when RunCli returns, after both files are read.
    TempTree capture;
    fs::path outPath = capture / "out", errPath = capture / "err";
    // The input is written to a file rather than a pipe. The child then can never block on a
    // writer and reads end of file right after the last answer.
    if (input)
        WriteFile(capture / "in", *input);
    // O_CLOEXEC keeps this descriptor out of anything else that is started. The copy that dup2
    // puts on descriptor 1 in the child does not carry the flag, so standard output survives
    // execv.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t child =
        StartCli(folder, std::move(args), out, errPath, -1, input ? capture / "in" : fs::path());
    // The parent's copy is closed at once; only the child writes to the file.
    if (out >= 0)
        close(out);
    Outcome run;
    int status = 0;
    // waitpid blocks until the child ends. Only a normal exit fills status, so the output files
    // are complete when they are read below.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// Starts "--dir site --any x --replace-all y" in folder, its rows going into the pipe's
// write end and its messages into errPath.
pid_t StartReplaceInSite(const fs::path &folder, const int pipeEnds[2], const fs::path &errPath)
{
    // The read end is passed as closeFd, so only the test can read the rows. Once the test closes
    // its end, the program's next write fails.
    return StartCli(folder, { "--dir", "site", "--any", "x", "--replace-all", "y" }, pipeEnds[1],
        errPath, pipeEnds[0]);
}

bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Elements need their end tags to count as elements, and the text-option search looks at the
// first element holding a match, so nothing wraps the whole page.
const char *const PAGE = "<p class=\"x\">foo</p> <b>foo</b>\n"
                         "<!-- foo -->\n"
                         "<a href=\"a.htm\">one</a><a href=\"b.htm\" title=\"B\">two</a>\n";

TEST(CliEndToEnd, EachKindOfSearchPrintsPathLineColumn)
{
    TempTree tree { { "page.htm", PAGE } };
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        { "any instance", { "--any", "foo" }, "page.htm:1:14\npage.htm:1:25\npage.htm:2:6\n" },
        { "text", { "--text", "foo" }, "page.htm:1:14\npage.htm:1:25\n" },
        { "within", { "--find", "foo", "--within", "b" }, "page.htm:1:25\n" },
        { "not within", { "--find", "foo", "--not-within", "b" }, "page.htm:1:14\npage.htm:2:6\n" },
        { "inside comment", { "--find", "foo", "--inside-comment" }, "page.htm:2:6\n" },
        { "outside comment", { "--find", "foo", "--outside-comment" },
            "page.htm:1:14\npage.htm:1:25\n" },
        { "tag", { "--tag", "a" }, "page.htm:3:2\npage.htm:3:25\n" },
        { "any tag", { "--tag", "[any tag]", "--containing", "title" }, "page.htm:3:24\n" },
        { "with attribute", { "--tag", "a", "--with-attribute", "title", "=", "B" },
            "page.htm:3:25\n" },
        { "without attribute", { "--tag", "a", "--without-attribute", "title" }, "page.htm:3:2\n" },
        { "two conditions", { "--tag", "a", "--containing", "href", "--not-containing", "b.htm" },
            "page.htm:3:2\n" },
        { "match case", { "--any", "FOO", "--match-case" }, "" },
        { "ignore case by default", { "--any", "FOO" },
            "page.htm:1:14\npage.htm:1:25\npage.htm:2:6\n" },
    };
    // The page name goes last, after the options. SCOPED_TRACE puts the case's name in every
    // failure inside the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("page.htm");
        Outcome run = RunCli(tree.Root(), args);
        EXPECT_EQ(run.out, c.out) << run.err;
        // The expected status follows from the expected rows: 0 when some row is expected, 1 when
        // the case expects none, as "match case" does.
        EXPECT_EQ(run.status, *c.out ? 0 : 1) << run.err;
    }
}

TEST(CliEndToEnd, HtmlRulesSeeVoidElementsForThisRunOnly)
{
    TempTree tree { { "page.htm",
        "<p>A<IMG src=a.png>\n<img src=\"b>.png\" alt=\"B\"><br><img src=c.png alt></p>" } };
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        { "classic rules see no img", { "--tag", "img" }, "" },
        { "every img", { "--html", "--tag", "img" },
            "page.htm:1:6\npage.htm:2:2\npage.htm:2:32\n" },
        { "img without alt", { "--html", "--tag", "img", "--without-attribute", "alt" },
            "page.htm:1:6\n" },
        { "text within p", { "--html", "--find", "A", "--within", "P", "--match-case" },
            "page.htm:1:4\n" },
        { "set an attribute",
            { "--html", "--tag", "img", "--without-attribute", "alt", "--set-attribute", "alt", "",
                "--dry-run" },
            nullptr },
    };
    // A case with a null out is checked by a line of its diff instead of the exact output and
    // status.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("page.htm");
        Outcome run = RunCli(tree.Root(), args);
        if (c.out) {
            EXPECT_EQ(run.out, c.out) << run.err;
            EXPECT_EQ(run.status, *c.out ? 0 : 1) << run.err;
        } else {
            // The "+" line is the rewritten first line of the page. It shows alt="" added to the
            // one img without alt, while the file stays unchanged because of --dry-run.
            EXPECT_NE(run.out.find("+<p>A<IMG src=a.png alt=\"\">"), std::string::npos) << run.out;
        }
    }

    // What the README promises of the sample site.
    Outcome site = RunCli(fs::path(SORVEX_EXAMPLES) / "site",
        { "--html", "--tag", "img", "--without-attribute", "alt", "--dir", ".", "--pattern",
            "*.html" });
    // The sample site ships with the sources. index.html and menu.html hold an img without alt,
    // and contact.html does not.
    EXPECT_EQ(site.status, 0) << site.err;
    EXPECT_NE(site.out.find("index.html:13:2\n"), std::string::npos) << site.out;
    EXPECT_NE(site.out.find("menu.html:15:2\n"), std::string::npos) << site.out;
    EXPECT_EQ(site.out.find("contact.html"), std::string::npos) << site.out; // its img has alt

    // The option belongs to the run: a saved query is the same with and without it.
    Outcome plain = RunCli(tree.Root(), { "--tag", "img", "--save-query", "plain.sqf" });
    // The same search with and without --html must save byte-identical files, so the option is
    // never written into a query.
    Outcome html = RunCli(tree.Root(), { "--html", "--tag", "img", "--save-query", "html.sqf" });
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(tree.Read("plain.sqf"), tree.Read("html.sqf"));
}

TEST(CliEndToEnd, OutputFormatsAndTheCountAtTheEnd)
{
    TempTree tree { { "a.htm", "foo\n  foo" }, { "b.htm", "none" } };
    // Rows go to standard output and the count to standard error. b.htm has no hit, so it is not
    // counted among the files.
    Outcome run = RunCli(tree.Root(), { "--any", "foo", "a.htm", "b.htm" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a.htm:1:1\na.htm:2:3\n");
    EXPECT_EQ(run.err, "Search complete. 2 item(s) found in 1 file(s).\n");

    // The report form separates its fields with tabs, two of them after the file name.
    run = RunCli(tree.Root(), { "--any", "foo", "--report", "a.htm" });
    EXPECT_EQ(run.out,
        "File: a.htm\t\tLine: 1\tColumn: 1\tText: foo\n"
        "File: a.htm\t\tLine: 2\tColumn: 3\tText: foo\n");

    // JSON gives one object per line, one line per hit. --quiet leaves standard error empty.
    run = RunCli(tree.Root(), { "--any", "foo", "--json", "--quiet", "a.htm" });
    EXPECT_EQ(run.out,
        "{\"path\":\"a.htm\",\"line\":1,\"column\":1}\n{\"path\":\"a.htm\",\"line\":2,\"column\":3}"
        "\n");
    EXPECT_EQ(run.err, "") << "--quiet leaves out the count";
}

TEST(CliEndToEnd, DirectorySearchTakesMatchingFilesOnly)
{
    TempTree tree { { "site/a.htm", "foo" }, { "site/b.html", "foo" }, { "site/c.txt", "foo" },
        { "site/old.htm/inner.htm", "foo" } };
    // "*.htm*" takes a.htm and b.html but not c.txt. old.htm is a folder whose name matches, and
    // without -r it is neither listed nor entered.
    Outcome run = RunCli(tree.Root(), { "--dir", "site", "--pattern", "*.htm*", "--any", "foo" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "site/a.htm:1:1\nsite/b.html:1:1\n");

    // No file matching the pattern gives status 1 and a message, as a search that found nothing
    // does.
    run = RunCli(tree.Root(), { "--dir", "site", "--pattern", "*.xyz", "--any", "foo" });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err,
        "sorvex-cli: The selected directory does not contain any files with the *.xyz extension."))
        << run.err;

    // A folder that cannot be opened is an error, status 2.
    run = RunCli(tree.Root(), { "--dir", "nothere", "--any", "foo" });
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "cannot open the folder nothere/")) << run.err;
}

TEST(CliEndToEnd, RecursiveSearchWalksSubfoldersAndAnyThreadCountPrintsTheSame)
{
    // site/.git/q.htm is never listed, so the folder named .git is not searched. c.txt does not
    // match the pattern.
    TempTree tree { { "site/b.htm", "foo foo" }, { "site/a/x.htm", "foo\nfoo" },
        { "site/a/y/z.html", "foo" }, { "site/.git/q.htm", "foo" }, { "site/c.txt", "foo" } };
    // The rows are in path order: a/x.htm, then a/y/z.html, then b.htm. The loop below expects the
    // same order with 1 thread and with 3.
    const std::string rows = "site/a/x.htm:1:1\nsite/a/x.htm:2:1\nsite/a/y/z.html:1:1\n"
                             "site/b.htm:1:1\nsite/b.htm:1:5\n";
    for (const char *threads : { "1", "3" }) {
        SCOPED_TRACE(threads);
        Outcome run = RunCli(tree.Root(),
            { "-r", "-j", threads, "--dir", "site", "--pattern", "*.htm*", "--any", "foo" });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, rows);
    }
    // A saved query keeps the subfolders in its pattern, and the window reads it as before.
    Outcome saved = RunCli(tree.Root(),
        { "-r", "--dir", "site", "--pattern", "*.htm*", "--any", "foo", "--save-query", "q.sqf" });
    EXPECT_EQ(saved.status, 0) << saved.err;
    QueryReadResult query = ReadQueryFile((tree / "q.sqf").string());
    ASSERT_TRUE(query);
    EXPECT_EQ(query.query->m_strPattern, CString("**/*.htm*"));
    std::string fullRows; // the saved query holds the folder's full path
    // end is declared in the for statement and set in its condition. Each pass copies one row with
    // its newline, prefixed by the absolute root, until no newline is left.
    for (std::size_t start = 0, end; (end = rows.find('\n', start)) != std::string::npos;
         start = end + 1)
        fullRows += tree.Root().string() + "/" + rows.substr(start, end + 1 - start);
    EXPECT_EQ(RunCli(tree.Root(), { "--query", "q.sqf" }).out, fullRows);

    // -r applies only to --dir, so with file arguments it is refused with status 2.
    Outcome files = RunCli(tree.Root(), { "-r", "--any", "foo", "site/b.htm" });
    EXPECT_EQ(files.status, 2);
    EXPECT_TRUE(Has(files.err, "--recursive searches the subfolders of --dir")) << files.err;
}

TEST(CliEndToEnd, SeveralPatternsAndExclusionsChooseTheFilesAndTheCountSaysWhatWasLeftOut)
{
    // With the three patterns below, 4 files match outside node_modules and docs: a.html, b.php,
    // app.min.js and docs/d.html. c.css matches none. The excludes remove app.min.js and d.html (2
    // files) and node_modules as a whole (1 folder), which leaves the 2 rows and the counts
    // expected.
    TempTree tree { { "site/a.html", "foo" }, { "site/b.php", "foo" }, { "site/c.css", "foo" },
        { "site/app.min.js", "foo" }, { "site/node_modules/m/x.html", "foo" },
        { "site/node_modules/m/y.php", "foo" }, { "site/docs/d.html", "foo" } };
    // The same list given two ways: one ';'-separated pattern, and two --pattern options with a
    // blank after a ';'. Both must choose the same files.
    const std::vector<std::string> ways[] = {
        { "--pattern", "*.html;*.php;*.js" },
        { "--pattern", "*.html", "--pattern", "*.php; *.js" },
    };
    for (const std::vector<std::string> &way : ways) {
        std::vector<std::string> args = { "-r", "--dir", "site", "--any", "foo", "--exclude",
            "node_modules/", "--exclude", "*.min.js", "--exclude", "docs/d.html" };
        args.insert(args.end(), way.begin(), way.end());
        Outcome run = RunCli(tree.Root(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "site/a.html:1:1\nsite/b.php:1:1\n");
        EXPECT_TRUE(Has(run.err,
            "2 item(s) found in 2 file(s); 2 file(s) and 1 folder(s) excluded by --exclude."))
            << run.err;
    }

    // The query keeps the list and the exclusions, and runs the same from the file.
    Outcome saved = RunCli(tree.Root(),
        { "-r", "--dir", "site", "--any", "foo", "--pattern", "*.html", "--pattern", "*.php",
            "--exclude", "node_modules/", "--save-query", "q.sqf" });
    ASSERT_EQ(saved.status, 0) << saved.err;
    QueryReadResult query = ReadQueryFile((tree / "q.sqf").string());
    ASSERT_TRUE(query) << query.error;
    EXPECT_EQ(query.query->m_strPattern, CString("**/*.html;*.php"));
    ASSERT_EQ(query.query->m_excludes.GetSize(), 1);
    EXPECT_EQ(query.query->m_excludes[0], CString("node_modules/"));
    // The saved query has no docs/d.html exclude, so that file is found when the query is loaded,
    // while node_modules stays out.
    Outcome loaded = RunCli(tree.Root(), { "--query", "q.sqf", "--quiet" });
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(Has(loaded.out, "site/docs/d.html:1:1\n")) << loaded.out;
    EXPECT_FALSE(Has(loaded.out, "node_modules")) << loaded.out;

    // An empty exclude and "/" alone are refused with status 2, as is the pattern ";" below, which
    // holds no name.
    for (const char *empty : { "", "/" }) {
        Outcome bad = RunCli(tree.Root(), { "--dir", "site", "--any", "foo", "--exclude", empty });
        EXPECT_EQ(bad.status, 2);
        EXPECT_TRUE(Has(bad.err, "--exclude needs a name or path")) << bad.err;
    }
    Outcome noPattern = RunCli(tree.Root(), { "--dir", "site", "--any", "foo", "--pattern", ";" });
    EXPECT_EQ(noPattern.status, 2);
    EXPECT_TRUE(Has(noPattern.err, "--pattern needs a file name pattern")) << noPattern.err;
}

TEST(CliEndToEnd, ASubfolderSearchSkipsWhatTheIgnoreFilesNameAndSaysSo)
{
    TempTree tree { { "site/.gitignore", "node_modules/\n*.gen.html\n" }, { "site/a.html", "foo" },
        { "site/b.gen.html", "foo" }, { "site/node_modules/m/x.html", "foo" },
        { "site/node_modules/m/y.html", "foo" } };
    const std::vector<std::string> search = { "-r", "--dir", "site", "--any", "foo" };
    Outcome run = RunCli(tree.Root(), search);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "site/a.html:1:1\n");
    EXPECT_TRUE(Has(
        run.err, "1 item(s) found in 1 file(s); 1 file(s) and 1 folder(s) ignored by .gitignore."))
        << run.err;

    // --no-ignore searches all four pages, and the summary then mentions no ignored files.
    std::vector<std::string> all = search;
    all.push_back("--no-ignore");
    run = RunCli(tree.Root(), all);
    EXPECT_EQ(run.out,
        "site/a.html:1:1\nsite/b.gen.html:1:1\nsite/node_modules/m/x.html:1:1\n"
        "site/node_modules/m/y.html:1:1\n");
    EXPECT_TRUE(Has(run.err, "4 item(s) found in 4 file(s).\n")) << run.err;

    // The query keeps it, and --ignore takes it back.
    all.insert(all.end(), { "--save-query", "q.sqf" });
    ASSERT_EQ(RunCli(tree.Root(), all).status, 0);
    const std::string rows = RunCli(tree.Root(), { "--query", "q.sqf", "--quiet" }).out;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4) << rows;
    EXPECT_EQ(RunCli(tree.Root(), { "--query", "q.sqf", "--quiet", "--ignore" }).out,
        tree.Root().string() + "/site/a.html:1:1\n");
}

TEST(CliEndToEnd, FilesOverTheSizeLimitAreSkippedAndCounted)
{
    // small.htm is 3 bytes, edge.htm 1024 and big.htm 2003. edge.htm is searched under
    // --max-filesize 1k while big.htm is skipped, so here 1k allows at least 1024 bytes.
    TempTree tree { { "site/small.htm", "foo" }, { "site/big.htm", "foo" + std::string(2000, ' ') },
        { "site/edge.htm", "foo" + std::string(1021, ' ') } };
    // Run with one and with two threads. The rows and the count of skipped files must be the same.
    for (const char *threads : { "1", "2" }) {
        Outcome run = RunCli(tree.Root(),
            { "--dir", "site", "--any", "foo", "--max-filesize", "1k", "-j", threads });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "site/edge.htm:1:1\nsite/small.htm:1:1\n");
        EXPECT_TRUE(Has(run.err, "2 item(s) found in 2 file(s); 1 file(s) over 1k skipped."))
            << run.err;
    }
    // Refused sizes: zero, an unknown suffix, a suffix without digits, a fraction and a number too
    // large. Each gives status 2 and the same message.
    for (const char *bad : { "0", "10X", "K", "1.5M", "99999999999999999999G" }) {
        SCOPED_TRACE(bad);
        Outcome run =
            RunCli(tree.Root(), { "--dir", "site", "--any", "foo", "--max-filesize", bad });
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err, "--max-filesize needs a size above 0")) << run.err;
    }
}

TEST(CliEndToEnd, UnreadableFileIsSkippedUnlessStopOnError)
{
    TempTree tree { { "b.htm", "foo" } };
    // The others are searched, but the run is no success: a script learns of the missing file.
    Outcome run = RunCli(tree.Root(), { "--any", "foo", "missing.htm", "b.htm" });
    // One missing file makes the run fail with 2, although the other file was searched and
    // printed.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "b.htm:1:1\n");
    EXPECT_TRUE(Has(run.err,
        "sorvex-cli: warning: There was an error while openning missing.htm. The file was "
        "skipped."))
        << run.err;
    // The system's text for the error follows in parentheses. It is taken from strerror at run
    // time, so the check holds in any locale the messages use.
    EXPECT_TRUE(Has(run.err, "skipped. (" + std::string(std::strerror(ENOENT)) + ")\n")) << run.err;

    run = RunCli(tree.Root(), { "--any", "foo", "missing.htm" });
    EXPECT_EQ(run.status, 2) << "not 1, nothing found";

    // With --stop-on-error the run ends at the missing file, before b.htm, so no row is printed.
    run = RunCli(tree.Root(), { "--any", "foo", "--stop-on-error", "missing.htm", "b.htm" });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, "sorvex-cli: error: There was an error while openning missing.htm."))
        << run.err;
}

TEST(CliEndToEnd, ReplaceAllWithEachBackupNaming)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> backup;
        // The backup naming decides which file gets the changed text. The test expects the
        // original file to stay as it was whenever a naming is given.
        const char *written; // the file that gets the changed text
    } cases[] = {
        { "over the file", {}, "a.htm" },
        { "bak", { "--backup", "bak" }, "a.htm.bak" },
        { "prefix", { "--backup", "prefix" }, "(ob)a.htm" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so a file written by one case cannot affect the next. The
        // find text holds '<' and '>' and is matched as plain bytes.
        TempTree tree { { "a.htm", "1 o<b> 2\no<b>\n" } };
        std::vector<std::string> args { "--any", "o<b>", "--replace-all", "X", "a.htm" };
        args.insert(args.end(), c.backup.begin(), c.backup.end());
        Outcome run = RunCli(tree.Root(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "a.htm:1:3\na.htm:2:1\n");
        EXPECT_TRUE(Has(run.err, "2 item(s) found in 1 file(s); 1 file(s) written.")) << run.err;
        EXPECT_EQ(tree.Read(c.written), "1 X 2\nX\n");
        if (!c.backup.empty()) {
            EXPECT_EQ(tree.Read("a.htm"), "1 o<b> 2\no<b>\n") << "the file itself stays";
        }
    }
}

TEST(CliEndToEnd, ASecondRunLeavesTheBackupsOfTheFirstAloneAndCountsThem)
{
    TempTree tree { { "a.htm", "cat" }, { "b.html", "cat" } };
    // The pattern "*.htm*" also matches a.htm.bak and b.html.bak once the first run has written
    // them.
    const std::vector<std::string> args { "--dir", ".", "--pattern", "*.htm*", "--any", "cat",
        "--replace-all", "dog", "--backup", "bak" };
    Outcome first = RunCli(tree.Root(), args);
    EXPECT_EQ(first.status, 0) << first.err;
    Outcome second = RunCli(tree.Root(), args);
    EXPECT_EQ(second.status, 0) << second.err;
    // The second run lists only the two pages and counts the two backups it found as skipped. No
    // backup of a backup is made.
    EXPECT_EQ(second.out, "./a.htm:1:1\n./b.html:1:1\n");
    EXPECT_TRUE(Has(second.err, "; 2 file(s) written; 2 backup(s) skipped.")) << second.err;
    EXPECT_FALSE(fs::exists(tree / "a.htm.bak.bak"));
}

// The query the window loads at its start in examples/ shows the tool at its best: it finds
// real hits in the sample site and its own replacement changes them.
TEST(CliEndToEnd, TheSampleQueryFindsAndChangesTheSampleSite)
{
    // Runs the query file in the examples folder as it ships, with no other option.
    Outcome run = RunCli(SORVEX_EXAMPLES, { "--query", "default.sqf" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "site/contact.html:")) << run.out;
    EXPECT_TRUE(Has(run.out, "site/index.html:")) << run.out;
    EXPECT_TRUE(Has(run.out, "site/menu.html:")) << run.out;

    // --replace previews the query's own replacement. The diff names the page itself and no ".bak"
    // file.
    Outcome preview =
        RunCli(SORVEX_EXAMPLES, { "--query", "default.sqf", "--replace", "--dry-run" });
    EXPECT_EQ(preview.status, 0) << preview.err;
    // It changes the pages themselves: a newcomer's first replace must not go to second files
    // that nothing on the screen mentions.
    EXPECT_TRUE(Has(preview.out, "+++ site/contact.html\n")) << preview.out;
    EXPECT_FALSE(Has(preview.out, ".bak")) << preview.out;
    EXPECT_TRUE(Has(preview.out,
        "+<div class=\"nav\"><a href=\"index.html\">Home</a> | <a "
        "href=\"menu.html\">Menu</a> | <a href=\"contact-us.html\">"))
        << preview.out;
}

TEST(CliEndToEnd, TagActionRewritesTheFile)
{
    TempTree tree { { "page.htm", PAGE } };
    // The b element's name is at column 23. `<p class="x">foo</p> ` is 21 bytes, so its '<' is
    // byte 22.
    Outcome run = RunCli(tree.Root(), { "--tag", "b", "--strip-tag", "page.htm" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "page.htm:1:23\n");
    // Stripping the tag keeps its text. `<b>foo</b>` becomes foo, and the first 25 bytes end with
    // it and the newline.
    EXPECT_EQ(tree.Read("page.htm").substr(0, 25), "<p class=\"x\">foo</p> foo\n");
}

TEST(CliEndToEnd, TagActionsWriteTheTextGivenAndRefuseWhatIsNoName)
{
    TempTree tree { { "page.htm", "<p>x</p>\n" } };
    for (bool html : { false, true }) {
        SCOPED_TRACE(html);
        // The value holds double quotes. The classic rules write them as &quot; inside double
        // quotes, while --html writes the value in single quotes unchanged.
        std::vector<std::string> args { "--tag", "p", "--set-attribute", "title", "x\" onload=\"y",
            "page.htm" };
        if (html)
            args.insert(args.begin(), "--html");
        Outcome run = RunCli(tree.Root(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        // Under HTML rules single quotes hold the double ones as they are.
        EXPECT_EQ(tree.Read("page.htm"),
            html ? "<p title='x\" onload=\"y'>x</p>\n"
                 : "<p title=\"x&quot; onload=&quot;y\">x</p>\n");
        // Puts the page back, so the second pass starts from the same text.
        WriteFile(tree / "page.htm", "<p>x</p>\n");
    }

    // Refused before a page is read: a FIFO among the targets would hold the run.
    ASSERT_EQ(mkfifo((tree / "fifo.htm").c_str(), 0600), 0);
    Outcome run =
        RunCli(tree.Root(), { "--tag", "p", "--change-tag", "x><script>", "fifo.htm", "page.htm" });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
        "sorvex-cli: --change-tag \"x><script>\" is not a tag name: it holds '>'; a tag name is "
        "a letter followed by letters, digits, '-', '_', '.' or ':'\n");
    run = RunCli(tree.Root(),
        { "--tag", "p", "--set-attribute", "a b", "v", "--dry-run", "fifo.htm", "page.htm" });
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "--set-attribute \"a b\" is not an attribute name: it holds a blank"))
        << run.err;
    // The refused --set-attribute leaves the page as it was.
    EXPECT_EQ(tree.Read("page.htm"), "<p>x</p>\n");
}

TEST(CliEndToEnd, DryRunPrintsADiffAndWritesNothing)
{
    TempTree tree { { "a.htm", "one\ncolour\nthree\n" }, { "b.htm", "no match\n" } };
    std::string before = tree.Snapshot();
    // Only a.htm has a match. b.htm has none, so it gives no diff and is not counted as a file
    // that would be written.
    Outcome run = RunCli(tree.Root(),
        { "--text", "colour", "--replace-all", "color", "--dry-run", "a.htm", "b.htm" });
    EXPECT_EQ(run.status, 0) << run.err;
    // One hunk with the changed line and the one line around it on each side, which is all the
    // file has.
    EXPECT_EQ(run.out, "--- a.htm\n+++ a.htm\n@@ -1,3 +1,3 @@\n one\n-colour\n+color\n three\n");
    EXPECT_TRUE(Has(run.err, "1 item(s) found in 1 file(s); 1 file(s) would be written."))
        << run.err;
    EXPECT_EQ(tree.Snapshot(), before);

    // With a backup naming the diff names the file that would be written.
    run = RunCli(tree.Root(),
        { "--text", "colour", "--replace-all", "color", "--dry-run", "--backup", "bak", "a.htm" });
    EXPECT_TRUE(Has(run.out, "--- a.htm\n+++ a.htm.bak\n")) << run.out;
    EXPECT_EQ(tree.Snapshot(), before);
}

TEST(CliEndToEnd, FailedSaveEndsWithStatusTwo)
{
    TempTree tree { { "a.htm", "foo" }, { "b.htm", "foo" } };
    // The mode is replaced by read rights only, so the program cannot write a.htm. b.htm comes
    // after it in the arguments.
    fs::permissions(tree / "a.htm", fs::perms::owner_read | fs::perms::group_read);
    Outcome run = RunCli(tree.Root(), { "--any", "foo", "--replace-all", "bar", "a.htm", "b.htm" });
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err,
        "sorvex-cli: error: There was an error openning a.htm. The changes were not saved."))
        << run.err;
    EXPECT_EQ(tree.Read("a.htm"), "foo");
    EXPECT_EQ(tree.Read("b.htm"), "foo") << "the pass ends at the failed save";
    // Only files in place count.
    EXPECT_TRUE(Has(run.err, "; 0 file(s) written.")) << run.err;
}

TEST(CliEndToEnd, NamesWithNewlinesEscapesOrOtherBytesGiveReadableRows)
{
    // The first name holds a newline and control bytes, so printed raw it would look like a row of
    // its own. The second holds a byte above 0x7F that is not valid UTF-8 here.
    const std::string forged = "a.htm:7:7\nx\033[31m.htm", latin = "caf\xe9.htm";
    TempTree tree { { forged, "foo" }, { latin, "foo" } };
    Outcome run = RunCli(tree.Root(), { "--any", "foo", forged });
    // In plain rows the newline and the control byte are printed as escapes, so each row stays on
    // one line.
    EXPECT_EQ(run.out, "a.htm:7:7\\nx\\033[31m.htm:1:1\n");
    run = RunCli(tree.Root(), { "-0", "--any", "foo", forged });
    // With -0 the path is printed raw and ended by a zero byte instead of the ':' before the line
    // number.
    EXPECT_EQ(run.out, forged + std::string(1, '\0') + "1:1\n");
    run = RunCli(tree.Root(), { "--json", "--any", "foo", latin });
    // A path that is not valid UTF-8 is given in JSON as an object of its bytes in base64, instead
    // of a string.
    EXPECT_EQ(run.out, "{\"path\":{\"bytes\":\"Y2Fm6S5odG0=\"},\"line\":1,\"column\":1}\n");
    run = RunCli(tree.Root(), { "--json", "-0", "--any", "foo", latin });
    // --json and -0 together are refused with status 2.
    EXPECT_EQ(run.status, 2);
}

TEST(CliEndToEnd, EachSkippedFileIsNamedOnStandardError)
{
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    TempTree tree { { "a.htm", "foo" }, { "wide.htm", std::string("f\0o\0o\0", 6) } };
    // A second name for a.htm. The program must notice that it is the same file and not replace it
    // twice.
    fs::create_symlink("a.htm", tree / "same.htm");
    Outcome run = RunCli(
        tree.Root(), { "--any", "foo", "--replace-all", "bar", "a.htm", "wide.htm", "same.htm" });
    // Skipped files are warnings, so the status stays 0, unlike the missing file above, which
    // gives 2.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.err,
        "sorvex-cli: warning: skipped wide.htm: it holds a zero byte (a binary file, or text in "
        "UTF-16)\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err,
        "sorvex-cli: warning: skipped same.htm: it is a file already searched in this run "
        "under another name\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "; 1 file(s) written; 2 file(s) skipped.")) << run.err;
    // a.htm is replaced once. Through the link a second replace would have found no foo in any
    // case.
    EXPECT_EQ(tree.Read("a.htm"), "bar");
}

TEST(CliEndToEnd, AClosedPipeEndsThePassBetweenPages)
{
    // Rows of a replace, and the diffs of a dry run (`--dry-run | head` is how a user looks at
    // the start of a big change): a reader that goes away ends the pass quietly, not with a
    // write error.
    struct Case
    {
        std::vector<std::string> extra;
        std::string told;
    };
    // The message after "interrupted;" differs between a replace run and a dry run. Each case
    // checks its own.
    const Case cases[] = {
        { {}, "0 file(s) written, each complete; the file in hand and the others untouched.\n" },
        { { "--dry-run" }, "nothing was written.\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        TempTree tree;
        std::string original;
        // Five pages of 20000 lines each. Every line is a hit, so the rows are far more than a
        // closed pipe accepts before the first write fails.
        for (int line = 0; line < 20000; ++line)
            original += "x\n";
        for (int i = 0; i < 5; ++i)
            WriteFile(tree / ("site/f" + std::to_string(i) + ".htm"), original);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // The read end is closed before the program starts, so no process can read. The program's
        // first write of a row fails at once.
        close(pipeEnds[0]); // nobody will read a row
        fs::path errPath = tree / "err";
        std::vector<std::string> args { "--dir", "site", "--any", "x", "--replace-all", "y" };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The already closed read end is passed as closeFd. Only the write end is handed to the
        // child as its standard output.
        pid_t child = StartCli(tree.Root(), args, pipeEnds[1], errPath, pipeEnds[0]);
        ASSERT_GT(child, 0);
        // The test keeps no end of the pipe.
        close(pipeEnds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The program must catch the broken pipe and exit. Being killed by the signal would fail
        // here.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        // The exit status is 128 plus the signal's number, as a shell reports a process ended by
        // that signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
        const std::string err = ReadFile(errPath);
        EXPECT_TRUE(Has(err, "sorvex-cli: interrupted; " + c.told)) << err;
        EXPECT_FALSE(Has(err, "error")) << err;
        // Each page must keep its original text. The pass ended before any page was written.
        for (const auto &entry : fs::directory_iterator(tree / "site"))
            EXPECT_EQ(ReadFile(entry.path()), original) << entry.path();
    }
}

TEST(CliEndToEnd, QuerySavedAndLoadedBack)
{
    TempTree tree { { "page.htm", PAGE } };
    Outcome saved = RunCli(tree.Root(),
        { "--tag", "a", "--without-attribute", "title", "--match-case", "page.htm", "--save-query",
            "q.sqf" });
    // Saving a query prints no row, as the empty output checked next shows.
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");

    QueryReadResult read = ReadQueryFile(tree / "q.sqf");
    ASSERT_TRUE(read) << read.error;
    const CQueryFile &q = *read.query;
    // The test expects a tag search to be stored as 1, and --without-attribute as condition 1 with
    // its attribute name beside it.
    EXPECT_EQ(q.m_nFindWhat, 1);
    EXPECT_EQ(q.m_strTagName, "a");
    EXPECT_EQ(q.m_nMatchCase, 1);
    EXPECT_EQ(q.m_nIgnoreWhitespace, 0);
    ASSERT_EQ(q.m_conditions.GetSize(), 1);
    EXPECT_EQ(q.m_conditions[0], 1);
    EXPECT_EQ(q.m_attributes[0], "title");
    ASSERT_EQ(q.m_files.GetSize(), 1);
    // The page is stored by its full path, through any symbolic link in the temporary folder's
    // path. That is why the loaded query prints that path.
    EXPECT_EQ(q.m_files[0], (fs::canonical(tree.Root()) / "page.htm").string().c_str());

    Outcome loaded = RunCli(tree.Root(), { "--query", "q.sqf" });
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, (fs::canonical(tree.Root()) / "page.htm").string() + ":3:2\n");

    // Copying a query through the program changes no byte.
    Outcome copied = RunCli(tree.Root(), { "--query", "q.sqf", "--save-query", "copy.sqf" });
    EXPECT_EQ(copied.status, 0) << copied.err;
    // Loading a query and saving it again must give the same bytes.
    EXPECT_EQ(tree.Read("copy.sqf"), tree.Read("q.sqf"));

    // Output and dry-run settings never go into the file.
    Outcome again = RunCli(
        tree.Root(), { "--query", "q.sqf", "--json", "--quiet", "--save-query", "again.sqf" });
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tree.Read("again.sqf"), tree.Read("q.sqf"));
}

TEST(CliEndToEnd, DamagedQueryAndBadOptionsGiveStatusTwo)
{
    TempTree tree { { "bad.sqf",
                        std::string("\xff\xff\x02\x00\x0a\x00"
                                    "CQueryFile",
                            16) },
        { "page.htm", PAGE } };
    Outcome run = RunCli(tree.Root(), { "--query", "bad.sqf" });
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "sorvex-cli: cannot load query bad.sqf: ")) << run.err;
    // The load error is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    // Neither waits for a writer nor reads without end.
    ASSERT_EQ(mkfifo((tree / "fifo.sqf").c_str(), 0600), 0);
    // A FIFO would block a read until a writer comes, and /dev/zero never ends. Both are refused
    // as not regular files before any read.
    for (const char *special : { "fifo.sqf", "/dev/zero" }) {
        SCOPED_TRACE(special);
        run = RunCli(tree.Root(), { "--query", special });
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err, "not a regular file")) << run.err;
    }

    // A query that fails to load is not copied, so no file is written.
    run = RunCli(tree.Root(), { "--query", "bad.sqf", "--save-query", "copy.sqf" });
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(tree / "copy.sqf"));

    run = RunCli(tree.Root(), { "--any", "x", "--bogus", "page.htm" });
    EXPECT_EQ(run.status, 2);
    // An unknown option is named in the message, which also points to --help.
    EXPECT_TRUE(Has(run.err, "--bogus")) << run.err;
    EXPECT_TRUE(Has(run.err, "sorvex-cli --help")) << run.err;

    // An empty find text is refused with status 2 and exactly this message.
    run = RunCli(tree.Root(), { "--any", "", "page.htm" });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
        "sorvex-cli: the find text is empty; give a TEXT to --any, --text or "
        "--find\n");

    struct Refused
    {
        std::vector<std::string> args;
        const char *err;
    } refused[] = {
        { { "--any", "x", "--dir", ".", "--pattern", "" },
            "sorvex-cli: --pattern needs a file name pattern, such as '*.htm*'" },
        { { "--any", "x", "-j", "-1", "page.htm" },
            "sorvex-cli: --threads needs a number of files: 1 or more, or 0 for one per core" },
    };
    // Each refused set of options gives status 2 and prints no row.
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.err);
        run = RunCli(tree.Root(), r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err, r.err)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // 0 threads: one per core, as without the option.
    EXPECT_EQ(RunCli(tree.Root(), { "--any", "foo", "-j", "0", "page.htm" }).out,
        RunCli(tree.Root(), { "--any", "foo", "page.htm" }).out);

    run = RunCli(tree.Root(), { "--help" });
    EXPECT_EQ(run.status, 0);
    // --help prints to standard output with status 0.
    EXPECT_TRUE(Has(run.out, "Examples:"));
}

// twice: a second signal (SIGTERM) follows at once, which ends the program without waiting
// for the pages of its batch to take their places.
void InterruptAfter(int printed, bool twice)
{
    // Forty pages of 2000 "x" lines. The names f100 to f139 all have three digits, so their order
    // by name is their numeric order. A row such as "site/f100.htm:1:1\n" takes 18 to 21 bytes, so
    // one page prints roughly 40000 bytes.
    TempTree tree;
    std::string original;
    for (int line = 0; line < 2000; ++line)
        original += "x\n";
    for (int i = 0; i < 40; ++i)
        WriteFile(tree / ("site/f" + std::to_string(100 + i) + ".htm"), original);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fs::path errPath = tree / "err";
    // Nobody reads the pipe until the interrupt. Once the pipe is full the program blocks on its
    // next write, which holds it near the point the test chose.
    pid_t child = StartReplaceInSite(tree.Root(), pipeEnds, errPath);
    ASSERT_GT(child, 0);
    close(pipeEnds[1]);
    // Polls every 10 ms for up to 30 seconds until at least printed bytes wait in the pipe.
    // FIONREAD tells how many bytes are unread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int waiting = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ioctl(pipeEnds[0], FIONREAD, &waiting) == 0 && waiting >= printed)
            break;
        usleep(10000);
    }
    ASSERT_GE(waiting, printed) << "the rows never came";
    // SIGINT asks the program to stop. With twice, SIGTERM follows at once.
    kill(child, SIGINT);
    if (twice)
        kill(child, SIGTERM);
    std::string rows;
    char buffer[65536];
    // Draining the pipe lets a program blocked on a write go on to its exit. The read returns 0
    // only when the program's end is closed.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        rows.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The expected status is 128 plus the last signal sent: SIGTERM when there were two signals,
    // SIGINT otherwise.
    EXPECT_EQ(WEXITSTATUS(status), 128 + (twice ? SIGTERM : SIGINT));
    const std::string err = ReadFile(errPath);
    // Only a single signal leaves the program time to print its "interrupted" message.
    EXPECT_EQ(Has(err, "sorvex-cli: interrupted; "), !twice) << err;

    // Each file is untouched or wholly replaced, the one in hand included; nothing else is
    // left in the folder, and the files after the interrupt were not searched.
    auto whole = [](const std::string &text) {
        return text.find_first_not_of("x\n") == std::string::npos
            || text.find_first_not_of("y\n") == std::string::npos;
    };
    int untouched = 0, files = 0;
    for (const auto &entry : fs::directory_iterator(tree / "site")) {
        ++files;
        std::string text = ReadFile(entry.path());
        EXPECT_TRUE(whole(text)) << entry.path();
        EXPECT_EQ(text.size(), original.size()) << entry.path();
        untouched += text == original;
    }
    // No temporary file or extra page may be left beside the forty.
    EXPECT_EQ(files, 40);
    // At least one page untouched shows the pass stopped before it reached them all.
    EXPECT_GT(untouched, 0);
    // The count told is the count of files written.
    if (!twice) {
        // Every page that is not untouched was written, so the count in the message must be 40
        // minus untouched.
        EXPECT_TRUE(Has(err, "interrupted; " + std::to_string(40 - untouched) + " file(s) written"))
            << err;
    }
    // All forty pages would print 80000 rows, so fewer shows the search ended early.
    EXPECT_LT(std::count(rows.begin(), rows.end(), '\n'), 40 * 2000);
}

TEST(CliEndToEnd, InterruptEndsThePassWithEveryFileWhole)
{
    // The rows wait in a pipe that nobody reads yet, so the interrupt comes when the program
    // has printed about that many bytes: early in the first page, in its middle, in the second.
    for (int printed : { 1, 20000, 60000 }) {
        SCOPED_TRACE(printed);
        InterruptAfter(printed, false);
    }
}

TEST(CliEndToEnd, ASecondSignalEndsAtOnceAndLeavesNoNewFile)
{
    // In the second page, while the first waits beside its page for the batch's commit.
    InterruptAfter(60000, true);
}

TEST(CliEndToEnd, AReplaceRemovesWhatAKilledRunLeftAndSaysSo)
{
    // Besides a.htm the folder holds two files named as temporary files of an earlier run.
    TempTree tree { { "site/a.htm", "x" }, { "site/.sorvex-l3ft0v", "x" },
        { "site/.a.htm.sorvex-Ab12Cd", "x" } };
    Outcome run = RunCli(tree.Root(), { "--dir", "site", "--any", "x", "--replace-all", "y" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "site/a.htm:1:1\n");
    EXPECT_TRUE(
        Has(run.err, "sorvex-cli: removed 2 temporary file(s) that a stopped run left in site/\n"))
        << run.err;
    // Only a.htm is left in site/.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "site"), fs::directory_iterator()), 1);
}

// Each undo test keeps its runs in a folder of its own, which the program finds through the
// environment it inherits.
class CliUndo : public ::testing::Test
{
protected:
    // Runs before each test. It replaces the folder set for the whole binary with this test's own,
    // so one test's runs never show up in another's list or undo.
    void SetUp() override { setenv("XDG_STATE_HOME", m_state.Root().c_str(), 1); }
    TempTree m_state;
};

TEST_F(CliUndo, ReplaceNamesItsRunAndUndoPutsThePagesBack)
{
    TempTree tree { { "site/a.htm", "<p>Colour</p>\n" }, { "site/b.htm", "<b>Colour</b>\n" } };
    // A mode that differs from the default. The check after the undo shows that the restored page
    // keeps it.
    chmod((tree / "site/a.htm").c_str(), 0640);
    Outcome run =
        RunCli(tree.Root(), { "--dir", "site", "--any", "Colour", "--replace-all", "Color" });
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(tree.Read("site/a.htm"), "<p>Color</p>\n");
    std::size_t at = run.err.find("sorvex-cli: run ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // The id starts right after "sorvex-cli: run ", which is 16 bytes long, and ends at the next
    // blank.
    std::string id = run.err.substr(at + 16, run.err.find(' ', at + 16) - at - 16);
    EXPECT_TRUE(Has(run.err, "undo it with: sorvex-cli --undo " + id)) << run.err;

    Outcome list = RunCli(tree.Root(), { "--runs" });
    EXPECT_EQ(list.status, 0);
    // In --runs, two blanks follow the id.
    EXPECT_TRUE(Has(list.out, id + "  ")) << list.out;
    EXPECT_TRUE(Has(list.out, "complete  2 of 2 pages written  'Colour' -> 'Color'")) << list.out;
    Outcome json = RunCli(tree.Root(), { "--runs", "--json" });
    EXPECT_TRUE(Has(json.out, "\"id\":\"" + id + "\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"state\":\"complete\"")) << json.out;

    // The dry run prints the reverse diff and writes nothing.
    Outcome preview = RunCli(tree.Root(), { "--undo", "--dry-run" });
    // --undo without an id takes the latest run. With --dry-run it prints the reverse diff and
    // writes nothing.
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_TRUE(Has(preview.out, "-<p>Color</p>\n+<p>Colour</p>\n")) << preview.out;
    EXPECT_TRUE(Has(preview.err, "would give: 2 restored.")) << preview.err;
    EXPECT_EQ(tree.Read("site/a.htm"), "<p>Color</p>\n");

    Outcome undo = RunCli(tree.Root(), { "--undo" });
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(tree.Read("site/a.htm"), "<p>Colour</p>\n");
    EXPECT_EQ(tree.Read("site/b.htm"), "<b>Colour</b>\n");
    struct stat st;
    stat((tree / "site/a.htm").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(Has(undo.err, "Run " + id + " undone: 2 page(s) restored")) << undo.err;

    // Nothing is left to undo by default; the run itself says it was undone.
    Outcome again = RunCli(tree.Root(), { "--undo" });
    // After the undo nothing is left to undo, so the result is status 1. Naming the undone run is
    // an error with status 2.
    EXPECT_EQ(again.status, 1) << again.err;
    Outcome named = RunCli(tree.Root(), { "--undo", id });
    EXPECT_EQ(named.status, 2);
    EXPECT_TRUE(Has(named.err, "was undone already")) << named.err;
}

// A tag action has no find text: its run is listed by what it did.
TEST_F(CliUndo, ATagActionRunIsListedByWhatItDid)
{
    TempTree tree { { "a.htm", "<a href=\"http://x\">x</a>\n" } };
    Outcome run = RunCli(tree.Root(),
        { "--tag", "a", "--containing", "href=\"http", "--set-attribute", "rel", "noopener",
            "a.htm" });
    ASSERT_EQ(run.status, 0) << run.err;
    // A tag action has no find text, so the listing shows the tag, the condition and the action
    // instead.
    ASSERT_EQ(tree.Read("a.htm"), "<a href=\"http://x\" rel=\"noopener\">x</a>\n");
    Outcome list = RunCli(tree.Root(), { "--runs" });
    EXPECT_TRUE(Has(list.out,
        "1 of 1 pages written  Tag a, Containing href=\"http -> Set Attribute rel noopener\n"))
        << list.out;
    Outcome json = RunCli(tree.Root(), { "--runs", "--json" });
    EXPECT_TRUE(Has(
        json.out, "\"change\":\"Tag a, Containing href=\\\"http -> Set Attribute rel noopener\""))
        << json.out;
}

TEST_F(CliUndo, PagesChangedSinceAreKeptWithAStatusOfTheirOwn)
{
    TempTree tree { { "a.htm", "one" }, { "b.htm", "one" } };
    ASSERT_EQ(
        RunCli(tree.Root(), { "--any", "one", "--replace-all", "two", "a.htm", "b.htm" }).status,
        0);
    // b.htm is changed after the run. The undo must keep the edit, restore a.htm and end with
    // status 3.
    WriteFile(tree / "b.htm", "edited");
    Outcome undo = RunCli(tree.Root(), { "--undo" });
    EXPECT_EQ(undo.status, 3) << undo.err;
    EXPECT_EQ(tree.Read("a.htm"), "one");
    EXPECT_EQ(tree.Read("b.htm"), "edited");
    EXPECT_TRUE(Has(undo.err, "b.htm: changed since")) << undo.err;
    EXPECT_TRUE(Has(undo.err, "1 page(s) restored, 1 kept")) << undo.err;
}

TEST_F(CliUndo, NoJournalAndDryRunsRecordNothing)
{
    TempTree tree { { "a.htm", "one" } };
    // Neither run may leave a record, so afterwards --runs gives 1 and --undo has nothing to undo.
    Outcome dry =
        RunCli(tree.Root(), { "--any", "one", "--replace-all", "two", "--dry-run", "a.htm" });
    EXPECT_EQ(dry.status, 0);
    Outcome run =
        RunCli(tree.Root(), { "--any", "one", "--replace-all", "two", "--no-journal", "a.htm" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree.Read("a.htm"), "two");
    // With --no-journal the run prints no line about being recorded.
    EXPECT_FALSE(Has(run.err, "recorded")) << run.err;
    EXPECT_EQ(RunCli(tree.Root(), { "--runs" }).status, 1);
    Outcome undo = RunCli(tree.Root(), { "--undo" });
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(Has(undo.err, "no run to undo")) << undo.err;
}

// The run listing gives texts and names as the rows do: bytes that are not UTF-8 as base64.
TEST_F(CliUndo, TheRunListingGivesEveryTextWhole)
{
    // (Behind a UTF-8 mark a page is searched as the bytes it holds, UTF-8 or not.)
    TempTree tree { { "site/a.htm",
        "\xEF\xBB\xBF"
        "caf\xe9 au lait" } };
    ASSERT_EQ(
        RunCli(tree.Root(), { "--dir", "site", "--any", "caf\xe9", "--replace-all", "tea" }).status,
        0);
    Outcome json = RunCli(tree.Root(), { "--runs", "--json" });
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"find\":{\"bytes\":\"Y2Fm6Q==\"}")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"replace\":\"tea\"")) << json.out;
    // The run records the pattern "*.*" when --dir is given without --pattern.
    EXPECT_TRUE(Has(json.out, "\"pattern\":\"*.*\"")) << json.out;
}

TEST_F(CliUndo, UndoTakesNoQuery)
{
    TempTree tree;
    // Each set mixes --undo or --runs with a search, output or dry-run option the test expects to
    // be refused. args[1] names the set in a failure.
    for (std::vector<std::string> args : { std::vector<std::string> { "--undo", "--any", "x" },
             { "--runs", "--undo" }, { "--undo", "--report" }, { "--runs", "--dry-run" } }) {
        Outcome run = RunCli(tree.Root(), args);
        EXPECT_EQ(run.status, 2) << args[1];
    }
    // An id of a run that was never made is an error with status 2.
    Outcome missing = RunCli(tree.Root(), { "--undo", "20000101-000000" });
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing.err, "no run 20000101-000000")) << missing.err;
}

} // namespace

TEST(CliReview, APlanWritesOnlyTheChangesItListsAndOnlyOnPagesAsTheyWere)
{
    TempTree tree { { "a.htm", "one colour\ntwo\nthree colour\n" }, { "b.htm", "colour\n" } };
    const std::string before = tree.Snapshot();
    // The dry run with --json prints a plan: pages, each with the changes a replace would make.
    Outcome dry = RunCli(tree.Root(),
        { "--any", "colour", "--replace-all", "color", "--dry-run", "--json", "a.htm", "b.htm" });
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(tree.Snapshot(), before);
    nlohmann::json plan = nlohmann::json::parse(dry.out);
    ASSERT_EQ(plan["pages"].size(), 2u);
    ASSERT_EQ(plan["pages"][0]["changes"].size(), 2u);
    EXPECT_EQ(plan["pages"][0]["changes"][1]["line"], 3);
    // Keep the first change of a.htm and leave b.htm out.
    plan["pages"][0]["changes"].erase(1);
    plan["pages"].erase(1);
    WriteFile(tree / "plan.json", plan.dump());

    // Only the listed change is written, and the run is recorded like any replace.
    Outcome apply = RunCli(tree.Root(), { "--apply", "plan.json" });
    EXPECT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(tree.Read("a.htm"), "one color\ntwo\nthree colour\n");
    EXPECT_EQ(tree.Read("b.htm"), "colour\n");
    EXPECT_TRUE(Has(apply.err, "recorded; undo it with")) << apply.err;

    // The page is no longer what the plan was made from.
    apply = RunCli(tree.Root(), { "--apply", "plan.json" });
    EXPECT_EQ(apply.status, 2);
    EXPECT_TRUE(Has(apply.err, "skipped a.htm: changed on disk since the review")) << apply.err;
    EXPECT_EQ(tree.Read("a.htm"), "one color\ntwo\nthree colour\n");

    // The run of a plan is undone as any other.
    Outcome undo = RunCli(tree.Root(), { "--undo" });
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(tree.Read("a.htm"), "one colour\ntwo\nthree colour\n");
}

TEST(CliReview, APlanThatSplitsAGroupOrIsNoPlanIsRefused)
{
    // Matches that meet are one change; a page whose group is half listed is not written.
    TempTree tree { { "a.htm", "<b>x</b> <b>y</b>" } };
    Outcome dry =
        RunCli(tree.Root(), { "--tag", "b", "--strip-tag", "--dry-run", "--json", "a.htm" });
    ASSERT_EQ(dry.status, 0) << dry.err;
    nlohmann::json plan = nlohmann::json::parse(dry.out);
    // Stripping two b elements gives four changes, an opening and a closing tag for each. They
    // come in two groups of two.
    ASSERT_EQ(plan["pages"][0]["changes"].size(), 4u);
    EXPECT_EQ(plan["pages"][0]["group_sizes"], nlohmann::json({ 2, 2 }));
    // Removing the fourth change leaves the second group half listed, so the whole page is
    // refused.
    plan["pages"][0]["changes"].erase(3);
    WriteFile(tree / "plan.json", plan.dump());
    Outcome apply = RunCli(tree.Root(), { "--apply", "plan.json" });
    EXPECT_EQ(apply.status, 2);
    EXPECT_TRUE(Has(apply.err, "lists 1 of the 2 changes of a group")) << apply.err;
    EXPECT_EQ(tree.Read("a.htm"), "<b>x</b> <b>y</b>");

    // A JSON object without pages is no plan at all.
    WriteFile(tree / "plan.json", "{\"rows\": []}");
    apply = RunCli(tree.Root(), { "--apply", "plan.json" });
    EXPECT_EQ(apply.status, 2);
    EXPECT_TRUE(Has(apply.err, "cannot apply the plan plan.json: it is not a plan")) << apply.err;
}

TEST(CliReview, DryRunDiffShowsOnlyTheLinesTheChangesTouch)
{
    std::string page;
    for (int i = 1; i <= 12; ++i)
        page += (i == 2 || i == 11 ? "colour " : "line ") + std::to_string(i) + "\n";
    TempTree tree { { "a.htm", page } };
    Outcome run =
        RunCli(tree.Root(), { "--any", "colour", "--replace-all", "color", "--dry-run", "a.htm" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
        "--- a.htm\n+++ a.htm\n"
        "@@ -1,5 +1,5 @@\n line 1\n-colour 2\n+color 2\n line 3\n line 4\n line 5\n"
        "@@ -8,5 +8,5 @@\n line 8\n line 9\n line 10\n-colour 11\n+color 11\n line 12\n");
}

TEST(CliReview, InteractiveWritesTheChangesTakenAndStopsAtQuit)
{
    TempTree tree { { "a.htm", "colour colour colour\n" }, { "b.htm", "colour\n" },
        { "c.htm", "colour\n" } };
    // Yes, no, all the rest of a.htm; then quit at b.htm.
    Outcome run = RunCli(tree.Root(),
        { "--any", "colour", "--replace-all", "color", "--interactive", "a.htm", "b.htm", "c.htm" },
        "y\nn\na\nq\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The first and third hits changed and the middle one kept, as answered.
    EXPECT_EQ(tree.Read("a.htm"), "color colour color\n");
    EXPECT_EQ(tree.Read("b.htm"), "colour\n");
    EXPECT_EQ(tree.Read("c.htm"), "colour\n");
    // Standard output shows each change's diff for the user to answer.
    EXPECT_TRUE(Has(run.out, "-colour colour colour\n+color colour colour\n")) << run.out;
    EXPECT_TRUE(Has(run.err, "1 file(s) written")) << run.err;
}
