/*
 * Pins how _findHTMLTag searches and edits, through tables of cases. Each case runs through
 * runQuery on both _findHTMLTag and ref::_findHTMLTag, and both must give the expected result.
 * Queries are built with named, anyTag and startingAt. runSearchCases also requires a search to
 * leave the document unchanged, while runActionCases compares the edited document too. Traced from
 * the cases, a Row holds a condition kind, a comparison, an attribute and a value. Kinds are 0 to
 * read a value, 1 for Without Attribute, 2 for Containing and 3 for Not Containing, and
 * comparisons 0 to 3 are '=', '!=', '>' and '<'.
 */
#include "reference_tags.h"
#include "sorvexscan.h"
#include "tag_test_support.h"

#include <gtest/gtest.h>

using namespace sorvex;
using namespace sorvex::testing;

namespace {

// Passes on any td start tag. Action queries carry it with noConditions set, so there it is never
// checked.
const Row CONTAINS_TD { 2, 0, "td", "" };
// Kind 7 lies outside the four known kinds.
const Row NEITHER { 7, 0, "td", "" };

Query named(std::string name, std::vector<Row> rows = {})
{
    Query q;
    q.tagName = std::move(name);
    q.rows = std::move(rows);
    // A query without rows runs with noConditions set, because with rows absent and the flag clear
    // nothing is found.
    q.noConditions = q.rows.empty();
    return q;
}

// With '[any tag]' the search reports the position of the '<', whereas a name search reports the
// position of the name.
Query anyTag(std::vector<Row> rows = {})
{
    return named("[any tag]", std::move(rows));
}

Query startingAt(Query q, int start)
{
    q.start = start;
    return q;
}

struct SearchCase
{
    const char *name;
    std::string document;
    Query query;
    int expected;
};

void runSearchCases(const std::vector<SearchCase> &cases)
{
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome got = runQuery(_findHTMLTag, c.document, c.query);
        EXPECT_EQ(got.result, c.expected);
        // A search without replace set must return the document unchanged.
        EXPECT_EQ(got.document, c.document); // finding never changes the document
        EXPECT_EQ(runQuery(ref::_findHTMLTag, c.document, c.query).result, c.expected);
    }
}

} // namespace

TEST(TagSearch, FindsElementsByNameOrAnyTag)
{
    // '<TD>x</TD>' is ten bytes, so the lowercase td's name is at 11. None of these flags makes
    // the search find the uppercase element.
    Query caseBlind = named("td");
    Query exactCase = named("td");
    exactCase.matchCase = 1;
    Query spaced = named("td");
    spaced.ignoreWhitespace = 1;
    // Start is compared with the reported position. anyTag from 8 finds the second '<' at 8, and a
    // name search from 9 finds the name at 9. A '<' at the last byte is never a tag, so
    // '<p>x</p><' from 1 finds nothing.
    runSearchCases({
        { "a record's name must agree byte for byte", "<TD>x</TD><td>y</td>", caseBlind, 11 },
        { "match case changes nothing about records", "<TD>x</TD><td>y</td>", exactCase, 11 },
        { "ignore whitespace changes nothing either", "<TD>x</TD><td>y</td>", spaced, 11 },
        { "an element without end tag is passed over", "<br><p>x</p>", anyTag(), 4 },
        { "an empty element is never found by name", "<img src=\"a\">x</p>", named("img"), -1 },
        { "a name search reports the name", "a<p>x</p>", named("p"), 2 },
        { "[any tag] reports the '<'", "a<p>x</p>", anyTag(), 1 },
        { "a match may begin at the start", "<p>x</p><p>y</p>", startingAt(anyTag(), 8), 8 },
        { "past the last element", "<p>x</p><p>y</p>", startingAt(anyTag(), 9), -1 },
        { "the name may begin at the start", "<p>x</p><p>y</p>", startingAt(named("p"), 9), 9 },
        { "start beyond the document", "<p>x</p>", startingAt(anyTag(), 50), -1 },
        { "last candidate on the last byte", "<p>x</p><", startingAt(anyTag(), 1), -1 },
        { "an empty document", "", anyTag(), -1 },
        { "an empty name finds nothing", "<p>x</p>", named(""), -1 },
        { "[any tag] in other case is a name", "<p>x</p>", named("[ANY TAG]"), -1 },
        { "nested same-name elements both count", "<i>a<i>b</i>d</i>", startingAt(named("i"), 2),
            5 },
    });
}

TEST(TagSearch, ConditionsReadTheStartTagWithoutBlanks)
{
    // Builds a row of kind 0, which reads the attribute's value and compares it. Comparison 0
    // matches text exactly, while 1, 2 and 3 compare numbers read from the leading digits.
    auto with = [](const char *attribute, int comparison, const char *value) {
        return Row { 0, comparison, attribute, value };
    };
    // Traced from the cases: the start tag is read with its blanks removed, so 'Times New Roman'
    // is read as 'TimesNewRoman'. '12px' reads as 12, which is above 11. '99999999999' stops at
    // 2147483647, still above 2147483646. '+5' reads as 5, so '!=' 5 fails. Words read as 0, so
    // 'blue' '!=' 'red' fails. Attribute names are found as text, so 'align' matches inside
    // 'valign', and an empty text counts as contained in every tag.
    runSearchCases({
        { "blanks around '=' are dropped", "<font size = \"3\" face=\"x\">t</font>",
            named("font", { with("size", 0, "3") }), 1 },
        { "a value with spaces never equals itself", "<font face=\"Times New Roman\">t</font>",
            named("font", { with("face", 0, "Times New Roman") }), -1 },
        { "the value read has lost its spaces", "<font face=\"Times New Roman\">t</font>",
            named("font", { with("face", 0, "TimesNewRoman") }), 1 },
        { "'>' compares numbers: 150 > 100", "<td width=\"150\">a</td>",
            named("td", { with("width", 2, "100") }), 1 },
        { "'>' compares numbers: 90 > 100", "<td width=\"90\">a</td>",
            named("td", { with("width", 2, "100") }), -1 },
        { "'<' compares numbers", "<td width=\"90\">a</td>",
            named("td", { with("width", 3, "100") }), 1 },
        { "'!=' of two words compares 0 with 0", "<td color=\"blue\">a</td>",
            named("td", { with("color", 1, "red") }), -1 },
        { "'!=' of numbers", "<td color=\"5\">a</td>", named("td", { with("color", 1, "6") }), 1 },
        { "digits up to the first non-digit", "<td width=\"12px\">a</td>",
            named("td", { with("width", 2, "11") }), 1 },
        { "the value compared with keeps its blanks", "<td width=\"12\">a</td>",
            named("td", { with("width", 0, " 12") }), -1 },
        { "blanks before a number are skipped", "<td width=\"12\">a</td>",
            named("td", { with("width", 2, " 11") }), 1 },
        { "a sign is read", "<td width=\"+5\">a</td>", named("td", { with("width", 1, "5") }), -1 },
        { "numbers beyond int stop at its limit", "<td width=\"99999999999\">a</td>",
            named("td", { with("width", 2, "2147483646") }), 1 },
        { "an empty value cannot be read as empty", "<td title=\"\">a</td>",
            named("td", { with("title", 0, "") }), -1 },
        { "its closing quote starts the value", "<td title=\"\" a=\"b\">a</td>",
            named("td", { with("title", 0, "\"a=") }), 1 },
        { "a bare value reads the next quoted one", "<td width=100 height=\"5\">a</td>",
            named("td", { with("width", 0, "5") }), 1 },
        { "a bare value alone cannot be read", "<td width=100>a</td>",
            named("td", { with("width", 0, "100") }), -1 },
        { "the attribute may stand anywhere", "<td valign=\"top\">a</td>",
            named("td", { with("align", 0, "top") }), 1 },
        { "tabs and line feeds are dropped too", "<td \n width\t=\t\"7\">x</td>",
            named("td", { with("width", 0, "7") }), 1 },
        { "a failing element is passed over", "<p a=\"1\">x</p><p a=\"2\">y</p>",
            named("p", { with("a", 0, "2") }), 15 },
        { "Containing matches names and values alike", "<td valign=\"top\">a</td>",
            named("td", { { 2, 0, "align", "" } }), 1 },
        { "Not Containing", "<td valign=\"top\">a</td>", named("td", { { 3, 0, "align", "" } }),
            -1 },
        { "Without Attribute", "<td valign=\"top\">a</td>", named("td", { { 1, 0, "align", "" } }),
            -1 },
        { "Without Attribute passes when absent", "<td>a</td>",
            named("td", { { 1, 0, "align", "" } }), 1 },
        { "an empty text is contained everywhere", "<td>a</td>", named("td", { { 3, 0, "", "" } }),
            -1 },
    });
}

TEST(TagSearch, ConditionWalkKeepsAPassFlag)
{
    // The row would fail, but noConditions set means it is never checked.
    Query ignored = named("td", { { 2, 0, "zzz", "" } });
    ignored.noConditions = 1;
    Query empty = named("td");
    // No rows with noConditions clear matches nothing.
    empty.noConditions = 0;
    const std::string doc = "<td width=\"5\">a</td>";
    // The rows are walked in order with a pass flag. A row of unknown kind fails when nothing has
    // passed yet and is skipped once a row has passed. Any failing row ends the walk. A kind-0 row
    // whose attribute cannot be read fails, while one that is read but has comparison 9 is
    // skipped.
    runSearchCases({
        { "noConditions ignores the rows", doc, ignored, 1 },
        { "no rows match nothing", doc, empty, -1 },
        { "a row of no kind alone fails", doc, named("td", { NEITHER }), -1 },
        { "a row of no kind first fails", doc, named("td", { NEITHER, CONTAINS_TD }), -1 },
        { "a row of no kind after a pass is skipped", doc, named("td", { CONTAINS_TD, NEITHER }),
            1 },
        { "any failure ends the walk", doc,
            named("td", { CONTAINS_TD, { 2, 0, "zzz", "" }, CONTAINS_TD }), -1 },
        { "an unreadable value fails before the comparison", doc,
            named("td", { CONTAINS_TD, { 0, 9, "height", "" } }), -1 },
        { "a readable value with no comparison is skipped", doc,
            named("td", { CONTAINS_TD, { 0, 9, "width", "" } }), 1 },
    });
}

namespace {

struct ActionCase
{
    const char *name;
    std::string document;
    std::string tagName;
    // Traced from the cases: 0 changes the tag, 1 removes an attribute, 2 strips the tag, 3
    // removes the tag and contents, 4 replaces the contents, 5 replaces the tag and contents, 6
    // sets an attribute, and 7 to 10 add after the end, after the start, before the end and before
    // the start. Other values change nothing.
    int action;
    std::string actionName; // N, or the inserted text X for the text actions
    std::string actionValue;
    std::string expected;
    // The position the call reports after it has edited the document.
    int result;
};

Query actionQuery(const ActionCase &c)
{
    Query q = named(c.tagName, { CONTAINS_TD });
    // Rows are ignored, so every element with the name gets the action. replace must be set for
    // any edit to happen.
    q.noConditions = 1;
    q.replace = 1;
    q.action = c.action;
    q.actionName = c.actionName;
    q.actionText = c.actionName;
    q.actionValue = c.actionValue;
    return q;
}

void runActionCases(const std::vector<ActionCase> &cases)
{
    for (const ActionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Query q = actionQuery(c);
        // Both the result and the edited document must match, for both functions.
        EXPECT_EQ(runQuery(_findHTMLTag, c.document, q), (Outcome { c.result, c.expected }));
        EXPECT_EQ(runQuery(ref::_findHTMLTag, c.document, q), (Outcome { c.result, c.expected }));
    }
}

} // namespace

TEST(TagActions, EditTheElementFound)
{
    // Results traced from the cases: the add actions report the position plus the inserted length,
    // so 'ZZ' after the name at 1 gives 3, and after the '<' at 0 gives 2. The outer of the nested
    // i elements pairs with the first '</i>', which ends at 11, so removing it leaves 'd</i>'.
    runActionCases({
        { "Change Tag", "<p class=x>y</p>", "p", 0, "div", "", "<div class=x>y</div>", 1 },
        { "Change Tag to a shorter name", "a<blockquote>y</blockquote>", "[any tag]", 0, "q", "",
            "a<q>y</q>", 1 },
        { "Strip Tag", "a<b>x</b>z", "b", 2, "", "", "axz", 2 },
        { "Remove Tag/Contents", "a<b>x</b>z", "b", 3, "", "", "az", 2 },
        { "Replace Contents", "<b>x</b>", "b", 4, "y", "", "<b>y</b>", 1 },
        { "Replace Tag/Contents", "a<b>x</b>", "b", 5, "y", "", "ay", 2 },
        { "Add After End", "<b>y</b>", "b", 7, "ZZ", "", "<b>y</b>ZZ", 3 },
        { "Add After Start", "<b>y</b>", "b", 8, "ZZ", "", "<b>ZZy</b>", 3 },
        { "Add Before End", "<b>y</b>", "b", 9, "ZZ", "", "<b>yZZ</b>", 3 },
        { "Add Before Start", "<b>y</b>", "b", 10, "ZZ", "", "ZZ<b>y</b>", 3 },
        { "Add on [any tag] adds to the '<'", "<b>y</b>", "[any tag]", 10, "ZZ", "", "ZZ<b>y</b>",
            2 },
        { "an unknown action changes nothing", "<b>y</b>", "b", 11, "ZZ", "", "<b>y</b>", 1 },
        { "a negative action changes nothing", "<b>y</b>", "b", -1, "ZZ", "", "<b>y</b>", 1 },
        { "the outer of two nested elements ends early", "<i>a<i>b</i>d</i>", "i", 3, "", "",
            "d</i>", 1 },
    });
}

TEST(TagActions, AttributeActionsAsWritten)
{
    // A missing attribute is added as a blank, the name, '=' and the value in double quotes,
    // directly after the tag name.
    runActionCases({
        { "Set adds a missing attribute", "<p>x</p>", "p", 6, "align", "center",
            "<p align=\"center\">x</p>", 1 },
        { "Set replaces only the quoted value", "<p align=\"left\" id=\"a\">x</p>", "p", 6, "align",
            "center", "<p align=\"center\" id=\"a\">x</p>", 1 },
        { "Remove takes blank, name, '=' and value", "<p id=\"a\" align=\"left\">x</p>", "p", 1,
            "align", "", "<p id=\"a\">x</p>", 1 },
        { "Remove a name without value", "<td class=\"x\" nowrap>a</td>", "td", 1, "nowrap", "",
            "<td class=\"x\">a</td>", 1 },
        { "Remove an attribute that is not there", "<td class=\"x\">a</td>", "td", 1, "nowrap", "",
            "<td class=\"x\">a</td>", 1 },
        { "Remove after a tab", "<td class=\"x\"\talign=\"x\">a</td>", "[any tag]", 1, "align", "",
            "<td class=\"x\">a</td>", 0 },
    });
}

TEST(TagActions, AttributeActionsTouchWholeAttributesOnly)
{
    // Names match only as whole attributes, so 'align' inside 'valign' and 'nowrap' inside a
    // quoted value are left alone. Remove takes the name, any blanks around '=', and a quoted,
    // bare or empty value. Set quotes a bare value, gives a bare name a value, and changes only
    // the first of two equal names.
    runActionCases({
        { "Remove a bare name before another attribute", "<td nowrap class=\"x\">a</td>", "td", 1,
            "nowrap", "", "<td class=\"x\">a</td>", 1 },
        { "Remove leaves a longer name alone", "<td valign=\"top\">a</td>", "td", 1, "align", "",
            "<td valign=\"top\">a</td>", 1 },
        { "Remove finds the attribute after a longer name", "<td valign=\"top\" align=\"x\">a</td>",
            "td", 1, "align", "", "<td valign=\"top\">a</td>", 1 },
        { "Remove skips the name inside a value", "<td title=\"a nowrap\" nowrap>a</td>", "td", 1,
            "nowrap", "", "<td title=\"a nowrap\">a</td>", 1 },
        { "Remove with blanks around '='", "<td width = \"5\" id=1>a</td>", "td", 1, "width", "",
            "<td id=1>a</td>", 1 },
        { "Remove a single-quoted value", "<td a='1' b>a</td>", "td", 1, "a", "", "<td b>a</td>",
            1 },
        { "Remove keeps the blank before a glued attribute", "<td a=\"1\"b=\"2\">a</td>", "td", 1,
            "a", "", "<td b=\"2\">a</td>", 1 },
        { "Remove before a '/'", "<td a=\"1\"/>a</td>", "td", 1, "a", "", "<td/>a</td>", 1 },
        { "Remove a bare value", "<td a=1 b>a</td>", "td", 1, "a", "", "<td b>a</td>", 1 },
        { "Remove an empty bare value", "<td b a=>a</td>", "td", 1, "a", "", "<td b>a</td>", 1 },
        { "Remove keeps a line feed before the name", "<td x\nnowrap>a</td>", "td", 1, "nowrap", "",
            "<td x\n>a</td>", 1 },
        { "Remove of an empty name changes nothing", "<td a=\"1\">a</td>", "td", 1, "", "",
            "<td a=\"1\">a</td>", 1 },
        { "Set leaves a longer name's value alone", "<table border=\"1\">x</table>", "table", 6,
            "b", "2", "<table border=\"1\" b=\"2\">x</table>", 1 },
        { "Set a single-quoted value", "<td a='1'>x</td>", "td", 6, "a", "V", "<td a='V'>x</td>",
            1 },
        { "Set quotes a bare value", "<td width=100 id=\"a\">x</td>", "td", 6, "width", "50",
            "<td width=\"50\" id=\"a\">x</td>", 1 },
        { "Set gives a bare name a value", "<td nowrap>x</td>", "td", 6, "nowrap", "V",
            "<td nowrap=\"V\">x</td>", 1 },
        { "Set fills an empty bare value", "<td a=>x</td>", "td", 6, "a", "V", "<td a=\"V\">x</td>",
            1 },
        { "Set with blanks around '='", "<td a = \"1\">x</td>", "td", 6, "a", "2",
            "<td a = \"2\">x</td>", 1 },
        { "Set the first of two", "<td a=\"1\" a=\"2\">x</td>", "td", 6, "a", "3",
            "<td a=\"3\" a=\"2\">x</td>", 1 },
        { "Set of an empty name changes nothing", "<td a=\"1\">x</td>", "td", 6, "", "V",
            "<td a=\"1\">x</td>", 1 },
    });
}

TEST(TagActions, SetAttributeWritesAValueABrowserReadsBack)
{
    // Whatever the value holds, a browser reads exactly it back, and the tag still ends at the
    // same '>' for both readings.
    runActionCases({
        { "a quote cannot close the value", "<p>x</p>", "p", 6, "title", "x\" onload=\"y",
            "<p title=\"x&quot; onload=&quot;y\">x</p>", 1 },
        { "a '>' cannot end the tag", "<p>x</p>", "p", 6, "title", "a>b<c",
            "<p title=\"a&gt;b&lt;c\">x</p>", 1 },
        { "an '&' stays an '&'", "<a>x</a>", "a", 6, "href", "?a=1&copy=2",
            "<a href=\"?a=1&amp;copy=2\">x</a>", 1 },
        { "a single quote in double quotes stays", "<p a=\"1\">x</p>", "p", 6, "a", "it's",
            "<p a=\"it's\">x</p>", 1 },
        { "in single quotes, their quote", "<p a='1'>x</p>", "p", 6, "a", "it's \"so\"",
            "<p a='it&#39;s \"so\"'>x</p>", 1 },
        { "a bare value is quoted and written so", "<p a=1>x</p>", "p", 6, "a", "\"",
            "<p a=\"&quot;\">x</p>", 1 },
        { "a name without value", "<p a>x</p>", "p", 6, "a", "<", "<p a=\"&lt;\">x</p>", 1 },
        { "after an unclosed quote", "<a title=\"x>y</a>", "a", 6, "title", "\"",
            "<a title=\"&quot;x>y</a>", 1 },
    });
}

TEST(TagActions, UnclosedQuoteKeepsTheRestIntact)
{
    // A '>' inside a quoted value ends the start tag there, so the value's quote is not
    // closed inside the tag: Remove leaves the tag alone, Set puts the value after the quote.
    runActionCases({
        { "Remove", "<a title=\"x>y\" </a>", "a", 1, "title", "", "<a title=\"x>y\" </a>", 1 },
        { "Set", "<a title=\"x>y</a>", "a", 6, "title", "V", "<a title=\"Vx>y</a>", 1 },
    });
}

TEST(TagActions, SoundAttributeEditsMatchTheOriginalSteps)
{
    // A blank, the name, '=' and a double-quoted value: the program's result is the original
    // one byte for byte.
    const std::vector<ActionCase> cases = {
        { "Remove", "<p id=\"a\" align=\"left\">x</p>", "p", 1, "align", "", "", 1 },
        { "Remove the first", "<p align=\"left\" id=\"a\">x</p>", "p", 1, "align", "", "", 1 },
        { "Remove after a tab", "<p id=\"a\"\talign=\"\">x</p>", "[any tag]", 1, "align", "", "",
            0 },
        { "Remove a name without quote", "<p id=\"a\" nowrap>x</p>", "p", 1, "nowrap", "", "", 1 },
        { "Set", "<p id=\"a\" align=\"left\">x</p>", "p", 6, "align", "right", "", 1 },
        { "Set an absent one", "<p id=\"a\">x</p>", "p", 6, "align", "right", "", 1 },
    };
    for (const ActionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Query q = actionQuery(c);
        // The whole Outcome of _findHTMLTag must equal the one from ref::_findHTMLTagUnmended.
        EXPECT_EQ(runQuery(_findHTMLTag, c.document, q),
            runQuery(ref::_findHTMLTagUnmended, c.document, q));
    }
}

namespace {

Query replacingContents(const std::string &text)
{
    // Any tag, with rows ignored, replacing the contents with the given text.
    Query q = anyTag({ CONTAINS_TD });
    q.noConditions = 1;
    q.replace = 1;
    q.action = ACTION_REPLACE_CONTENTS;
    q.actionText = text;
    return q;
}

} // namespace

TEST(TagSearch, TakesTheElementFromItsOwnScanOnly)
{
    // A replace-all loop: the second call must not take the record that the first call's
    // scan made for the inner '<b>', which the first replacement removed.
    for (TagSearchFn fn : { TagSearchFn(_findHTMLTag), TagSearchFn(ref::_findHTMLTag) }) {
        OwningArray<TAG> tags;
        const Query q = replacingContents(std::string(1, 'y'));
        std::string doc = "<b>x<b></b>";
        // The scan records the outer b at 0 and the inner one at 4, and both pair with the single
        // '</b>'. The outer b's contents 'x<b>' become 'y'.
        Outcome first = runQuery(fn, doc, q, &tags);
        EXPECT_EQ(first, (Outcome { 0, "<b>y</b>" }));
        EXPECT_EQ(tags.GetSize(), 2);
        // The new scan holds one b, at 0, which is before start 1, so nothing is found.
        Outcome second = runQuery(fn, first.document, startingAt(q, 1), &tags);
        EXPECT_EQ(second, (Outcome { -1, "<b>y</b>" }));
        EXPECT_EQ(tags.GetSize(), 3); // every call still appends its own scan
    }
    // The old behaviour, for the record.
    OwningArray<TAG> tags;
    const Query q = replacingContents(std::string(1, 'y'));
    Outcome first = runQuery(ref::_findHTMLTagUnmended, "<b>x<b></b>", q, &tags);
    Outcome second = runQuery(ref::_findHTMLTagUnmended, first.document, startingAt(q, 1), &tags);
    // The inner record from the first scan has its '>' at 6 and its end tag's '<' at 7. Putting
    // 'y' at 7 in '<b>y</b>' gives '<b>y</by>'.
    EXPECT_EQ(second.document, "<b>y</by>");
}

TEST(TagSearch, AppendsItsScanOnEveryCall)
{
    OwningArray<TAG> tags;
    CString doc("<p>a</p><b>c</b><br>");
    CString none, name("b");
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    MODIFIER m;
    // Each call scans afresh and appends its two records, since '<br>' has no end tag. The b's
    // name is at 9.
    EXPECT_EQ(_findHTMLTag(none, name, none, m, conditions, 1, tags, comments, texts, doc), 9);
    EXPECT_EQ(_findHTMLTag(none, name, none, m, conditions, 1, tags, comments, texts, doc), 9);
    ASSERT_EQ(tags.GetSize(), 4);
    // The fourth record belongs to the second call's scan: its '<' is at 8 and its '>' is at 15.
    EXPECT_EQ(tags[3]->name, "b");
    EXPECT_EQ(tags[3]->openLt, 8);
    EXPECT_EQ(tags[3]->closeGt, 15);
    // A search without actions adds nothing to comments or texts.
    EXPECT_TRUE(comments.IsEmpty());
    EXPECT_TRUE(texts.IsEmpty());
}
