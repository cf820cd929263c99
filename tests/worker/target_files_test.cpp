#include "target_files.h"
#include "temp_tree.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvex;

TEST(TargetFiles, PatternMatchesLikeTheDirectorySearch)
{
    struct Case
    {
        const char *pattern;
        const char *name;
        bool matches;
    } cases[] = {
        { "*.htm*", "a.htm", true },
        { "*.htm*", "b.html", true },
        { "*.htm*", "INDEX.HTM", true },
        { "*.htm*", "a.txt", false },
        { "*.*", "page.asp", true },
        { "*", "", true },
        { "?.htm", "a.htm", true },
        { "?.htm", "ab.htm", false },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYbZ", false },
        { "*.shtml", "x.shtml.bak", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches);
    }
}

TEST(TargetFiles, DirectoryGivesMatchingRegularFilesSortedByName)
{
    TempTree tree(
        { { "b.html", "x" }, { "a.htm", "x" }, { "c.txt", "x" }, { "\xff\xfe.htm", "x" } });
    mkdir(tree.PathString("old.htm").c_str(), 0700);
    mkfifo(tree.PathString("pipe.htm").c_str(), 0600);
    symlink(tree.PathString("a.htm").c_str(), tree.PathString("link.htm").c_str());
    symlink("/nonexistent", tree.PathString("dangling.htm").c_str());
    std::vector<CString> found = ListDirectoryTargets(tree.Dir(), "*.htm*").paths;
    std::vector<CString> expected = { tree.Path("a.htm"), tree.Path("b.html"),
        tree.Path("link.htm"), tree.Path("\xff\xfe.htm") };
    EXPECT_EQ(found, expected);
}

TEST(TargetFiles, OwnBackupsAreTheBakAndPrefixNamesBesideTheirPages)
{
    const std::set<std::string, std::less<>> folder { "page.html", "page.html.bak",
        "(old)page.html", "(a)b)page.html", "notes", "(x)", "index.htm" };
    const auto hasFile = [&folder](std::string_view name) { return folder.count(name) > 0; };
    const struct
    {
        const char *name;
        bool backup;
    } cases[] = {
        { "page.html.bak", true },
        { "(old)page.html", true },
        { "(a)b)page.html", true }, // a find text holding ')'
        { "page.html.bak.bak", true }, // the backup of a backup
        { "((old)page.html", true },
        { "notes.bak", true }, // whatever the page's name
        { "page.html", false },
        { "index.htm.bak.old", false },
        { "other.html.bak", false }, // no page beside it
        { "(old)other.html", false },
        { "(x)", false }, // nothing behind the prefix
        { ".bak", false },
        { "(unclosed.html", false },
        { "(x)index.htm", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsOwnBackup(c.name, hasFile), c.backup);
    }
}

TEST(TargetFiles, DirectoryLeavesOwnBackupsOutAndNamesThem)
{
    TempTree tree({ { "a.htm", "x" }, { "a.htm.bak", "x" }, { "(old)a.htm", "x" },
        { "b.html.bak", "x" }, { "c.htm", "x" } });
    DirectoryListing listing = ListDirectoryTargets(tree.Dir(), "*.htm*");
    EXPECT_EQ(listing.paths,
        (std::vector<CString> { tree.Path("a.htm"), tree.Path("b.html.bak"), tree.Path("c.htm") }));
    EXPECT_EQ(listing.skippedBackups,
        (std::vector<CString> { tree.Path("(old)a.htm"), tree.Path("a.htm.bak") }));
    // The page need not match the pattern to make its backup one.
    EXPECT_EQ(ListDirectoryTargets(tree.Dir(), "*.bak").paths,
        std::vector<CString> { tree.Path("b.html.bak") });
}

TEST(TargetFiles, NoDirectoryFindsNothing)
{
    EXPECT_TRUE(ListDirectoryTargets("No Directory Selected", "*.*").paths.empty());
    EXPECT_TRUE(ListDirectoryTargets("/nonexistent/folder/", "*.*").paths.empty());
}

TEST(TargetFiles, ReadingFoldsCrLfAndNotesZeroBytes)
{
    const std::string far(70000, 'x'); // past the slices the reader searches at a time
    struct Case
    {
        const char *name;
        std::string bytes;
        std::string document;
        bool hadCrLf;
        bool binary;
    } cases[] = {
        { "lf", "a\nb\n", "a\nb\n", false, false },
        { "crlf", "a\r\nb\r\n", "a\nb\n", true, false },
        { "lone cr stays", "a\rb\r\r\n", "a\rb\r\n", true, false },
        { "zero byte", std::string("GIF\0\r\nx", 7), std::string("GIF\0\nx", 6), true, true },
        { "pair across slices", far.substr(0, 65535) + "\r\n" + far,
            far.substr(0, 65535) + "\n" + far, true, false },
        { "late zero byte", far + std::string("\0", 1), far + std::string("\0", 1), false, true },
        { "cr at the end", far + "\r", far + "\r", false, false },
        { "empty", "", "", false, false },
    };
    TempTree tree;
    // One set of buffers for every file, as a pass reads them: a small file after a big one
    // must not show the big one's bytes.
    TargetText text;
    for (bool keep : { true, false }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : ""));
            tree.Write("f", c.bytes);
            ASSERT_TRUE(CFileReader::ReadTarget(tree.Path("f"), keep, text));
            EXPECT_EQ(text.document.str(), c.document);
            if (keep) {
                EXPECT_EQ(
                    (text.bOriginalIsDocument ? text.document : text.original).str(), c.bytes);
            }
            EXPECT_EQ(text.bHadCrLf, c.hadCrLf);
            EXPECT_EQ(text.bBinary, c.binary);
        }
    }
    EXPECT_EQ(ExpandLf(CString("a\nb")).str(), "a\r\nb");
}

TEST(TargetFiles, FifoAndMissingFileAreNotRead)
{
    TempTree tree;
    mkfifo(tree.PathString("pipe").c_str(), 0600);
    TargetText text;
    EXPECT_FALSE(CFileReader::ReadTarget(tree.Path("pipe"), false, text)); // must not hang
    EXPECT_FALSE(CFileReader::ReadTarget(tree.Path("missing"), false, text));
    EXPECT_FALSE(CFileReader::ReadTarget(tree.Dir(), false, text));
}

// A reader that keeps its last folder open reads each target as a reader by path does: files
// of one folder in a row, of another, links (to a page elsewhere, to a folder, of another owner),
// what is no page, what is missing, and names without a folder.
TEST(TargetFiles, AReadWithinTheFolderHeldOpenIsAReadByPath)
{
    TempTree tree;
    mkdir(tree.PathString("a").c_str(), 0755);
    mkdir(tree.PathString("b").c_str(), 0755);
    tree.Write("a/p.htm", "one");
    tree.Write("a/q.htm", "two\r\n");
    tree.Write("b/r.htm", "three");
    symlink(tree.PathString("b/r.htm").c_str(), tree.PathString("a/link.htm").c_str());
    symlink(tree.PathString("b").c_str(), tree.PathString("a/folder.htm").c_str());
    symlink(tree.PathString("a/p.htm").c_str(), tree.PathString("b/foreign.htm").c_str());
    lchown(tree.PathString("b/foreign.htm").c_str(), 65534, 65534); // only as root
    mkfifo(tree.PathString("a/pipe").c_str(), 0600);
    const char *const order[] = { "a/p.htm", "a/q.htm", "a/link.htm", "a/folder.htm", "a/pipe",
        "a/missing.htm", "b/r.htm", "b/foreign.htm", "a/p.htm", "missing/x.htm", "a/", "a/p.htm" };
    FolderHandle folder;
    TargetText held, byPath;
    for (const char *name : order) {
        SCOPED_TRACE(name);
        const CString path = tree.Path(name);
        const bool read = CFileReader::ReadTarget(path, true, held, &folder);
        EXPECT_EQ(read, CFileReader::ReadTarget(path, true, byPath));
        EXPECT_EQ(held.fault, byPath.fault);
        EXPECT_EQ(held.nError, byPath.nError);
        EXPECT_EQ(held.document.str(), byPath.document.str());
        EXPECT_EQ(held.info.st_ino, byPath.info.st_ino);
    }
    // A name without a folder is taken from the working folder, as a path is.
    std::string_view rest;
    EXPECT_EQ(folder.For("page.htm", rest), -1);
}

namespace {

// The walk as a user without special rights makes it: root reads any folder, so as root the walk
// runs in a child that has given its rights up. Returns the paths below root, then one line
// "unreadable <path below root> <errno>" per folder left out.
std::vector<std::string> WalkAsUser(const TempTree &tree, const char *pattern, int threads)
{
    auto walk = [&] {
        DirectoryListing listing = ListDirectoryTargets(tree.Dir(), pattern, threads);
        std::vector<std::string> lines;
        const std::size_t root = tree.Dir().str().size();
        for (const CString &path : listing.paths)
            lines.push_back(path.str().substr(root));
        for (const UnreadableFolder &folder : listing.unreadable)
            lines.push_back("unreadable " + folder.path.str().substr(root) + " "
                + std::to_string(folder.error));
        return lines;
    };
    if (geteuid() != 0)
        return walk();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return { "no pipe" };
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        std::string out;
        for (const std::string &line : walk())
            out += line + "\n";
        ssize_t written = write(pipeFds[1], out.data(), out.size());
        _exit(written == ssize_t(out.size()) ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return { "child failed" };
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

} // namespace

TEST(TargetFiles, SubfoldersAreWalkedDepthFirstInNameOrder)
{
    TempTree tree;
    for (const char *folder : { "b", "b/d", "old.htm", ".git", "locked", "empty" })
        mkdir(tree.PathString(folder).c_str(), 0755);
    for (const char *file : { "a.htm", "b.htm", "Z.htm", ".hidden.htm", "b/c.htm", "b/x.txt",
             "b/d/e.html", "old.htm/f.htm", ".git/g.htm", "locked/h.htm" })
        tree.Write(file, "x");
    symlink(
        tree.PathString("b").c_str(), tree.PathString("loop").c_str()); // a folder: not followed
    symlink(tree.PathString("b/c.htm").c_str(), tree.PathString("link.htm").c_str());
    chmod(tree.PathString("locked").c_str(), 0);
    // The temporary folder is its maker's alone; the walk's user must be able to enter it.
    chmod(tree.PathString("").c_str(), 0755);

    const std::vector<std::string> expected = { ".hidden.htm", "Z.htm", "a.htm", "b/c.htm",
        "b/d/e.html", "b.htm", "link.htm", "old.htm/f.htm",
        "unreadable locked/ " + std::to_string(EACCES) };
    for (int threads : { 1, 3 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(WalkAsUser(tree, "**/*.htm*", threads), expected);
        // Without the prefix only the folder's own files count, as before.
        EXPECT_EQ(WalkAsUser(tree, "*.htm*", threads),
            (std::vector<std::string> { ".hidden.htm", "Z.htm", "a.htm", "b.htm", "link.htm" }));
    }
}

// Folders read by several threads at once give the listing of one thread: the same files,
// backups and order, on seeded random trees several folders deep.
TEST(TargetFiles, AWalkOnSeveralThreadsListsWhatOneThreadLists)
{
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        TempTree tree;
        std::vector<std::string> folders = { "" };
        for (int i = 0; i < 60; ++i) {
            const std::string &parent = folders[random() % folders.size()];
            std::string folder = parent + "d" + std::to_string(random() % 50) + "/";
            if (mkdir(tree.PathString(folder).c_str(), 0755) == 0)
                folders.push_back(folder);
        }
        for (int i = 0; i < 200; ++i) {
            std::string name = folders[random() % folders.size()] + "p" + std::to_string(i % 40)
                + (random() % 2 ? ".htm" : ".txt");
            tree.Write(name, "x");
            if (random() % 8 == 0)
                tree.Write(name + ".bak", "x");
        }
        for (const char *pattern : { "**/*", "**/*.htm", "*" }) {
            const DirectoryListing one = ListDirectoryTargets(tree.Dir(), pattern, 1);
            const DirectoryListing many = ListDirectoryTargets(tree.Dir(), pattern, 4);
            EXPECT_EQ(many.paths, one.paths);
            EXPECT_EQ(many.skippedBackups, one.skippedBackups);
            EXPECT_EQ(many.unreadable, one.unreadable);
            EXPECT_FALSE(one.paths.empty());
        }
    }
}

namespace {

// A small web project: pages of several kinds, a dependency folder, folders and files that
// share a name, and a name in capitals.
void MakeProject(const TempTree &tree)
{
    for (const char *folder : { "node_modules", "node_modules/lib", "docs", "docs/api", "build",
             "src", "src/build", "Vendor" })
        mkdir(tree.PathString(folder).c_str(), 0755);
    for (const char *file : { "index.html", "about.php", "style.css", "app.js", "app.min.js",
             "node_modules/lib/index.js", "node_modules/lib/readme.html", "docs/guide.html",
             "docs/api/ref.html", "build/out.html", "src/build.html", "src/build/x.html",
             "Vendor/jquery.JS" })
        tree.Write(file, "x");
}

} // namespace

TEST(TargetFiles, PatternListsAndExclusionsChooseTheFiles)
{
    TempTree tree;
    MakeProject(tree);
    struct Case
    {
        const char *pattern;
        std::vector<CString> excludes;
        std::vector<std::string> expected; // in walk order
        LeftOutCount excluded;
    } cases[] = {
        { "**/*.html;*.php", {},
            { "about.php", "build/out.html", "docs/api/ref.html", "docs/guide.html", "index.html",
                "node_modules/lib/readme.html", "src/build/x.html", "src/build.html" },
            {} },
        { "*.html; *.php;;", {}, { "about.php", "index.html" }, {} },
        { "**/*.*", { "node_modules/" },
            { "Vendor/jquery.JS", "about.php", "app.js", "app.min.js", "build/out.html",
                "docs/api/ref.html", "docs/guide.html", "index.html", "src/build/x.html",
                "src/build.html", "style.css" },
            { 0, 1 } },
        // Names in any case, as the patterns take them; only the files the patterns take count.
        { "**/*.js", { "*.MIN.js", "vendor/" }, { "app.js", "node_modules/lib/index.js" },
            { 1, 1 } },
        // A trailing '/' names folders only, at any depth; the file of that name stays.
        { "**/*.html", { "build/", "node_modules" },
            { "docs/api/ref.html", "docs/guide.html", "index.html", "src/build.html" }, { 0, 3 } },
        // A '/' anywhere but at the end ties the glob to the path below the folder.
        { "**/*.html", { "/build", "node_modules" },
            { "docs/api/ref.html", "docs/guide.html", "index.html", "src/build/x.html",
                "src/build.html" },
            { 0, 2 } },
        { "**/*.html", { "docs/*.html", "node_modules" },
            { "build/out.html", "docs/api/ref.html", "index.html", "src/build/x.html",
                "src/build.html" },
            { 1, 1 } },
        { "**/*.html", { "docs/**/*.html", "src/**", "node_modules" },
            { "build/out.html", "index.html" }, { 3, 2 } },
        { "**/*.html", { "docs/api", "*/build", "node_modules" },
            { "build/out.html", "docs/guide.html", "index.html", "src/build.html" }, { 0, 3 } },
        // Without subfolders the exclusions still choose among the folder's own files.
        { "*.*", { "*.php", "app.[!j]*" }, { "app.js", "index.html", "style.css" }, { 2, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern + (c.excludes.empty() ? "" : " excluding " + c.excludes[0].str()));
        for (int threads : { 1, 3 }) {
            const DirectoryListing listing =
                ListDirectoryTargets(tree.Dir(), WalkFilter { c.pattern, c.excludes }, threads);
            std::vector<std::string> found;
            for (const CString &path : listing.paths)
                found.push_back(path.str().substr(tree.Dir().GetLength()));
            EXPECT_EQ(found, c.expected);
            EXPECT_EQ(listing.leftOut[std::size_t(IgnoreSource::EXCLUSION)], c.excluded);
        }
    }
}

// Each folder's own files ask first: .sorvexignore, then .ignore, then .gitignore, and a deeper
// folder's before its parent's; what decides is counted against its file.
TEST(TargetFiles, IgnoreFilesOfEachKindAndDepthLeaveOutAndTakeBackIn)
{
    TempTree tree;
    for (const char *folder : { "node_modules", "dist", "gen", "sub" })
        mkdir(tree.PathString(folder).c_str(), 0755);
    for (const char *file : { "index.html", "a.log.html", "keep.log.html", "node_modules/x.html",
             "dist/d.html", "gen/g.html", "sub/b.log.html", "sub/c.html" })
        tree.Write(file, "x");
    tree.Write(".gitignore", "node_modules/\n*.log.html\n!keep.log.html\n");
    tree.Write(".ignore", "gen/\ndist/\n");
    tree.Write(".sorvexignore", "!dist/\n");
    tree.Write("sub/.gitignore", "!*.log.html\n");

    const auto walk = [&tree](const char *pattern, bool ignoreFiles) {
        WalkFilter filter { pattern, {} };
        filter.bIgnoreFiles = ignoreFiles;
        const DirectoryListing listing = ListDirectoryTargets(tree.Dir(), filter, 2);
        std::vector<std::string> found;
        for (const CString &path : listing.paths)
            found.push_back(path.str().substr(tree.Dir().GetLength()));
        return std::make_pair(found, listing.leftOut);
    };
    const auto [found, leftOut] = walk("**/*.html", true);
    EXPECT_EQ(found,
        (std::vector<std::string> {
            "dist/d.html", "index.html", "keep.log.html", "sub/b.log.html", "sub/c.html" }));
    EXPECT_EQ(leftOut[std::size_t(IgnoreSource::GITIGNORE)], (LeftOutCount { 1, 1 }));
    EXPECT_EQ(leftOut[std::size_t(IgnoreSource::IGNORE)], (LeftOutCount { 0, 1 }));
    EXPECT_EQ(leftOut[std::size_t(IgnoreSource::SORVEXIGNORE)], (LeftOutCount {}));

    // Turned off, or in a search of one folder, the ignore files leave nothing out.
    EXPECT_EQ(walk("**/*.html", false).first.size(), 8u);
    EXPECT_EQ(walk("*.html", true).first,
        (std::vector<std::string> { "a.log.html", "index.html", "keep.log.html" }));
}
