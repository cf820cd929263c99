/*
 * Checks BackupName against a table of cases: with backup off the target comes back unchanged,
 * with prefix off it gains ".bak", and otherwise the find text, stripped of characters like tab,
 * newline, slashes and angle brackets, goes in parentheses before the file name.
 */
#include "write_back.h"

#include <gtest/gtest.h>

using namespace sorvex;

TEST(WriteBack, BackupNames)
{
    struct Case
    {
        const char *target;
        const char *find;
        int backup;
        int prefix;
        const char *expected;
    } cases[] = {
        { "/web/page.htm", "old", 0, 1, "/web/page.htm" },
        { "/web/page.htm", "old", 1, 0, "/web/page.htm.bak" },
        { "/web/page.htm", "old", 1, 1, "/web/(old)page.htm" },
        { "/web/page.htm", "a<b>", 1, 1, "/web/(ab)page.htm" },
        { "/web/page.htm", "\t\n&\\/*?:<>\"|x\r y", 1, 1, "/web/(x\r y)page.htm" },
        { "/web/page.htm", "", 1, 1, "/web/()page.htm" },
        { "page.htm", "x", 1, 1, "(x)page.htm" },
    };
    for (const Case &c : cases) {
        // Labels any failure with the expected name, so a failing row can be told apart.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(BackupName(c.target, c.find, c.backup, c.prefix).str(), c.expected);
    }
}
