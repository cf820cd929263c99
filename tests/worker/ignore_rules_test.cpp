/*
 * Tests the ignore rules from several sides: the glob matcher against fixed cases, one ignore
 * list's verdict for each path, the directory walk against what git lists as untracked and not
 * ignored, and the reading of core.excludesFile through config includes against git's own answer.
 * The git-backed tests run shell commands through Output in temporary trees. ScopedEnvironment
 * points HOME and XDG_CONFIG_HOME at those trees, so the user's own git setup plays no part. In
 * the walk test, seeded generators build the trees and ignore files, so a failure comes back with
 * the same seed, and a trace lists each ignore file's text.
 */
#include "git_config.h"
#include "ignore_rules.h"
#include "target_files.h"
#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sorvex;

// Each row pairs a glob with a path and says whether GlobMatch accepts it. The table's comments
// mark where a rule differs from a plain shell glob, such as '*' never crossing a '/' and an
// unclosed '[' matching nothing.
TEST(IgnoreRules, GlobsMatchAsTheIgnoreFilesOfProjectsDo)
{
    struct Case
    {
        const char *glob;
        const char *text;
        bool matches;
    } cases[] = {
        { "*.js", "app.js", true },
        { "*.js", "lib/app.js", false }, // '*' stays within one name
        { "a?c", "abc", true },
        { "a?c", "a/c", false },
        { "**/x", "x", true }, // no folder at all
        { "**/x", "a/b/x", true },
        { "a/**/b", "a/b", true },
        { "a/**/b", "a/x/y/b", true },
        { "a/**", "a/x/y", true },
        { "a/**", "a", false },
        { "a**b", "a/b", false }, // "**" not between slashes is '*'
        { "a**b", "axxb", true },
        { "[a-c]x", "bx", true },
        { "[!a-c]x", "bx", false },
        { "[^a-c]x", "dx", true },
        { "[]]", "]", true },
        { "[[:digit:]]*", "7up", true },
        { "[[:digit:]]*", "up", false },
        { "[[:nonsense:]]", "n", false },
        { "[abc", "[abc", false }, // a set left open matches nothing
        { "\\*", "*", true },
        { "\\*", "a", false },
        { "x\\", "x", false },
        { "*/b", "a/b", true },
        { "*/b", "a/c/b", false },
    };
    // SCOPED_TRACE puts the glob and text in any failure message, so the failing row can be found
    // among the table's 25 rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.glob) + " on " + c.text);
        EXPECT_EQ(GlobMatch(c.glob, c.text), c.matches);
    }
    // A third argument of true makes letters match regardless of case: "*.HTML" matches "a.html"
    // with it and fails without it.
    EXPECT_TRUE(GlobMatch("*.HTML", "a.html", true));
    EXPECT_TRUE(GlobMatch("[A-C]x", "bx", true));
    EXPECT_FALSE(GlobMatch("*.HTML", "a.html"));
}

TEST(IgnoreRules, TheLastMatchingLineDecides)
{
    IgnoreList list;
    // "sub/keep.log" matches "*.log" first and then "!keep.log" further down, and it comes out
    // KEPT, so the later line overrides the earlier one. "# generated" gets no verdict, so the
    // first line counts as a comment even with bytes in front of its '#'.
    list.AddFile("\xEF\xBB\xBF# generated\r\n"
                 "*.log\r\n"
                 "!keep.log\n"
                 "\n"
                 "build/\n"
                 "/top.txt\n"
                 "docs/*.tmp\n"
                 "\\#hash\n"
                 "\\!bang\n"
                 "space\\ \n"
                 "trail   \n");
    struct Case
    {
        const char *path;
        bool isFolder;
        // NO_VERDICT is the answer when no line matches, as opposed to KEPT, which a negated line
        // gives.
        IgnoreList::Verdict verdict;
    } cases[] = {
        { "a.log", false, IgnoreList::IGNORED },
        { "sub/a.log", false, IgnoreList::IGNORED },
        { "sub/keep.log", false, IgnoreList::KEPT },
        { "build", true, IgnoreList::IGNORED },
        { "build", false, IgnoreList::NO_VERDICT },
        { "top.txt", false, IgnoreList::IGNORED },
        { "sub/top.txt", false, IgnoreList::NO_VERDICT },
        { "docs/a.tmp", false, IgnoreList::IGNORED },
        { "x/docs/a.tmp", false, IgnoreList::NO_VERDICT },
        { "#hash", false, IgnoreList::IGNORED },
        { "# generated", false, IgnoreList::NO_VERDICT },
        { "!bang", false, IgnoreList::IGNORED },
        { "space ", false, IgnoreList::IGNORED },
        { "trail", false, IgnoreList::IGNORED },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The same name gives different verdicts by kind: "build" as a folder is IGNORED, while as
        // a file it gets NO_VERDICT, because "build/" matches folders only.
        EXPECT_EQ(list.Judge(c.path, c.isFolder), c.verdict);
    }
}

namespace {

// Runs a command in folder and returns what it printed.
std::string Output(const std::string &folder, const std::string &command)
{
    std::string out;
    // The folder goes into single quotes after a cd, and stderr is thrown away, so the result
    // holds only what the command writes to stdout.
    FILE *pipe = popen(("cd '" + folder + "' && " + command + " 2>/dev/null").c_str(), "r");
    // When the pipe can't be opened, the returned text equals no expected output, so the
    // comparisons that follow fail instead of reading from a null stream.
    if (!pipe)
        return "<no pipe>";
    char buffer[4096];
    // Reads in 4096-byte blocks until fread returns zero, at end of output or on error.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    // The exit status is dropped, so callers add "&& echo ok" to their command and compare against
    // "ok\n" to learn whether it succeeded.
    pclose(pipe);
    return out;
}

// Sets environment variables for a scope, and puts back what was there.
class ScopedEnvironment
{
public:
    // The old value, or the fact that there was none, is saved before setenv overwrites it. If the
    // same name is Set twice, both earlier states are saved.
    void Set(const char *name, const std::string &value)
    {
        // The pointer from getenv may not stay valid after setenv, so it is copied into a
        // std::string at once.
        const char *old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    // Restores in reverse order of the Set calls, so a name Set twice ends up with the value it
    // had before the first call.
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            // A name that had no value is removed again with unsetenv rather than being left set
            // to an empty string.
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    // Name and earlier value for each Set call, in call order; nullopt means the variable was
    // unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Names for both folders and files in the random trees. Several of them ("ab", "x.htm", "y.js",
// "B.htm") are also hit by pieces of RandomPattern, so the generated patterns often match.
const char *const NAMES[] = { "a", "b", "c", "x.htm", "a.htm", "B.htm", "y.js", "ab" };

std::string RandomPattern(std::mt19937 &random)
{
    static const char *const PIECES[] = { "a", "b", "c", "ab", "x.htm", "*.htm", "*", "?", "a*",
        "[ab]", "[!a]*", "**", "\\a", "B*", "*.js", "y.js", "[a-c]", "*b" };
    std::string body;
    // When random() % 4 is 0 the body gets 2 + random() % 2 pieces, so 2 or 3; otherwise it has a
    // single piece.
    const int pieces = random() % 4 == 0 ? 2 + int(random() % 2) : 1;
    for (int i = 0; i < pieces; ++i) {
        if (i)
            body += '/';
        body += PIECES[random() % std::size(PIECES)];
    }
    const unsigned front = random() % 20, back = random() % 20;
    std::string pattern = random() % 4 == 0 ? "!" : "";
    pattern += front < 3 ? "/" : front < 5 ? "**/" : "";
    pattern += body;
    pattern += back < 4 ? "/" : back < 5 ? "/**" : back < 6 ? "  " : "";
    return pattern;
}

// One file in five starts with a comment line, followed by one to five patterns. Each pattern line
// ends in CR LF one time in six and in LF otherwise, so mixed endings get tested.
std::string RandomIgnoreFile(std::mt19937 &random)
{
    std::string text = random() % 5 == 0 ? "# patterns\n" : "";
    for (int lines = 1 + int(random() % 5); lines > 0; --lines)
        text += RandomPattern(random) + (random() % 6 == 0 ? "\r\n" : "\n");
    return text;
}

// The files a walk of folder below tree lists, relative to folder, in a set.
std::set<std::string> Walked(const std::string &folder)
{
    std::set<std::string> found;
    WalkFilter filter { "**/*", {} };
    filter.bIgnoreFiles = true;
    for (const CString &path : ListDirectoryTargets(CString(folder), filter).paths)
        found.insert(path.str().substr(folder.size()));
    return found;
}

// The untracked files the version control system shows in folder: those it does not ignore.
std::set<std::string> Shown(const std::string &folder)
{
    std::set<std::string> shown;
    // --others lists untracked files and --exclude-standard applies .gitignore files, info/exclude
    // and the global excludes file. The repository has no commits and nothing added, so every file
    // that is not ignored appears. -z ends each name with a NUL instead of quoting it.
    const std::string out = Output(folder, "git ls-files --others --exclude-standard -z");
    // Each name, the last one included, ends in a NUL, so the loop takes every name and stops when
    // no NUL is left.
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos;
         start = end + 1)
        shown.insert(out.substr(start, end - start));
    return shown;
}

} // namespace

// Random trees with random ignore files at several depths, in info/exclude and in the global
// excludes file: the walk leaves out exactly what the version control system itself ignores,
// from the top of the work tree and from a folder within it.
TEST(IgnoreRules, TheWalkIgnoresWhatGitIgnores)
{
    // The whole test is skipped when git can't be run, since git's own listing is the expected
    // answer.
    if (std::system("git --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "git is not installed";
    // A hundred seeded rounds, each with a fresh tree and environment. The seed in the trace is
    // enough to rebuild a failing round.
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        TempTree tree;
        // Both paths end in '/', and the string concatenations below depend on that.
        const std::string home = tree.PathString("home/");
        const std::string repo = tree.PathString("repo/");
        mkdir(home.c_str(), 0700);
        mkdir((home + ".config").c_str(), 0700);
        mkdir((home + ".config/git").c_str(), 0700);
        mkdir(repo.c_str(), 0700);
        // The user's own configuration plays no part.
        ScopedEnvironment environment;
        // HOME and XDG_CONFIG_HOME point at the test's empty home and GIT_CONFIG_NOSYSTEM keeps
        // the system config out. These are restored at the end of each round, when environment
        // goes out of scope.
        environment.Set("HOME", home);
        environment.Set("XDG_CONFIG_HOME", home + ".config");
        environment.Set("GIT_CONFIG_NOSYSTEM", "1");
        // Confirms that git init worked, since Output does not report exit status.
        ASSERT_EQ(Output(repo, "git init -q && echo ok"), "ok\n");

        // "" stands for the top of the repository. Each new folder is placed under a folder picked
        // at random from those already made, so nesting grows deeper over the rounds.
        std::vector<std::string> folders = { "" };
        for (int i = 0; i < 8; ++i) {
            const std::string folder =
                folders[random() % folders.size()] + NAMES[random() % std::size(NAMES)] + "/";
            // mkdir fails when that path already exists, and the folder is then not added again,
            // so folders holds no duplicates.
            if (mkdir((repo + folder).c_str(), 0755) == 0)
                folders.push_back(folder);
        }
        for (int i = 0; i < 30; ++i) {
            const std::string file =
                folders[random() % folders.size()] + NAMES[random() % std::size(NAMES)];
            struct stat st;
            // A path that already exists, whether file or folder, is skipped, so Write never
            // clashes with a folder of the same name.
            if (stat((repo + file).c_str(), &st) != 0)
                tree.Write("repo/" + file, "x");
        }
        std::string told; // the ignore files, shown when the two disagree
        for (const std::string &folder : folders) {
            // About half the folders, the top included, get a .gitignore.
            if (random() % 2 == 0)
                continue;
            const std::string text = RandomIgnoreFile(random);
            tree.Write("repo/" + folder + ".gitignore", text);
            told += folder + ".gitignore:\n" + text;
        }
        if (random() % 2 == 0) {
            const std::string text = RandomIgnoreFile(random);
            tree.Write("repo/.git/info/exclude", text);
            told += "info/exclude:\n" + text;
        }
        // One round in three writes home/.config/git/ignore, the file git uses for global excludes
        // when core.excludesFile is not set and XDG_CONFIG_HOME points at home/.config.
        if (random() % 3 == 0) {
            const std::string text = RandomIgnoreFile(random);
            tree.Write("home/.config/git/ignore", text);
            told += "global:\n" + text;
        }
        SCOPED_TRACE(told);
        const std::set<std::string> shown = Shown(repo);
        // From the top of the work tree, the walk has to list exactly the files git shows.
        EXPECT_EQ(Walked(repo), shown);
        // A folder the user names is searched even when ignored, so the walk from within
        // is compared only from a folder that shows files.
        int inner = 0;
        for (const std::string &folder : folders) {
            // lower_bound returns the first shown path not less than folder. If it starts with
            // folder, at least one shown file lies under that folder, so git does not ignore the
            // folder as a whole.
            const auto below = shown.lower_bound(folder);
            if (folder.empty() || below == shown.end() || !below->starts_with(folder))
                continue;
            // At most two inner folders are checked each round, which keeps the number of git runs
            // down.
            if (++inner > 2)
                break;
            SCOPED_TRACE("from " + folder);
            // Both sides are relative to the inner folder: Walked cuts the longer prefix, and git
            // prints paths relative to its working folder.
            EXPECT_EQ(Walked(repo + folder), Shown(repo + folder));
        }
    }
}

// Where the user's global excludes file is, read from configurations that take other files in,
// as the version control system itself reads them: each case's answer is git's own.
TEST(GitConfig, TheExcludesFileIsTheOneGitReadsThroughItsIncludes)
{
    // As in the walk test, git itself supplies the expected answer, so the test can't run without
    // it.
    if (std::system("git --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "git is not installed";
    struct Case
    {
        const char *name;
        const char *gitconfig; // ~/.gitconfig; $TREE stands for the test's folder
        // Pairs of a path under the test's folder and the text written there. "$TREE" in that text
        // is replaced the same way as in gitconfig.
        std::vector<std::pair<std::string, std::string>> files; // below the test's folder
    };
    // The cases cover include order against plain lines, nested includes with relative paths, each
    // includeIf condition in both a matching and a non-matching form, and the syntax of values:
    // quotes, comments, continued lines and blanks.
    const Case cases[] = {
        { "plain", "[core]\n\texcludesFile = ~/plain\n", {} },
        { "an include beside it", "[include]\n\tpath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesfile = ~/from-include\n" } } },
        { "a later line wins over the include",
            "[include] path = inc/one\n[core] excludesFile = after\n",
            { { "home/inc/one", "[core]\nexcludesFile = included\n" } } },
        { "an include wins over an earlier line",
            "[core]excludesFile=before\n[include]path=inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = included\n" } } },
        { "includes within includes", "[include]\n\tpath = a\n",
            { { "home/a", "[include]\n\tpath = sub/b\n" },
                { "home/sub/b", "[include]\n\tpath = ../c\n[core]\n\texcludesFile = from-b\n" },
                { "home/c", "[core]\n\texcludesFile = from-c\n" } } },
        { "gitdir holds", "[includeIf \"gitdir:$TREE/repo/\"]\n\tpath = ~/inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = repo-rules\n" } } },
        { "gitdir of another folder",
            "[core]\nexcludesFile = default\n[includeIf \"gitdir:/nowhere/\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = elsewhere\n" } } },
        { "gitdir in another case", "[includeIf \"gitdir:$TREE/REPO/\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = case\n" } } },
        { "gitdir/i in another case", "[includeIf \"gitdir/i:$TREE/REPO/\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = folded\n" } } },
        { "gitdir without a leading slash", "[includeIf \"gitdir:repo/\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = anywhere\n" } } },
        { "gitdir with a glob", "[includeIf \"gitdir:$TREE/re*/.git\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = globbed\n" } } },
        { "gitdir from the including file's folder", "[include]\npath = $TREE/inc.cfg\n",
            { { "inc.cfg", "[includeIf \"gitdir:./repo/\"]\npath = home/inc/one\n" },
                { "home/inc/one", "[core]\nexcludesFile = relative\n" } } },
        { "onbranch holds", "[includeIf \"onbranch:top*\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = on-topic\n" } } },
        { "onbranch of another branch", "[includeIf \"onbranch:main\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = on-main\n" } } },
        { "a remote's address matches",
            "[includeIf \"hasconfig:remote.*.url:https://example.com/**\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = by-remote\n" } } },
        { "no remote's address matches",
            "[includeIf \"hasconfig:remote.*.url:*://elsewhere.org/*\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = not-by-remote\n" } } },
        { "a condition git does not know", "[includeIf \"never:x\"]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = unknown\n" } } },
        { "quotes, escapes and a comment",
            "[core]\n\texcludesFile = \"~/with  space\" ; the list\n", {} },
        { "a value over two lines", "[core]\n\texcludesFile = ~/con\\\ntinued\n", {} },
        { "blanks inside kept, tabs made spaces", "[core]\n  excludesFile =  a\t b  \r\n", {} },
        { "an include from the repository's own config", "",
            { { "repo/.git/config.extra", "[core]\nexcludesFile = from-repo\n" } } },
        { "a missing include", "[include]\npath = missing\n[core]\nexcludesFile = still\n", {} },
        { "the old subsection form", "[includeIf.gitdir:$TREE/]\npath = inc/one\n",
            { { "home/inc/one", "[core]\nexcludesFile = dotted\n" } } },
    };
    // Every "$TREE" (five characters) is replaced by the tree's root. The search starts again from
    // the beginning after each replacement.
    const auto substituted = [](std::string text, const std::string &tree) {
        for (std::size_t at; (at = text.find("$TREE")) != std::string::npos;)
            text.replace(at, 5, tree);
        return text;
    };
    // Since the expected value is whatever git prints, checking only equality would let setups
    // that git reads as nothing pass without being noticed. Collecting git's answers and checking
    // their variety at the end prevents that.
    std::set<std::string> answers; // git's, so that a setup git ignores cannot pass unseen
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // Drops the last character of PathString(""), so "$TREE/repo/" becomes a path without a
        // doubled slash.
        const std::string root = tree.PathString("").substr(0, tree.PathString("").size() - 1);
        // The folders the cases' config files and includes are written into. mkdir's results are
        // not checked.
        for (const char *folder : { "home", "home/inc", "home/sub", "home/.config", "repo" })
            mkdir(tree.PathString(folder).c_str(), 0700);
        ScopedEnvironment environment;
        environment.Set("HOME", tree.PathString("home"));
        environment.Set("XDG_CONFIG_HOME", tree.PathString("home/.config"));
        environment.Set("GIT_CONFIG_NOSYSTEM", "1");
        ASSERT_EQ(
            Output(tree.PathString("repo"),
                "git init -q -b topic && git remote add origin https://example.com/shop/site.git"
                " && echo ok"),
            "ok\n");
        tree.Write("home/.gitconfig", substituted(c.gitconfig, root));
        for (const auto &[name, text] : c.files)
            tree.Write(name, substituted(text, root));
        // Only this case writes include.path into the repository's own config. Git reads that
        // relative path against the including file, repo/.git/config, so it picks up the
        // config.extra written beside it.
        if (std::string(c.name).find("repository's own") != std::string::npos) {
            ASSERT_EQ(
                Output(tree.PathString("repo"), "git config include.path config.extra && echo ok"),
                "ok\n");
        }

        // Git's value followed by a newline, or an empty string when the key is unset, because
        // stderr is dropped.
        const std::string git =
            Output(tree.PathString("repo"), "git config --get core.excludesFile");
        const std::optional<std::string> ours =
            ConfiguredExcludesFile(tree.PathString("repo/.git/"), tree.PathString("repo/.git/"));
        // A nullopt from ConfiguredExcludesFile has to correspond to git printing nothing. A value
        // has to equal git's output once a newline is added.
        EXPECT_EQ(ours ? *ours + "\n" : std::string(), git);
        answers.insert(git);
    }
    // With 23 cases, at least 19 distinct answers are needed, so no more than four cases can
    // repeat an answer another case already gave.
    EXPECT_GE(answers.size(), std::size(cases) - 4);
}
