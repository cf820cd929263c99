#include "scan_test_util.h"

#include <gtest/gtest.h>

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
    document.str().shrink_to_fit();
    int column = 0;
    EXPECT_EQ(_getLineColumn(document, column, 1000), 3);
    EXPECT_EQ(column, 2);
}

} // namespace
