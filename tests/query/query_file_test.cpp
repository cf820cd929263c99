/*
 * Tests the byte format of saved queries, and how queries are read from and saved to disk.
 * QueryToBytes and QueryFromBytes are checked in both directions against hand-built byte strings
 * assembled with Cat, Splice and Repeat, covering the length and count prefixes, the schema-2
 * named fields and every refusal message. Damaged, truncated or foreign input must come back
 * REFUSED with its own reason and no query. ReadQueryFile and WriteQueryFile run in a fresh
 * temporary folder for each test. ScriptedOps makes one chosen FileOps call fail, so the tests can
 * check that a failed save keeps the old file and leaves nothing else.
 */
#include "query_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sys/stat.h>

using namespace sorvex;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order; every expected byte string below is built this way from shared pieces.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}
Bytes Repeat(std::uint8_t byte, std::size_t count)
{
    return Bytes(count, byte);
}
// Replaces count bytes at offset with the given ones.
Bytes Splice(Bytes bytes, std::size_t offset, std::size_t count, const Bytes &with)
{
    // Offsets are cast to long for iterator arithmetic, and offset + count must stay within the
    // bytes. Example: Splice(EXAMPLE, 2, 2, {2, 0}) swaps the two bytes at offset 2 for 2 and 0,
    // which the cases use to turn EXAMPLE into schema 2.
    bytes.erase(bytes.begin() + long(offset), bytes.begin() + long(offset + count));
    bytes.insert(bytes.begin() + long(offset), with.begin(), with.end());
    return bytes;
}

// 16 bytes. The cases that splice bytes 2 and 3 show they hold the schema number, and the
// longer-class-name case shows bytes 4 and 5 hold the class name's 2-byte length.
const Bytes HEADER = Cat({ { 0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00 }, Text("CQueryFile") });
// Eight 4-byte little-endian ints, all zero but the fourth, which is 1. The negative-int case
// splices offset 12 of this block, so that fourth int is m_nIgnoreWhitespace.
const Bytes DEFAULT_INTS = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
// Replace, tag name, action name and action value empty, the default directory, no pattern.
const Bytes DEFAULT_AFTER_FIND =
    Cat({ { 0, 0, 0, 0, 0x15 }, Text("No Directory Selected"), { 0 } });
// Five empty lists, each a 2-byte count of zero: the int-lists case shows the two int lists and
// three text lists each open with such a count.
const Bytes EMPTY_LISTS = Repeat(0, 10);

// The default query with the find text 'abc', the tag box showing "[any tag]" and the pattern
// "*.*": the 101 bytes every implementation must agree on.
const Bytes EXAMPLE = {
    0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, 0x43, 0x51, 0x75, 0x65, 0x72, 0x79, 0x46, 0x69, 0x6C,
    0x65, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, //
    0x03, 0x61, 0x62, 0x63, 0x00, 0x09, 0x5B, 0x61, 0x6E, 0x79, 0x20, 0x74, 0x61, 0x67, 0x5D,
    0x00, //
    0x00, 0x15, 0x4E, 0x6F, 0x20, 0x44, 0x69, 0x72, 0x65, 0x63, 0x74, 0x6F, 0x72, 0x79, 0x20,
    0x53, //
    0x65, 0x6C, 0x65, 0x63, 0x74, 0x65, 0x64, 0x03, 0x2A, 0x2E, 0x2A, 0x00, 0x00, 0x00, 0x00,
    0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, //
};
// HEADER's 16 bytes plus the 32 bytes of ints put the find text's length byte at offset 48.
constexpr std::size_t FIND_OFFSET = 48;

// Builds the query whose encoding is EXAMPLE; the round-trip, trailing-bytes and truncation tests
// pair the two.
CQueryFile ExampleQuery()
{
    CQueryFile query;
    query.m_strFind = "abc";
    query.m_strTagName = "[any tag]";
    query.m_strPattern = "*.*";
    return query;
}

// A "Tag" query for img elements with two conditions and the action Set Attribute.
CQueryFile TagQuery()
{
    // The four condition lists are kept the same length, here two; RefusedFilesSayWhy removes one
    // value to make them differ.
    CQueryFile query;
    query.m_nMatchCase = 1;
    query.m_nFindWhat = 1;
    query.m_nAction = 6;
    query.m_strTagName = "img";
    query.m_strActionName = "alt";
    query.m_strActionValue = "logo";
    query.m_conditions.Add(0);
    query.m_conditions.Add(2);
    query.m_comparisons.Add(0);
    query.m_comparisons.Add(1);
    query.m_attributes.Add("src");
    query.m_attributes.Add("width");
    query.m_values.Add("a.png");
    query.m_values.Add("10");
    query.m_files.Add("/site/index.htm");
    return query;
}
// TagQuery encoded by hand: the eight ints carry its 1s and its action 6, then empty find and
// replace texts, the three short texts with their length bytes, the default directory, an empty
// pattern, and the five lists, each behind its 2-byte count.
const Bytes TAG_QUERY_BYTES = Cat({ HEADER,
    { 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, //
        0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0 },
    { 0, 0, 3 }, Text("img"), { 3 }, Text("alt"), { 4 }, Text("logo"), { 0x15 },
    Text("No Directory Selected"), { 0 }, //
    { 2, 0, 0, 0, 0, 0, 2, 0, 0, 0 }, //
    { 2, 0, 0, 0, 0, 0, 1, 0, 0, 0 }, //
    { 2, 0, 3 }, Text("src"), { 5 }, Text("width"), //
    { 2, 0, 5 }, Text("a.png"), { 2 }, Text("10"), //
    { 1, 0, 15 }, Text("/site/index.htm") });

// A query with every field away from its default, long texts and lists past the short forms,
// and bytes of every value.
CQueryFile RichQuery()
{
    // Pushes every encoding to its larger forms: the 70000-byte replace text needs the 7-byte
    // length, the 300-byte action value the 3-byte one, and 70000 files the 6-byte count. INT_MIN
    // and INT_MAX test the int range, and the find text holds all 256 byte values.
    CQueryFile query;
    query.m_bBackup = 1;
    query.m_bBackupPrefix = 1;
    query.m_nMatchCase = 1;
    query.m_nIgnoreWhitespace = 0;
    query.m_nFindIn = 1;
    query.m_nFindWhat = 3;
    query.m_nTextOption = INT_MIN;
    query.m_nAction = INT_MAX;
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    query.m_strFind = CString(everyByte);
    query.m_strReplace = CString('r', 70000);
    query.m_strTagName = "t\xC3\xA9te"; // UTF-8, kept as typed
    query.m_strActionName = "name";
    query.m_strActionValue = CString('v', 300);
    for (int i = 0; i < 3; ++i) {
        query.m_conditions.Add(i);
        query.m_comparisons.Add(-i);
        query.m_attributes.Add(CString('a', i * 200));
        // The values are made of 0, 1 and 2 zero bytes, so texts must keep embedded NULs by their
        // length.
        query.m_values.Add(CString('\0', i));
    }
    for (int i = 0; i < 70000; ++i)
        query.m_files.Add(CString(std::to_string(i)));
    query.m_strDirectory = "/home/user/site/";
    query.m_strPattern = "*.htm*";
    query.m_nRegex = 1;
    query.m_nPreserveCase = -7;
    query.m_excludes.Add("node_modules/");
    // The length of 4 keeps the NUL inside the exclusion rather than ending it after one byte.
    query.m_excludes.Add(CString("\xff\x00/x", 4));
    query.m_nIgnoreFiles = 0;
    return query;
}

TEST(QueryBytes, TableOfQueriesAndTheirBytes)
{
    struct Case
    {
        const char *name;
        std::function<void(CQueryFile &)> set;
        Bytes expected;
    };
    // The length rows fix the text forms: up to 254 bytes take one length byte; 255 gives 0xFF and
    // a 2-byte little-endian length, which still fits 65533 (0xFFFD); 65534 gives 0xFF, 0xFFFF and
    // a 4-byte length. List counts take 2 bytes up to 65534 entries, and from 65535 they take
    // 0xFFFF and then 4 bytes.
    const std::vector<Case> cases = {
        { "defaults", [](CQueryFile &) {},
            Cat({ HEADER, DEFAULT_INTS, { 0 }, DEFAULT_AFTER_FIND, EMPTY_LISTS }) },
        { "the 101-byte example", [](CQueryFile &q) { q = ExampleQuery(); }, EXAMPLE },
        { "254-byte text has a 1-byte length",
            [](CQueryFile &q) { q.m_strFind = CString('a', 254); },
            Cat({ HEADER, DEFAULT_INTS, { 0xFE }, Repeat('a', 254), DEFAULT_AFTER_FIND,
                EMPTY_LISTS }) },
        { "255-byte text has a 3-byte length",
            [](CQueryFile &q) { q.m_strFind = CString('a', 255); },
            Cat({ HEADER, DEFAULT_INTS, { 0xFF, 0xFF, 0x00 }, Repeat('a', 255), DEFAULT_AFTER_FIND,
                EMPTY_LISTS }) },
        { "65533-byte text still has a 3-byte length",
            [](CQueryFile &q) { q.m_strFind = CString('a', 65533); },
            Cat({ HEADER, DEFAULT_INTS, { 0xFF, 0xFD, 0xFF }, Repeat('a', 65533),
                DEFAULT_AFTER_FIND, EMPTY_LISTS }) },
        { "65534-byte text has a 7-byte length",
            [](CQueryFile &q) { q.m_strFind = CString('a', 65534); },
            Cat({ HEADER, DEFAULT_INTS, { 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00 },
                Repeat('a', 65534), DEFAULT_AFTER_FIND, EMPTY_LISTS }) },
        { "bytes above 127 are stored unchanged",
            [](CQueryFile &q) { q.m_strFind = "\xC3\xA9\xFF"; },
            Cat({ HEADER, DEFAULT_INTS, { 3, 0xC3, 0xA9, 0xFF }, DEFAULT_AFTER_FIND,
                EMPTY_LISTS }) },
        { "negative int is two's complement", [](CQueryFile &q) { q.m_nIgnoreWhitespace = -2; },
            Cat({ HEADER, Splice(DEFAULT_INTS, 12, 4, { 0xFE, 0xFF, 0xFF, 0xFF }), { 0 },
                DEFAULT_AFTER_FIND, EMPTY_LISTS }) },
        { "int lists with the entries 0 and 2, and 1 and 3",
            [](CQueryFile &q) {
                q.m_conditions.Add(0);
                q.m_conditions.Add(2);
                q.m_comparisons.Add(1);
                q.m_comparisons.Add(3);
                // The four condition lists must be the same length, so two empty attributes and
                // two empty values are added; each empty text encodes as one zero byte, giving {2,
                // 0, 0, 0}.
                q.m_attributes.SetSize(2);
                q.m_values.SetSize(2);
            },
            Cat({ HEADER, DEFAULT_INTS, { 0 }, DEFAULT_AFTER_FIND, { 2, 0, 0, 0, 0, 0, 2, 0, 0, 0 },
                { 2, 0, 1, 0, 0, 0, 3, 0, 0, 0 }, { 2, 0, 0, 0 }, { 2, 0, 0, 0 }, { 0, 0 } }) },
        { "65534 entries have a 2-byte count", [](CQueryFile &q) { q.m_files.SetSize(65534); },
            Cat({ HEADER, DEFAULT_INTS, { 0 }, DEFAULT_AFTER_FIND, Repeat(0, 8), { 0xFE, 0xFF },
                Repeat(0, 65534) }) },
        { "65535 entries have a 6-byte count", [](CQueryFile &q) { q.m_files.SetSize(65535); },
            Cat({ HEADER, DEFAULT_INTS, { 0 }, DEFAULT_AFTER_FIND, Repeat(0, 8),
                { 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00 }, Repeat(0, 65535) }) },
        { "a Tag query with two conditions and Set Attribute",
            [](CQueryFile &q) { q = TagQuery(); }, TAG_QUERY_BYTES },
        // Schema 2: the same fields, then the named ones away from their defaults.
        { "regex option", [](CQueryFile &q) { q = ExampleQuery(), q.m_nRegex = 1; },
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 5 }, Text("regex"),
                { 4, 1, 0, 0, 0 } }) },
        { "regex and preserve case",
            [](CQueryFile &q) { q = ExampleQuery(), q.m_nRegex = 1, q.m_nPreserveCase = 1; },
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 2, 0, 5 }, Text("regex"), { 4, 1, 0, 0, 0 },
                { 12 }, Text("preserveCase"), { 4, 1, 0, 0, 0 } }) },
        { "two exclusions",
            [](CQueryFile &q) {
                // In schema 2 the old fields are followed by a 2-byte count of named fields, then
                // each name with a length byte and its value with a length byte; an int value
                // takes 4 bytes, as in {4, 1, 0, 0, 0}. Here the exclude value's length 22 is a
                // 2-byte count plus 1 + 13 + 1 + 5 for the two patterns.
                q = ExampleQuery();
                q.m_excludes.Add("node_modules/");
                q.m_excludes.Add("*.map");
            },
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 7 }, Text("exclude"), { 22, 2, 0, 13 },
                Text("node_modules/"), { 5 }, Text("*.map") }) },
        { "ignore files off", [](CQueryFile &q) { q = ExampleQuery(), q.m_nIgnoreFiles = 0; },
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 11 }, Text("ignoreFiles"),
                { 4, 0, 0, 0, 0 } }) },
        // An older reader would take the list for one pattern that names no file.
        { "a list of patterns alone", [](CQueryFile &q) { q.m_strPattern = "*.htm*;*.php"; },
            Cat({ Splice(HEADER, 2, 2, { 2, 0 }), DEFAULT_INTS, { 0, 0, 0, 0, 0, 0x15 },
                Text("No Directory Selected"), { 12 }, Text("*.htm*;*.php"), EMPTY_LISTS,
                { 0, 0 } }) },
        { "a ~ comparison alone",
            [](CQueryFile &q) {
                // The second comparison's entry starts at offset 102 of TAG_QUERY_BYTES (48 + 38
                // bytes of texts + 10 for the first int list + 2 for the count + 4 for the first
                // comparison). A 4 there alone makes the writer use schema 2 with an empty
                // named-field count {0, 0}.
                q = TagQuery();
                q.m_comparisons.SetAt(1, 4);
            },
            Cat({ Splice(Splice(TAG_QUERY_BYTES, 2, 2, { 2, 0 }), 102, 1, { 4 }), { 0, 0 } }) },
    };
    // Each row checks the format both ways: the query must encode to exactly the expected bytes,
    // and those bytes must decode to an equal query with no fault and no message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CQueryFile query;
        c.set(query);
        EXPECT_EQ(QueryToBytes(query), c.expected);
        QueryReadResult read = QueryFromBytes(c.expected);
        ASSERT_TRUE(read) << read.error;
        EXPECT_EQ(*read.query, query);
        EXPECT_EQ(read.fault, QueryFault::NONE);
        EXPECT_EQ(read.error, "");
    }
}

// RichQuery has no fixed bytes to compare with, so only the round trip checks that each of its
// fields survives.
TEST(QueryBytes, EveryFieldSurvivesARoundTrip)
{
    const CQueryFile query = RichQuery();
    QueryReadResult read = QueryFromBytes(QueryToBytes(query));
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.query, query);
}

// EXAMPLE is schema 1, so reading stops after its file list and the bytes after that are ignored
// rather than refused.
TEST(QueryBytes, BytesAfterTheLastListAreIgnored)
{
    QueryReadResult read = QueryFromBytes(Cat({ EXAMPLE, Text("trailing") }));
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.query, ExampleQuery());
}

// Each case spoils a valid encoding at one place and expects a false result, no query, REFUSED,
// and the message for that kind of damage.
TEST(QueryBytes, RefusedFilesSayWhy)
{
    // unequalRows holds lists of 2, 2, 2 and 1 entries; extraCondition has one condition and no
    // attribute, comparison or value.
    CQueryFile unequalRows = TagQuery();
    unequalRows.m_values.RemoveAt(1);
    CQueryFile extraCondition;
    extraCondition.m_conditions.Add(0);

    struct Case
    {
        const char *name;
        Bytes bytes;
        const char *error;
    };
    // In EXAMPLE the five 2-byte list counts sit at offsets 91, 93, 95, 97 and 99, so 91 is the
    // first int list's count and 95 the first text list's; replacing them with 0xFFFF and a 4-byte
    // count claims about 4 billion or 2^31 entries.
    const std::vector<Case> cases = {
        { "empty file", {}, "not a query file: the file is empty" },
        { "a single byte", { 0xFF }, "not a query file" },
        { "empty object reference", Splice(EXAMPLE, 0, 2, { 0, 0 }),
            "not a query file: the file holds no query" },
        { "reference to an earlier class", Splice(EXAMPLE, 0, 2, { 0x01, 0x80 }),
            "not a query file" },
        { "large object tag", Splice(EXAMPLE, 0, 2, { 0xFF, 0x7F }), "not a query file" },
        { "a text file", Text("<html><body>hello</body></html>\n"), "not a query file" },
        { "schema 3", Splice(EXAMPLE, 2, 2, { 3, 0 }),
            "the query file has a version this program does not read (schema 3)" },
        { "schema 2 without its named fields", Splice(EXAMPLE, 2, 2, { 2, 0 }),
            "the file is damaged: it ends too early" },
        { "a named field this program does not know",
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 8 }, Text("selector"), { 3 },
                Text("p>a") }),
            "the query file uses a field this program does not know (\"selector\"); it was "
            "saved by a newer version" },
        { "a field value of the wrong length",
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 5 }, Text("regex"), { 1, 1 } }),
            "the file is damaged: a field has a value of the wrong length" },
        { "an exclusion list with bytes after it",
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 7 }, Text("exclude"),
                { 5, 1, 0, 1, 'x', 'y' } }),
            "the file is damaged: a field has a value of the wrong length" },
        { "an exclusion list cut short",
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 1, 0, 7 }, Text("exclude"),
                { 4, 1, 0, 5, 'x' } }),
            "the file is damaged: a text is longer than the rest of the file" },
        { "a field given twice",
            Cat({ Splice(EXAMPLE, 2, 2, { 2, 0 }), { 2, 0, 5 }, Text("regex"), { 4, 1, 0, 0, 0 },
                { 5 }, Text("regex"), { 4, 0, 0, 0, 0 } }),
            "the file is damaged: a field is given twice" },
        { "schema 0", Splice(EXAMPLE, 2, 2, { 0, 0 }),
            "the query file has a version this program does not read (schema 0)" },
        { "another class name", Splice(EXAMPLE, 6, 10, Text("CQueryFilf")),
            "not a query file: it holds another kind of object" },
        { "a longer class name", Splice(EXAMPLE, 4, 12, Cat({ { 11, 0 }, Text("CQueryFiles") })),
            "not a query file: it holds another kind of object" },
        { "class name past the end", Splice(EXAMPLE, 4, 2, { 0xFF, 0xFF }),
            "the file is damaged: it ends too early" },
        { "text in wide characters",
            Splice(EXAMPLE, FIND_OFFSET, 4, { 0xFF, 0xFE, 0xFF, 3, 'a', 0, 'b', 0, 'c', 0 }),
            "the file holds text in wide characters, which this program does not read" },
        { "text length claims 4 GB",
            Splice(EXAMPLE, FIND_OFFSET, 1, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }),
            "the file is damaged: a text is longer than the rest of the file" },
        // 52 bytes follow the find text's length byte.
        { "text length one past the end", Splice(EXAMPLE, FIND_OFFSET, 1, { 53 }),
            "the file is damaged: a text is longer than the rest of the file" },
        { "int list count claims more than the file holds", Splice(EXAMPLE, 91, 2, { 0x00, 0x10 }),
            "the file is damaged: a list has more entries than the rest of the file holds" },
        { "6-byte count claims 4 billion entries",
            Splice(EXAMPLE, 91, 2, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }),
            "the file is damaged: a list has more entries than the rest of the file holds" },
        { "text list count claims 2^31 entries",
            Splice(EXAMPLE, 95, 2, { 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80 }),
            "the file is damaged: a list has more entries than the rest of the file holds" },
        { "one condition list shorter than the others", QueryToBytes(unequalRows),
            "the file is damaged: its condition lists differ in length" },
        { "a condition without attribute, comparison or value", QueryToBytes(extraCondition),
            "the file is damaged: its condition lists differ in length" },
    };
    // The fault must be REFUSED in every case, never an open or read fault, since the bytes come
    // from memory.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QueryReadResult read = QueryFromBytes(c.bytes);
        EXPECT_FALSE(read);
        EXPECT_FALSE(read.query.has_value());
        EXPECT_EQ(read.fault, QueryFault::REFUSED);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(QueryBytes, AGoodFileCutAtEveryOffsetIsRefused)
{
    CQueryFile small = TagQuery();
    small.m_strReplace = CString('r', 300); // a 3-byte length to cut through
    small.m_strFind = CString('f', 70000); // and a 7-byte one
    // The only messages a cut can give: an empty input, a start too short to recognise, or one of
    // the three ways of running out of bytes.
    const std::set<std::string> damaged = {
        "not a query file: the file is empty",
        "not a query file",
        "the file is damaged: it ends too early",
        "the file is damaged: a text is longer than the rest of the file",
        "the file is damaged: a list has more entries than the rest of the file holds",
    };
    for (const Bytes &good : { EXAMPLE, TAG_QUERY_BYTES, QueryToBytes(small) }) {
        // Lengths run from 0 to one short of the whole, so each prefix is a strict cut and no full
        // file is offered.
        for (std::size_t length = 0; length < good.size(); ++length) {
            // The long find text's body (bytes 55 to 70054) is cut every 997 bytes only; its
            // edges and everything else byte by byte.
            if (good.size() > 70000 && length > 60 && length < 70050 && length % 997)
                continue;
            SCOPED_TRACE(length);
            // first(length) passes the leading length bytes as a view, without copying the vector.
            QueryReadResult read = QueryFromBytes(std::span(good).first(length));
            ASSERT_FALSE(read.query.has_value());
            EXPECT_EQ(read.fault, QueryFault::REFUSED);
            EXPECT_TRUE(damaged.count(read.error)) << read.error;
        }
    }
}

// Each test gets a new folder: mkdtemp replaces the XXXXXX in pattern in place with a unique
// suffix, so pattern then names the folder; TearDown removes it with all it holds.
class TempDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "query-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Sorted names in the folder, used to show that a save leaves no temporary or extra file
    // behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static Bytes Contents(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Creates or truncates the file and writes the bytes as given, in binary mode.
    static void Put(const std::filesystem::path &path, const Bytes &bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    }

    std::filesystem::path m_dir;
};

using QueryFileOnDisk = TempDir;

// Two saves of one query must give identical bytes equal to QueryToBytes, and no temporary file
// may remain beside them.
TEST_F(QueryFileOnDisk, SavedTwiceGivesIdenticalFilesThatReadBack)
{
    const CQueryFile query = RichQuery();
    const auto first = m_dir / "first.sqf", second = m_dir / "second.sqf";
    ASSERT_TRUE(WriteQueryFile(query, first));
    ASSERT_TRUE(WriteQueryFile(query, second));
    EXPECT_EQ(Contents(first), Contents(second));
    EXPECT_EQ(Contents(first), QueryToBytes(query));

    QueryReadResult read = ReadQueryFile(first);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.query, query);
    EXPECT_EQ(Names(), (std::vector<std::string> { "first.sqf", "second.sqf" }));
}

// The old 5000 bytes are longer than EXAMPLE's 101, so equal contents show the file was replaced
// whole, with no old tail left behind.
TEST_F(QueryFileOnDisk, SavingOverAFileReplacesIt)
{
    const auto path = m_dir / "default.sqf";
    Put(path, Repeat('x', 5000));
    ASSERT_TRUE(WriteQueryFile(ExampleQuery(), path));
    EXPECT_EQ(Contents(path), EXAMPLE);
    EXPECT_EQ(Names(), std::vector<std::string> { "default.sqf" });
}

// Three faults are told apart: a missing file fails to open with ENOENT's text alone, a folder
// fails to read with EISDIR, and a cut file is read but refused.
TEST_F(QueryFileOnDisk, ReadFailuresSayWhy)
{
    QueryReadResult missing = ReadQueryFile(m_dir / "default.sqf");
    EXPECT_FALSE(missing.query.has_value());
    EXPECT_EQ(missing.fault, QueryFault::CANNOT_OPEN);
    EXPECT_EQ(missing.error, std::strerror(ENOENT));

    QueryReadResult directory = ReadQueryFile(m_dir);
    EXPECT_FALSE(directory.query.has_value());
    EXPECT_EQ(directory.fault, QueryFault::CANNOT_READ);
    EXPECT_EQ(directory.error, std::string("could not read the file: ") + std::strerror(EISDIR));

    Put(m_dir / "cut.sqf", Bytes(EXAMPLE.begin(), EXAMPLE.end() - 1));
    QueryReadResult cut = ReadQueryFile(m_dir / "cut.sqf");
    EXPECT_FALSE(cut.query.has_value());
    EXPECT_EQ(cut.fault, QueryFault::REFUSED);
    EXPECT_EQ(cut.error, "the file is damaged: it ends too early");
}

// Each of these would hang the reader or fill the memory if it were read like a file.
TEST_F(QueryFileOnDisk, OnlyRegularFilesOfBoundedSizeAreRead)
{
    // A FIFO with no writer would block an open and /dev/zero never ends; both must be refused as
    // CANNOT_OPEN, while a regular file one byte over MAX_QUERY_FILE_BYTES is refused by its size.
    // resize_file pads with zero bytes, so only the size can decide.
    const auto fifo = m_dir / "default.sqf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = m_dir / "huge.sqf";
    Put(huge, EXAMPLE);
    std::filesystem::resize_file(huge, MAX_QUERY_FILE_BYTES + 1);

    struct Case
    {
        const char *name;
        std::filesystem::path path;
        QueryFault fault;
        std::string error;
    } cases[] = {
        { "fifo without a writer", fifo, QueryFault::CANNOT_OPEN,
            "not a query file: it is a pipe, a device or a socket, not a regular file" },
        { "endless device", "/dev/zero", QueryFault::CANNOT_OPEN,
            "not a query file: it is a pipe, a device or a socket, not a regular file" },
        { "larger than the cap", huge, QueryFault::REFUSED,
            "not a query file: it is larger than 64 MiB" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QueryReadResult read = ReadQueryFile(c.path);
        EXPECT_FALSE(read.query.has_value());
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST_F(QueryFileOnDisk, SavingKeepsALinkAndTheFilesMode)
{
    // A query file kept elsewhere and linked into the site stays linked; its mode stays too.
    const auto real = m_dir / "shared.sqf";
    // The link target is relative and resolves within m_dir. After the save, default.sqf must
    // still be a link, shared.sqf must hold the new bytes and keep mode 0640, and no other name
    // may appear.
    Put(real, Repeat('x', 10));
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink("shared.sqf", m_dir / "default.sqf");
    ASSERT_TRUE(WriteQueryFile(ExampleQuery(), m_dir / "default.sqf"));
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "default.sqf"));
    EXPECT_EQ(Contents(real), EXAMPLE);
    EXPECT_EQ(int(std::filesystem::status(real).permissions()), 0640);
    EXPECT_EQ(Names(), (std::vector<std::string> { "default.sqf", "shared.sqf" }));
}

// The folder does not exist, so making the new file fails with ENOENT and the fault is
// CANNOT_CREATE.
TEST_F(QueryFileOnDisk, SavingIntoAMissingFolderSaysWhy)
{
    QueryWriteResult result = WriteQueryFile(ExampleQuery(), m_dir / "missing" / "a.sqf");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.fault, QueryFault::CANNOT_CREATE);
    EXPECT_EQ(result.error, std::string("could not create the file: ") + std::strerror(ENOENT));
}

// File operations that fail at one chosen step, or write in small pieces.
class ScriptedOps : public FileOps
{
public:
    // One step for each FileOps call a save makes; WRITE_NOTHING makes every write return 0
    // instead of failing.
    enum Step { NONE, CREATE, WRITE, WRITE_NOTHING, SYNC, CLOSE, RENAME };
    Step failAt = NONE;
    int error = 0;
    int collisions = 0; // creations that find the name taken first
    // Largest count one Write passes on; SIZE_MAX passes everything, and a small value forces the
    // writer to loop on short writes.
    std::size_t piece = SIZE_MAX;

    int CreateNew(const char *path, mode_t mode) override
    {
        // A taken name is reported with EEXIST before any real file is made, and each report uses
        // up one collision.
        if (collisions > 0) {
            --collisions;
            errno = EEXIST;
            return -1;
        }
        return failAt == CREATE ? Fail() : FileOps::CreateNew(path, mode);
    }
    ssize_t Write(int fd, const void *data, std::size_t size) override
    {
        // Returns 0 with errno untouched; the expected message shows the writer reports such a
        // write as ENOSPC.
        if (failAt == WRITE_NOTHING)
            return 0;
        // Some bytes reach the file first, as on a disk that fills up midway.
        if (failAt == WRITE && m_wrote > 0)
            return Fail();
        // min(size, piece) gives a short write whenever a request is larger than piece: with piece
        // 7, a 20-byte request writes 7 bytes.
        ssize_t wrote = FileOps::Write(fd, data, std::min(size, piece));
        m_wrote += wrote;
        return wrote;
    }
    int Fsync(int fd) override { return failAt == SYNC ? Fail() : FileOps::Fsync(fd); }
    int Close(int fd) override
    {
        // The real close runs first, so the descriptor is released even when a failure is
        // scripted.
        int closed = FileOps::Close(fd);
        return failAt == CLOSE ? Fail() : closed;
    }
    int Rename(const char *from, const char *to) override
    {
        return failAt == RENAME ? Fail() : FileOps::Rename(from, to);
    }

private:
    // Sets errno to the scripted error and returns -1, as the system calls do when they fail.
    int Fail()
    {
        errno = error;
        return -1;
    }
    // Bytes written so far; WRITE fails only after this is above zero, so some bytes have already
    // reached the file.
    ssize_t m_wrote = 0;
};

// Each step in turn fails while RichQuery is saved over a TagQuery file; the file must keep its
// old bytes and stay the only name in the folder, so whatever the failed save created is gone.
TEST_F(QueryFileOnDisk, AFailedSaveLeavesTheOldFileAndNothingElse)
{
    struct Case
    {
        const char *name;
        ScriptedOps::Step step;
        int error;
        QueryFault fault;
        std::string description;
    };
    const std::vector<Case> cases = {
        { "create", ScriptedOps::CREATE, EACCES, QueryFault::CANNOT_CREATE,
            std::string("could not create the file: ") + std::strerror(EACCES) },
        { "disk full while writing", ScriptedOps::WRITE, ENOSPC, QueryFault::CANNOT_WRITE,
            std::string("could not write the file: ") + std::strerror(ENOSPC) },
        { "a write that takes nothing", ScriptedOps::WRITE_NOTHING, 0, QueryFault::CANNOT_WRITE,
            std::string("could not write the file: ") + std::strerror(ENOSPC) },
        { "flush", ScriptedOps::SYNC, EIO, QueryFault::CANNOT_WRITE,
            std::string("could not write the file: ") + std::strerror(EIO) },
        { "close", ScriptedOps::CLOSE, EDQUOT, QueryFault::CANNOT_WRITE,
            std::string("could not close the file: ") + std::strerror(EDQUOT) },
        { "rename", ScriptedOps::RENAME, EACCES, QueryFault::CANNOT_WRITE,
            std::string("could not replace the file: ") + std::strerror(EACCES) },
    };
    const auto path = m_dir / "query.sqf";
    const Bytes old = QueryToBytes(TagQuery());
    Put(path, old);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOps ops;
        ops.failAt = c.step;
        ops.error = c.error;
        // Writes of 10 bytes make the save loop, so the WRITE case fails after its first piece has
        // reached the file.
        ops.piece = 10;
        QueryWriteResult result = WriteQueryFile(RichQuery(), path, ops);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(result.error, c.description);
        EXPECT_EQ(Contents(path), old);
        EXPECT_EQ(Names(), std::vector<std::string> { "query.sqf" });
    }
}

// Three taken names and 7-byte writes must still leave exactly TAG_QUERY_BYTES under the target
// name, with no other file beside it.
TEST_F(QueryFileOnDisk, ShortWritesAndTakenNamesStillSaveTheWholeFile)
{
    ScriptedOps ops;
    ops.piece = 7;
    ops.collisions = 3;
    const auto path = m_dir / "query.sqf";
    ASSERT_TRUE(WriteQueryFile(TagQuery(), path, ops));
    EXPECT_EQ(Contents(path), TAG_QUERY_BYTES);
    EXPECT_EQ(Names(), std::vector<std::string> { "query.sqf" });
}

} // namespace
