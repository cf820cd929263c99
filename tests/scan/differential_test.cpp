// Holds the library to the literal algorithms on many small seeded random documents built from
// the pieces that trip scanners: brackets, end tags, comment openers, dashes, quotes, blanks,
// line breaks, letter case and nested elements of one name.
#include "scan_test_util.h"

#include <gtest/gtest.h>
#include <random>

using namespace sorvex;
using namespace sorvex::test;

namespace {

// A fixed seed makes every failure repeat. Each test adds its own offset to it so the tests draw
// different documents.
constexpr unsigned SEED = 20261213;
constexpr int DOCUMENTS = 6000;

const char *const PIECES[] = { "<", ">", "</", "<!", "--", "-", "\"", "'", "=", " ", "  ", "\t",
    "\r", "\n", "\r\n", "\b", "a", "b", "B", "p", "P", "x", "<b>", "</b>", "<B>", "</B>", "<p>",
    "</p>", "<p ", "<a href=\"x\">", "</a>", "<!--", "-->", "<!-- ", " -->", "<!DOCTYPE html>",
    "<br>", "cat", "CAT", "c\nat", "<i>", "</i>", "<td nowrap>", "</td>", "<b", "b>", "/", "!" };

std::string RandomDocument(std::mt19937 &rng)
{
    // Between 0 and 24 pieces, so empty documents are among those tested.
    std::uniform_int_distribution<int> pieceCount(0, 24);
    std::uniform_int_distribution<int> piece(0, int(std::size(PIECES)) - 1);
    std::string out;
    for (int i = pieceCount(rng); i > 0; --i)
        out += PIECES[piece(rng)];
    return out;
}

// Search texts drawn from the same pieces as the documents, so matches are frequent.
std::string RandomPattern(std::mt19937 &rng)
{
    static const char *const PATTERNS[] = { "", "a", "b", "B", "p", "cat", "CAT", "c at", "<", ">",
        "</b>", "<b>", "--", "- ", " -", "-- cat", "a b", "x", "\"", " ", "p>", "<p" };
    std::uniform_int_distribution<int> pick(0, int(std::size(PATTERNS)) - 1);
    return PATTERNS[pick(rng)];
}

MODIFIER RandomModifier(std::mt19937 &rng, int documentLength)
{
    std::uniform_int_distribution<int> flag(0, 1);
    // Start positions run from 0 to one past the document's length, and the three flags are each
    // drawn as 0 or 1.
    std::uniform_int_distribution<int> start(0, documentLength + 1);
    return Options(start(rng), flag(rng), flag(rng), flag(rng));
}

TEST(Differential, TagScannerAgreesWithTheLiteralScan)
{
    std::mt19937 rng(SEED);
    for (int i = 0; i < DOCUMENTS; ++i) {
        CString document(RandomDocument(rng));
        SCOPED_TRACE(testing::Message() << "document: \"" << document.str() << "\"");
        OwningArray<TAG> fast, literal;
        // A second scan into the same array must append a second full set.
        for (int round = 0; round < 2; ++round) {
            // The return values and the fields of every record must agree. ASSERT stops at the
            // first document that differs, and the trace prints that document.
            ASSERT_EQ(_identTags(document, fast), ref::_identTags(document, literal));
            ASSERT_EQ(Fields(fast), Fields(literal));
        }
    }
}

TEST(Differential, CommentScannerAgreesWithTheLiteralScan)
{
    std::mt19937 rng(SEED + 3);
    for (int i = 0; i < DOCUMENTS; ++i) {
        CString document(RandomDocument(rng));
        SCOPED_TRACE(testing::Message() << "document: \"" << document.str() << "\"");
        CArray<COMMENT, COMMENT> fast, literal;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(_identComments(document, fast), ref::_identComments(document, literal));
            ASSERT_EQ(Fields(fast), Fields(literal));
        }
    }
}

// The text scanner is fed what callers really hand it: the scans of this document, sometimes
// twice over, sometimes mixed with the scans of another document, and runs of an earlier call.
TEST(Differential, TextScannerAgreesWithTheLiteralScan)
{
    // The mix value picks what the arrays hold. 0 means this document only, 1 another document's
    // records first, 2 this document scanned twice, 3 the other document's records after. 4 means
    // a TEXT record left by an earlier call whose end ranges from -1 to the length, and 5 means
    // _identText is called twice.
    std::mt19937 rng(SEED + 4);
    std::uniform_int_distribution<int> mix(0, 5);
    for (int i = 0; i < DOCUMENTS; ++i) {
        CString document(RandomDocument(rng));
        CString other(RandomDocument(rng));
        SCOPED_TRACE(testing::Message()
            << "document: \"" << document.str() << "\" other: \"" << other.str() << "\"");
        OwningArray<TAG> tags;
        CArray<COMMENT, COMMENT> comments;
        int how = mix(rng);
        if (how == 1)
            _identTags(other, tags), _identComments(other, comments);
        _identTags(document, tags);
        _identComments(document, comments);
        if (how == 2)
            _identTags(document, tags), _identComments(document, comments);
        if (how == 3)
            _identTags(other, tags), _identComments(other, comments);

        CArray<TEXT, TEXT> fast, literal;
        if (how == 4) {
            std::uniform_int_distribution<int> end(-1, document.GetLength());
            TEXT earlier;
            earlier.start = 0;
            earlier.end = end(rng);
            fast.Add(earlier);
            literal.Add(earlier);
        }
        for (int round = 0; round < (how == 5 ? 2 : 1); ++round) {
            ASSERT_EQ(_identText(document, tags, comments, fast),
                ref::_identText(document, tags, comments, literal));
            ASSERT_EQ(Fields(fast), Fields(literal));
        }
    }
}

TEST(Differential, SourceMatchAgreesWithTheLiteralMatcher)
{
    std::mt19937 rng(SEED + 1);
    for (int i = 0; i < DOCUMENTS; ++i) {
        // Each document is tried with four find/replace pairs. A replace may rewrite the document,
        // so both copies are compared after each call.
        std::string text = RandomDocument(rng);
        for (int k = 0; k < 4; ++k) {
            CString fastDoc(text), literalDoc(text);
            CString find(RandomPattern(rng)), replaceText(RandomPattern(rng));
            MODIFIER m = RandomModifier(rng, fastDoc.GetLength());
            SCOPED_TRACE(testing::Message()
                << "document: \"" << text << "\" find: \"" << find.str() << "\" start " << m.start);
            ASSERT_EQ(_findHTMLSource(find, replaceText, m, fastDoc),
                ref::_findHTMLSource(find, replaceText, m, literalDoc));
            ASSERT_EQ(fastDoc, literalDoc);
        }
    }
}

// One scanned document and its arrays, kept side by side for the fast and the literal calls.
struct Pair
{
    CString fastDoc, literalDoc;
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;

    // The mix value picks what the arrays hold. 0 means this document's records only, 1 another
    // document's records first, 2 this document scanned twice, and 3 the other document's text
    // runs appended after.
    Pair(std::mt19937 &rng)
        : fastDoc(RandomDocument(rng))
        , literalDoc(fastDoc)
    {
        std::uniform_int_distribution<int> mix(0, 3);
        int how = mix(rng);
        CString other(RandomDocument(rng));
        if (how == 1) // arrays holding the records of another document as well
            _identTags(other, tags), _identComments(other, comments);
        for (int round = 0; round < (how == 2 ? 2 : 1); ++round) {
            _identTags(fastDoc, tags);
            _identComments(fastDoc, comments);
            _identText(fastDoc, tags, comments, texts);
        }
        if (how == 3) // runs of another document after this one's
            _identText(other, tags, comments, texts);
    }
};

// Searches run as a find-all loop does (start = result + 1), sometimes replacing, with the
// arrays left as scanned while the document changes under them.
template <class Call> void FindAllAgree(std::mt19937 &rng, Pair &pair, Call call)
{
    // Both calls share the pair's arrays but each gets its own copy of the document. A negative
    // result ends the loop, and otherwise the next search starts one byte past the last hit, for
    // at most eight steps.
    CString find(RandomPattern(rng)), replaceText(RandomPattern(rng));
    MODIFIER m = RandomModifier(rng, pair.fastDoc.GetLength());
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(testing::Message()
            << "document: \"" << pair.literalDoc.str() << "\" find: \"" << find.str() << "\" start "
            << m.start << " case " << m.matchCase << " blanks " << m.ignoreWhitespace << " replace "
            << m.replace);
        int fast = call(false, find, replaceText, m, pair.fastDoc);
        int literal = call(true, find, replaceText, m, pair.literalDoc);
        ASSERT_EQ(fast, literal);
        ASSERT_EQ(pair.fastDoc, pair.literalDoc);
        if (literal < 0)
            break;
        m.start = literal + 1;
    }
}

TEST(Differential, TextSearchAgreesWithTheLiteralSearch)
{
    std::mt19937 rng(SEED + 5);
    for (int i = 0; i < DOCUMENTS; ++i) {
        Pair pair(rng);
        FindAllAgree(rng, pair,
            [&](bool literal, CString &find, CString &replaceText, MODIFIER m, CString &doc) {
                return literal
                    ? ref::_findText(
                        find, replaceText, m, pair.tags, pair.comments, pair.texts, doc)
                    : _findText(find, replaceText, m, pair.tags, pair.comments, pair.texts, doc);
            });
    }
}

TEST(Differential, TextOptionSearchAgreesWithTheLiteralSearch)
{
    // The names include the empty name and "[any tag]" in both cases, and the option is drawn from
    // -1 to 4.
    static const char *const NAMES[] = { "[any tag]", "b", "B", "p", "a", "i", "td", "",
        "[ANY TAG]" };
    std::mt19937 rng(SEED + 6);
    std::uniform_int_distribution<int> pickName(0, int(std::size(NAMES)) - 1);
    std::uniform_int_distribution<int> pickOption(-1, 4);
    for (int i = 0; i < DOCUMENTS; ++i) {
        Pair pair(rng);
        CString tagName(NAMES[pickName(rng)]);
        TYPEOPTION option = TYPEOPTION(pickOption(rng));
        SCOPED_TRACE(testing::Message() << "tag \"" << tagName.str() << "\" option " << option);
        FindAllAgree(rng, pair,
            [&](bool literal, CString &find, CString &replaceText, MODIFIER m, CString &doc) {
                return literal ? ref::_findTextOption(find, tagName, replaceText, m, option,
                           pair.tags, pair.comments, pair.texts, doc)
                               : _findTextOption(find, tagName, replaceText, m, option, pair.tags,
                                   pair.comments, pair.texts, doc);
            });
    }
}

TEST(Differential, LineColumnAgreesWithTheLiteralWalk)
{
    std::mt19937 rng(SEED + 2);
    for (int i = 0; i < DOCUMENTS; ++i) {
        CString document(RandomDocument(rng));
        // Positions run from two before the start to three past the end, so both outer edges are
        // exercised.
        std::uniform_int_distribution<int> position(-2, document.GetLength() + 3);
        int at = position(rng);
        int fastColumn = 0, literalColumn = 0;
        ASSERT_EQ(_getLineColumn(document, fastColumn, at),
            ref::_getLineColumn(document, literalColumn, at));
        ASSERT_EQ(fastColumn, literalColumn);
    }
}

} // namespace
