/*
 * Tests turn a saved query (CQueryFile) into a SearchJob and back, check jobs with CheckSearch and
 * CheckConditionRow, and describe them with DescribeChange. TagQuery builds the tag search most
 * tests start from, and each test then changes a field or two. FromQuery gathers the query's four
 * parallel condition lists into ConditionRow records, and ToQuery must rebuild an equal query from
 * them. CheckSearch returns the first problem it finds as a SearchProblem: a kind, a row index (-1
 * when no row is at fault) and, for regular expressions, an offset and a reason. Further tests
 * cover the subfolder prefix of a name pattern, the one-line exclusion list, void element names
 * and the names a replace may write.
 */
#include "query_file.h"
#include "search_job.h"
#include "sorvexscan.h"

#include <gtest/gtest.h>

using namespace sorvex;

namespace {

// A search for "a" tags whose href is not "#", setting rel to nofollow in one file. Each of the
// four condition lists gets one entry at index 0, and FromQuery reads those four entries together
// as a single row.
CQueryFile TagQuery()
{
    CQueryFile q;
    q.m_nFindWhat = FIND_TAG;
    q.m_strTagName = "a";
    q.m_nAction = ACTION_SET_ATTRIBUTE;
    q.m_strActionName = "rel";
    q.m_strActionValue = "nofollow";
    q.m_files.Add("/site/index.htm");
    q.m_conditions.Add(WITH_ATTRIBUTE);
    q.m_comparisons.Add(COMPARE_NOT_EQUAL);
    q.m_attributes.Add("href");
    q.m_values.Add("#");
    return q;
}

TEST(SearchJob, AQueryComesBackWhole)
{
    // Every field below is set away from its default. If FromQuery dropped any of them, or ToQuery
    // failed to write one back, the equality at the end would fail.
    CQueryFile q = TagQuery();
    q.m_bBackup = 1;
    q.m_bBackupPrefix = 1;
    q.m_nMatchCase = 1;
    q.m_nIgnoreWhitespace = 0;
    q.m_strPattern = "*.htm";
    q.m_strDirectory = "/site/";
    q.m_nFindIn = FIND_IN_DIRECTORY;
    q.m_nRegex = 1;
    q.m_nPreserveCase = 1;
    const SearchJob job = SearchJob::FromQuery(q);
    EXPECT_EQ(job.m_nRegex, 1);
    EXPECT_EQ(job.m_nPreserveCase, 1);
    // The query never sets find-all or replace, so the job must show both as 0.
    EXPECT_EQ(job.m_bFindAll, 0);
    EXPECT_EQ(job.m_bReplace, 0);
    EXPECT_EQ(job.m_bNoConditions, 0);
    ASSERT_EQ(job.m_rows.GetSize(), 1);
    // The entries at index 0 of the four lists become one row, ordered as condition, comparison,
    // attribute and value.
    EXPECT_EQ(job.m_rows[0], (ConditionRow { WITH_ATTRIBUTE, COMPARE_NOT_EQUAL, "href", "#" }));
    // The round trip must give back an equal query, so every field set above is checked here.
    EXPECT_EQ(job.ToQuery(), q);
}

TEST(SearchJob, ATagSearchWithoutRowsCarriesTheHiddenRow)
{
    CQueryFile q = TagQuery();
    // Emptying all four lists leaves a tag search with no conditions. FromQuery then sets
    // m_bNoConditions and still puts one default ConditionRow into m_rows.
    q.m_conditions.RemoveAll();
    q.m_comparisons.RemoveAll();
    q.m_attributes.RemoveAll();
    q.m_values.RemoveAll();
    const SearchJob job = SearchJob::FromQuery(q);
    EXPECT_EQ(job.m_bNoConditions, 1);
    ASSERT_EQ(job.m_rows.GetSize(), 1);
    EXPECT_EQ(job.m_rows[0], ConditionRow {});
    // The default row's empty attribute and value raise no problem, because the check skips the
    // row when m_bNoConditions is set.
    EXPECT_EQ(CheckSearch(job, TargetCheck::ANY_CHOSEN).kind, SearchProblem::NONE);
    // Saved, the hidden row is a row, as the window has always written it.
    EXPECT_EQ(job.ToQuery().m_conditions.GetSize(), 1);
}

TEST(SearchJob, OnlyATagSearchHasRows)
{
    CQueryFile q = TagQuery();
    // The query still holds one entry in each condition list, yet a text search gets no rows at
    // all.
    q.m_nFindWhat = FIND_TEXT;
    q.m_strFind = "x";
    EXPECT_TRUE(SearchJob::FromQuery(q).m_rows.IsEmpty());
}

// With ANY_CHOSEN, a job passes when either a file or a directory is set, whatever m_nFindIn says.
// With AS_FOUND_IN, only the target that m_nFindIn names counts, and a directory must also exist
// on disk, so "/no/such/folder/" gives FOLDER_NOT_FOUND. A directory field holding
// NO_DIRECTORY_SELECTED counts as no directory.
TEST(CheckSearch, TheTwoTargetRules)
{
    struct Case
    {
        const char *name;
        int findIn;
        const char *directory;
        bool files;
        SearchProblem::Kind anyChosen;
        SearchProblem::Kind asFoundIn;
    } cases[] = {
        { "nothing chosen", FIND_IN_FILES, NO_DIRECTORY_SELECTED, false, SearchProblem::NO_TARGETS,
            SearchProblem::NO_TARGETS },
        { "files", FIND_IN_FILES, NO_DIRECTORY_SELECTED, true, SearchProblem::NONE,
            SearchProblem::NONE },
        { "files mode, only a directory", FIND_IN_FILES, "/", false, SearchProblem::NONE,
            SearchProblem::NO_TARGETS },
        { "directory mode, only files", FIND_IN_DIRECTORY, NO_DIRECTORY_SELECTED, true,
            SearchProblem::NONE, SearchProblem::NO_TARGETS },
        { "directory", FIND_IN_DIRECTORY, "/", false, SearchProblem::NONE, SearchProblem::NONE },
        { "missing directory", FIND_IN_DIRECTORY, "/no/such/folder/", false, SearchProblem::NONE,
            SearchProblem::FOLDER_NOT_FOUND },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SearchJob job;
        // A find text is given so that the cases differ only in their targets.
        job.m_strFind = "x";
        job.m_nFindIn = c.findIn;
        job.m_strDirectory = c.directory;
        if (c.files)
            job.m_files.Add("/site/a.htm");
        EXPECT_EQ(CheckSearch(job, TargetCheck::ANY_CHOSEN).kind, c.anyChosen);
        EXPECT_EQ(CheckSearch(job, TargetCheck::AS_FOUND_IN).kind, c.asFoundIn);
    }
}

TEST(CheckSearch, RowsInDisplayOrderAfterTheRest)
{
    // TagQuery supplies row 0, and the two rows added below become rows 1 and 2. Row 1 (Containing
    // with an empty text) is reported before row 2 (Without Attribute with an empty name), so rows
    // are checked in index order.
    SearchJob job = SearchJob::FromQuery(TagQuery());
    job.m_rows.Add(ConditionRow { CONTAINING, COMPARE_EQUAL, "", "" });
    job.m_rows.Add(ConditionRow { WITHOUT_ATTRIBUTE, COMPARE_EQUAL, "", "" });
    SearchProblem problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
    EXPECT_EQ(problem.kind, SearchProblem::EMPTY_CONDITION_TEXT);
    EXPECT_EQ(problem.row, 1);

    // An empty tag name is reported with row -1 even though rows 1 and 2 are still bad, so fields
    // of the job are checked before any row.
    job.m_strTagName = "";
    problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
    EXPECT_EQ(problem.kind, SearchProblem::EMPTY_TAG_NAME);
    EXPECT_EQ(problem.row, -1);

    // The hidden row is never looked at.
    job.m_strTagName = "a";
    job.m_rows.RemoveAll();
    job.m_rows.Add(ConditionRow {});
    job.m_bNoConditions = 1;
    // A SearchProblem tests false when there is no problem, which EXPECT_FALSE relies on here.
    EXPECT_FALSE(CheckSearch(job, TargetCheck::ANY_CHOSEN));
}

// With Attribute needs a name, and the Less comparison below also needs a value. Without Attribute
// needs only a name. Containing and Not Containing keep their text in the attribute field and need
// nothing else. Condition 4 and comparisons -1 and 5 lie outside the known values and give
// UNKNOWN_CONDITION. A COMPARE_REGEX value must compile.
TEST(CheckConditionRow, EachConditionNeedsItsFields)
{
    struct Case
    {
        ConditionRow row;
        SearchProblem::Kind kind;
    } cases[] = {
        { { WITH_ATTRIBUTE, COMPARE_EQUAL, "", "" }, SearchProblem::EMPTY_ATTRIBUTE_NAME },
        { { WITH_ATTRIBUTE, COMPARE_LESS, "width", "" }, SearchProblem::EMPTY_ATTRIBUTE_VALUE },
        { { WITH_ATTRIBUTE, COMPARE_LESS, "width", "9" }, SearchProblem::NONE },
        { { WITHOUT_ATTRIBUTE, COMPARE_EQUAL, "", "x" }, SearchProblem::EMPTY_ATTRIBUTE_NAME },
        { { WITHOUT_ATTRIBUTE, COMPARE_EQUAL, "alt", "" }, SearchProblem::NONE },
        { { NOT_CONTAINING, COMPARE_EQUAL, "", "x" }, SearchProblem::EMPTY_CONDITION_TEXT },
        { { CONTAINING, COMPARE_EQUAL, "x", "" }, SearchProblem::NONE },
        { { 4, COMPARE_EQUAL, "x", "y" }, SearchProblem::UNKNOWN_CONDITION },
        { { WITH_ATTRIBUTE, -1, "x", "y" }, SearchProblem::UNKNOWN_CONDITION },
        { { WITH_ATTRIBUTE, 5, "x", "y" }, SearchProblem::UNKNOWN_CONDITION },
        { { WITH_ATTRIBUTE, COMPARE_REGEX, "href", "^https?:" }, SearchProblem::NONE },
        { { WITH_ATTRIBUTE, COMPARE_REGEX, "href", "(x" }, SearchProblem::BAD_CONDITION_REGEX },
        // Without the regex option a Containing text is only text.
        { { CONTAINING, COMPARE_EQUAL, "(x", "" }, SearchProblem::NONE },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row.condition << " " << c.row.attribute.str());
        // The row index passed in, 3, comes back in problem.row on any failure, and -1 when the
        // row is fine.
        const SearchProblem problem = CheckConditionRow(c.row, 3);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.row, c.kind == SearchProblem::NONE ? -1 : 3);
    }
    const SearchProblem regex =
        CheckConditionRow({ NOT_CONTAINING, COMPARE_EQUAL, "a[", "" }, 0, true);
    EXPECT_EQ(regex.kind, SearchProblem::BAD_CONDITION_REGEX);
    EXPECT_EQ(regex.offset, 2);
    EXPECT_FALSE(regex.reason.empty());
}

// A regular expression that does not compile, or a replacement naming a group it lacks, stops
// the search before any page is read, saying where and why.
TEST(CheckSearch, RegexProblemsNameThePlaceAndTheReason)
{
    SearchJob job;
    job.m_files.Add("/site/index.htm");
    job.m_nRegex = 1;
    // This pattern is 13 bytes long, and offset 13 is its end, where the open group is still
    // unclosed.
    job.m_strFind = "http://([^/]+";
    SearchProblem problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
    EXPECT_EQ(problem.kind, SearchProblem::BAD_REGEX);
    EXPECT_EQ(problem.offset, 13);
    EXPECT_EQ(problem.reason, "missing closing parenthesis");

    job.m_strFind = "http://([^/]+)";
    job.m_strReplace = "https://$2";
    problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
    EXPECT_EQ(problem.kind, SearchProblem::UNKNOWN_GROUP);
    EXPECT_EQ(problem.offset, 8);
    EXPECT_EQ(problem.reason, "2");

    job.m_strReplace = "https://$1";
    EXPECT_FALSE(CheckSearch(job, TargetCheck::ANY_CHOSEN));
    // Without the option both are plain text.
    job.m_nRegex = 0;
    job.m_strFind = "http://([^/]+";
    job.m_strReplace = "$2";
    EXPECT_FALSE(CheckSearch(job, TargetCheck::ANY_CHOSEN));
}

} // namespace

TEST(SearchJob, SubfolderPrefixComesAndGoes)
{
    EXPECT_TRUE(IncludesSubfolders("**/*.htm*"));
    EXPECT_FALSE(IncludesSubfolders("*.htm*"));
    EXPECT_EQ(NamePattern("**/*.htm*"), CString("*.htm*"));
    EXPECT_EQ(NamePattern("*.htm*"), CString("*.htm*"));
    EXPECT_EQ(WithSubfolders("*.htm*", true), CString("**/*.htm*"));
    EXPECT_EQ(WithSubfolders("**/*.htm*", true), CString("**/*.htm*"));
    EXPECT_EQ(WithSubfolders("**/*.htm*", false), CString("*.htm*"));
}

// The directory dialog's "Exclude" box shows the exclusions on one line and takes them back.
TEST(SearchJob, ExclusionsGoToOneLineAndComeBack)
{
    const struct
    {
        const char *name;
        std::string_view line;
        std::vector<CString> excludes;
    } cases[] = {
        { "empty", "", {} },
        { "blanks and empty items", " ; node_modules/ ;;\t*.min.js ; ",
            { "node_modules/", "*.min.js" } },
        { "a path and a folder", "build/out;vendor/", { "build/out", "vendor/" } },
        { "an escaped separator is the glob's", "a\\;b;c", { "a\\;b", "c" } },
        { "an escaped blank stays", "trail\\ ;x", { "trail\\ ", "x" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Items are split on ';'. Blanks and tabs around each item are trimmed and empty items are
        // dropped. A ';' or blank escaped with a backslash stays in its item, backslash included.
        const std::vector<CString> split = SplitExclusions(c.line);
        EXPECT_EQ(split, c.excludes);
        CArray<CString, const CString &> array;
        for (const CString &exclude : split)
            array.Add(exclude);
        // Joining the split items and splitting the result again must give the same list.
        EXPECT_EQ(SplitExclusions(JoinExclusions(array).view()), c.excludes);
    }

    // A glob given with a separator of its own (--exclude 'a;b') comes back whole.
    CArray<CString, const CString &> own;
    own.Add("a;b");
    own.Add("c");
    // An item's own ';' is written escaped and items are joined with "; ". The split keeps the
    // backslash, so the item comes back as "a\\;b" rather than "a;b".
    EXPECT_EQ(JoinExclusions(own), "a\\;b; c");
    EXPECT_EQ(SplitExclusions(JoinExclusions(own).view()), (std::vector<CString> { "a\\;b", "c" }));
}

TEST(SearchJob, VoidElementNamesInAnyCase)
{
    // Letter case does not matter, and "wbr" and "keygen" count as void.
    for (const char *name : { "img", "IMG", "Br", "meta", "input", "link", "wbr", "keygen" })
        EXPECT_TRUE(IsVoidElementName(name)) << name;
    // Near misses such as "im", "imgs" and "[any tag]" are refused, as is the empty name.
    for (const char *name : { "", "p", "im", "imgs", "[any tag]", "scr\xc4\xb1pt", "a" })
        EXPECT_FALSE(IsVoidElementName(name)) << name;
}

TEST(CheckSearch, AReplaceWritesOnlyNames)
{
    // The name a tag action writes must read back as one name, or the page's markup changes
    // around it; a find never writes it, so it is not looked at then.
    struct Case
    {
        const char *name;
        int action;
        const char *actionName;
        NameProblem::Kind kind;
        char byte;
    } cases[] = {
        { "a tag name", ACTION_CHANGE_TAG, "my-widget", NameProblem::NONE, 0 },
        { "a prefixed tag name", ACTION_CHANGE_TAG, "svg:rect", NameProblem::NONE, 0 },
        { "markup in a tag name", ACTION_CHANGE_TAG, "x><script>", NameProblem::BAD_BYTE, '>' },
        { "a blank in a tag name", ACTION_CHANGE_TAG, "x y", NameProblem::BAD_BYTE, ' ' },
        { "a digit first", ACTION_CHANGE_TAG, "1p", NameProblem::FIRST_NOT_LETTER, '1' },
        { "no tag name", ACTION_CHANGE_TAG, "", NameProblem::EMPTY, 0 },
        { "[any tag] is no name", ACTION_CHANGE_TAG, "[any tag]", NameProblem::FIRST_NOT_LETTER,
            '[' },
        { "an attribute name", ACTION_SET_ATTRIBUTE, "data-x:y_z.1", NameProblem::NONE, 0 },
        { "an attribute that closes the value", ACTION_SET_ATTRIBUTE, "x\" onload=\"y",
            NameProblem::BAD_BYTE, '"' },
        { "a line end in an attribute", ACTION_SET_ATTRIBUTE, "a\nb", NameProblem::BAD_BYTE, '\n' },
        { "an '=' in an attribute", ACTION_REMOVE_ATTRIBUTE, "a=b", NameProblem::BAD_BYTE, '=' },
        { "no attribute name", ACTION_REMOVE_ATTRIBUTE, "", NameProblem::EMPTY, 0 },
        { "an action that writes no name", ACTION_STRIP_TAG, "x y", NameProblem::NONE, 0 },
    };
    // Tag names may hold '-' and ':'. Attribute names may also hold '_', '.' and digits after the
    // first character. A name must start with a letter and contain no blank, quote, '=', '>' or
    // line end. ACTION_STRIP_TAG writes no name, so its "x y" passes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SearchJob job = SearchJob::FromQuery(TagQuery());
        job.m_nAction = c.action;
        job.m_strActionName = c.actionName;
        EXPECT_FALSE(CheckSearch(job, TargetCheck::ANY_CHOSEN));
        // Only from here on does the job write, so only from here on is the action name checked.
        job.m_bReplace = 1;
        const SearchProblem problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
        EXPECT_EQ(problem.kind,
            c.kind == NameProblem::NONE ? SearchProblem::NONE : SearchProblem::BAD_ACTION_NAME);
        EXPECT_EQ(problem.name.kind, c.kind);
        // The first offending byte is reported. In "x><script>" that is '>', before the '<', and
        // in "x\" onload=\"y" it is the quote at index 1, before any blank.
        EXPECT_EQ(problem.name.byte, c.byte);
        // Checked before the rows, also when there are none.
        job.m_bNoConditions = 1;
        EXPECT_EQ(CheckSearch(job, TargetCheck::ANY_CHOSEN).name.kind, c.kind);
    }
}

// A run history tells runs apart by this line: each action by what it writes, each row by its
// condition, and a text where a blank or nothing would blur the line.
TEST(DescribeChange, EachKindOfSearchByWhatItChanges)
{
    // Each job built here starts from TagQuery, so every tag case below begins "Tag a, With
    // Attribute href != #". The text argument goes to m_strReplace, which ACTION_ADD_AFTER_END
    // shows.
    const auto tag = [](int action, const char *name = "", const char *value = "",
                         const char *text = "") {
        SearchJob job = SearchJob::FromQuery(TagQuery());
        job.m_nAction = action;
        job.m_strActionName = name;
        job.m_strActionValue = value;
        job.m_strReplace = text;
        return job;
    };
    // Texts holding a blank or a comma are quoted ('a b', 'x, y'), and an empty value shows as ''.
    // The rows appear after the first, in order, separated by commas.
    SearchJob twoRows = tag(ACTION_SET_ATTRIBUTE, "class", "a b");
    twoRows.m_rows.Add({ NOT_CONTAINING, COMPARE_EQUAL, "x, y", "" });
    twoRows.m_rows.Add({ WITHOUT_ATTRIBUTE, COMPARE_EQUAL, "alt", "" });
    SearchJob noConditions = tag(ACTION_STRIP_TAG);
    noConditions.m_bNoConditions = 1;
    // With m_bNoConditions set no row is described, so only the tag name and the action remain.
    noConditions.m_strTagName = ANY_TAG;
    // A default job with only a find and a replace set is described as just 'old' -> 'new'.
    // FIND_TEXT adds "Text" in front, and FIND_TEXT_OPTION adds the option, with the tag name only
    // for Within a Tag.
    SearchJob text;
    text.m_strFind = "old";
    text.m_strReplace = "new";
    SearchJob plainText = text;
    plainText.m_nFindWhat = FIND_TEXT;
    SearchJob withinTag = text;
    withinTag.m_nFindWhat = FIND_TEXT_OPTION;
    withinTag.m_nTextOption = WITHIN_TAG;
    withinTag.m_strTagName = "p";
    SearchJob inComment = withinTag;
    inComment.m_nTextOption = INSIDE_COMMENT;
    SearchJob regex = text;
    // The regex and preserve-case options show in parentheses after the change.
    regex.m_nRegex = 1;
    SearchJob regexCase = regex;
    regexCase.m_nPreserveCase = 1;
    SearchJob tilde = tag(ACTION_STRIP_TAG);
    // A regex comparison shows as '~' where an equality shows as '='.
    tilde.m_rows[0].comparison = COMPARE_REGEX;
    const std::pair<SearchJob, std::string> cases[] = {
        { tag(ACTION_SET_ATTRIBUTE, "rel", "noopener"),
            "Tag a, With Attribute href != # -> Set Attribute rel noopener" },
        { twoRows,
            "Tag a, With Attribute href != #, Not Containing 'x, y', Without Attribute alt -> "
            "Set Attribute class 'a b'" },
        { tag(ACTION_SET_ATTRIBUTE, "alt", ""),
            "Tag a, With Attribute href != # -> Set Attribute alt ''" },
        { tag(ACTION_CHANGE_TAG, "span"), "Tag a, With Attribute href != # -> Change Tag span" },
        { tag(ACTION_REMOVE_ATTRIBUTE, "target"),
            "Tag a, With Attribute href != # -> Remove Attribute target" },
        { tag(ACTION_REMOVE_TAG), "Tag a, With Attribute href != # -> Remove Tag/Contents" },
        { tag(ACTION_ADD_AFTER_END, "", "", " <hr>"),
            "Tag a, With Attribute href != # -> Add After End ' <hr>'" },
        { noConditions, "Tag [any tag] -> Strip Tag" },
        { text, "'old' -> 'new'" },
        { plainText, "Text 'old' -> 'new'" },
        { withinTag, "'old' Within a Tag p -> 'new'" },
        { inComment, "'old' Inside a Comment -> 'new'" },
        { regex, "'old' -> 'new' (regular expressions)" },
        { regexCase, "'old' -> 'new' (regular expressions, case preserved)" },
        { tilde, "Tag a, With Attribute href ~ # -> Strip Tag" },
    };
    for (const auto &[job, told] : cases)
        EXPECT_EQ(DescribeChange(job), told);
}
