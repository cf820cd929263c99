/*
 * Checks that a TagIndex finds the same positions as a loop of runQuery calls on _findHTMLTag, and
 * makes the same edits. The index may come from its own scan or from TAG records that an
 * _identTags call already made. Both find-all helpers restart one byte past each result until -1
 * comes back, so every comparison covers the whole document. Later tests pin three things: when
 * given records are accepted, that the index keeps the scan an action worked on until its next
 * search, and that it scans again when the document changes.
 */
#include "sorvexscan.h"
#include "tag_test_support.h"

#include <gtest/gtest.h>

using namespace sorvex;
using namespace sorvex::testing;

namespace {

// Seven elements have end tags: html, body, two td and three p, one of them inside the comment,
// which the scanner still counts. br has none. The p names sit at 13, 59 and 74, and the first td
// name at 37, because '<html><body>' is 12 bytes.
const char *const PAGE = "<html><body><p class=\"a\">one</p><br><td width=\"150\">x</td>"
                         "<p>two</p><!-- <p>three</p> --><td width=\"90\">y</td></body></html>";

// Every result of a find-all loop of _findHTMLTag.
std::vector<int> findAllByCall(const Query &q, std::string doc)
{
    std::vector<int> found;
    // next starts as a copy of q, and only its start moves from call to call.
    Query next = q;
    for (;;) {
        Outcome out = runQuery(_findHTMLTag, doc, next);
        if (out.result == -1)
            return found;
        found.push_back(out.result);
        // Each call gets the document the previous call returned, so edits made by an action carry
        // into the next search.
        doc = out.document;
        // Restarting one past the result stops the same position from being reported again. The
        // loop ends only when a call returns -1.
        next.start = out.result + 1;
    }
}

// doc is passed by reference, so any action FindTag applies edits the caller's document in place.
// The conditions are built once and reused for every call.
std::vector<int> findAllByIndex(TagIndex &index, const Query &q, CString &doc)
{
    std::vector<int> found;
    Conditions conditions(q);
    MODIFIER m = modifierOf(q);
    CString tagName(q.tagName);
    for (int pos; (pos = index.FindTag(tagName, m, conditions.get(), q.noConditions, doc)) != -1;) {
        found.push_back(pos);
        // Advances the start as the call loop does, so both helpers report the same sequence.
        m.start = pos + 1;
    }
    return found;
}

} // namespace

TEST(TagIndex, FindsWhatTheSearchFinds)
{
    Query any;
    any.noConditions = 1;
    Query p = any;
    p.tagName = "p";
    Query wide;
    wide.tagName = "td";
    wide.rows = { { 0, 2, "width", "100" } };
    Query none;
    none.tagName = "p";
    none.rows = { { 2, 0, "nothing", "" } };

    CString doc(PAGE);
    TagIndex index(doc);
    // Seven elements, as counted at PAGE; br is not an entry.
    EXPECT_EQ(index.GetSize(), 7);
    // 'none' uses condition 2 on 'nothing', so every p fails and both loops return empty lists.
    // 'wide' uses comparison 2 on width 100, so only the td with 150 passes, not the one with 90.
    for (const Query &q : { any, p, wide, none }) {
        SCOPED_TRACE(q.tagName);
        EXPECT_EQ(findAllByIndex(index, q, doc), findAllByCall(q, PAGE));
    }
    EXPECT_EQ(findAllByIndex(index, p, doc), (std::vector<int> { 13, 59, 74 }));
    EXPECT_EQ(findAllByIndex(index, wide, doc), (std::vector<int> { 37 }));
    // None of these queries has replace set, so the document is unchanged.
    EXPECT_EQ(doc, PAGE);
}

TEST(TagIndex, TakesTheRecordsOfAScanAlreadyMade)
{
    CString doc(PAGE);
    OwningArray<TAG> tags;
    // _identTags appends the records of one scan and returns their count.
    EXPECT_EQ(_identTags(doc, tags), 7);
    TagIndex fromRecords(doc, tags);
    TagIndex scanned(doc);
    ASSERT_EQ(fromRecords.GetSize(), scanned.GetSize());
    for (int i = 0; i < scanned.GetSize(); ++i) {
        EXPECT_EQ(fromRecords.GetAt(i).name, scanned.GetAt(i).name);
        EXPECT_EQ(fromRecords.GetAt(i).openLt, scanned.GetAt(i).openLt);
        EXPECT_EQ(fromRecords.GetAt(i).closeGt, scanned.GetAt(i).closeGt);
    }
    // Two scans in one array cannot be one scan: the index scans afresh instead.
    _identTags(doc, tags);
    // The array now holds fourteen records from two scans, yet the index still has seven entries.
    TagIndex twice(doc, tags);
    EXPECT_EQ(twice.GetSize(), 7);
    // Given 7 as a third argument, the index also ends up with seven entries.
    TagIndex secondOnly(doc, tags, 7);
    EXPECT_EQ(secondOnly.GetSize(), 7);
    // Records of another document do not fit this one, even where the lengths agree.
    CString shorter("<p>x</p>");
    TagIndex other(shorter, tags, 7);
    // The short document holds one element, so a size of 1 shows that the fourteen records were
    // not used.
    EXPECT_EQ(other.GetSize(), 1);
    CString sameLength(PAGE);
    // Each '<p' becomes '<q' but '</p' is left alone, so the three p elements lose their end tags
    // while the length stays the same. Four elements remain.
    sameLength.Replace("<p", "<q");
    TagIndex moved(sameLength, tags, 7);
    EXPECT_EQ(moved.GetSize(), 4);
}

TEST(TagIndex, AppendsCopiesForTheCaller)
{
    CString doc(PAGE);
    TagIndex index(doc);
    OwningArray<TAG> copies, scanned;
    // AppendTo returns the number of records it appended, seven here.
    EXPECT_EQ(index.AppendTo(copies), 7);
    EXPECT_EQ(_identTags(doc, scanned), 7);
    for (int i = 0; i < 7; ++i) {
        // The appended records are separate objects from the index's own entries.
        EXPECT_NE(copies[i], &index.GetAt(i));
        EXPECT_EQ(copies[i]->name, scanned[i]->name);
        EXPECT_EQ(copies[i]->openGt, scanned[i]->openGt);
        EXPECT_EQ(copies[i]->closeLt, scanned[i]->closeLt);
    }
}

// For each action, a replace-all loop through runQuery and one through a single index must report
// the same positions and leave the same document.
TEST(TagIndex, FollowsItsOwnActions)
{
    struct Case
    {
        const char *name;
        int action;
        std::string text;
    };
    for (const Case &c : { Case { "Change Tag", ACTION_CHANGE_TAG, "div" },
             Case { "Remove Tag/Contents", ACTION_REMOVE_TAG, "" },
             Case { "Add After Start", ACTION_ADD_AFTER_START, "<p>z</p>" },
             Case { "Set Attribute", ACTION_SET_ATTRIBUTE, "id" } }) {
        SCOPED_TRACE(c.name);
        Query q;
        q.tagName = "p";
        // Condition 2 is Containing, here on 'p'.
        q.rows = { { 2, 0, "p", "" } };
        q.replace = 1;
        q.action = c.action;
        // One string serves as both the name and the inserted text, so each action reads whichever
        // field it uses.
        q.actionName = c.text;
        q.actionText = c.text;
        q.actionValue = std::string(1, 'v');

        // The same replace-all loop through the call and through one index.
        std::string expectedDoc = PAGE;
        std::vector<int> expected;
        // The cap of 20 bounds the loop. Add After Start inserts a new '<p>z</p>' ahead of the
        // next start each time, so without a cap the loop would not end.
        for (Query next = q; expected.size() < 20;) {
            Outcome out = runQuery(_findHTMLTag, expectedDoc, next);
            if (out.result == -1)
                break;
            expected.push_back(out.result);
            expectedDoc = out.document;
            next.start = out.result + 1;
        }
        CString doc(PAGE);
        TagIndex index(doc);
        Conditions conditions(q);
        MODIFIER m = modifierOf(q);
        CString tagName(q.tagName);
        std::vector<int> got;
        for (int pos; got.size() < 20
             && (pos = index.FindTag(tagName, m, conditions.get(), 0, doc)) != -1;) {
            got.push_back(pos);
            m.start = pos + 1;
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(doc.str(), expectedDoc);
    }
}

TEST(TagIndex, KeepsTheActedOnScanUntilItsNextSearch)
{
    // Two p elements. The second '<' is at 8 before any edit.
    CString doc("<p>x</p><p>y</p>");
    TagIndex index(doc);
    MODIFIEREX add;
    add.action = ACTION_ADD_AFTER_START;
    add.actionText = "<b>z</b>";
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    conditions.Add(&add);
    CString p("p");
    MODIFIER m;
    m.replace = 1;
    // The add actions report the found name's position plus the length of the inserted text. Here
    // the name is at 1 and '<b>z</b>' is eight bytes, so the result is 9.
    EXPECT_EQ(index.FindTag(p, m, conditions, 1, doc), 9);
    EXPECT_EQ(doc, "<p><b>z</b>x</p><p>y</p>");
    ASSERT_EQ(index.GetSize(), 2); // still the scan the action worked on
    // The entry still holds 8, the position from before the eight-byte insert, because the index
    // has not scanned again yet.
    EXPECT_EQ(index.GetAt(1).openLt, 8);
    m.start = 10;
    // The new scan finds p, b and p. The second p's name is at 17, and 17 plus eight inserted
    // bytes gives 25.
    EXPECT_EQ(index.FindTag(p, m, conditions, 1, doc), 25);
    EXPECT_EQ(index.GetSize(), 3); // scanned again first: the new 'b' is an element now
}

TEST(TagIndex, RescansADocumentChangedElsewhere)
{
    CString doc("<p>x</p>");
    TagIndex index(doc);
    CArray<MODIFIEREX *, MODIFIEREX *> none;
    CString p("p");
    MODIFIER m;
    m.start = 2;
    // The only p name is at 1, before start 2, so nothing is found.
    EXPECT_EQ(index.FindTag(p, m, none, 1, doc), -1);
    doc.Insert(0, "<p>y</p>");
    // After the insert, the second p's name is at 9.
    EXPECT_EQ(index.FindTag(p, m, none, 1, doc), 9); // another length: scanned again
    doc = "<b>x</b>";
    // The new document has the same length as the old one, and Rescan scans it explicitly.
    index.Rescan(doc);
    EXPECT_EQ(index.GetSize(), 1);
    EXPECT_EQ(index.GetAt(0).name, "b");
}
