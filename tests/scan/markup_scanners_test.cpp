/*
 * Holds the fast comment and text scanners both to hand-picked spans and to the literal versions
 * in ref, case by case under SCOPED_TRACE. A comment span reads start, dashOpen, dashClose, end. A
 * text span reads start and end, where end is the position of the '<' that stopped the run, or the
 * document's length. The text cases fill tags and comments first, because the text scanner reads
 * both.
 */
#include "scan_test_util.h"

#include <gtest/gtest.h>

using namespace sorvex;
using namespace sorvex::test;

namespace {

using Spans = std::vector<std::vector<int>>;

struct CommentCase
{
    const char *name;
    std::string document;
    Spans expected;
};

TEST(CommentScanner, FindsCommentsAsWritten)
{
    // In the declaration case the comment starts at the DOCTYPE's "<!", because the dashes need
    // not follow the opener. The first "--" is at 20, the next at 25 and the first '>' from there
    // at 27, so no record begins at 18.
    const CommentCase cases[] = {
        { "plain comment", "<!-- a -->", { { 0, 2, 7, 9 } } },
        { "empty comment", "<!---->", { { 0, 2, 4, 6 } } },
        { "three dashes are no comment", "<!--->", {} },
        { "dashes need not follow the opener", "<!x--y-->", { { 0, 3, 6, 8 } } },
        { "declaration swallowed into a later comment", "<!DOCTYPE html><p><!-- c -->",
            { { 0, 20, 25, 27 } } },
        { "two comments", "<!--a--><!--b-->", { { 0, 2, 5, 7 }, { 8, 10, 13, 15 } } },
        { "'>' searched from the closing dashes", "<!-- > -- x>", { { 0, 2, 7, 11 } } },
        { "unclosed comment", "<!-- a --", {} },
        { "no opener", "-- a -->", {} },
        { "an inner opener's dashes close the comment", "<!-- <!-- -->", { { 0, 2, 7, 12 } } },
        { "declaration alone", "<!DOCTYPE html>", {} },
    };
    for (const CommentCase &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.document);
        CArray<COMMENT, COMMENT> comments;
        EXPECT_EQ(_identComments(document, comments), int(c.expected.size()));
        EXPECT_EQ(Fields(comments), c.expected);
        EXPECT_TRUE(TextsEmpty(comments));
        CArray<COMMENT, COMMENT> literal;
        EXPECT_EQ(ref::_identComments(document, literal), int(c.expected.size()));
        EXPECT_EQ(Fields(literal), c.expected);
    }
}

TEST(CommentScanner, AppendsWithoutEmptyingTheArray)
{
    CString document("<!--a-->");
    CArray<COMMENT, COMMENT> comments;
    // The scanner appends and never clears, so scanning twice into one array leaves two copies of
    // the same record; a caller that rescans must empty the array first.
    EXPECT_EQ(_identComments(document, comments), 1);
    EXPECT_EQ(_identComments(document, comments), 1);
    EXPECT_EQ(Fields(comments), (Spans { { 0, 2, 5, 7 }, { 0, 2, 5, 7 } }));
}

struct TextCase
{
    const char *name;
    std::string document;
    Spans expected;
};

TEST(TextScanner, RunsLieOutsideRecognisedMarkup)
{
    // A run that starts just after the '<' ending the previous run lengthens that run instead of
    // adding one. So "a<b<c" gives {0, 1}, then {0, 3}, then {0, 5}, and in "<p><x</p>" the
    // zero-length run {3, 3} at the refused '<' grows to {3, 5}.
    const TextCase cases[] = {
        { "one element", "<p>hello</p>", { { 3, 8 } } },
        { "text after an element", "<p>a</p>b", { { 3, 4 }, { 8, 9 } } },
        { "no markup", "plain", { { 0, 5 } } },
        { "one comment", "<!-- a -->", {} },
        { "unrecognised tags stay in the run", "x<br>y", { { 0, 6 } } },
        { "run crosses several refused brackets", "a<b<c", { { 0, 5 } } },
        { "zero-length run at a refused bracket", "<p><x</p>", { { 3, 5 } } },
        { "declaration swallowed into a later comment", "<!DOCTYPE x>t<!-- c -->u",
            { { 23, 24 } } },
        { "tags inside a comment are markup", "<!-- <i>x</i> -->z", { { 17, 18 } } },
        { "attribute text is markup", "<a href=x>y</a>", { { 10, 11 } } },
        { "unclosed comment becomes text", "a<!-- b", { { 0, 7 } } },
        { "empty document", "", {} },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.document);
        OwningArray<TAG> tags;
        CArray<COMMENT, COMMENT> comments;
        _identTags(document, tags);
        _identComments(document, comments);
        CArray<TEXT, TEXT> texts;
        EXPECT_EQ(_identText(document, tags, comments, texts), int(c.expected.size()));
        EXPECT_EQ(Fields(texts), c.expected);
        EXPECT_TRUE(TextsEmpty(texts));
        CArray<TEXT, TEXT> literal;
        EXPECT_EQ(ref::_identText(document, tags, comments, literal), int(c.expected.size()));
        EXPECT_EQ(Fields(literal), c.expected);
    }
}

TEST(TextScanner, LengthensTheLastRunOfAnEarlierCall)
{
    CString document("<p>a</p>b");
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    _identTags(document, tags);
    CArray<TEXT, TEXT> texts;
    // A record ending at 2 is already in the array, so the run found at 3 lengthens it to {0, 4};
    // only the later run {8, 9} is new.
    TEXT earlier;
    earlier.start = 0;
    earlier.end = 2; // one byte before the run that starts at 3
    texts.Add(earlier);
    EXPECT_EQ(_identText(document, tags, comments, texts), 1); // lengthening does not count
    EXPECT_EQ(Fields(texts), (Spans { { 0, 4 }, { 8, 9 } }));
}

TEST(TextScanner, FirstRecordInArrayOrderDecides)
{
    // Hand-made records: the first record holding position 0 sends the scan to 3; the later
    // one, which would send it to 2, is never looked at.
    CString document("abcdefgh");
    OwningArray<TAG> tags;
    tags.Add(new TAG);
    // Record 0's closing span [0, 2) holds position 0, and it is looked at before record 1's
    // opening span [0, 1).
    tags[0]->openLt = 5, tags[0]->openGt = 6, tags[0]->closeLt = 0, tags[0]->closeGt = 2;
    tags.Add(new TAG);
    tags[1]->openLt = 0, tags[1]->openGt = 1, tags[1]->closeLt = 6, tags[1]->closeGt = 7;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts, literal;
    EXPECT_EQ(_identText(document, tags, comments, texts),
        ref::_identText(document, tags, comments, literal));
    EXPECT_EQ(Fields(texts), Fields(literal));
    EXPECT_EQ(Fields(texts), (Spans { { 3, 8 } }));
}

TEST(TextScanner, CommentBeatsTagWhenBothHold)
{
    CString document("<!--<b>x</b>-->y");
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    _identTags(document, tags);
    _identComments(document, comments);
    // Position 4 lies in the 'b' start tag and in the comment; the comment sends it past '>'.
    CArray<TEXT, TEXT> texts;
    // The comment check reads the run's first position after the tag check, so a comment holding
    // it moves the scan to the comment's end whatever a tag record decided.
    EXPECT_EQ(_identText(document, tags, comments, texts), 1);
    EXPECT_EQ(Fields(texts), (Spans { { 15, 16 } }));
}

} // namespace
