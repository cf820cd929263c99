/*
 * Runs a table of documents through _identTags and through ref::_identTags, and each must yield
 * exactly the expected TagFields records. A record's fields, traced from '<p>x</p>' giving { p, 0,
 * 2, 4, 7 }, are the name followed by the positions of the start tag's '<' and '>' and the end
 * tag's '<' and '>'. Other tests pin that records are appended to the array without emptying it,
 * and that a long run of '<' bytes before a single tag is still handled.
 */
#include "scan_test_util.h"

#include <gtest/gtest.h>

using namespace sorvex;
using namespace sorvex::test;

namespace {

// One document and the records expected from it, listed in scan order.
struct TagCase
{
    const char *name;
    std::string document;
    std::vector<TagFields> expected;
};

TEST(TagScanner, RecognisesElementsAsWritten)
{
    // Traced examples: both nested b elements pair with the first '</b>' at 8, and the '>' inside
    // the quoted value ends the start tag at 6. In '<a <b>…', the second '<' comes before any '>',
    // so the a is refused and only b, at 3, is recorded.
    const TagCase cases[] = {
        { "one element", "<p>x</p>", { { "p", 0, 2, 4, 7 } } },
        { "name ends at the first space", "<a href=x>y</a>", { { "a", 0, 9, 11, 14 } } },
        { "same-name nesting pairs with the first end tag", "<b>1<b>2</b>3</b>",
            { { "b", 0, 2, 8, 11 }, { "b", 4, 6, 8, 11 } } },
        { "no end tag", "<br>x", {} },
        { "end tag case must agree", "<td>x</TD>", {} },
        { "blank after '<'", "< p>x</p>", {} },
        { "tab, line feed or backspace after '<'", "<\tp>x</\tp><\np>x</\np><\bp>x</\bp>", {} },
        { "carriage return after '<' still starts a tag", "<\rp>x</\rp>",
            { { "\rp", 0, 3, 5, 9 } } },
        { "tags inside a comment count", "<!-- <i>x</i> -->", { { "i", 5, 7, 9, 12 } } },
        { "comment opener is refused", "<!--x>a</!--x>", {} },
        { "short '!-' name is a tag", "<!->a</!->", { { "!-", 0, 3, 5, 9 } } },
        { "tab stays part of the name", "<p\tclass=x>y</p\tclass=x></p>",
            { { "p\tclass=x", 0, 10, 12, 23 } } },
        { "self-closing slash is part of the name", "<p/>x</p/>", { { "p/", 0, 3, 5, 9 } } },
        { "a '<' before the '>' refuses the tag", "<a <b>x</b></a>", { { "b", 3, 5, 7, 10 } } },
        { "last '<' never starts a tag", "<p>", {} },
        { "'>' in a quoted value ends the start tag", "<a t=\">\">x</a>",
            { { "a", 0, 6, 10, 13 } } },
        { "empty brackets", "<>x</>", {} },
        { "end tag searched after the start tag's '>'", "</p><p>x</p>", { { "p", 4, 6, 8, 11 } } },
        { "no '<' at all", "plain text", {} },
        { "script comparison pairs by chance", "a<b && c>d</b>", { { "b", 1, 8, 10, 13 } } },
        { "crossing elements", "<a><b></a></b>", { { "a", 0, 2, 6, 9 }, { "b", 3, 5, 10, 13 } } },
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.name);
        CString document(c.document);
        OwningArray<TAG> tags;
        // The return value is the count of records added by this call.
        EXPECT_EQ(_identTags(document, tags), int(c.expected.size()));
        EXPECT_EQ(Fields(tags), c.expected);
        OwningArray<TAG> literal;
        // The ref:: scanner must agree with _identTags case by case.
        EXPECT_EQ(ref::_identTags(document, literal), int(c.expected.size()));
        EXPECT_EQ(Fields(literal), c.expected);
    }
}

TEST(TagScanner, AppendsWithoutEmptyingTheArray)
{
    CString document("<p>x</p><i>y</i>");
    OwningArray<TAG> tags;
    EXPECT_EQ(_identTags(document, tags), 2);
    // A second call appends another two records instead of replacing the first two, so entries 2
    // and 3 repeat entries 0 and 1.
    EXPECT_EQ(_identTags(document, tags), 2);
    ASSERT_EQ(tags.GetSize(), 4);
    EXPECT_EQ(Fields(tags)[2], Fields(tags)[0]);
    EXPECT_EQ(Fields(tags)[3], Fields(tags)[1]);

    CString none("no markup");
    // A document without markup adds nothing and leaves the four records in place.
    EXPECT_EQ(_identTags(none, tags), 0);
    EXPECT_EQ(tags.GetSize(), 4);
}

TEST(TagScanner, ManyOpenBracketsBeforeOneCloseStayCheap)
{
    // Every '<' here is refused; the scan must still finish at once on a large page.
    CString document(std::string(1 << 20, '<') + "p>x</p>");
    OwningArray<TAG> tags;
    EXPECT_EQ(_identTags(document, tags), 1);
    // Only the last '<' of the run, at 1048575, starts the p element.
    EXPECT_EQ(tags[0]->openLt, (1 << 20) - 1);
}

} // namespace
