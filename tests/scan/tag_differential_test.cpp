// The tag search held to its literal reference on many thousands of small seeded documents:
// result, document and tag array must agree on every one.
#include "reference_tags.h"
#include "sorvexscan.h"
#include "tag_generator.h"
#include "tag_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace sorvex;
using namespace sorvex::testing;

namespace {

// ASSERT_EQ on the sizes returns only from this helper; the caller then checks HasFailure. Each
// field mismatch names its record index.
void expectSameTags(const CArray<TAG *, TAG *> &got, const CArray<TAG *, TAG *> &want)
{
    ASSERT_EQ(got.GetSize(), want.GetSize());
    for (int i = 0; i < got.GetSize(); ++i) {
        EXPECT_EQ(got[i]->name, want[i]->name) << "record " << i;
        EXPECT_EQ(got[i]->openLt, want[i]->openLt) << "record " << i;
        EXPECT_EQ(got[i]->openGt, want[i]->openGt) << "record " << i;
        EXPECT_EQ(got[i]->closeLt, want[i]->closeLt) << "record " << i;
        EXPECT_EQ(got[i]->closeGt, want[i]->closeGt) << "record " << i;
    }
}

// Renders the document and every query field on one line for SCOPED_TRACE, so a failing round can
// be rebuilt by hand.
std::string shown(const std::string &doc, const Query &q)
{
    std::string rows;
    for (const Row &r : q.rows)
        rows += " [" + std::to_string(r.condition) + "," + std::to_string(r.comparison) + ",'"
            + r.attribute + "','" + r.value + "']";
    return "document '" + doc + "' tag '" + q.tagName + "' rows" + rows + " noConditions "
        + std::to_string(q.noConditions) + " matchCase " + std::to_string(q.matchCase)
        + " ignoreWhitespace " + std::to_string(q.ignoreWhitespace) + " replace "
        + std::to_string(q.replace) + " start " + std::to_string(q.start) + " action "
        + std::to_string(q.action) + " N '" + q.actionName + "' V '" + q.actionValue + "' X '"
        + q.actionText + "'";
}

} // namespace

TEST(TagDifferential, EverySearchAgreesWithTheReference)
{
    // A fixed seed makes the 50000 rounds the same on every run.
    Generator gen(20260401);
    for (int round = 0; round < 50000; ++round) {
        const std::string doc = gen.document();
        const Query q = gen.query(int(doc.size()));
        SCOPED_TRACE(shown(doc, q));
        // Sometimes the arrays already hold a scan of another document, as after earlier
        // calls that changed it.
        OwningArray<TAG> got, want;
        // On some rounds both arrays are first filled from a scan of another document, so
        // _findHTMLTag has to cope with stale records already in place.
        if (gen.chance(30)) {
            CString older(gen.document());
            ref::_identTags(older, got);
            ref::_identTags(older, want);
        }
        // Each side gets its own array and its own copy of the document, so neither can see the
        // other's edits.
        Outcome wanted = runQuery(ref::_findHTMLTag, doc, q, &want);
        Outcome actual = runQuery(_findHTMLTag, doc, q, &got);
        ASSERT_EQ(actual.result, wanted.result);
        ASSERT_EQ(actual.document, wanted.document);
        expectSameTags(got, want);
        // Stops after the first round with a failed EXPECT, so one fault is not repeated thousands
        // of times.
        if (HasFailure())
            return;
    }
}

TEST(TagDifferential, FindAllLoopsAgreeWithTheReference)
{
    // One index serves a whole loop, find-only and replacing alike.
    Generator gen(77);
    for (int round = 0; round < 5000; ++round) {
        const std::string doc = gen.document();
        Query q = gen.query(int(doc.size()));
        // Both loops start at offset 0 so they walk the same sequence of hits.
        q.start = 0;
        SCOPED_TRACE(shown(doc, q));
        std::string wantDoc = doc;
        std::vector<int> want;
        // The reference is re-run on the document its own previous call left, starting one byte
        // past the last hit. Both sides stop at 30 hits, so a replacement that keeps creating new
        // matches still ends.
        for (Query next = q; want.size() < 30;) {
            Outcome out = runQuery(ref::_findHTMLTag, wantDoc, next);
            if (out.result == -1)
                break;
            want.push_back(out.result);
            wantDoc = out.document;
            next.start = out.result + 1;
        }
        CString document(doc);
        // A single TagIndex, built before the loop, has to follow the edits its own replacing
        // finds make to document.
        TagIndex index(document);
        Conditions conditions(q);
        MODIFIER m = modifierOf(q);
        CString tagName(q.tagName);
        std::vector<int> got;
        for (int pos; got.size() < 30
             && (pos = index.FindTag(tagName, m, conditions.get(), q.noConditions, document))
                 != -1;) {
            got.push_back(pos);
            m.start = pos + 1;
        }
        ASSERT_EQ(got, want);
        // After the loop the edited document must equal the one the reference calls produced.
        ASSERT_EQ(document.str(), wantDoc);
    }
}

TEST(TagDifferential, SoundAttributeEditsMatchTheOriginalSteps)
{
    // Start tags whose attributes are all a blank, a name, '=' and a double-quoted value, with
    // names that occur nowhere else in the tag: here the attribute actions give the original
    // result byte for byte.
    static const char *const NAMES[] = { "alpha", "beta", "gamma", "delta" };
    Generator gen(4242);
    for (int round = 0; round < 5000; ++round) {
        std::string tag = "<p";
        std::vector<int> used;
        // Up to three attributes, since a repeated name is skipped. Each gets a blank or a tab
        // before it and a double-quoted value of zero to three copies of one digit.
        int count = gen.below(4);
        for (int i = 0; i < count; ++i) {
            int name = gen.below(4);
            if (std::find(used.begin(), used.end(), name) != used.end())
                continue;
            used.push_back(name);
            tag += gen.chance(80) ? " " : "\t";
            tag += NAMES[name];
            tag += "=\"" + std::string(std::size_t(gen.below(4)), char('0' + gen.below(10))) + "\"";
        }
        const std::string doc = "x" + tag + ">y</p>z";
        Query q;
        q.tagName = gen.chance(50) ? "p" : "[any tag]";
        q.rows = { { 2, 0, "p", "" } };
        q.noConditions = 1;
        q.replace = 1;
        q.action = gen.chance(50) ? ACTION_REMOVE_ATTRIBUTE : ACTION_SET_ATTRIBUTE;
        // The chosen name may be absent from the tag, which covers setting or removing an
        // attribute that is not there.
        q.actionName = NAMES[gen.below(4)];
        q.actionValue = std::to_string(gen.below(1000));
        SCOPED_TRACE(shown(doc, q));
        // The whole Outcome of the fast search must equal that of ref::_findHTMLTagUnmended on
        // these restricted tags.
        ASSERT_EQ(runQuery(_findHTMLTag, doc, q), runQuery(ref::_findHTMLTagUnmended, doc, q));
    }
}
