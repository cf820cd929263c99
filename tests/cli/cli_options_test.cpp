/*
 * Tests turning command-line words into CliOptions and its CQueryFile, and the checks made on a
 * finished query. Each test passes its words through ParseCommandLine with a program name in
 * front, then compares the query fields, the ParseOutcome status and the error or help text. Some
 * tests write a query file into a TempDir and load it back with --query. Others call QueryToSave
 * or CheckQuery on a query built directly. The array helpers turn CArray contents into std::vector
 * so gtest can compare and print them.
 */
#include "cli_options.h"
#include "search_job.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sorvex;

namespace {

// Puts "sorvex-cli" in front of the words, so the first word the test gives is argv[1].
ParseOutcome Parse(std::initializer_list<std::string> args)
{
    std::vector<std::string> all { "sorvex-cli" };
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into the strings of all, which is complete before this loop and outlives
    // the call, so no reallocation can leave them dangling.
    std::vector<const char *> argv;
    for (const std::string &arg : all)
        argv.push_back(arg.c_str());
    return ParseCommandLine(int(argv.size()), argv.data());
}

// On a parse error the test is marked failed with the parser's message, but a default CliOptions
// is still returned so the remaining expectations run instead of dereferencing an empty result.
CliOptions Options(std::initializer_list<std::string> args)
{
    ParseOutcome outcome = Parse(args);
    EXPECT_TRUE(outcome.options) << outcome.error;
    return outcome.options ? *outcome.options : CliOptions {};
}

// Copies each CString into a std::string so array contents can be compared with EXPECT_EQ and
// printed when they differ.
std::vector<std::string> Strings(const CArray<CString, CString> &array)
{
    std::vector<std::string> out;
    for (const CString &text : array)
        out.emplace_back(text.view());
    return out;
}

std::vector<int> Ints(const CArray<int, int> &array)
{
    return std::vector<int>(array.begin(), array.end());
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir
{
public:
    // mkdtemp overwrites the trailing XXXXXX of the buffer in place, so it is given the string's
    // writable data and the result is the created folder's path.
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sorvex-cli-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    // Removes the folder and everything the test put in it.
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// With only --any, TEXT and file operands, every other field keeps its default. Files go to
// m_files, the tag name is "[any tag]", the pattern is "*.*" and no directory is chosen.
TEST(CliOptions, FreshQueryStartsFromTheWindowsOpeningState)
{
    CliOptions o = Options({ "--any", "foo", "a.htm", "b.htm" });
    const CQueryFile &q = o.query;
    EXPECT_EQ(q.m_nFindWhat, 0);
    EXPECT_EQ(q.m_strFind, "foo");
    EXPECT_EQ(q.m_nFindIn, 0);
    EXPECT_EQ(Strings(q.m_files), (std::vector<std::string> { "a.htm", "b.htm" }));
    EXPECT_EQ(q.m_nIgnoreWhitespace, 0);
    EXPECT_EQ(q.m_nMatchCase, 0);
    EXPECT_EQ(q.m_strTagName, "[any tag]");
    EXPECT_EQ(q.m_strPattern, "*.*");
    EXPECT_EQ(q.m_strDirectory, NO_DIRECTORY_SELECTED);
    EXPECT_FALSE(o.bReplace);
    EXPECT_EQ(o.format, RowFormat::GREP);
}

// Kind indexes: --any 0, --tag 1, --text 2, --find 3; with --find, m_nTextOption is 0 for
// --within, 1 for --not-within, 2 inside and 3 outside a comment. The last case gives its mode
// before --find, so the order of these options does not matter. A bare --tag leaves the find text
// empty.
TEST(CliOptions, KindsOfSearchMapToTheWindowsIndexes)
{
    struct Case
    {
        const char *name;
        std::initializer_list<std::string> args;
        int findWhat, textOption;
        const char *find, *tag;
    } cases[] = {
        { "any", { "--any", "x", "f" }, 0, 0, "x", "[any tag]" },
        { "text", { "--text", "x", "f" }, 2, 0, "x", "[any tag]" },
        { "tag", { "--tag", "img", "f" }, 1, 0, "", "img" },
        { "any tag", { "--tag", "[any tag]", "f" }, 1, 0, "", "[any tag]" },
        { "within", { "--find", "x", "--within", "b", "f" }, 3, 0, "x", "b" },
        { "not within", { "--find", "x", "--not-within", "b", "f" }, 3, 1, "x", "b" },
        { "inside comment", { "--find", "x", "--inside-comment", "f" }, 3, 2, "x", "[any tag]" },
        { "outside comment", { "--outside-comment", "--find", "x", "f" }, 3, 3, "x", "[any tag]" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CQueryFile q = Options(c.args).query;
        EXPECT_EQ(q.m_nFindWhat, c.findWhat);
        EXPECT_EQ(q.m_nTextOption, c.textOption);
        EXPECT_EQ(q.m_strFind, c.find);
        EXPECT_EQ(q.m_strTagName, c.tag);
    }
}

// Each condition is one row spread over four parallel arrays at the same index. Condition codes:
// --with-attribute 0, --without-attribute 1, --containing 2, --not-containing 3. Text conditions
// keep their text in m_attributes and an empty value. For example, "--with-attribute width < 10"
// becomes row 5 with condition 0, comparison 3, attribute "width" and value "10", while "!=" gives
// comparison 1.
TEST(CliOptions, ConditionRowsKeepTheOrderTheyWereGivenIn)
{
    CQueryFile q = Options({ "--tag", "a", "--containing", "x", "page.htm", "--with-attribute",
                               "href", "!=", "y", "--without-attribute", "z", "--not-containing",
                               "w", "--with-attribute", "width", "<", "10", "other.htm" })
                       .query;
    EXPECT_EQ(Ints(q.m_conditions), (std::vector<int> { 2, 0, 1, 3, 0 }));
    EXPECT_EQ(Ints(q.m_comparisons), (std::vector<int> { 0, 1, 0, 0, 3 }));
    EXPECT_EQ(
        Strings(q.m_attributes), (std::vector<std::string> { "x", "href", "z", "w", "width" }));
    EXPECT_EQ(Strings(q.m_values), (std::vector<std::string> { "", "y", "", "", "10" }));
    // Operands between the rows are still files, not values of the rows.
    EXPECT_EQ(Strings(q.m_files), (std::vector<std::string> { "page.htm", "other.htm" }));
}

// A tag search given no condition options leaves every row array empty.
TEST(CliOptions, TagWithoutConditionsHoldsNoRows)
{
    CQueryFile q = Options({ "--tag", "img", "f" }).query;
    EXPECT_TRUE(q.m_conditions.IsEmpty());
    EXPECT_TRUE(q.m_attributes.IsEmpty());
}

// Each case is placed after "--tag p" and followed by "page.htm". The action indexes run 0 to 10
// in table order, and any action also sets bReplace. An operand that starts with "--" or "-" is
// still taken as the action's value. The "=" form gives the same value as a separate word. An
// empty --set-attribute value is accepted.
TEST(CliOptions, TagActionsFillTheirFields)
{
    struct Case
    {
        std::initializer_list<std::string> args;
        int action;
        const char *name, *value, *replace;
    } cases[] = {
        { { "--change-tag", "strong" }, 0, "strong", "", "" },
        { { "--remove-attribute", "align" }, 1, "align", "", "" },
        { { "--strip-tag" }, 2, "", "", "" },
        { { "--remove-tag" }, 3, "", "", "" },
        { { "--replace-contents", "new" }, 4, "", "", "new" },
        { { "--replace-tag", "<br>" }, 5, "", "", "<br>" },
        { { "--set-attribute", "alt", "" }, 6, "alt", "", "" },
        { { "--set-attribute", "width", "-1" }, 6, "width", "-1", "" },
        { { "--add-after-end", "A" }, 7, "", "", "A" },
        { { "--add-after-start", "B" }, 8, "", "", "B" },
        { { "--add-before-end", "C" }, 9, "", "", "C" },
        { { "--add-before-start", "--x" }, 10, "", "", "--x" },
        { { "--add-before-start=--y" }, 10, "", "", "--y" },
    };
    for (const Case &c : cases) {
        // Built by hand because Parse takes only an initializer_list, and these words are a
        // prefix, the case's words and a suffix joined together.
        std::vector<std::string> args { "--tag", "p" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("page.htm");
        // args[3] is the action's first operand, or "page.htm" for actions that take none.
        SCOPED_TRACE(args[3]);
        std::vector<const char *> argv { "sorvex-cli" };
        for (const std::string &arg : args)
            argv.push_back(arg.c_str());
        ParseOutcome outcome = ParseCommandLine(int(argv.size()), argv.data());
        // ASSERT rather than EXPECT, because the lines below dereference outcome.options.
        ASSERT_TRUE(outcome.options) << outcome.error;
        const CQueryFile &q = outcome.options->query;
        EXPECT_TRUE(outcome.options->bReplace);
        EXPECT_EQ(q.m_nAction, c.action);
        EXPECT_EQ(q.m_strActionName, c.name);
        EXPECT_EQ(q.m_strActionValue, c.value);
        EXPECT_EQ(q.m_strReplace, c.replace);
        EXPECT_EQ(Strings(q.m_files), (std::vector<std::string> { "page.htm" }));
    }
}

// With --backup, the word "prefix" sets m_bBackupPrefix and "bak" leaves it 0. An empty
// replacement is accepted, and --dry-run without --backup leaves m_bBackup at 0.
TEST(CliOptions, ReplaceAllAndBackupNamings)
{
    CliOptions o = Options({ "--text", "a", "--replace-all", "b", "--backup", "prefix", "f" });
    EXPECT_TRUE(o.bReplace);
    EXPECT_EQ(o.query.m_strReplace, "b");
    EXPECT_EQ(o.query.m_bBackup, 1);
    EXPECT_EQ(o.query.m_bBackupPrefix, 1);
    o = Options({ "--text", "a", "--replace-all", "b", "--backup", "bak", "f" });
    EXPECT_EQ(o.query.m_bBackup, 1);
    EXPECT_EQ(o.query.m_bBackupPrefix, 0);
    o = Options({ "--text", "a", "--replace-all", "", "--dry-run", "f" });
    EXPECT_TRUE(o.bDryRun);
    EXPECT_EQ(o.query.m_bBackup, 0);
}

// --dir sets m_nFindIn to 1 and adds a slash only when one is missing, so "site" and "site/" both
// give "site/". The pattern stays "*.*" unless --pattern is given.
TEST(CliOptions, DirectoryEndsWithASlashAndKeepsThePattern)
{
    CQueryFile q = Options({ "--dir", "site", "--any", "x" }).query;
    EXPECT_EQ(q.m_nFindIn, 1);
    EXPECT_EQ(q.m_strDirectory, "site/");
    EXPECT_EQ(q.m_strPattern, "*.*");
    q = Options({ "--dir", "site/", "--pattern", "*.htm*", "--any", "x" }).query;
    EXPECT_EQ(q.m_strDirectory, "site/");
    EXPECT_EQ(q.m_strPattern, "*.htm*");
}

// Every mistake leaves options empty and status 2, and the error holds the case's text as a
// substring. The first case gives no words after the program name. Options of earlier versions
// (--action, --to) get a message naming their replacement rather than being treated as unknown.
TEST(CliOptions, MistakesGiveStatusTwoAndSayWhatToDo)
{
    struct Case
    {
        std::initializer_list<std::string> args;
        const char *message;
    } cases[] = {
        { {}, "nothing to do" },
        { { "--any", "x", "--text", "y", "f" }, "choose one of --any, --text, --tag and --find" },
        { { "--find", "x", "f" }, "--find needs one of --within TAG" },
        { { "--inside-comment", "f" }, "go with --find TEXT" },
        { { "--find", "x", "--inside-comment", "--outside-comment", "f" },
            "choose one of --within" },
        { { "--any", "x", "--containing", "y", "f" }, "are conditions of --tag NAME" },
        { { "--tag", "a", "--with-attribute", "href", "%", "y", "f" },
            "OP must be one of = != > < ~" },
        { { "--any", "a", "--regex", "--no-regex", "f" }, "choose one of --regex and --no-regex" },
        { { "--tag", "a", "--replace-all", "y", "f" },
            "to change what --tag finds use a tag action" },
        { { "--any", "a", "--strip-tag", "f" }, "to replace text use --replace-all" },
        { { "--tag", "a", "--strip-tag", "--remove-tag", "f" },
            "choose one tag action, not both --strip-tag and --remove-tag" },
        { { "--tag", "a", "--replace-all", "y", "--strip-tag", "f" }, "give one" },
        { { "--tag", "a", "--set-attribute", "x" }, "--set-attribute" },
        { { "--tag", "a", "--change-tag" }, "--change-tag" },
        // The single --action of earlier versions says what replaced it.
        { { "--tag", "a", "--action", "set-attribute", "x", "y", "f" },
            "--action set-attribute is now --set-attribute NAME VALUE" },
        { { "--tag", "a", "--action", "change-tag", "--to", "b", "f" },
            "--action change-tag is now --change-tag NAME" },
        { { "--tag", "a", "--to", "b", "f" }, "is now --change-tag NAME" },
        { { "--tag", "a", "--action", "explode", "f" }, "unknown --action explode" },
        { { "--runs", "--undo" }, "choose one of --runs, --undo and --apply" },
        { { "--runs", "--dir", "d" }, "--runs works on the recorded runs; leave out --dir" },
        { { "--undo", "--tag", "a", "--strip-tag" }, "leave out --tag" },
        { { "--undo", "--strip-tag" }, "--undo works on the recorded runs; leave out --strip-tag" },
        { { "--undo", "--report" }, "only --runs has a --json form" },
        { { "--runs", "--dry-run" }, "--dry-run previews a replacement or an undo" },
        { { "--any", "a", "--dry-run", "f" }, "--dry-run previews a replacement" },
        { { "--any", "a", "--report", "--json", "f" }, "choose one of --report and --json" },
        { { "--any", "a", "--dir", "d", "f" }, "give either files or --dir DIR, not both" },
        { { "--any", "a", "--backup", "later", "f" }, "--backup" },
        { { "--any", "a", "--frobnicate", "f" }, "--frobnicate" },
        { { "--query", "/nonexistent/q.sqf" }, "cannot load query /nonexistent/q.sqf" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ParseOutcome outcome = Parse(c.args);
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.status, 2);
        // A substring match lets the message carry more than the table quotes.
        EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
        // The error must fit on one line.
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << "one line: " << outcome.error;
    }
}

// --help is not a mistake: status 0 and no options, with the text in output instead of error.
TEST(CliOptions, HelpListsEveryOptionAndExamples)
{
    ParseOutcome outcome = Parse({ "--help" });
    EXPECT_FALSE(outcome.options);
    EXPECT_EQ(outcome.status, 0);
    for (const char *option :
        { "--dir", "--pattern", "--any", "--text", "--tag", "--find", "--within", "--not-within",
            "--inside-comment", "--outside-comment", "--with-attribute", "--without-attribute",
            "--containing", "--not-containing", "--match-case", "--ignore-whitespace",
            "--replace-all", "--change-tag", "--remove-attribute", "--strip-tag", "--remove-tag",
            "--replace-contents", "--replace-tag", "--set-attribute NAME VALUE", "--add-after-end",
            "--add-after-start", "--add-before-end", "--add-before-start", "--backup", "--dry-run",
            "--query", "--save-query", "--report", "--json", "--quiet", "--stop-on-error",
            "Examples:", "Exit status" })
        EXPECT_NE(outcome.output.find(option), std::string::npos) << option;
    // The help text must no longer mention --action.
    EXPECT_EQ(outcome.output.find("--action"), std::string::npos) << "no longer offered";
}

// A loaded query is taken whole, and later options overwrite only the fields they set. File
// operands replace the saved file list rather than adding to it. --replace sets only bReplace. A
// new kind of search such as --any also drops the saved condition rows.
TEST(CliOptions, OptionsChangeOnlyTheirOwnFieldsOfALoadedQuery)
{
    TempDir dir;
    CQueryFile saved;
    saved.m_nFindWhat = 1;
    saved.m_strTagName = "img";
    saved.m_nIgnoreWhitespace = 1;
    saved.m_conditions.Add(1);
    saved.m_comparisons.Add(0);
    saved.m_attributes.Add("alt");
    saved.m_values.Add("");
    saved.m_files.Add("/srv/a.htm");
    saved.m_nAction = 6;
    ASSERT_TRUE(WriteQueryFile(saved, dir / "q.sqf"));
    std::string path = (dir / "q.sqf").string();

    CliOptions o = Options({ "--query", path });
    EXPECT_EQ(o.query, saved);
    EXPECT_FALSE(o.bReplace);
    // bTargetsGiven stays false when neither files nor --dir were on the command line.
    EXPECT_FALSE(o.bTargetsGiven);

    o = Options({ "--query", path, "--match-case", "--no-ignore-whitespace", "b.htm" });
    CQueryFile expected = saved;
    expected.m_nMatchCase = 1;
    expected.m_nIgnoreWhitespace = 0;
    expected.m_files.RemoveAll();
    expected.m_files.Add("b.htm");
    EXPECT_EQ(o.query, expected);

    o = Options({ "--query", path, "--replace" });
    EXPECT_TRUE(o.bReplace);
    EXPECT_EQ(o.query, saved);

    o = Options({ "--query", path, "--any", "x" });
    EXPECT_EQ(o.query.m_nFindWhat, 0);
    EXPECT_TRUE(o.query.m_conditions.IsEmpty()) << "only a tag search has rows";
}

// QueryToSave makes command-line targets absolute against the current folder. "sub/../a.htm"
// becomes current_path/"a.htm", and a directory keeps its trailing slash. With bTargetsGiven false
// the query comes back unchanged.
TEST(CliOptions, SavedTargetsBecomeFullPathsOnlyWhenGivenHere)
{
    CliOptions o = Options({ "--any", "x", "sub/../a.htm" });
    CQueryFile q = QueryToSave(o);
    std::string expected = (std::filesystem::current_path() / "a.htm").string();
    EXPECT_EQ(Strings(q.m_files), (std::vector<std::string> { expected }));

    o = Options({ "--any", "x", "--dir", "site" });
    q = QueryToSave(o);
    EXPECT_EQ(q.m_strDirectory, (std::filesystem::current_path() / "site/").string().c_str());

    o.bTargetsGiven = false;
    EXPECT_EQ(QueryToSave(o), o.query);
}

// Each case changes a copy of base, which has find text "x" and file "a.htm", and runs CheckQuery.
// An empty expected message means the query must pass, and otherwise the message must contain that
// text. replace is CheckQuery's second argument, true only for the action-name cases.
TEST(CliOptions, CheckQueryMakesTheWindowsChecksInItsOrder)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "site");
    CQueryFile base;
    base.m_strFind = "x";
    base.m_files.Add("a.htm");
    struct Case
    {
        const char *name;
        void (*change)(CQueryFile &, const std::string &site);
        const char *message; // empty: passes
        bool replace = false;
    } cases[] = {
        { "plain", [](CQueryFile &, const std::string &) {}, "" },
        { "empty find", [](CQueryFile &q, const std::string &) { q.m_strFind = ""; },
            "the find text is empty" },
        { "empty find before targets",
            [](CQueryFile &q, const std::string &) {
                // Both the find text and the targets are missing, yet the find text is reported,
                // so it is checked first.
                q.m_strFind = "";
                q.m_files.RemoveAll();
            },
            "the find text is empty" },
        { "tag needs no find text",
            [](CQueryFile &q, const std::string &) {
                q.m_strFind = "";
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
            },
            "" },
        { "no files", [](CQueryFile &q, const std::string &) { q.m_files.RemoveAll(); },
            "no files or directory" },
        { "no directory", [](CQueryFile &q, const std::string &) { q.m_nFindIn = 1; },
            "no files or directory" },
        { "missing directory",
            [](CQueryFile &q, const std::string &site) {
                q.m_nFindIn = 1;
                // The site folder exists but nothing named nothere does, so the directory is
                // checked on disk, not only for being set.
                q.m_strDirectory = CString(site + "/nothere/");
            },
            "cannot open the folder" },
        { "directory",
            [](CQueryFile &q, const std::string &site) {
                q.m_nFindIn = 1;
                q.m_strDirectory = CString(site + "/");
            },
            "" },
        { "empty tag",
            [](CQueryFile &q, const std::string &) {
                // --find with --not-within needs a tag name, and base has none.
                q.m_nFindWhat = 3;
                q.m_nTextOption = 1;
            },
            "the tag name is empty" },
        { "comment needs no tag",
            [](CQueryFile &q, const std::string &) {
                // Mode 2 (inside a comment) passes with no tag name.
                q.m_nFindWhat = 3;
                q.m_nTextOption = 2;
            },
            "" },
        { "row without value",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                // The first row has a value and the second does not, and rows are counted from 1
                // in messages, hence "condition 2".
                for (int i = 0; i < 2; ++i) {
                    q.m_conditions.Add(0);
                    q.m_comparisons.Add(0);
                    q.m_attributes.Add("href");
                    q.m_values.Add(i == 0 ? "x" : "");
                }
            },
            "condition 2: --with-attribute does not specify a value" },
        { "row without text",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                // Condition 3 is --not-containing, whose text sits in m_attributes, here empty.
                q.m_conditions.Add(3);
                q.m_comparisons.Add(0);
                q.m_attributes.Add("");
                q.m_values.Add("");
            },
            "condition 1: the text is empty" },
        { "unknown kind of search", [](CQueryFile &q, const std::string &) { q.m_nFindWhat = 7; },
            "kind of search is unknown" },
        { "unknown action",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                // 11 is one past the last action index, 10.
                q.m_nAction = 11;
            },
            "tag action is unknown" },
        { "a tag name that is not one",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                q.m_nAction = 0;
                // With replace true the action's name is checked as a tag name. The message quotes
                // it and names the first character that breaks it.
                q.m_strActionName = "x><script>";
            },
            "--change-tag \"x><script>\" is not a tag name: it holds '>'", true },
        { "an attribute name that is not one",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                q.m_nAction = 6;
                q.m_strActionName = "x y";
            },
            "--set-attribute \"x y\" is not an attribute name: it holds a blank", true },
        { "an empty attribute name",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                q.m_nAction = 1;
            },
            "--remove-attribute \"\" is not an attribute name: it is empty", true },
        { "regex that does not compile",
            [](CQueryFile &q, const std::string &) {
                q.m_nRegex = 1;
                // The reported byte, 3, is the length of "a(b".
                q.m_strFind = "a(b";
            },
            "the regular expression does not compile at byte 3 (missing closing parenthesis)" },
        { "replacement naming a missing group",
            [](CQueryFile &q, const std::string &) {
                q.m_nRegex = 1;
                // base's find text "x" has no groups, so "$1" names a group that does not exist.
                q.m_strReplace = "$1";
            },
            "the replacement names group 1, which the regular expression does not have" },
        { "a ~ value that does not compile",
            [](CQueryFile &q, const std::string &) {
                q.m_nFindWhat = 1;
                q.m_strTagName = "a";
                q.m_conditions.Add(0);
                // Comparison 4 is the "~" operator (COMPARE_REGEX below), so the value is compiled
                // as a regular expression. The error is prefixed with the row number.
                q.m_comparisons.Add(4);
                q.m_attributes.Add("href");
                q.m_values.Add("[x");
            },
            "condition 1: the regular expression does not compile at byte 2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CQueryFile q = base;
        // Each case gets the path of the existing site folder so it can point inside the temporary
        // folder.
        c.change(q, (dir / "site").string());
        std::string message = CheckQuery(q, c.replace);
        // An empty expected message means the query must pass.
        if (*c.message == 0)
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// -E and --regex both set m_nRegex, --preserve-case sets m_nPreserveCase, and both stay 0 by
// default. "~" in a row stores COMPARE_REGEX and keeps the value exactly as given.
TEST(CliOptions, RegexAndPreserveCaseAndTheTildeComparison)
{
    const CliOptions plain = Options({ "--any", "x", "f" });
    EXPECT_EQ(plain.query.m_nRegex, 0);
    EXPECT_EQ(plain.query.m_nPreserveCase, 0);
    const CliOptions regex = Options({ "-E", "--any", "x+", "--preserve-case", "f" });
    EXPECT_EQ(regex.query.m_nRegex, 1);
    EXPECT_EQ(regex.query.m_nPreserveCase, 1);
    EXPECT_EQ(Options({ "--regex", "--any", "x", "f" }).query.m_nRegex, 1);

    const CliOptions tag =
        Options({ "--tag", "a", "--with-attribute", "href", "~", "^https?:", "f" });
    EXPECT_EQ(Ints(tag.query.m_comparisons), std::vector<int> { COMPARE_REGEX });
    EXPECT_EQ(Strings(tag.query.m_values), std::vector<std::string> { "^https?:" });
}

} // namespace
