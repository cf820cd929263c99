#include "ignore_rules.h"

#include <gtest/gtest.h>
#include <string>

using namespace sorvex;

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
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.glob) + " on " + c.text);
        EXPECT_EQ(GlobMatch(c.glob, c.text), c.matches);
    }
    EXPECT_TRUE(GlobMatch("*.HTML", "a.html", true));
    EXPECT_TRUE(GlobMatch("[A-C]x", "bx", true));
    EXPECT_FALSE(GlobMatch("*.HTML", "a.html"));
}

TEST(IgnoreRules, TheLastMatchingLineDecides)
{
    IgnoreList list;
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
        EXPECT_EQ(list.Judge(c.path, c.isFolder), c.verdict);
    }
}
