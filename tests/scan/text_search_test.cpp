/*
 * Checks the program's two text searches on documents scanned by its own scanners, using tables of
 * cases that give a match offset or -1. `_findText` accepts a match only inside one text run.
 * `_findTextOption` accepts a match by where it lies: inside or outside a named element, or inside
 * or outside a comment. Two tests show what a replacement does to the document and to the scanned
 * arrays. The last test checks that one `TextFinder`, kept across many starts, gives the same
 * answer as a fresh single call for each start.
 */
#include "scan_test_util.h"

#include <gtest/gtest.h>

using namespace sorvex;
using namespace sorvex::test;

namespace {

// The document with its three arrays as the program makes them before a search.
struct Scanned
{
    CString document;
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;

    explicit Scanned(std::string text)
        : document(std::move(text))
    {
        // The order matters: `_identText` takes the tag and comment arrays as input, so both have
        // to be filled before it runs.
        _identTags(document, tags);
        _identComments(document, comments);
        _identText(document, tags, comments, texts);
    }
};

struct TextCase
{
    const char *name;
    std::string document;
    std::string find;
    MODIFIER modifier;
    // Offset of the accepted match in the document, or -1 when none is accepted.
    int expected;
};

TEST(TextSearch, AcceptsOnlyMatchesInsideOneRun)
{
    // Worked offsets: in "<p>cat</p> cat" the first run's "cat" is at 3, and from start 4 the next
    // one is at 11, after the space. In "<a href=cat>cat</a>" the "cat" at 8 lies in the start
    // tag, so 12 is returned. In "<!-- cat -->cat" the comment holds 5, so 12 is the answer.
    const TextCase cases[] = {
        { "first run", "<p>cat</p> cat", "cat", Options(0), 3 },
        { "jumps to the next run", "<p>cat</p> cat", "cat", Options(4), 11 },
        { "candidate in a start tag is rejected", "<a href=cat>cat</a>", "cat", Options(0), 12 },
        { "match running past its run, no run after", "<p>ca</p>t", "ca</p>t", Options(0), -1 },
        { "match running past its run, later run", "<p>ab</p>x<i>ab</i>", "b<", Options(0), -1 },
        { "match ending at the run's end", "<p>ab</p>", "ab", Options(0), 3 },
        { "no runs at all", "<!-- cat -->", "cat", Options(0), -1 },
        { "start at the length", "cat", "", Options(3), -1 },
        { "empty text at start", "<p>x</p>", "", Options(0), 3 },
        { "refused bracket stays in the run", "a<b c", "b c", Options(0), 2 },
        { "case folded", "<p>Cat</p>", "cAT", Options(0, 0), 3 },
        { "whitespace folded", "<p>a\nb</p>", "a b", Options(0, 1, 1), 3 },
        { "comment text is no run", "<!-- cat -->cat", "cat", Options(0), 12 },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scanned scanned(c.document);
        // The modifiers in these cases do not turn on replacing, so "X" is never written in.
        CString find(c.find), replaceText("X");
        EXPECT_EQ(_findText(find, replaceText, c.modifier, scanned.tags, scanned.comments,
                      scanned.texts, scanned.document),
            c.expected);
        EXPECT_EQ(scanned.document.str(), c.document); // replace was not asked for
    }
}

TEST(TextSearch, ReplacesOnlyTheAcceptedMatch)
{
    Scanned scanned("<a href=cat>cat</a>");
    CString find("CAT"), replaceText("dog");
    // The case-folded "CAT" first hits the attribute at 8, which is refused, so only the text at
    // 12 becomes "dog".
    EXPECT_EQ(_findText(find, replaceText, Options(0, 0, 0, 1), scanned.tags, scanned.comments,
                  scanned.texts, scanned.document),
        12);
    EXPECT_EQ(scanned.document, CString("<a href=cat>dog</a>"));
    // "dog" is as long as "cat", so the one text record keeps its span from 12 to 15.
    EXPECT_EQ(Fields(scanned.texts), (std::vector<std::vector<int>> { { 12, 15 } }));
}

struct OptionCase
{
    const char *name;
    std::string document;
    std::string find;
    std::string tagName;
    int option;
    int expected;
};

TEST(TextOptionSearch, AcceptsByPlaceInElementsAndComments)
{
    // In "<td><b>cat</b></td>" the match at 7 lies in both elements and td comes first, so asking
    // for b gives -1 while td or any tag gives 7. In "<!-- cat -->", "-- cat" starts on the
    // opening dashes at 2 and is accepted, while "cat --" reaches the closing dashes at 9 and is
    // refused.
    const OptionCase cases[] = {
        { "first element holding the match decides", "<td><b>cat</b></td>", "cat", "b", WITHIN_TAG,
            -1 },
        { "within the outer element", "<td><b>cat</b></td>", "cat", "td", WITHIN_TAG, 7 },
        { "within any element", "<td><b>cat</b></td>", "cat", "[any tag]", WITHIN_TAG, 7 },
        { "not within the inner element", "<td><b>cat</b></td>", "cat", "b", NOT_WITHIN_TAG, 7 },
        { "name compared with its case", "<TD>cat</TD>", "cat", "td", WITHIN_TAG, -1 },
        { "contents span includes both brackets", "<b>cat</b>", ">", "b", WITHIN_TAG, 2 },
        { "a match running past the end tag still counts", "<b>ca</b>t", "a</b>t", "b", WITHIN_TAG,
            4 },
        { "outside every element", "cat<b>x</b>", "cat", "b", NOT_WITHIN_TAG, 0 },
        { "inside a comment", "<!-- cat -->", "cat", "", INSIDE_COMMENT, 5 },
        { "opening dashes may be matched", "<!-- cat -->", "-- cat", "", INSIDE_COMMENT, 2 },
        { "closing dashes may not", "<!-- cat -->", "cat --", "", INSIDE_COMMENT, -1 },
        { "outside a comment skips the inside", "<!-- cat -->cat", "cat", "", OUTSIDE_COMMENT, 12 },
        { "any comment will do", "<!--a--><!--cat-->", "cat", "", INSIDE_COMMENT, 12 },
        { "option beyond the list", "cat", "cat", "", 4, -1 },
        { "negative option", "cat", "cat", "", -1, -1 },
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scanned scanned(c.document);
        CString find(c.find), tagName(c.tagName), replaceText("X");
        // `TYPEOPTION` is built from a raw int, so the values 4 and -1 also reach the search; both
        // give -1.
        EXPECT_EQ(_findTextOption(find, tagName, replaceText, Options(0), TYPEOPTION(c.option),
                      scanned.tags, scanned.comments, scanned.texts, scanned.document),
            c.expected);
    }
}

TEST(TextOptionSearch, ReplacesOnlyTheAcceptedMatch)
{
    Scanned scanned("<!-- cat -->cat");
    CString find("cat"), tagName(""), replaceText("tiger");
    // The comment's "cat" at 5 is skipped as inside; the one at 12 is replaced by the longer
    // "tiger".
    EXPECT_EQ(_findTextOption(find, tagName, replaceText, Options(0, 1, 0, 1), OUTSIDE_COMMENT,
                  scanned.tags, scanned.comments, scanned.texts, scanned.document),
        12);
    EXPECT_EQ(scanned.document, CString("<!-- cat -->tiger"));
}

TEST(TextOptionSearch, ArraysAreReadAsScannedAfterAReplacement)
{
    // The spans are not brought up to date: after growing the text inside the comment to
    // '<!-- aaaaaa -->', the record still has its closing dashes at 7, so the 'a' at 6 counts
    // as inside and the one at 7 as outside.
    Scanned scanned("<!-- a -->");
    CString a("a"), tagName(""), longer("aaaaaa");
    EXPECT_EQ(_findTextOption(a, tagName, longer, Options(0, 1, 0, 1), INSIDE_COMMENT, scanned.tags,
                  scanned.comments, scanned.texts, scanned.document),
        5);
    EXPECT_EQ(_findTextOption(a, tagName, longer, Options(6), OUTSIDE_COMMENT, scanned.tags,
                  scanned.comments, scanned.texts, scanned.document),
        7);
}

} // namespace

// A finder kept across searches answers each start as a fresh call would, also when a start
// goes back.
TEST(TextSearch, FinderKeptAcrossSearchesAnswersAsSingleCalls)
{
    // Nested a elements, a comment and plain runs give every option matches to accept and to
    // refuse.
    Scanned s("<b>a<a>a</a></b> a <!-- a --> a <a>a</a>a");
    CString find("a"), none, tagName("a");
    MODIFIER modifier = Options(0);
    // `TEXT_RUNS` goes to `_findText`; 7 is outside the option list.
    const int options[] = { TextFinder::TEXT_RUNS, WITHIN_TAG, NOT_WITHIN_TAG, INSIDE_COMMENT,
        OUTSIDE_COMMENT, 7 };
    for (int option : options) {
        SCOPED_TRACE(option);
        TextFinder finder(find, tagName, modifier, option, s.tags, s.comments, s.texts);
        // Starts go back (2 after 30) and past the end (60), so an answer that depended on the
        // previous start would fail.
        const int starts[] = { 0, 1, 4, 5, 9, 17, 20, 30, 2, 33, 40, 41, 60 };
        for (int start : starts) {
            // The start is written into the modifier for the single call; the finder gets it as an
            // argument.
            modifier.start = start;
            const int single = option == TextFinder::TEXT_RUNS
                ? _findText(find, none, modifier, s.tags, s.comments, s.texts, s.document)
                : _findTextOption(find, tagName, none, modifier, TYPEOPTION(option), s.tags,
                    s.comments, s.texts, s.document);
            EXPECT_EQ(finder.Find(s.document, start), single) << "from " << start;
        }
    }
}
