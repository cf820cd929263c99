// Selectors read from their text, refused with the part and its column, and matched against the
// elements of small well-formed pages.
#include "css_selector.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sorvex;

namespace {

// The elements of a well-formed page: every element closed or void, attribute values quoted
// or bare, no comments. Enough to place elements among their parents and siblings.
class SmallTree : public SelectorTree
{
public:
    // Reads the page in one pass, keeping a stack of the indexes of open elements. Any byte
    // outside a tag marks the innermost open element as holding text. An end tag pops the stack
    // without comparing names, so the page's tags must nest correctly.
    explicit SmallTree(const std::string &page, bool quirks = false)
        : m_quirks(quirks)
    {
        std::vector<int> open;
        std::size_t i = 0;
        while (i < page.size()) {
            if (page[i] != '<') {
                if (!open.empty())
                    m_nodes[std::size_t(open.back())].text = true;
                ++i;
                continue;
            }
            const std::size_t gt = page.find('>', i);
            const std::string tag = page.substr(i + 1, gt - i - 1);
            i = gt + 1;
            if (tag[0] == '/') {
                open.pop_back();
                continue;
            }
            Node node;
            std::size_t k = 0;
            // The element name ends at the first blank and is lowercased. Attribute names and
            // values keep their case, which the case-sensitivity cases rely on.
            while (k < tag.size() && tag[k] != ' ')
                node.name += char(std::tolower((unsigned char)tag[k++]));
            while (k < tag.size()) {
                while (k < tag.size() && tag[k] == ' ')
                    ++k;
                std::string name, value;
                while (k < tag.size() && tag[k] != '=' && tag[k] != ' ')
                    name += tag[k++];
                if (k < tag.size() && tag[k] == '=') {
                    ++k;
                    // A value in double or single quotes runs to the matching quote. A bare value
                    // runs to the next blank. Either way the ++k below steps past that closing
                    // byte, and an attribute without '=' gets an empty value.
                    const char quote = tag[k] == '"' || tag[k] == '\'' ? tag[k++] : ' ';
                    while (k < tag.size() && tag[k] != quote)
                        value += tag[k++];
                    ++k;
                }
                if (!name.empty())
                    node.attributes.push_back({ name, value });
            }
            node.parent = open.empty() ? -1 : open.back();
            const int number = int(m_nodes.size());
            // The previous sibling is the nearest earlier element with the same parent, found by
            // scanning backward. For the second h2 (7) the scan finds 6, so 6's next becomes 7.
            for (int s = number - 1; s >= 0; --s)
                if (m_nodes[std::size_t(s)].parent == node.parent) {
                    node.previous = s;
                    m_nodes[std::size_t(s)].next = number;
                    break;
                }
            // Only the first child pushed sets first, so later children leave it alone.
            if (node.parent >= 0 && m_nodes[std::size_t(node.parent)].first < 0)
                m_nodes[std::size_t(node.parent)].first = number;
            m_nodes.push_back(node);
            // Void elements are never pushed onto the stack, so the elements after them become
            // their siblings rather than their children.
            static const char *const VOID[] = { "img", "br", "input", "hr", "meta", "link" };
            if (std::find(std::begin(VOID), std::end(VOID), m_nodes.back().name) == std::end(VOID))
                open.push_back(number);
        }
    }

    int Count() const override { return int(m_nodes.size()); }
    int Parent(int e) const override { return at(e).parent; }
    int PreviousSibling(int e) const override { return at(e).previous; }
    int NextSibling(int e) const override { return at(e).next; }
    int FirstChild(int e) const override { return at(e).first; }
    std::string_view Name(int e) const override { return at(e).name; }
    // Only elements named svg count as non-HTML.
    bool IsHtml(int e) const override { return at(e).name != "svg"; }
    bool Attribute(int e, std::string_view name, std::string &value) const override
    {
        for (const auto &[n, v] : at(e).attributes)
            if (n == name) {
                value = v;
                return true;
            }
        return false;
    }
    bool HoldsText(int e) const override { return at(e).text; }
    bool Quirks() const override { return m_quirks; }

private:
    struct Node
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        int parent = -1, previous = -1, next = -1, first = -1;
        bool text = false;
    };
    std::vector<Node> m_nodes;
    bool m_quirks;
    const Node &at(int e) const { return m_nodes[std::size_t(e)]; }
};

std::vector<int> matching(const std::string &selector, const SelectorTree &tree)
{
    Selector s(selector);
    // An invalid selector fails the test without stopping it. Elements are then tried in index
    // order, so the result is ascending.
    EXPECT_TRUE(s.IsValid()) << selector << ": " << s.Error();
    std::vector<int> found;
    for (int e = 0; e < tree.Count(); ++e)
        if (s.Matches(tree, e))
            found.push_back(e);
    return found;
}

// Elements in order: 0 main, 1 div.note.big, 2 a (external, rel), 3 a (local), 4 div.note,
// 5 p, 6 h2, 7 h2, 8 ul, 9-11 li, 12 figure, 13 img, 14 ol (empty).
const char *const PAGE = "<main id=m><div class='note big'><a href='http://a.com' rel=nofollow>1"
                         "</a><a href=/b>2</a></div><div class=note><p>x</p></div><h2>A</h2>"
                         "<h2>B</h2><ul><li>1</li><li>2</li><li>3</li></ul><figure><img src=a>"
                         "</figure><ol></ol></main>";

} // namespace

TEST(Selector, MatchesTheElementsTheSelectorsStandardSays)
{
    const SmallTree tree(PAGE);
    const struct
    {
        const char *selector;
        std::vector<int> want;
    } cases[] = {
        { "a", { 2, 3 } },
        { "A, LI", { 2, 3, 9, 10, 11 } },
        { "*", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 } },
        // The example: external links without rel noopener, in a note directly in main.
        { "main > div.note a[href^=\"http\"]:not([rel~=noopener])", { 2 } },
        { "div.note", { 1, 4 } },
        { ".note.big", { 1 } },
        { "#m", { 0 } },
        { "#\\6d", { 0 } }, // an escape
        { "main>div", { 1, 4 } },
        { "main p", { 5 } },
        { "main > p", {} },
        { "h2 + h2", { 7 } },
        { "div ~ h2", { 6, 7 } },
        { "h2 ~ *", { 7, 8, 12, 14 } },
        { "li:first-child", { 9 } },
        { "li:last-child", { 11 } },
        { "p:only-child, li:only-child", { 5 } },
        { "li:nth-child(2n+1)", { 9, 11 } },
        { "li:nth-child(odd)", { 9, 11 } },
        { "li:nth-child( even )", { 10 } },
        { "li:nth-child(-n+2)", { 9, 10 } },
        { "li:nth-child(n-1)", { 9, 10, 11 } },
        { "li:nth-child(2)", { 10 } },
        { "li:nth-last-child(1)", { 11 } },
        { "main > :nth-child(2 of div)", { 4 } },
        { "main > :nth-last-child(1 of h2)", { 7 } },
        { "h2:first-of-type", { 6 } },
        { "h2:last-of-type", { 7 } },
        { "main > :only-of-type", { 8, 12, 14 } },
        { "div:nth-of-type(2)", { 4 } },
        { "div:nth-last-of-type(2)", { 1 } },
        { "figure img:not([alt])", { 13 } },
        { "div:has(> p)", { 4 } },
        { "div:has(a[href$=b])", { 1 } },
        { "h2:has(~ ul)", { 6, 7 } },
        { "h2:has(+ ul)", { 7 } },
        { "main:has(li + li + li)", { 0 } },
        { ":empty", { 13, 14 } },
        { ":root", {} },
        { ":is(h2, p)", { 5, 6, 7 } },
        { ":where(ul) > li:nth-child(-n+2)", { 9, 10 } },
        { ":not(main *)", { 0 } },
        { "[href*='A.COM' i]", { 2 } },
        { "[href*='A.COM']", {} },
        { "[href*='a.com' s]", { 2 } },
        // rel is among the attributes HTML compares without letter case; s insists on it.
        { "[rel=NOFOLLOW]", { 2 } },
        { "[rel=NOFOLLOW s]", {} },
        { "[class|=note]", { 4 } },
        { "[class~=big]", { 1 } },
        { "[class~='']", {} },
        { "[href^='']", {} },
        { "[href='/b']", { 3 } },
        { "[ href = \"/b\" ]", { 3 } },
        { "a /* a comment */ [href]", {} },
        { "a/**/[href]", { 2, 3 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(matching(c.selector, tree), c.want) << c.selector;
}

TEST(Selector, IdsAndClassesFoldLetterCaseOnlyInQuirksMode)
{
    // Without quirks, ".NOTE" and "#M" match nothing. With quirks they match main (via #m) and
    // both note divs.
    EXPECT_EQ(matching(".NOTE, #M", SmallTree(PAGE)), std::vector<int>());
    EXPECT_EQ(matching(".NOTE, #M", SmallTree(PAGE, true)), std::vector<int>({ 0, 1, 4 }));
}

// Every error message ends with a 1-based column. For example, "a::before" points at column 2, its
// first colon, and "a >" points at column 4, just past the end where the missing selector should
// be.
TEST(Selector, RefusesWhatItDoesNotReadNamingThePartAndItsColumn)
{
    const struct
    {
        const char *selector;
        const char *error;
    } cases[] = {
        { "", "a selector is missing (column 1)" },
        { "a::before", "pseudo-elements are not supported: \"::before\" (column 2)" },
        { "a:hover", "\":hover\" is not supported (column 2)" },
        { "p:lang(en)", "\":lang()\" is not supported (column 2)" },
        { "svg|a", "namespaces are not supported: \"svg|a\" (column 1)" },
        { "[xlink|href]", "namespaces are not supported: \"[xlink|href]\" (column 1)" },
        { "a >", "a selector is missing after \">\" (column 4)" },
        { "a,", "a selector is missing (column 3)" },
        { ", a", "a selector is missing (column 1)" },
        { "a[href", "unclosed \"[\" (column 2)" },
        { "a[href=x y]", "\"y\" is no flag of an attribute selector (i or s) (column 10)" },
        { "a[=x]", "expected an attribute name at \"=x]\" (column 3)" },
        { "a[href!=x]", "expected ']' or an operator such as '=' at \"!=x]\" (column 7)" },
        { "a[href='x]", "unclosed quote (column 8)" },
        { "#1", "an id is missing after '#' (column 1)" },
        { "li:nth-child(x)", "\"x\" is no An+B in \":nth-child()\" (column 3)" },
        { "li:nth-child(2n+)", "\"2n+\" is no An+B in \":nth-child()\" (column 3)" },
        { "li:nth-child(2", "\":nth-child(\" is not closed (column 3)" },
        { ":has(:has(a))", "\":has()\" inside \":has()\" is not allowed (column 6)" },
        { ":is()", "a selector is missing (column 5)" },
        { "a)", "\")\" is not part of a selector (column 2)" },
        { "a /* b", "unclosed comment (column 3)" },
        { "[href*=a.com]", "expected ']' at \".com]\" (column 9)" },
    };
    for (const auto &c : cases) {
        const Selector s(c.selector);
        EXPECT_FALSE(s.IsValid()) << c.selector;
        // The whole message is compared, so both the wording and the column must match.
        EXPECT_EQ(s.Error(), c.error) << c.selector;
    }
}
