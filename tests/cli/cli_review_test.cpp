// The diff of a page's changes is built from its edits, line by line around each.
#include "cli_review.h"

#include <gtest/gtest.h>

using namespace sorvex;

TEST(EditsDiff, HunksHoldTheLinesEachEditTouches)
{
    struct Case
    {
        const char *name;
        std::string original;
        std::vector<PageEdit> edits;
        std::string diff; // after the two header lines
    };
    // Each edit's first three fields are a byte offset, the text found there and its text after.
    // In the fifth case, offset 18 is the j of the tenth line, because each earlier line takes two
    // bytes. The second hunk starts at +8 because the first edit turned one line into two. Each
    // hunk carries up to three lines of context, which is why the first hunk stops at d and the
    // second begins at g.
    const Case cases[] = {
        { "a line end taken out joins two lines", "a\nb\nc\n", { { 1, "\n", "", {}, 0, 1 } },
            "@@ -1,3 +1,2 @@\n-a\n-b\n+ab\n c\n" },
        { "the last line without a line end", "a\nb", { { 2, "b", "c", {}, 0, 2 } },
            "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of "
            "file\n" },
        { "lines put in", "a\n", { { 0, "", "x\ny\n", {}, 0, 1 } },
            "@@ -1 +1,3 @@\n-a\n+x\n+y\n+a\n" },
        { "two edits on one line are one block", "one two\n",
            { { 0, "one", "1", {}, 0, 1 }, { 4, "two", "2", {}, 1, 1 } },
            "@@ -1 +1 @@\n-one two\n+1 2\n" },
        { "a later hunk counts the lines an earlier one added", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n",
            { { 0, "a", "a\nA", {}, 0, 1 }, { 18, "j", "J", {}, 1, 10 } },
            "@@ -1,4 +1,5 @@\n-a\n+a\n+A\n b\n c\n d\n@@ -7,4 +8,4 @@\n g\n h\n i\n-j\n+J\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are "p", so every expected diff opens with the same "--- p" and "+++ p" pair.
        // Each case then only has to spell out its hunks.
        EXPECT_EQ(EditsDiff("p", "p", c.original, c.edits), "--- p\n+++ p\n" + c.diff);
    }
    // Only the edits chosen count; none chosen, no diff.
    const std::vector<PageEdit> two = cases[3].edits;
    // One flag per edit, in order: only the second edit, "two" to "2", is applied, so the line
    // reads "one 2" and the first edit is left out.
    const std::vector<bool> second { false, true };
    EXPECT_EQ(EditsDiff("p", "p", "one two\n", two, &second),
        "--- p\n+++ p\n@@ -1 +1 @@\n-one two\n+one 2\n");
    const std::vector<bool> none { false, false };
    // With no edit chosen, the result is an empty string, without even the two header lines.
    EXPECT_EQ(EditsDiff("p", "p", "one two\n", two, &none), "");
}
