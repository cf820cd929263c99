/*
 * Checks _findHTMLSource and _getLineColumn against fixed expectations. Table cases give each
 * search its options and compare both the returned offset and the document afterward, since a
 * replacing search edits the document in place. A seeded random test holds case-kept literal
 * searches to std::string_view::find, walking every hit on long pages built to stress both
 * scanning loops. The remaining tables pin the line and column results, including positions at and
 * past the end, and a sanitizer-visible read at the end.
 */
#include "scan_test_util.h"

#include <gtest/gtest.h>
#include <random>
#include <string_view>

using namespace sorvex;
using namespace sorvex::test;

namespace {

struct SourceCase
{
    const char *name;
    std::string document;
    std::string find;
    MODIFIER modifier;
    std::string replaceWith;
    int expected;
    std::string documentAfter; // the document as it stands after the call
};

TEST(SourceMatch, FindsAndReplacesAsTheOptionsSay)
{
    // CRLF is two whitespace bytes against one blank, so its absence shows whitespace is matched
    // byte for byte in kind only. 'aab' in 'aaab' fails at offset 0 on the third byte and must be
    // retried from 1. The empty find is found at the length but not past it.
    const SourceCase cases[] = {
        { "case folded both ways", "<Body><body>", "BODY", Options(0, 0), "", 1, "<Body><body>" },
        { "case kept", "<Body><body>", "body", Options(0, 1), "", 7, "<Body><body>" },
        { "replaced bytes keep no case", "x<BODY>", "body", Options(0, 0, 0, 1), "p", 2, "x<p>" },
        { "whitespace kind ignored", "a\nb", "a b", Options(0, 1, 1), "", 0, "a\nb" },
        { "whitespace amount counts", "a\r\nb", "a b", Options(0, 1, 1), "", -1, "a\r\nb" },
        { "pattern folds too", "a b", "a\tb", Options(0, 1, 1), "", 0, "a b" },
        { "backspace is whitespace", "a\bb", "a b", Options(0, 1, 1), "", 0, "a\bb" },
        { "match at start itself", "catcat", "cat", Options(3), "", 3, "catcat" },
        { "start past a match", "catcat", "cat", Options(4), "", -1, "catcat" },
        { "start at the length", "cat", "", Options(3), "", 3, "cat" },
        { "start at the length, text", "cat", "t", Options(3), "", -1, "cat" },
        { "start past the length", "cat", "", Options(4), "", -1, "cat" },
        { "replace grows", "a cat", "cat", Options(0, 1, 0, 1), "tiger", 2, "a tiger" },
        { "replace with whitespace folded", "a\tb!", "A B", Options(0, 0, 1, 1), "-", 0, "-!" },
        { "empty document", "", "x", Options(0), "", -1, "" },
        { "zero bytes are ordinary", std::string("a\0b", 3), std::string("\0b", 2), Options(0), "",
            1, std::string("a\0b", 3) },
        { "overlapping candidates", "aaab", "aab", Options(0, 0, 1), "", 1, "aaab" },
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.document), find(c.find), replaceText(c.replaceWith);
        EXPECT_EQ(_findHTMLSource(find, replaceText, c.modifier, document), c.expected);
        EXPECT_EQ(document.str(), c.documentAfter);
    }
}

// A literal search with the case kept jumps between the pattern's rarest bytes, and falls back to
// another loop when they come thick: on long pages where they are sparse, dense, or both in
// turn, every hit must be where a plain find puts it.
TEST(SourceMatch, LiteralFindAgreesWithAPlainFindOnLongPages)
{
    struct Alphabet
    {
        const char *name;
        std::string_view bytes;
    };
    const Alphabet alphabets[] = {
        { "rare bytes sparse", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee <>tazq" },
        { "rare bytes dense", "qzqzqzqze" },
        { "two bytes", "qe" },
    };
    // The fixed seed makes each run see the same pages and finds.
    std::mt19937 rng(20261214);
    for (const Alphabet &alphabet : alphabets) {
        SCOPED_TRACE(alphabet.name);
        for (int round = 0; round < 200; ++round) {
            std::uniform_int_distribution<int> pick(0, int(alphabet.bytes.size()) - 1);
            std::string page(std::size_t(std::uniform_int_distribution<int>(0, 6000)(rng)), ' ');
            for (char &c : page)
                c = alphabet.bytes[std::size_t(pick(rng))];
            // On odd rounds of long pages, bytes 1000 to 1999 become 'e'. This gives a single page
            // a run with no rare bytes beside the mixed parts, so the search passes from one loop
            // to the other.
            if (round % 2 == 1 && page.size() > 3000) // sparse and dense parts in one page
                page.replace(1000, 1000, std::string(1000, 'e'));
            std::string find(std::size_t(std::uniform_int_distribution<int>(2, 9)(rng)), ' ');
            // On two rounds in three the find is copied from the page at a random offset, so at
            // least one hit exists. Otherwise, and always when the page is no longer than the
            // find, it is random bytes that may occur nowhere.
            const std::size_t from = page.size() > find.size() && round % 3 != 0
                ? std::uniform_int_distribution<std::size_t>(0, page.size() - find.size())(rng)
                : std::string::npos;
            for (std::size_t i = 0; i < find.size(); ++i)
                find[i] = from == std::string::npos ? alphabet.bytes[std::size_t(pick(rng))]
                                                    : page[from + i];
            SCOPED_TRACE("find \"" + find + "\"");
            CString document(page), findText(find), none;
            // Every hit is walked in turn, and the search also runs from the page length itself.
            for (std::size_t start = 0; start <= page.size();) {
                const std::size_t expected = std::string_view(page).find(find, start);
                const int found = _findHTMLSource(findText, none, Options(int(start)), document);
                // ASSERT ends the test at the first disagreement rather than flooding the output
                // with the rest of the walk.
                ASSERT_EQ(found, expected == std::string::npos ? -1 : int(expected));
                if (found < 0)
                    break;
                start = std::size_t(found) + 1;
            }
        }
    }
}

struct LineCase
{
    const char *name;
    std::string document;
    int position;
    int line; // the result: one more than the 1-based line
    int column;
};

TEST(SourceMatch, LineAndColumn)
{
    const LineCase cases[] = {
        { "after a line feed", "ab\ncd", 3, 3, 1 },
        { "first line", "ab\ncd", 1, 2, 2 },
        { "position 0", "ab", 0, 2, 1 },
        { "carriage return and line feed are two breaks", "a\r\nb", 3, 4, 1 },
        { "carriage return alone breaks", "a\rbc", 3, 3, 2 },
        { "at the length", "ab\ncd", 5, 3, 3 },
        // A tag action can report a position behind the bytes it removed.
        { "past the end counts as the length", "ab\ncd", 9, 3, 3 },
        { "past the end of an empty document", "", 4, 2, 1 },
        { "break as the last byte", "ab\n", 3, 3, 1 },
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.document);
        // The odd starting value shows up if the call ever leaves column unset.
        int column = -99;
        EXPECT_EQ(_getLineColumn(document, column, c.position), c.line);
        EXPECT_EQ(column, c.column);
    }
}

TEST(SourceMatch, LineColumnNeverReadsPastTheEnd)
{
    // The bytes behind the counted end must not be seen: a heap copy without slack shows an
    // overrun to the address sanitizer.
    std::string bytes = "x\ny";
    CString document(bytes);
    // Asking to drop spare capacity makes a read past the three bytes more likely to leave the
    // allocation.
    document.str().shrink_to_fit();
    int column = 0;
    EXPECT_EQ(_getLineColumn(document, column, 1000), 3);
    EXPECT_EQ(column, 2);
}

} // namespace
