/*
 * Tests of the text written for results: single match rows in grep, report and JSON form, escaping
 * of file names, unified diffs of a change, and the progress line. Each test compares exact
 * strings.
 */
#include "cli_output.h"

#include <gtest/gtest.h>

using namespace sorvex;

namespace {

TEST(CliOutput, RowFormats)
{
    // Grep rows are path:line:column, with a space in the name kept as it is.
    EXPECT_EQ(FormatRow(RowFormat::GREP, "site/a b.htm", 12, 3), "site/a b.htm:12:3\n");
    // The window's saved results, byte for byte.
    EXPECT_EQ(FormatRow(RowFormat::REPORT, "site/a.htm", 1, 1, false, "\t an\told <b>hit"),
        "File: site/a.htm\t\tLine: 1\tColumn: 1\tText: an old <b>hit\n");
    // The quote in the name is escaped inside the JSON string.
    EXPECT_EQ(FormatRow(RowFormat::JSON, "a\"b.htm", 2, 7),
        "{\"path\":\"a\\\"b.htm\",\"line\":2,\"column\":7}\n");
    // A name that is not UTF-8 is given as its bytes, so that it still names its file.
    EXPECT_EQ(FormatRow(RowFormat::JSON, "caf\xe9.htm", 1, 1),
        "{\"path\":{\"bytes\":\"Y2Fm6S5odG0=\"},\"line\":1,\"column\":1}\n");
    EXPECT_EQ(FormatRow(RowFormat::JSON, "caf\xc3\xa9.htm", 1, 1),
        "{\"path\":\"caf\xc3\xa9.htm\",\"line\":1,\"column\":1}\n");
}

// A name may hold any byte but '/' and NUL: a newline would forge a row, an escape would
// drive the terminal.
TEST(CliOutput, ControlBytesInNamesCannotForgeOrGarbleARow)
{
    const std::string forged = "a.htm:9:9\nb\033[2J\\.htm";
    // The newline and escape byte are written as \n and \033, and the backslash is doubled, so the
    // row stays one line ending in :1:2.
    EXPECT_EQ(FormatRow(RowFormat::GREP, forged, 1, 2), "a.htm:9:9\\nb\\033[2J\\\\.htm:1:2\n");
    EXPECT_EQ(FormatRow(RowFormat::REPORT, "x\ty\r.htm", 1, 2),
        "File: x\\ty\\r.htm\t\tLine: 1\tColumn: 2\tText: \n");
    // With the last argument true the name is written raw and a NUL ends it in place of the colon,
    // so the reader can split on the NUL.
    EXPECT_EQ(
        FormatRow(RowFormat::GREP, forged, 1, 2, true), forged + std::string(1, '\0') + "1:2\n");
    EXPECT_EQ(FormatRow(RowFormat::REPORT, "a\nb", 1, 2, true),
        "File: a\nb" + std::string(1, '\0') + "\t\tLine: 1\tColumn: 2\tText: \n");
    // Other control bytes and DEL become letter or octal escapes, while a blank and UTF-8 letters
    // pass through.
    EXPECT_EQ(EscapeName(std::string("\x01\x7f\a\b\v\f caf\xc3\xa9", 12)),
        "\\001\\177\\a\\b\\v\\f caf\xc3\xa9");
}

TEST(CliOutput, DiffOfEqualTextsIsEmpty)
{
    EXPECT_EQ(UnifiedDiff("a", "a", "x\ny\n", "x\ny\n"), "");
}

TEST(CliOutput, DiffShowsChangesWithThreeLinesOfContext)
{
    struct Case
    {
        const char *name, *oldText, *newText, *diff;
    } cases[] = {
        { "middle", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
            "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n" },
        { "first line", "a\nb\n", "A\nb\n", "@@ -1,2 +1,2 @@\n-a\n+A\n b\n" },
        { "into an empty file", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n" },
        { "last line loses its line feed", "a\nb\n", "a\nb",
            "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n" },
        { "line ends turn into CR LF", "a\n", "a\r\n", "@@ -1 +1 @@\n-a\n+a\r\n" },
        { "two changes far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
            "X\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\nY\n",
            "@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+Y\n" },
        { "two changes close together", "1\n2\n3\n4\n5\n6\n7\n", "X\n2\n3\n4\n5\n6\nY\n",
            "@@ -1,7 +1,7 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n-7\n+Y\n" },
        { "removed lines come before added ones", "a\nb\nc\n", "x\ny\nc\n",
            "@@ -1,3 +1,3 @@\n-a\n-b\n+x\n+y\n c\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnifiedDiff("old.htm", "new.htm", c.oldText, c.newText),
            std::string("--- old.htm\n+++ new.htm\n") + c.diff);
    }
}

TEST(CliOutput, ProgressLineFitsTheTerminal)
{
    // The index counts from 0, so 0 of 3 shows as [1/3], and 50 of 200 is 25%.
    EXPECT_EQ(ProgressLine::Text("site/a.htm", 0, 3, 50, 200, 80), "[1/3] site/a.htm 25%");
    // The line is cut to one less than the width, 39 of 40. The middle of the path gives way to
    // "..", keeping the counter, the file's name and the percentage.
    std::string line = ProgressLine::Text(std::string(200, 'p') + "/end.htm", 9, 10, 7, 7, 40);
    EXPECT_EQ(line.size(), 39u);
    EXPECT_EQ(line.substr(0, 10), "[10/10] ..");
    EXPECT_EQ(line.substr(line.size() - 13), "/end.htm 100%");
    EXPECT_LE(ProgressLine::Text("a", 0, 1, 0, 0, 4).size(), 3u);
}

} // namespace
