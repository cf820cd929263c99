// The reading of pages by HTML rules: the cases of its rules, and the library held to a slow
// reference written straight from the tokenizer's states on many seeded random pages.
#include "html_page_generator.h"
#include "reference_html.h"
#include "sorvexscan.h"
#include "test_hooks.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using namespace sorvex;
using sorvex::testing::escaped;
using sorvex::testing::PageGenerator;

namespace {

// A condition array that deletes its records.
struct Rows
{
    OwningArray<MODIFIEREX> a;
    MODIFIEREX &Add(
        int condition = -1, const char *attribute = "", int comparison = 0, const char *value = "")
    {
        auto *r = new MODIFIEREX;
        r->condition = condition;
        r->attribute = attribute;
        r->comparison = comparison;
        r->value = value;
        a.Add(r);
        return *r;
    }
};

std::vector<int> findAllTags(
    const std::string &page, const char *tagName, Rows &rows, bool noConditions)
{
    CString document(page);
    HtmlPage html(document);
    MODIFIER m;
    std::vector<int> found;
    for (int pos;
         (pos = html.FindTag(CString(tagName), m, rows.a, noConditions, document)) != -1;) {
        found.push_back(pos);
        m.start = pos + 1;
    }
    return found;
}

std::vector<int> findAllText(
    const std::string &page, const char *findText, const char *tagName, int option)
{
    CString document(page);
    HtmlPage html(document);
    TextFinder finder(CString(findText), CString(tagName), MODIFIER(), option, html);
    std::vector<int> found;
    for (int pos = 0; (pos = finder.Find(document, pos)) != -1; ++pos)
        found.push_back(pos);
    return found;
}

struct ActionCase
{
    const char *name;
    const char *page;
    const char *tagName;
    int action;
    const char *actionName;
    const char *actionValue;
    const char *actionText;
    const char *expected;
    int result;
};

std::string act(const ActionCase &c, int &result)
{
    CString document(c.page);
    HtmlPage html(document);
    Rows rows;
    MODIFIEREX &r = rows.Add();
    r.action = c.action;
    r.actionName = c.actionName;
    r.actionValue = c.actionValue;
    r.actionText = c.actionText;
    MODIFIER m;
    m.replace = 1;
    result = html.FindTag(CString(c.tagName), m, rows.a, 1, document);
    return document.str();
}

} // namespace

TEST(HtmlReading, SeesTheElementsTheClassicReadingMisses)
{
    struct Case
    {
        const char *name;
        const char *page;
        const char *tagName;
        std::vector<int> found;
    } cases[] = {
        { "void elements", "<p>a<img src=x><br>b<input></p>", "img", { 5 } },
        { "br", "<p>a<img src=x><br>b<input></p>", "br", { 16 } },
        { "self-closed", "<x/><x />", "x", { 1, 5 } },
        { "names without case", "<TD>x</td><td>y</TD>", "td", { 1, 11 } },
        { "search name without case", "<td>x</td>", "TD", { 1 } },
        { "quoted '>'", "<a title=\"a>b\">x</a>", "a", { 1 } },
        { "unclosed element", "<p>one<p>two", "p", { 1, 7 } },
        { "doctype is no tag", "<!DOCTYPE html><b>x</b>", "[any tag]", { 15 } },
        { "processing instruction", "<?xml version=\"1.0\"?><b>x</b>", "b", { 22 } },
        { "tags in comments are not tags", "<!-- <b>x</b> --><i>y</i>", "[any tag]", { 17 } },
        { "tags in script are not tags", "<script>if (a<b) x='<i>';</script><i>q</i>", "[any tag]",
            { 0, 34 } },
        { "style end tag in any case", "<style>p{}</STYLE ><b>x</b>", "b", { 20 } },
        { "a '<' before a blank opens nothing", "a < b<b>x</b>", "b", { 6 } },
        { "the page ends inside a tag", "<b>x</b><i title=\"x", "[any tag]", { 0 } },
        { "tags in every raw text are not tags",
            "<iframe><b></iframe><xmp><b></xmp><noembed><b></noembed><noframes><b></noframes>", "b",
            {} },
        { "plaintext holds the rest of the page", "<plaintext></plaintext><b>x</b>", "[any tag]",
            { 0 } },
        { "a slash opens script text all the same", "<script src=a.js /><b>x</b></script><i>",
            "[any tag]", { 0, 36 } },
        { "an escaped script text holds a script",
            "<script><!--<script></script><img src=c>-->"
            "</script><i>",
            "[any tag]", { 0, 52 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        EXPECT_EQ(findAllTags(c.page, c.tagName, rows, true), c.found);
    }
}

TEST(HtmlReading, PairsEndTagsByTheStackOfOpenElements)
{
    struct Case
    {
        const char *name;
        const char *page;
        std::vector<std::vector<int>> elements; // openLt, openGt, closeLt, closeGt
    } cases[] = {
        { "nested of one name", "<i>a<i>b</i>d</i>", { { 0, 2, 13, 16 }, { 4, 6, 8, 11 } } },
        { "an end tag closes the nearest and what is open above it", "<b><i>x</b>",
            { { 0, 2, 7, 10 }, { 3, 5, 7, 6 } } },
        { "stray end tag ignored", "</b><b>x</b></b>", { { 4, 6, 8, 11 } } },
        { "void end tag ignored", "<br>x</br>", { { 0, 3, -1, -1 } } },
        { "end tag with attributes", "<b>x</b class=\"y>\">", { { 0, 2, 4, 18 } } },
        { "never closed", "<div><p>x", { { 0, 4, -1, -1 }, { 5, 7, -1, -1 } } },
        { "raw text never closed", "<title>a</b>", { { 0, 6, -1, -1 } } },
        { "a slash does not close a p", "<p/>x</p>", { { 0, 3, 5, 8 } } },
        { "a slash on a void element", "<br/>x", { { 0, 4, -1, -1 } } },
        { "escaped script text ends at the end tag", "<script><!--</script>x",
            { { 0, 7, 12, 20 } } },
        { "double escaped script text does not", "<script><!--<script></script>--></script>",
            { { 0, 7, 32, 40 } } },
        { "an escape ends at its dashes", "<script><!--x--><script></script>",
            { { 0, 7, 24, 32 } } },
        // Ends the page leaves out, each of zero bytes where the tag that closes it begins.
        { "a p closed by a div", "<p>a<div>b</div>", { { 0, 2, 4, 3 }, { 4, 8, 10, 15 } } },
        { "a p closed by a table", "<!DOCTYPE html><p>a<table></table>",
            { { 15, 17, 19, 18 }, { 19, 25, 26, 33 } } },
        { "not in quirks mode", "<p>a<table></table></p>",
            { { 0, 2, 19, 22 }, { 4, 10, 11, 18 } } },
        { "a p in a button stays open", "<p><button><div></div></button></p>",
            { { 0, 2, 31, 34 }, { 3, 10, 22, 30 }, { 11, 15, 16, 21 } } },
        { "li by the next li and the list's end", "<ul><li>a<li>b</ul>",
            { { 0, 3, 14, 18 }, { 4, 7, 9, 8 }, { 9, 12, 14, 13 } } },
        { "an li in an inner list stays open", "<li><ul><li>a</ul>b</li>",
            { { 0, 3, 19, 23 }, { 4, 7, 13, 17 }, { 8, 11, 13, 12 } } },
        { "dt and dd", "<dl><dt>a<dd>b</dl>",
            { { 0, 3, 14, 18 }, { 4, 7, 9, 8 }, { 9, 12, 14, 13 } } },
        { "options", "<select><option>a<option>b</select>",
            { { 0, 7, 26, 34 }, { 8, 15, 17, 16 }, { 17, 24, 26, 25 } } },
        { "cells and rows", "<table><tr><td>a<td>b<tr><th>c</table>",
            { { 0, 6, 30, 37 }, { 7, 10, 21, 20 }, { 11, 14, 16, 15 }, { 16, 19, 21, 20 },
                { 21, 24, 30, 29 }, { 25, 28, 30, 29 } } },
        { "a heading closed by the next", "<h1>a<h2>b</h1>", { { 0, 3, 5, 4 }, { 5, 8, 10, 14 } } },
        { "a parent's end closes its children", "<div><span>x</div>",
            { { 0, 4, 12, 17 }, { 5, 10, 12, 11 } } },
        { "an end tag stops at a special element", "<b><div>x</b></div>",
            { { 0, 2, -1, -1 }, { 3, 7, 13, 18 } } },
        { "ruby", "<ruby>a<rb>b<rt>c<rp>d</ruby>",
            { { 0, 5, 22, 28 }, { 7, 10, 12, 11 }, { 12, 15, 17, 16 }, { 17, 20, 22, 21 } } },
        { "head closed by body content", "<head><title>t</title><div>x</div>",
            { { 0, 5, 22, 21 }, { 6, 12, 14, 21 }, { 22, 26, 28, 33 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.page);
        HtmlPage html(document);
        std::vector<std::vector<int>> got;
        for (int i = 0; i < html.GetSize(); ++i) {
            const TAG &t = html.GetAt(i);
            got.push_back({ t.openLt, t.openGt, t.closeLt, t.closeGt });
        }
        EXPECT_EQ(got, c.elements);
    }
}

// Elements inside svg and math are read as a browser reads foreign content: each element is
// shown with its contents, from its start tag's '>' to its end (null: none).
TEST(HtmlReading, ReadsForeignContentAsABrowserDoes)
{
    struct Case
    {
        const char *name;
        const char *page;
        std::vector<std::pair<std::string, const char *>> elements;
    } cases[] = {
        { "a self-closed tag in svg has no contents", "<svg><path d=\"x\"/><circle/></svg>",
            { { "svg", "<path d=\"x\"/><circle/>" }, { "path", nullptr }, { "circle", nullptr } } },
        { "and in math", "<math><mspace/><mo>+</mo></math>",
            { { "math", "<mspace/><mo>+</mo>" }, { "mspace", nullptr }, { "mo", "+" } } },
        { "svg itself", "<p><svg/>a</p>", { { "p", "<svg/>a" }, { "svg", nullptr } } },
        { "an input in svg is no void element", "<svg><input>a</input></svg>",
            { { "svg", "<input>a</input>" }, { "input", "a" } } },
        { "no raw text in svg", "<svg><style>a<g/>b</style><title><g>c</g></title></svg>",
            { { "svg", "<style>a<g/>b</style><title><g>c</g></title>" }, { "style", "a<g/>b" },
                { "g", nullptr }, { "title", "<g>c</g>" }, { "g", "c" } } },
        { "a CDATA section is text up to its end", "<svg><![CDATA[<g>]]><g/></svg>",
            { { "svg", "<![CDATA[<g>]]><g/>" }, { "g", nullptr } } },
        { "or the page's", "<math><![CDATA[<g>", { { "math", nullptr } } },
        { "outside foreign content a bogus comment up to a '>'", "<![CDATA[<b>]]>x<i>",
            { { "i", nullptr } } },
        { "an end tag closes the nearest of its name", "<svg><g><rect></g>x</svg>",
            { { "svg", "<g><rect></g>x" }, { "g", "<rect>" }, { "rect", "" } } },
        { "a breakout tag ends the foreign elements", "<div><svg><g><p>a</p></svg></div>",
            { { "div", "<svg><g><p>a</p></svg>" }, { "svg", "<g>" }, { "g", "" }, { "p", "a" } } },
        { "a font with a color breaks out", "<svg><font color=red>a</font></svg>",
            { { "svg", "" }, { "font", "a" } } },
        { "one without does not", "<svg><font>a</font></svg>",
            { { "svg", "<font>a</font>" }, { "font", "a" } } },
        { "an end tag of p breaks out", "<p><svg><g></p>x",
            { { "p", "<svg><g>" }, { "svg", "<g>" }, { "g", "" } } },
        { "HTML rules inside foreignObject",
            "<svg><foreignObject><p/>a</p><b/>c</b></foreignObject></svg>",
            { { "svg", "<foreignObject><p/>a</p><b/>c</b></foreignObject>" },
                { "foreignObject", "<p/>a</p><b/>c</b>" }, { "p", "a" }, { "b", "c" } } },
        { "where an open div keeps their ends from closing svg",
            "<svg><foreignObject><div>a</foreignObject></svg>",
            { { "svg", nullptr }, { "foreignObject", nullptr }, { "div", nullptr } } },
        { "and inside a math text point", "<math><mi><b/>x</b><mglyph/></mi></math>",
            { { "math", "<mi><b/>x</b><mglyph/></mi>" }, { "mi", "<b/>x</b><mglyph/>" },
                { "b", "x" }, { "mglyph", nullptr } } },
        { "an annotation of HTML",
            "<math><annotation-xml encoding=\"Text/HTML\"><i/>x</i>"
            "</annotation-xml><annotation-xml><g/>y</annotation-xml></math>",
            { { "math",
                  "<annotation-xml encoding=\"Text/HTML\"><i/>x</i></annotation-xml>"
                  "<annotation-xml><g/>y</annotation-xml>" },
                { "annotation-xml", "<i/>x</i>" }, { "i", "x" }, { "annotation-xml", "<g/>y" },
                { "g", nullptr } } },
        { "svg in an annotation is svg", "<math><annotation-xml><svg><g/></svg></annotation-xml>",
            { { "math", nullptr }, { "annotation-xml", "<svg><g/></svg>" }, { "svg", "<g/>" },
                { "g", nullptr } } },
        { "an HTML end tag inside does not close svg", "<svg><desc><b></svg>x</b></desc></svg>",
            { { "svg", "<desc><b></svg>x</b></desc>" }, { "desc", "<b></svg>x</b>" },
                { "b", "</svg>x" } } },
        { "after svg ends, HTML rules again", "<svg></svg><p/>x",
            { { "svg", "" }, { "p", nullptr } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page(c.page);
        CString document(page);
        HtmlPage html(document);
        std::vector<std::pair<std::string, std::string>> got, want;
        for (int i = 0; i < html.GetSize(); ++i) {
            const TAG &t = html.GetAt(i);
            got.emplace_back(t.name.str(),
                t.closeLt < 0 ? "(none)"
                              : page.substr(std::size_t(t.openGt) + 1,
                                  std::size_t(t.closeLt - t.openGt - 1)));
        }
        for (const auto &[name, contents] : c.elements)
            want.emplace_back(name, contents ? contents : "(none)");
        EXPECT_EQ(got, want);
    }
}

TEST(HtmlReading, TheFirstTokenDecidesQuirksMode)
{
    // In quirks mode a table does not close a p.
    struct Case
    {
        const char *name;
        const char *start;
        bool quirks;
    } cases[] = {
        { "no DOCTYPE", "", true },
        { "html", "<!DOCTYPE html>", false },
        { "in any case, after a comment and blanks", "<!-- c -->\n <!doctype HTML >", false },
        { "text first", "x<!DOCTYPE html>", true },
        { "another name", "<!DOCTYPE svg>", true },
        { "no name", "<!DOCTYPE>", true },
        { "an old public identifier",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", true },
        { "4.01 transitional without system identifier",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true },
        { "4.01 transitional with one",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
            "\"http://www.w3.org/TR/html4/loose.dtd\">",
            false },
        { "XHTML strict", "<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Strict//EN' 'x.dtd'>",
            false },
        { "a keyword without identifier", "<!DOCTYPE html PUBLIC>", true },
        { "something else after the name", "<!DOCTYPE html x>", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = std::string(c.start) + "<p>a<table></table>";
        CString document(page);
        HtmlPage html(document);
        ASSERT_EQ(html.GetSize(), 2);
        EXPECT_EQ(html.GetAt(0).closeLt < 0, c.quirks);
    }
}

TEST(HtmlReading, ReadsCommentsAndDeclarationsByTheStandard)
{
    struct Case
    {
        const char *name;
        const char *page;
        std::vector<std::vector<int>> comments; // start, dataStart, dataEnd, end
        std::vector<std::vector<int>> texts;
    } cases[] = {
        { "plain", "a<!-- b -->c", { { 1, 5, 8, 11 } }, { { 0, 1 }, { 11, 12 } } },
        { "abrupt", "<!-->x", { { 0, 4, 4, 5 } }, { { 5, 6 } } },
        { "abrupt with a dash", "<!--->x", { { 0, 4, 4, 6 } }, { { 6, 7 } } },
        { "bang", "<!-- a --!>x", { { 0, 4, 7, 11 } }, { { 11, 12 } } },
        { "unclosed runs to the end", "x<!-- a", { { 1, 5, 7, 7 } }, { { 0, 1 } } },
        { "doctype then a dash pair far on", "<!DOCTYPE html>one -- two>three", {},
            { { 15, 31 } } },
        { "declarations are not text", "<!x>a<?p>b</ x>c</>d", {},
            { { 4, 5 }, { 9, 10 }, { 15, 16 }, { 19, 20 } } },
        { "raw text is not text", "a<textarea>b<i></textarea>c", {}, { { 0, 1 }, { 26, 27 } } },
        { "plaintext is raw text to the end", "a<plaintext></plaintext>b", {}, { { 0, 1 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.page);
        HtmlPage html(document);
        std::vector<std::vector<int>> comments, texts;
        for (int i = 0; i < html.GetCommentCount(); ++i) {
            const HtmlComment &k = html.GetComment(i);
            comments.push_back({ k.start, k.dataStart, k.dataEnd, k.end });
        }
        for (int i = 0; i < html.GetTextCount(); ++i)
            texts.push_back({ html.GetText(i).start, html.GetText(i).end });
        EXPECT_EQ(comments, c.comments);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(HtmlReading, TextSearchesSeeTheWholePage)
{
    struct Case
    {
        const char *name;
        const char *page;
        const char *find;
        const char *tagName;
        int option;
        std::vector<int> found;
    } cases[] = {
        { "text after a doctype", "<!DOCTYPE html><p>cat</p><!-- x -->", "cat", "",
            TextFinder::TEXT_RUNS, { 18 } },
        { "not in attributes or script", "<a title=cat>cat</a><script>cat</script>", "cat", "",
            TextFinder::TEXT_RUNS, { 13 } },
        { "within any enclosing element", "<a><b>cat</b> cat</a> cat", "cat", "a", WITHIN_TAG,
            { 6, 14 } },
        { "within, names without case", "<TD><b>cat</b></td>", "cat", "td", WITHIN_TAG, { 7 } },
        { "within the inner one", "<td><b>cat</b></td>", "cat", "b", WITHIN_TAG, { 7 } },
        { "not within", "<a><b>cat</b> cat</a> cat", "cat", "a", NOT_WITHIN_TAG, { 22 } },
        { "not within any", "<a>cat</a>cat<br>cat", "cat", "[any tag]", NOT_WITHIN_TAG,
            { 10, 17 } },
        { "a match across the end is not within", "<b>cat</b>", "cat</b>", "b", WITHIN_TAG, {} },
        { "inside a comment", "<!-- cat -->cat", "cat", "", INSIDE_COMMENT, { 5 } },
        { "the dashes are not inside", "<!-- cat -->", "cat --", "", INSIDE_COMMENT, {} },
        { "outside a comment", "<!-- cat -->cat", "cat", "", OUTSIDE_COMMENT, { 12 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findAllText(c.page, c.find, c.tagName, c.option), c.found);
    }
}

TEST(HtmlReading, ConditionsReadRealAttributes)
{
    const std::string page = "<img src=a.png><img src=b.png alt=\"\"><IMG SRC=c.png ALT='Logo'>"
                             "<img alt=\"x\" src=\"d\" alt=\"second\"><img title=\"alt\">";
    struct Case
    {
        const char *name;
        int condition;
        const char *attribute;
        int comparison;
        const char *value;
        std::vector<int> found;
    } cases[] = {
        { "without alt", 1, "alt", 0, "", { 1, 98 } },
        { "without ALT", 1, "ALT", 0, "", { 1, 98 } },
        { "with alt equal", 0, "alt", 0, "Logo", { 38 } },
        { "the first of a name counts", 0, "alt", 0, "x", { 64 } },
        { "an empty value", 0, "alt", 0, "", { 16 } },
        { "containing tests the tag text", 2, "alt", 0, "", { 16, 64, 98 } },
        { "not containing", 3, "alt", 0, "", { 1, 38 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        rows.Add(c.condition, c.attribute, c.comparison, c.value);
        EXPECT_EQ(findAllTags(page, "img", rows, false), c.found);
    }
    Rows rows;
    rows.Add(0, "width", 2, "100");
    EXPECT_EQ(findAllTags("<td width=150><td width='90'><td width=\"101\">", "td", rows, false),
        (std::vector<int> { 1, 30 }));
}

TEST(HtmlReading, WithAttributeComparesValuesAsABrowserReadsThem)
{
    struct Case
    {
        const char *name;
        const char *page;
        int comparison;
        const char *value;
        bool found;
    } cases[] = {
        { "a named reference", "<a v=\"a&amp;b\">", 0, "a&b", true },
        { "not as written", "<a v=\"a&amp;b\">", 0, "a&amp;b", false },
        { "several", "<a v='&lt;b&gt;'>", 0, "<b>", true },
        { "an old name without ';'", "<a v=\"&copy 2\">", 0, "\xC2\xA9 2", true },
        { "not before '=' in a URL", "<a v=\"?x=1&copy=2\">", 0, "?x=1&copy=2", true },
        { "the longest name", "<a v=&notin;>", 0, "\xE2\x88\x89", true },
        { "an old name before a letter stays", "<a v=&notit;>", 0, "&notit;", true },
        { "numbers", "<a v=\"&#49;&#x32;\">", 2, "11", true },
        { "a C1 number as windows-1252 has it", "<a v=&#x80;>", 0, "\xE2\x82\xAC", true },
        { "no number", "<a v=\"&#;&#x\">", 0, "&#;&#x", true },
        { "an unknown name", "<a v=\"&zz;\">", 0, "&zz;", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        rows.Add(0, "v", c.comparison, c.value);
        EXPECT_EQ(findAllTags(c.page, "a", rows, false),
            c.found ? std::vector<int> { 1 } : std::vector<int> {});
    }
}

TEST(HtmlReading, ActionsOnElementsWithAndWithoutContents)
{
    const ActionCase cases[] = {
        { "change tag", "<P class=x>y</p>", "p", ACTION_CHANGE_TAG, "div", "", "",
            "<div class=x>y</div>", 1 },
        { "change a void tag", "<br>x", "br", ACTION_CHANGE_TAG, "hr", "", "", "<hr>x", 1 },
        { "strip", "a<b>x</b >z", "b", ACTION_STRIP_TAG, "", "", "", "axz", 2 },
        { "strip a void tag", "a<img src=x>z", "img", ACTION_STRIP_TAG, "", "", "", "az", 2 },
        { "remove nested of one name", "<i>a<i>b</i>d</i>e", "i", ACTION_REMOVE_TAG, "", "", "",
            "e", 1 },
        { "remove a void tag", "a<br/>z", "br", ACTION_REMOVE_TAG, "", "", "", "az", 2 },
        { "replace contents", "<b>x<i>y</i></b>", "b", ACTION_REPLACE_CONTENTS, "", "", "q",
            "<b>q</b>", 1 },
        { "replace contents of a void tag does nothing", "<img>x", "img", ACTION_REPLACE_CONTENTS,
            "", "", "q", "<img>x", 1 },
        { "replace tag", "a<b>x</b>", "b", ACTION_REPLACE_TAG, "", "", "y", "ay", 2 },
        { "replace a tag whose end is left out", "<p>a<p>b", "p", ACTION_REPLACE_TAG, "", "", "y",
            "y<p>b", 1 },
        { "replace an unclosed tag", "<div>a", "div", ACTION_REPLACE_TAG, "", "", "y", "ya", 1 },
        { "strip a tag whose end is left out", "<ul><li>a<li>b</ul>", "li", ACTION_STRIP_TAG, "",
            "", "", "<ul>a<li>b</ul>", 5 },
        { "add before an end left out", "<ul><li>a<li>b</ul>", "li", ACTION_ADD_BEFORE_END, "", "",
            "!", "<ul><li>a!<li>b</ul>", 6 },
        { "add after an end left out", "<p>a<div>", "p", ACTION_ADD_AFTER_END, "", "", "!",
            "<p>a!<div>", 2 },
        { "replace contents up to an end left out", "<p>a<div>", "p", ACTION_REPLACE_CONTENTS, "",
            "", "b", "<p>b<div>", 1 },
        { "change a tag whose end is left out", "<p>a<div>", "p", ACTION_CHANGE_TAG, "b", "", "",
            "<b>a<div>", 1 },
        { "add after end", "<b>y</b>z", "b", ACTION_ADD_AFTER_END, "", "", "ZZ", "<b>y</b>ZZz", 3 },
        { "add after a void tag", "<br>z", "br", ACTION_ADD_AFTER_END, "", "", "ZZ", "<br>ZZz", 3 },
        { "add after start", "<b>y</b>", "b", ACTION_ADD_AFTER_START, "", "", "ZZ", "<b>ZZy</b>",
            3 },
        { "add after start of a void tag does nothing", "<br>y", "br", ACTION_ADD_AFTER_START, "",
            "", "ZZ", "<br>y", 1 },
        { "add before end", "<b>y</B>", "b", ACTION_ADD_BEFORE_END, "", "", "ZZ", "<b>yZZ</B>", 3 },
        { "add before end of a void tag does nothing", "<br>y", "br", ACTION_ADD_BEFORE_END, "", "",
            "ZZ", "<br>y", 1 },
        { "add before start", "<br>", "br", ACTION_ADD_BEFORE_START, "", "", "ZZ", "ZZ<br>", 3 },
        { "set a new attribute", "<img src=x>", "img", ACTION_SET_ATTRIBUTE, "alt", "A", "",
            "<img src=x alt=\"A\">", 1 },
        { "set on a self-closed tag", "<img src=\"x\"/>", "img", ACTION_SET_ATTRIBUTE, "alt", "A",
            "", "<img src=\"x\" alt=\"A\"/>", 1 },
        { "set a quoted value", "<a HREF='x' title=\"href\">", "a", ACTION_SET_ATTRIBUTE, "href",
            "y", "", "<a HREF='y' title=\"href\">", 1 },
        { "set a bare value", "<a href=x>", "a", ACTION_SET_ATTRIBUTE, "href", "a b", "",
            "<a href=\"a b\">", 1 },
        { "set a value holding its quote", "<a title=\"x\">", "a", ACTION_SET_ATTRIBUTE, "title",
            "say \"hi\"", "", "<a title='say \"hi\"'>", 1 },
        { "set a value holding both quotes", "<a title=x>", "a", ACTION_SET_ATTRIBUTE, "title",
            "x\" onload='y'", "", "<a title=\"x&quot; onload='y'\">", 1 },
        { "set a value a browser would read as a reference", "<a title=\"x\">", "a",
            ACTION_SET_ATTRIBUTE, "title", "&copy;<b>", "", "<a title=\"&amp;copy;&lt;b&gt;\">",
            1 },
        { "set a value in single quotes", "<a title='x'>", "a", ACTION_SET_ATTRIBUTE, "title",
            "it's", "", "<a title=\"it's\">", 1 },
        { "set an attribute without value", "<input disabled>", "input", ACTION_SET_ATTRIBUTE,
            "disabled", "disabled", "", "<input disabled=\"disabled\">", 1 },
        { "remove a quoted attribute", "<img alt=\"a>b\" src=x>", "img", ACTION_REMOVE_ATTRIBUTE,
            "ALT", "", "", "<img src=x>", 1 },
        { "remove the last attribute", "<td nowrap>", "td", ACTION_REMOVE_ATTRIBUTE, "nowrap", "",
            "", "<td>", 1 },
        { "remove keeps a '/' from the '>'", "<x/a=1>", "x", ACTION_REMOVE_ATTRIBUTE, "a", "", "",
            "<x/ >", 1 },
        { "remove what is not there", "<td title=nowrap>", "td", ACTION_REMOVE_ATTRIBUTE, "nowrap",
            "", "", "<td title=nowrap>", 1 },
        // A self-closed element in svg has no contents: its siblings stay.
        { "remove a self-closed tag in svg", "<svg><path d=\"x\"/><circle/></svg>", "path",
            ACTION_REMOVE_TAG, "", "", "", "<svg><circle/></svg>", 6 },
        { "but a '/' in a bare value is the value's", "<svg><path d=x/><circle/></svg>", "path",
            ACTION_REMOVE_TAG, "", "", "", "<svg></svg>", 6 },
        { "strip a self-closed tag in svg", "<svg><path d='x'/><circle/></svg>", "path",
            ACTION_STRIP_TAG, "", "", "", "<svg><circle/></svg>", 6 },
        { "add after a self-closed tag in svg", "<svg><path/><circle/></svg>", "path",
            ACTION_ADD_AFTER_END, "", "", "!", "<svg><path/>!<circle/></svg>", 7 },
        { "add before the end of one does nothing", "<svg><path/><circle/></svg>", "path",
            ACTION_ADD_BEFORE_END, "", "", "!", "<svg><path/><circle/></svg>", 6 },
        { "replace contents of svg", "<svg><style>a</style></svg><b>", "svg",
            ACTION_REPLACE_CONTENTS, "", "", "<g/>", "<svg><g/></svg><b>", 1 },
    };
    for (const ActionCase &c : cases) {
        SCOPED_TRACE(c.name);
        int result = -2;
        EXPECT_EQ(act(c, result), c.expected);
        EXPECT_EQ(result, c.result);
    }
}

namespace {

void expectSameReading(const HtmlPage &got, const refhtml::Page &want)
{
    ASSERT_EQ(got.GetSize(), int(want.elements.size()));
    for (int i = 0; i < got.GetSize(); ++i) {
        const TAG &t = got.GetAt(i);
        const refhtml::Element &e = want.elements[std::size_t(i)];
        ASSERT_EQ(t.name.str(), e.written) << "element " << i;
        ASSERT_EQ(std::vector<int>({ t.openLt, t.openGt, t.closeLt, t.closeGt }),
            std::vector<int>({ e.openLt, e.openGt, e.closeLt, e.closeGt }))
            << "element " << i;
    }
    ASSERT_EQ(got.GetCommentCount(), int(want.comments.size()));
    for (int i = 0; i < got.GetCommentCount(); ++i) {
        const HtmlComment &c = got.GetComment(i);
        const refhtml::Comment &w = want.comments[std::size_t(i)];
        ASSERT_EQ(std::vector<int>({ c.start, c.dataStart, c.dataEnd, c.end }),
            std::vector<int>({ w.start, w.dataStart, w.dataEnd, w.end }))
            << "comment " << i;
    }
    ASSERT_EQ(got.GetTextCount(), int(want.texts.size()));
    for (int i = 0; i < got.GetTextCount(); ++i)
        ASSERT_EQ(
            std::make_pair(got.GetText(i).start, got.GetText(i).end), want.texts[std::size_t(i)])
            << "run " << i;
}

} // namespace

namespace {

void readingAndSearchesAgree(PageGenerator &gen, int rounds)
{
    static const char *const FINDS[] = { "cat", "a", "b", "-", " ", "<", "CAT", "x", "", "a b" };
    static const char *const TAG_NAMES[] = { "[any tag]", "b", "B", "td", "p", "img", "script", "x",
        "i", "nothing" };
    static const char *const ATTRIBUTES[] = { "a", "A", "alt", "width", "title", "src", "b", "=",
        "", "x" };
    static const char *const VALUES[] = { "1", "2", "5", "150", "100", "x>y", "", "-2", "x/",
        "a.png", "1&2", "x&copy=1", "&amp" };
    for (int round = 0; round < rounds; ++round) {
        const std::string doc = gen.page();
        SCOPED_TRACE("page '" + escaped(doc) + "'");
        CString document(doc);
        HtmlPage html(document);
        const refhtml::Page want = refhtml::Read(doc);
        expectSameReading(html, want);
        if (::testing::Test::HasFailure())
            return;

        // Text searches, walked from rising starts as a find-all pass walks them.
        const std::string find = gen.pick(FINDS);
        const std::string tagName = gen.pick(TAG_NAMES);
        const int option = gen.chance(20) ? TextFinder::TEXT_RUNS : gen.below(5);
        MODIFIER m;
        m.matchCase = gen.chance(50);
        m.ignoreWhitespace = gen.chance(50);
        TextFinder finder(CString(find), CString(tagName), m, option, html);
        for (int start = gen.below(3), steps = 0; steps < 40; ++steps) {
            const int expected = refhtml::FindText(
                want, doc, find, tagName, m.matchCase, m.ignoreWhitespace, option, start);
            ASSERT_EQ(finder.Find(document, start), expected)
                << "find '" << find << "' tag '" << tagName << "' option " << option << " start "
                << start;
            if (expected < 0)
                break;
            start = expected + 1 + gen.below(2);
        }

        // The tag search with conditions.
        Rows rows;
        std::vector<MODIFIEREX> plain;
        for (int i = 0, n = 1 + gen.below(2); i < n; ++i) {
            MODIFIEREX &r = rows.Add(gen.chance(90) ? gen.below(4) : 7, gen.pick(ATTRIBUTES),
                gen.chance(90) ? gen.below(4) : 9, gen.pick(VALUES));
            plain.push_back(r);
        }
        const bool noConditions = gen.chance(30);
        MODIFIER tagModifier;
        tagModifier.matchCase = gen.chance(50);
        for (int start = 0, steps = 0; steps < 40; ++steps) {
            tagModifier.start = start;
            const int index = refhtml::FindElement(want, doc, tagName, plain, noConditions, start);
            const int expected = index < 0
                ? -1
                : want.elements[std::size_t(index)].openLt + (tagName == ANY_TAG ? 0 : 1);
            ASSERT_EQ(html.FindTag(CString(tagName), tagModifier, rows.a, noConditions, document),
                expected)
                << "tag '" << tagName << "' start " << start;
            if (expected < 0)
                break;
            start = expected + 1;
        }
    }
}

} // namespace

TEST(HtmlDifferential, ReadingAndSearchesAgreeWithTheReference)
{
    PageGenerator gen(20261213);
    gen.AllRawText();
    readingAndSearchesAgree(gen, 20000);
}

TEST(HtmlDifferential, PagesWithSvgAndMathAgreeWithTheReference)
{
    PageGenerator gen(20261215);
    gen.AllRawText().Foreign();
    readingAndSearchesAgree(gen, 20000);
}

namespace {

// Whether the comments of two readings match, position by position as same says.
template <class Same> bool sameComments(const HtmlPage &a, const HtmlPage &b, Same same)
{
    if (a.GetCommentCount() != b.GetCommentCount())
        return false;
    for (int i = 0; i < a.GetCommentCount(); ++i) {
        const HtmlComment &x = a.GetComment(i), &y = b.GetComment(i);
        if (!same(x.start, y.start) || !same(x.dataStart, y.dataStart)
            || !same(x.dataEnd, y.dataEnd) || !same(x.end, y.end))
            return false;
    }
    return true;
}

// Whether the reading of after is the reading of before with every position at or past the
// stretch's end moved by delta. Text put in where nothing was taken out may join what begins
// right there or stay before it.
bool sameReadingMoved(
    const HtmlPage &before, const HtmlPage &after, int end, int delta, bool insert)
{
    auto same = [&](int was, int is) {
        return was < end ? is == was : is == was + delta || (insert && was == end && is == was);
    };
    if (before.GetSize() != after.GetSize() || before.GetTextCount() != after.GetTextCount()
        || before.GetCommentCount() != after.GetCommentCount())
        return false;
    for (int i = 0; i < before.GetSize(); ++i) {
        const TAG &a = before.GetAt(i), &b = after.GetAt(i);
        if (a.name.str() != b.name.str() || !same(a.openLt, b.openLt) || !same(a.openGt, b.openGt)
            || (a.closeLt < 0 ? b.closeLt != -1 : !same(a.closeLt, b.closeLt)))
            return false;
    }
    for (int i = 0; i < before.GetTextCount(); ++i) {
        const TEXT &a = before.GetText(i), &b = after.GetText(i);
        if (!same(a.start, b.start) || !same(a.end, b.end))
            return false;
    }
    return sameComments(before, after, same);
}

using KeepsReading = std::function<bool(
    const HtmlPage &, const CString &, int, int, const CString &, std::string_view)>;

struct Promises
{
    int kept = 0; // replacements the predicate called harmless
    int wrong = 0; // of those, the ones that changed the reading
};

// What the predicate says of random replacements, mostly of a few bytes, in every part of
// random pages, held to a fresh reading of each changed page.
Promises promises(
    const KeepsReading &keeps, unsigned seed, bool allRawText = false, bool foreign = false)
{
    PageGenerator gen(seed);
    if (allRawText)
        gen.AllRawText();
    if (foreign)
        gen.Foreign();
    static const char *const REPLACEMENTS[] = { "x", "", "<", "b", "/", "!--", ">", "y z", "-",
        "\"", "<b>", "'", "ipt>", "cript>", "/script>", "t>", " ", "\"x", "'x", "!", "ab", "=" };
    Promises p;
    for (int round = 0; round < 40000; ++round) {
        const std::string doc = gen.page();
        if (doc.empty())
            continue;
        CString document(doc);
        HtmlPage html(document);
        const int at = gen.below(int(doc.size()) + 1);
        const int room = int(doc.size()) - at;
        const int length = gen.chance(80) ? gen.below(std::min(room, 3) + 1) : gen.below(room + 1);
        const CString replacement(
            foreign && gen.chance(20) ? gen.foreignBit() : std::string(gen.pick(REPLACEMENTS)));
        const std::size_t from = std::size_t(std::max(0, at - 16));
        const std::string_view before = std::string_view(doc).substr(from, std::size_t(at) - from);
        if (!keeps(html, document, at, length, replacement, before))
            continue;
        ++p.kept;
        std::string changed = doc;
        changed.replace(std::size_t(at), std::size_t(length), replacement.str());
        CString next(changed);
        HtmlPage after(next);
        if (!sameReadingMoved(
                html, after, at + length, replacement.GetLength() - length, length == 0))
            ++p.wrong;
    }
    return p;
}

} // namespace

// A replacement keeps the reading only where invariant 1 of scan/html_reading.md says so (in a
// text run, a comment's text, raw text with an end tag or an attribute value, each with the bytes
// that could end or begin something kept out): held to fresh readings of random replacements,
// and each of its conditions shown needed by a predicate that forgets it.
TEST(HtmlDifferential, AReplacementKeepsTheReadingOnlyWhenItSaysSo)
{
    const KeepsReading library = [](const HtmlPage &html, const CString &doc, int at, int length,
                                     const CString &replacement, std::string_view before) {
        return html.ReplacementKeepsReading(doc, at, length, replacement, before);
    };
    for (const bool allRawText : { false, true }) {
        const Promises promised = promises(library, 5, allRawText);
        EXPECT_EQ(promised.wrong, 0);
        EXPECT_GT(promised.kept, 4000);
    }
    {
        SCOPED_TRACE("pages with svg and math");
        const Promises promised = promises(library, 7, true, true);
        EXPECT_EQ(promised.wrong, 0);
        // Most replacements of a few bytes keep it, or the shortcut serves little.
        EXPECT_GT(promised.kept, 4000);
    }

    // The test sees the faults of predicates that forget one of the library's conditions.
    auto replacementAs = [&](auto change) -> KeepsReading {
        return [=](const HtmlPage &html, const CString &doc, int at, int length,
                   const CString &replacement, std::string_view before) {
            return library(html, doc, at, length, CString(change(replacement.str())), before);
        };
    };
    auto without = [](std::string bytes) {
        return [bytes](std::string text) {
            for (char &c : text)
                if (bytes.find(c) != std::string::npos)
                    c = 'x';
            return text.empty() ? std::string("x") : text;
        };
    };
    const struct
    {
        const char *name;
        KeepsReading keeps;
    } broken[] = {
        { "a '<' just before",
            [&](const HtmlPage &html, const CString &doc, int at, int length,
                const CString &replacement,
                std::string_view) { return library(html, doc, at, length, replacement, "x"); } },
        { "a '<' some bytes before, in raw text",
            [&](const HtmlPage &html, const CString &doc, int at, int length,
                const CString &replacement, std::string_view before) {
                return library(html, doc, at, length, replacement,
                    before.empty() ? before : before.substr(before.size() - 1));
            } },
        { "the replacement's '<'", replacementAs(without("<")) },
        { "the replacement's dashes and '>'", replacementAs(without("-!>")) },
        { "the replacement's quotes", replacementAs(without("\"'")) },
        { "the replacement's blanks", replacementAs(without(" ")) },
        { "an empty replacement", replacementAs(without("")) },
        { "where the stretch lies",
            [&](const HtmlPage &, const CString &doc, int at, int length,
                const CString &replacement, std::string_view before) {
                return (before.empty() || before.back() != '<')
                    && replacement.view().find('<') == std::string::npos
                    && doc.view().substr(std::size_t(at), std::size_t(length)).find('<')
                    == std::string::npos;
            } },
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.name);
        EXPECT_GT(promises(b.keeps, 5).wrong, 0);
    }
}

namespace {

std::string decoded(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        static const std::pair<std::string_view, char> REFERENCES[] = {
            { "&quot;", '"' },
            { "&#39;", '\'' },
            { "&lt;", '<' },
            { "&gt;", '>' },
            { "&amp;", '&' },
        };
        const auto *r = std::find_if(std::begin(REFERENCES), std::end(REFERENCES),
            [&](const auto &ref) { return value.compare(i, ref.first.size(), ref.first) == 0; });
        if (r != std::end(REFERENCES)) {
            out.push_back(r->second);
            i += r->first.size() - 1;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// The attributes in order of their names; those of one name keep their order, since the first
// of them counts.
std::string attributesOf(refhtml::Element e)
{
    std::stable_sort(e.attributes.begin(), e.attributes.end(),
        [](const refhtml::Attribute &a, const refhtml::Attribute &b) { return a.name < b.name; });
    std::string out = e.name + (e.selfClosed ? "/" : "") + ":";
    for (const refhtml::Attribute &a : e.attributes)
        out += " [" + a.name + "=" + a.value + "]";
    return out;
}

} // namespace

TEST(HtmlDifferential, AttributeActionsChangeOnlyTheirAttribute)
{
    // Read again after the action, the page has the same elements with the same attributes,
    // except that the element acted on has lost the first attribute of the name, or has it with
    // the new value.
    PageGenerator gen(404);
    gen.AllRawText();
    static const char *const NAMES[] = { "a", "A", "alt", "title", "width", "b", "src" };
    static const char *const VALUES[] = { "V", "", "a b", "x>y", "say \"hi\"", "it's", "\"'", "/",
        "&amp;", "a&b<" };
    for (int round = 0; round < 20000; ++round) {
        const std::string doc = gen.page();
        refhtml::Page before = refhtml::Read(doc);
        if (before.elements.empty())
            continue;
        // Values compare as a browser reads them, references decoded.
        for (refhtml::Element &e : before.elements)
            for (refhtml::Attribute &a : e.attributes)
                a.value = decoded(a.value);
        const int index = gen.below(int(before.elements.size()));
        const bool set = gen.chance(50);
        const std::string name = gen.pick(NAMES);
        const std::string value = gen.pick(VALUES);
        SCOPED_TRACE("page '" + escaped(doc) + "' element " + std::to_string(index)
            + (set ? " set " : " remove ") + name + "=" + value);

        CString document(doc);
        HtmlPage html(document);
        Rows rows;
        MODIFIEREX &r = rows.Add();
        r.action = set ? ACTION_SET_ATTRIBUTE : ACTION_REMOVE_ATTRIBUTE;
        r.actionName = CString(name);
        r.actionValue = CString(value);
        MODIFIER m;
        m.replace = 1;
        m.start = before.elements[std::size_t(index)].openLt;
        ASSERT_EQ(html.FindTag(CString(ANY_TAG), m, rows.a, 1, document), m.start);

        std::vector<std::string> want;
        for (const refhtml::Element &e : before.elements)
            want.push_back(attributesOf(e));
        refhtml::Element changed = before.elements[std::size_t(index)];
        std::string lowerName = name;
        for (char &c : lowerName)
            c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        auto it = std::find_if(changed.attributes.begin(), changed.attributes.end(),
            [&](const refhtml::Attribute &a) { return a.name == lowerName; });
        if (set && it != changed.attributes.end())
            it->value = value;
        else if (set)
            changed.attributes.push_back({ lowerName, value, -1 });
        else if (it != changed.attributes.end())
            changed.attributes.erase(it);
        want[std::size_t(index)] = attributesOf(changed);

        const refhtml::Page after = refhtml::Read(document.str());
        std::vector<std::string> got;
        for (refhtml::Element e : after.elements) {
            for (refhtml::Attribute &a : e.attributes)
                a.value = decoded(a.value);
            got.push_back(attributesOf(e));
        }
        // A name that begins with '=' may keep the tag as it was rather than join the value of
        // the attribute before.
        const bool kept = !set && document.str() == doc
            && std::any_of(changed.attributes.begin(), changed.attributes.end(),
                [](const refhtml::Attribute &a) { return a.name[0] == '='; });
        if (!kept) {
            ASSERT_EQ(got, want) << "became '" << escaped(document.str()) << "'";
        }
    }
}

namespace {

// One text replace-all: its rows (positions in the changed page) and the changed page.
struct ReplaceAll
{
    std::vector<int> rows;
    std::string page;
    int readsAgain = 0;
    int undecided = 0; // readings again that left the pairing of end tags undecided
    int wrongReadings = 0; // readings after a replacement unlike a fresh one
};

struct TextQuery
{
    std::string find;
    std::string replacement;
    std::string tagName;
    int option;
    MODIFIER modifier;
};

constexpr int MOST_ROWS = 30;

int nextStart(const TextQuery &q, int k)
{
    return k + int(q.replacement.size()) + (q.find.empty() ? 1 : 0);
}

// The literal loop: read the whole page, search, replace, read again.
ReplaceAll plainLoop(const std::string &page, const TextQuery &q)
{
    ReplaceAll r;
    std::string doc = page;
    for (int start = 0; int(r.rows.size()) < MOST_ROWS;) {
        CString document(doc);
        HtmlPage html(document);
        TextFinder finder(CString(q.find), CString(q.tagName), q.modifier, q.option, html);
        const int k = finder.Find(document, start);
        if (k < 0)
            break;
        r.rows.push_back(k);
        doc.replace(std::size_t(k), q.find.size(), q.replacement);
        start = nextStart(q, k);
    }
    r.page = doc;
    return r;
}

// Whether what the reading of the page read says of the changed page out + source[cursor...]
// is what a fresh reading of it says: positions behind the replacements moved by one amount,
// positions before them at or before cursor. Every element and comment has its counterpart; of
// the runs, those that end behind the replacements (a run that a kept replacement emptied
// lingers before them, where no search looks). Where the pairing of end tags is left
// undecided, the ends of the elements before are as fresh, and those open there are open there.
// With kept, replacements that kept the reading may have followed the last reading again: then
// only elements and comments are compared (a run they shortened at its start keeps its start
// before them), and what ends where they begin may end there.
bool sameAsFreshReading(const HtmlPage &followed, const std::string &out, const std::string &source,
    int cursor, bool kept = false)
{
    const std::string changed = out + source.substr(std::size_t(cursor));
    CString document(changed);
    const HtmlPage fresh(document);
    const int outLength = int(out.size());
    auto same = [&](int freshAt, int at) {
        if (freshAt < 0 || at < 0)
            return freshAt == at;
        if (kept && freshAt == outLength && at <= cursor)
            return true;
        return freshAt >= outLength ? at == freshAt - outLength + cursor : at <= cursor;
    };
    if (fresh.GetSize() != followed.GetSize()
        || fresh.GetCommentCount() != followed.GetCommentCount())
        return false;
    std::vector<int> open;
    const int undecided = followed.UndecidedFrom(&open);
    for (int i = 0; i < fresh.GetSize(); ++i) {
        const TAG &a = fresh.GetAt(i), &b = followed.GetAt(i);
        if (!same(a.openLt, b.openLt) || !same(a.openGt, b.openGt) || a.name != b.name)
            return false;
        const bool isOpen = std::find(open.begin(), open.end(), i) != open.end();
        if (undecided < 0 || (i < undecided && !isOpen)) {
            // An end of zero bytes at the place of a replacement at the page's start has its
            // closeGt before the page read: it compares as an end of zero bytes.
            const bool zeroBytes = a.closeLt >= 0 && a.closeGt < a.closeLt;
            if (!same(a.closeLt, b.closeLt)
                || (zeroBytes ? b.closeGt >= b.closeLt : !same(a.closeGt, b.closeGt)))
                return false;
        } else if (isOpen && a.closeLt >= 0 && a.closeLt < fresh.GetAt(undecided).openLt) {
            return false;
        }
    }
    if (!sameComments(fresh, followed, same))
        return false;
    if (kept)
        return true;
    int i = fresh.GetTextCount(), j = followed.GetTextCount();
    for (; i > 0 && fresh.GetText(i - 1).end > outLength; --i, --j) {
        if (j == 0)
            return false;
        const TEXT &a = fresh.GetText(i - 1), &b = followed.GetText(j - 1);
        if (!same(a.start, b.start) || !same(a.end, b.end))
            return false;
    }
    return j == 0 || followed.GetText(j - 1).end <= cursor;
}

// The replace-all of a pass: one reading of the page, searched behind each replacement, the
// changed page written out as it goes, the reading told of each replacement. With everyTime
// it reads again after every replacement, not only where ReplacementKeepsReading says no.
ReplaceAll followedLoop(
    const std::string &page, const TextQuery &q, bool everyTime, unsigned broken, int firstWindow)
{
    ReplaceAll r;
    const CString source(page);
    HtmlPage html(source);
    TestHooks::BreakReadingAgain(html, broken, firstWindow);
    const CString find(q.find), replacement(q.replacement), tagName(q.tagName);
    auto finder = std::make_unique<TextFinder>(find, tagName, q.modifier, q.option, html);
    CString out;
    int cursor = 0;
    for (int start = 0; int(r.rows.size()) < MOST_ROWS;) {
        const int at = finder->Find(source, start);
        if (at < 0)
            break;
        const int length = int(q.find.size());
        std::string before = out.str() + page.substr(std::size_t(cursor), std::size_t(at - cursor));
        before = before.substr(before.size() - std::min<std::size_t>(before.size(), 16));
        const bool keeps =
            !everyTime && html.ReplacementKeepsReading(source, at, length, replacement, before);
        out += source.view().substr(std::size_t(cursor), std::size_t(at - cursor));
        const int k = out.GetLength();
        r.rows.push_back(k);
        out += replacement;
        cursor = at + length;
        // A page replaced whole by nothing loses its only run: the pass reads it again.
        const bool empty = out.IsEmpty() && cursor == source.GetLength();
        html.Replaced(source, at, length, out, replacement.GetLength(), keeps && !empty);
        if (!keeps || empty) {
            ++r.readsAgain;
            if (html.UndecidedFrom() >= 0)
                ++r.undecided;
            if (!sameAsFreshReading(html, out.str(), page, cursor))
                ++r.wrongReadings;
            finder = std::make_unique<TextFinder>(find, tagName, q.modifier, q.option, html);
        }
        start = nextStart(q, k) - out.GetLength() + cursor;
    }
    // What was left undecided, decided, is what a fresh reading says.
    html.Decide(source);
    if (html.UndecidedFrom() >= 0 || !sameAsFreshReading(html, out.str(), page, cursor, true))
        ++r.wrongReadings;
    r.page = out.str() + page.substr(std::size_t(cursor));
    return r;
}

struct Disagreements
{
    int rounds = 0;
    int readsAgain = 0;
    int undecided = 0;
    int wrong = 0; // rounds whose rows, page or readings differ from the literal loop's
};

// With manyRecords the pages are longer, the find texts often long stretches cut from them and
// the replacements hold several tags, closed or left open: each reading again then takes out and
// puts in many records, and a tag left open pairs every end tag behind it differently.
Disagreements followAgainstPlain(unsigned seed, int rounds, bool everyTime, unsigned broken,
    bool manyRecords = false, bool allRawText = false, bool foreign = false)
{
    PageGenerator gen(seed);
    if (allRawText)
        gen.AllRawText();
    if (foreign)
        gen.Foreign();
    static const char *const FINDS[] = { "a", "b", "-", " ", "<", ">", "cat", "i", "p", "t", "",
        "=", "\"", "/", "!", "c", "r", "x", "</", "--" };
    static const char *const REPLACEMENTS[] = { "x", "", "<", "b", "/", "!--", ">", "y z", "-",
        "\"", "<b>", "'", "ipt>", "cript>", "/script>", "t>", " ", "</b>", "<p>", "<!--", "-->",
        "</p>", "<i", "A", "B", "ab" };
    static const char *const MANY_RECORDS[] = { "<b>x</b>", "<p><b>", "<div><div>", "</b></p>",
        "<i>a</i><i>b</i><br>", "<!--x-->y<b>", "</b></i></p>", "<td><p>x</p>", "<b><i>", "</div>",
        "<script>x</script><b>", "<p>" };
    static const char *const TAG_NAMES[] = { "[any tag]", "b", "p", "i", "script", "td" };
    Disagreements d;
    for (int round = 0; round < rounds; ++round) {
        std::string page;
        for (int i = 0, n = manyRecords ? 2 + gen.below(4) : 1 + gen.below(3); i < n; ++i)
            page += gen.page();
        TextQuery q;
        q.find = gen.pick(FINDS);
        if (gen.chance(manyRecords ? 50 : 30) && !page.empty()) {
            const int at = gen.below(int(page.size()));
            q.find = page.substr(std::size_t(at), std::size_t(1 + gen.below(manyRecords ? 40 : 3)));
        }
        q.replacement = manyRecords ? gen.pick(MANY_RECORDS) : gen.pick(REPLACEMENTS);
        if (foreign && gen.chance(20))
            q.replacement = gen.foreignBit();
        q.tagName = gen.pick(TAG_NAMES);
        q.option = gen.chance(30) ? TextFinder::TEXT_RUNS : gen.below(4);
        q.modifier.matchCase = gen.chance(50);
        const ReplaceAll want = plainLoop(page, q);
        ReplaceAll got;
        try {
            got = followedLoop(page, q, everyTime, broken, 1 + gen.below(8));
        } catch (const std::exception &) {
            // A broken variant may lose its way in the records it wrote.
            got.wrongReadings = 1;
        }
        ++d.rounds;
        d.readsAgain += got.readsAgain;
        d.undecided += got.undecided;
        if (got.rows != want.rows || got.page != want.page || got.wrongReadings > 0) {
            ++d.wrong;
            if (broken == 0)
                ADD_FAILURE() << "page '" << escaped(page) << "' find '" << escaped(q.find)
                              << "' replace '" << escaped(q.replacement) << "' tag " << q.tagName
                              << " option " << q.option << " wrong readings " << got.wrongReadings;
        }
        if (broken == 0 ? ::testing::Test::HasFailure() : d.wrong > 0)
            break; // a broken variant is shown wrong once
    }
    return d;
}

} // namespace

// The address sanitizer makes these rounds many times slower; on a busy machine the full count
// outlasted a test's time limit there, and a quarter of it still reads again thousands of times.
// The broken switches keep the full count: one of them shows only past five thousand rounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFreshReadingRounds = 5000;
#else
constexpr int kFreshReadingRounds = 20000;
#endif

// Reading again only what a replacement changes gives the reading of the whole changed page: the
// argument is invariants 2 to 10 of scan/html_reading.md.
//
// Held here to the literal loop (read the whole page after every replacement) on random pages
// and queries, reading again where the shortcut says so and after every replacement, from first
// windows of one byte up (invariant 9); each reading also held record by record to a fresh one
// (elements and comments all, runs that end behind the replacements: invariant 3); also with
// replacements and find texts that put in and take out many records or leave elements open.
// Each broken variant of the library breaks one invariant and goes wrong: any stack taken for
// the same (2), the ends of paired elements lost (2), a window taken for the whole page (9),
// counterparts given new ids (4), a run started before the undecided part meeting the records
// behind it (6), a search in elements that does not decide (8), a restart behind the undecided
// part at the last start tag with the stack the records say (6), a search that reads on only to
// its position, whatever is open there (8), and ends kept aside not given back (7).
TEST(HtmlDifferential, ReadingAgainAfterAReplacementIsAFreshReading)
{
    for (const bool manyRecords : { false, true }) {
        for (const bool everyTime : { false, true }) {
            SCOPED_TRACE(std::string(manyRecords ? "many records, " : "")
                + (everyTime ? "read again every time" : "where the shortcut says so"));
            const Disagreements d =
                followAgainstPlain(20261214, kFreshReadingRounds, everyTime, 0, manyRecords, true);
            EXPECT_EQ(d.wrong, 0);
            EXPECT_GT(d.readsAgain, kFreshReadingRounds / 2);
            EXPECT_GT(d.undecided, kFreshReadingRounds / 4);
        }
    }
    for (const bool everyTime : { false, true }) {
        SCOPED_TRACE(std::string("pages with svg and math, ")
            + (everyTime ? "read again every time" : "where the shortcut says so"));
        EXPECT_EQ(
            followAgainstPlain(7, kFreshReadingRounds, everyTime, 0, false, true, true).wrong, 0);
    }
    for (const unsigned broken : { ANY_STACK_MEETS, PAIRED_ENDS_LOST, WINDOW_IS_PAGE,
             COUNTERPARTS_NEW_IDS, UNDECIDED_MEETS_ANY, FINDER_SKIPS_DECIDE, RESTART_PAST_UNDECIDED,
             DECIDES_ANY_NAME, ENDS_BEHIND_LOST }) {
        SCOPED_TRACE("broken " + std::to_string(broken));
        EXPECT_GT(followAgainstPlain(20261214, 20000, true, broken).wrong, 0);
    }
}

TEST(HtmlDifferential, ARunBehindAnUndecidedElementMeetsOnlyTheVeryElementsReadBefore)
{
    // The quote after "alta=" replaced closes the i early, which leaves the pairing from the x
    // on undecided, the i still among the parents the records give the input and the b. The
    // quote after "b=" makes a new i; at the b the records' stack holds the old i, the run's the
    // new one: of one name, but the old one was read before the restart and is no counterpart.
    TextQuery q;
    q.find = "\"";
    q.replacement = "</b></i></p>";
    q.tagName = "script";
    q.option = OUTSIDE_COMMENT;
    const std::string page =
        "<i><img alta=\"1\"b=2></img>cat dog<x\na=\"-2\"></x><input = b=\"<i>\" "
        "alt=x><b title=\"x>y\">a</b>";
    const ReplaceAll want = plainLoop(page, q);
    for (int firstWindow = 1; firstWindow < 64; firstWindow *= 2) {
        SCOPED_TRACE(firstWindow);
        const ReplaceAll got = followedLoop(page, q, false, 0, firstWindow);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_EQ(got.page, want.page);
        EXPECT_EQ(got.wrongReadings, 0);
    }
}
