// Regular expressions, replacement templates, letter case and runaway patterns, case by case.
#include "scan_test_util.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace sorvex;

namespace {

// Builds a MODIFIER with only the regex, case and preserve-case flags set; every other field,
// start included, keeps what a default MODIFIER holds. The shared header's Options, which takes a
// start offset first, lives in sorvex::test, and this file does not bring that namespace in.
MODIFIER Options(bool regex, bool matchCase, bool preserveCase = false)
{
    MODIFIER m;
    m.regex = regex;
    m.matchCase = matchCase;
    m.preserveCase = preserveCase;
    return m;
}

// The page after replacing every match from the start, as a replace-all pass walks it.
std::string ReplaceAll(
    const std::string &page, const std::string &find, const std::string &replacement, MODIFIER m)
{
    // The page is wrapped once and never edited. The output is assembled separately from page
    // bytes and replacements, so every offset the finder reports stays valid against page.
    CString document(page);
    // The finder gets the find text, the modifier and ANY_INSTANCE. The second string and the tag,
    // comment and text arrays are passed empty, so only the pattern and options decide the hits.
    TextFinder finder(CString(find), CString(), m, TextFinder::ANY_INSTANCE, CArray<TAG *, TAG *>(),
        CArray<COMMENT, COMMENT>(), CArray<TEXT, TEXT>());
    std::string out;
    // cursor is where the next uncopied stretch of page begins, and start is where the next search
    // begins. They part only after an empty match.
    int cursor = 0;
    for (int start = 0;;) {
        const int p = finder.Find(document, start);
        if (p < 0)
            break;
        // Copies the untouched bytes between the end of the previous match and this hit.
        out.append(page, std::size_t(cursor), std::size_t(p - cursor));
        // Replacement expands the template against the match this Find just made, so it has to run
        // before the next Find.
        out += finder.Replacement(document, CString(replacement)).str();
        cursor = finder.MatchEnd();
        // For 'x*' on 'ab', the hits are empty at 0, 1 and 2. The cursor stays at each match end,
        // so every 'a' and 'b' is still copied, while the next search steps beyond the empty
        // match; otherwise Find would return the same offset forever. That pairing yields '-a-b-'.
        start = finder.NextStart();
    }
    // Appends the tail after the last match, or the whole page when nothing matched.
    return out + page.substr(std::size_t(cursor));
}

} // namespace

TEST(Regex, ReplacementTemplatesFillGroupsAndEscapes)
{
    struct Case
    {
        const char *name, *page, *find, *replacement, *expected;
    };
    // Two-digit references are read as 11 and 10 when that many groups exist, so '$11$10' yields
    // 'kj'. '$$' gives one dollar before $0. '\n' and '\t' become LF and TAB, while other
    // backslash pairs and a dollar not followed by a group stay as written.
    const Case cases[] = {
        { "whole match", "a cat", "c.t", "<$0>", "a <cat>" },
        { "numbered groups", "12/31/2026", "(\\d+)/(\\d+)/(\\d+)", "$3-$1-$2", "2026-12-31" },
        { "keeps the host", "<a href=\"http://x.org/a\">", "http://([^/\"]+)", "https://$1",
            "<a href=\"https://x.org/a\">" },
        { "named group", "id=7", "id=(?<n>\\d)", "n=${n}", "n=7" },
        { "braced number", "ab", "(a)(b)", "${1}0", "a0" },
        { "two digits", "abcdefghijk", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "$11$10", "kj" },
        { "dollar", "5", "\\d", "$$$0", "$5" },
        { "unset group is empty", "b", "(a)?b", "[$1]", "[]" },
        { "line feed and tab", "a b", " ", "\\n\\t", "a\n\tb" },
        { "backslash", "a", "a", "\\\\", "\\" },
        { "other escapes stay", "a", "a", "\\d\\1", "\\d\\1" },
        { "lone dollar stays", "a", "a", "$x $", "$x $" },
        { "every match", "a1b22", "\\d+", "#", "a#b#" },
        { "empty matches", "ab", "x*", "-", "-a-b-" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // CheckPattern's result tests false when it finds no problem, so every template here must
        // be accepted before it is run.
        EXPECT_FALSE(CheckPattern(CString(c.find), CString(c.replacement), Options(true, true)));
        EXPECT_EQ(ReplaceAll(c.page, c.find, c.replacement, Options(true, true)), c.expected);
    }
    // Without the regex option the replacement goes in as it stands.
    EXPECT_EQ(ReplaceAll("a.b", ".", "$0\\n", Options(false, true)), "a$0\\nb");
}

TEST(Regex, ProblemsAreToldBeforeAnyPageIsRead)
{
    // The offset is 4, the length of 'ab(c', where the closing parenthesis was expected. The
    // reason carries PCRE2's message text, so only a fragment of it is checked.
    const PatternProblem bad = CheckPattern(CString("ab(c"), CString(), Options(true, true));
    EXPECT_EQ(bad.kind, PatternProblem::BAD_REGEX);
    EXPECT_EQ(bad.offset, 4);
    EXPECT_NE(bad.reason.find("missing closing parenthesis"), std::string::npos) << bad.reason;

    // For a reference to a group the pattern lacks, the offset points at the '$' inside the
    // replacement (1 in 'x$2'). The reason holds just the number or name, without '$' or braces.
    const PatternProblem group = CheckPattern(CString("(a)"), CString("x$2"), Options(true, true));
    EXPECT_EQ(group.kind, PatternProblem::UNKNOWN_GROUP);
    EXPECT_EQ(group.offset, 1);
    EXPECT_EQ(group.reason, "2");
    const PatternProblem name =
        CheckPattern(CString("(?<a>x)"), CString("${b}"), Options(true, true));
    EXPECT_EQ(name.kind, PatternProblem::UNKNOWN_GROUP);
    EXPECT_EQ(name.reason, "b");

    // With the regex option off, neither the pattern nor the template is parsed, so an unbalanced
    // parenthesis and '$9' raise nothing.
    EXPECT_FALSE(CheckPattern(CString("ab(c"), CString("$9"), Options(false, true)));
    // CheckRegex vets a pattern on its own, with no replacement.
    EXPECT_EQ(CheckRegex(CString("[a")).kind, PatternProblem::BAD_REGEX);
    EXPECT_FALSE(CheckRegex(CString("^https?:")));
}

// Letters fold by Unicode simple case folding on pages of valid UTF-8, for literal finds and
// expressions alike; on other pages only A to Z fold.
TEST(Regex, LettersBeyondAsciiFoldOnUtf8Pages)
{
    struct Case
    {
        const char *name, *find, *page;
        int expected;
    };
    // Expected values are byte offsets: 'caf\xc3\xa9' sits at 2 in 'x caf\xc3\xa9', and the
    // two-byte long s at 1 in 'a\xc5\xbf'. Simple folding maps one code point to one, so sharp s
    // never matches 'ss'. A single \xff makes the page invalid UTF-8, which leaves only A to Z
    // folding.
    const Case cases[] = {
        { "e acute", "caf\xc3\xa9", "CAF\xc3\x89", 0 },
        { "capital e acute", "CAF\xc3\x89", "x caf\xc3\xa9", 2 },
        { "sharp s and its capital", "\xc3\x9f", "\xe1\xba\x9e", 0 },
        { "sharp s is not ss", "\xc3\x9f", "ss SS", -1 },
        { "sigma finds final sigma", "\xce\xa3", "\xcf\x82", 0 },
        { "final sigma finds sigma", "\xcf\x82", "\xcf\x83", 0 },
        { "cyrillic", "\xd0\xb4\xd0\xb0", "\xd0\x94\xd0\x90", 0 },
        { "k finds the kelvin sign", "k", "\xe2\x84\xaa", 0 },
        { "s finds the long s", "S", "a\xc5\xbf", 1 },
        { "ascii as ever", "BODY", "<body>", 1 },
        { "not utf-8: bytes only", "caf\xc3\xa9", "CAF\xc3\x89 \xff", -1 },
        { "not utf-8: a to z still", "cafe", "CAFE \xff", 0 },
    };
    for (const Case &c : cases) {
        // Each case runs as a literal find and again as a regex; none of the find texts holds a
        // regex metacharacter, so both modes must agree.
        for (bool regex : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (regex ? " (regex)" : " (literal)"));
            CString find(c.find), replaceText, page(c.page);
            EXPECT_EQ(_findHTMLSource(find, replaceText, Options(regex, false), page), c.expected);
            // With Match Case on, nothing folds.
            const std::size_t exact = std::string(c.page).find(c.find);
            EXPECT_EQ(_findHTMLSource(find, replaceText, Options(regex, true), page),
                exact == std::string::npos ? -1 : int(exact));
        }
    }
    // A fold partner of another width is replaced whole.
    EXPECT_EQ(ReplaceAll("a\xe2\x84\xaa b", "k", "x", Options(false, false)), "ax b");
}

TEST(Regex, PreserveCaseGivesTheReplacementTheHitsForm)
{
    struct Case
    {
        const char *name, *page, *expected;
    };
    // An all-small hit keeps the replacement small, an all-capital hit turns it all capital, and a
    // capital first letter capitalises its first letter. A hit that mixes cases otherwise leaves
    // the replacement as written. The accented case shows capitals beyond ASCII are recognised
    // too.
    const Case cases[] = {
        { "small", "colour", "color" },
        { "capitals", "COLOUR", "COLOR" },
        { "capital first", "Colour", "Color" },
        { "mixed stays as written", "cOLOUR", "color" },
        { "beyond ascii", "\xc3\x89T\xc3\x89", "SUMMER" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A 0xC3 byte marks the accented page, which takes the accented find and 'summer'; the
        // others search 'colour' for 'color'.
        const bool accented = std::string(c.page).find('\xc3') != std::string::npos;
        EXPECT_EQ(ReplaceAll(c.page, accented ? "\xc3\xa9t\xc3\xa9" : "colour",
                      accented ? "summer" : "color", Options(false, false, true)),
            c.expected);
    }
    // \w covers the accented letters here. The all-capital second hit upper-cases the template's
    // literal part too, turning its lower-case e acute into the capital, so the output is
    // '\xc3\x89T\xc3\x89-\xc3\x89T\xc3\x89'.
    EXPECT_EQ(ReplaceAll("\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89", "(\\w+)", "\xc3\xa9t\xc3\xa9-$1",
                  Options(true, false, true)),
        "\xc3\xa9t\xc3\xa9-\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89-\xc3\x89T\xc3\x89");
    // A hit with no letters gives no case to copy, so the replacement goes in unchanged.
    EXPECT_EQ(ReplaceAll("Colour 1", "\\d", "x", Options(true, false, true)), "Colour x");
}

// A dot stops at a line end unless (?s); ^ and $ anchor lines ending in LF, CR or CRLF; a match
// may span lines.
TEST(Regex, LinesEndAtLfCrAndCrlf)
{
    struct Case
    {
        const char *name, *find, *page;
        int expected;
    };
    // The offsets show CRLF counts as one line end: '^b' in 'a\r\nb' matches at 3, just past both
    // bytes, and 'a$' matches at 1 before either CR or CRLF. \s crosses line ends freely, and a
    // raw LF written into the pattern matches itself.
    const Case cases[] = {
        { "dot stops at LF", "a.b", "a\nb", -1 },
        { "dot stops at CR", "a.b", "a\rb", -1 },
        { "single line mode", "(?s)a.b", "a\nb", 0 },
        { "line start", "^b", "a\r\nb", 3 },
        { "line end before CRLF", "a$", "xa\r\nb", 1 },
        { "line end before CR", "a$", "xa\rb", 1 },
        { "spans lines", "a\\s+b", "a\r\n\r\nb", 0 },
        { "written line feed", "a\nb", "a\nb", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CString find(c.find), replaceText, page(c.page);
        EXPECT_EQ(_findHTMLSource(find, replaceText, Options(true, true), page), c.expected);
    }
}

// A runaway pattern stops at PCRE2's match limit: the search answers -1 at once and says so.
TEST(Regex, RunawayPatternStopsAtTheMatchLimit)
{
    // '(a+)+$' on 40000 'a's followed by 'b' can never match, and nested quantifiers make the
    // backtracking explode. Only the match limit stops it.
    CString find("(a+)+$"), replaceText, page(std::string(40000, 'a') + "b");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(_findHTMLSource(find, replaceText, Options(true, true), page), -1);
    EXPECT_EQ(LastSearchFault(), SearchFault::MATCH_LIMIT);
    // The bound is loose by design; it only has to tell a stopped search from one left to run.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
    // The next search starts clean.
    CString plain("b");
    // The 'b' sits at 40000. A fault of NONE shows the previous MATCH_LIMIT was not carried over.
    EXPECT_EQ(_findHTMLSource(plain, replaceText, Options(true, true), page), 40000);
    EXPECT_EQ(LastSearchFault(), SearchFault::NONE);
}

TEST(Regex, ConditionsMatchStartTagsAndAttributeValues)
{
    // The returned positions are those of the byte after '<', the tag name: the two anchors with
    // http and https values sit at 1 and 25, the third anchor at 50, and the 'b' tag at 68.
    CString none,
        page("<a href=\"http://x\">1</a><a href=\"https://y\">2</a><a href=\"/z\">3</a>"
             "<b title=\"Caf\xc3\xa9\">4</b>");
    struct Case
    {
        const char *name, *tag;
        int condition, comparison;
        const char *attribute, *value;
        bool regex;
        std::vector<int> expected;
    };
    // Comparison 4 treats the value as an expression whether or not the regex option is set: the
    // first case, regex off, still matches both http and https. The last case shows \w counting
    // the two-byte e acute as one character of 'Caf\xc3\xa9'.
    const Case cases[] = {
        { "href starts with http", "a", 0, 4, "href", "^https?:", false, { 1, 25 } },
        { "~ without the regex option too", "a", 0, 4, "href", "^https:", true, { 25 } },
        { "Containing a regex", "a", 2, 0, "href=\"https?:", "", true, { 1, 25 } },
        { "Not Containing a regex", "a", 3, 0, "=\"/\\w", "", true, { 1, 25 } },
        { "Containing as text without the option", "a", 2, 0, "href=\"https?:", "", false, {} },
        { "UTF-8 value", "b", 0, 4, "title", "\\w{4}$", false, { 68 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MODIFIEREX row;
        row.condition = c.condition;
        row.comparison = c.comparison;
        row.attribute = c.attribute;
        row.value = c.value;
        CArray<MODIFIEREX *, MODIFIEREX *> rows;
        // The list holds a pointer to the stack row, which stays alive for both inner passes.
        rows.Add(&row);
        // HtmlPage and TagIndex are two independent tag scanners and must report the same
        // positions for every case.
        for (bool htmlRules : { false, true }) {
            std::vector<int> found;
            MODIFIER m = Options(c.regex, true);
            CString tag(c.tag);
            if (htmlRules) {
                HtmlPage html(page);
                // Restarting at p + 1 resumes one byte after the reported name, so each tag is
                // reported once.
                for (int p; (p = html.FindTag(tag, m, rows, 0, page)) >= 0; m.start = p + 1)
                    found.push_back(p);
            } else {
                TagIndex index(page);
                for (int p; (p = index.FindTag(tag, m, rows, 0, page)) >= 0; m.start = p + 1)
                    found.push_back(p);
            }
            EXPECT_EQ(found, c.expected) << (htmlRules ? "HTML rules" : "classic");
        }
    }
}

TEST(Regex, PagesWithoutTheLiteralCannotMatch)
{
    const CString page("<p class=\"note\">old text</p>");
    // MayFind fails early only when a literal that every match needs is absent. 'deprecat' is not
    // on the page, while '\w+' has no such literal and always may match.
    EXPECT_FALSE(MayFind(CString("deprecat(ed|ion)"), Options(true, true), page));
    EXPECT_TRUE(MayFind(CString("te(x)t"), Options(true, true), page));
    EXPECT_TRUE(MayFind(CString("\\w+"), Options(true, true), page)); // no literal: may
    EXPECT_FALSE(MayFind(CString("TEXT"), Options(false, true), page));
    EXPECT_TRUE(MayFind(CString("TEXT"), Options(false, false), page));
    // The last argument is a start offset. 'text' begins at 20, so from 21 onward the page holds
    // no copy even with case folded.
    EXPECT_FALSE(MayFind(CString("text"), Options(false, false), page, 21));

    MODIFIEREX row;
    row.condition = 2;
    CArray<MODIFIEREX *, MODIFIEREX *> rows;
    rows.Add(&row);
    // With condition 2, the attribute text, read as a literal or as a regex's required literal,
    // must appear on the page. The page has 'class="note' but no 'classs', no 'class="x' and no
    // 'class =' with a blank.
    for (const auto &[text, regex, may] :
        std::vector<std::tuple<const char *, bool, bool>> { { "class=\"note", false, true },
            { "classs", false, false }, { "class=\"(note|x)", true, true },
            { "class=\"x", true, false }, { "class =", false, false } }) {
        SCOPED_TRACE(text);
        row.attribute = text;
        EXPECT_EQ(MayMeetConditions(rows, 0, Options(regex, true), page), may);
        // With 1 in the slot after the rows, every row text here is answered as possibly met.
        EXPECT_TRUE(MayMeetConditions(rows, 1, Options(regex, true), page));
    }
}
