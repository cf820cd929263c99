// The tag search held to its literal reference on many thousands of small seeded documents:
// result, document and tag array must agree on every one.
#include "reference_tags.h"
#include "sorvexscan.h"
#include "tag_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace sorvex;
using namespace sorvex::testing;

namespace {

class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_rng(seed)
    { }

    int below(int n) { return int(m_rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t N> const T &pick(const T (&items)[N])
    {
        return items[std::size_t(below(int(N)))];
    }

    // A small document rich in markup and in the bytes that trouble it.
    std::string document()
    {
        std::string doc;
        int pieces = below(10);
        for (int i = 0; i < pieces; ++i)
            piece(doc, 0);
        return doc;
    }

    Query query(int length)
    {
        static const char *const NAMES[] = { "[any tag]", "[any tag]", "[any tag]", "[any tag]",
            "b", "b", "b", "B", "td", "td", "TD", "i", "p", "", "[ANY TAG]", "t", "b ", "td\t" };
        static const char *const ATTRIBUTES[] = { "a", "a", "width", "align", "nowrap", "td", "=",
            "\"", "", "A", "title", "b" };
        static const char *const VALUES[] = { "1", "2", "3", "150", "100", "top", "x", "", " 1",
            "-2", "+3", "99999999999", "a nowrap" };
        static const char *const ACTION_NAMES[] = { "a", "a", "nowrap", "width", "align", "div",
            "b", "", "x y", "title", "td", "i" };
        static const char *const ACTION_VALUES[] = { "V", "", "\"q\"", "'" };
        static const char *const ACTION_TEXTS[] = { "", "y", "<b>", "ZZ", "</b>", "<i>q</i>" };
        Query q;
        q.tagName = pick(NAMES);
        int rows = chance(80) ? 1 + below(2) : below(4);
        for (int i = 0; i < rows; ++i) {
            Row row;
            row.condition = chance(90) ? below(4) : pick({ -1, 4, 7 });
            row.comparison = chance(90) ? below(4) : pick({ -1, 5 });
            row.attribute = pick(ATTRIBUTES);
            row.value = pick(VALUES);
            q.rows.push_back(row);
        }
        q.noConditions = chance(35);
        q.matchCase = chance(50) ? below(3) : 0;
        q.ignoreWhitespace = chance(50);
        q.replace = chance(50);
        q.start = chance(60) ? 0 : below(length + 3);
        q.action = chance(95) ? below(11) : pick({ -1, 11 });
        q.actionName = pick(ACTION_NAMES);
        q.actionValue = pick(ACTION_VALUES);
        q.actionText = pick(ACTION_TEXTS);
        return q;
    }

private:
    void attributes(std::string &doc)
    {
        static const char *const ATTRIBUTES[] = { " a=\"1\"", " a='2'", " a=3", " nowrap",
            " width=\"150\"", " width=\"90\"", " align=\"top\"", " valign=\"x\"",
            " title=\"a nowrap\"", " a = \"5\"", "\ta=\"\"", "\na=\"-2\"", " a=", " b=\"x>y\"",
            " =\"", " \"", " td", " A=\"1\"", " a=\"1", " width=99999999999", "b=\"2\"", "/" };
        int n = below(4);
        for (int i = 0; i < n; ++i)
            doc += pick(ATTRIBUTES);
    }

    void piece(std::string &doc, int depth)
    {
        static const char *const NAMES[] = { "b", "b", "td", "i", "p", "B", "TD" };
        static const char *const BYTES[] = { "<", ">", "</", "<!", "--", "\"", "'", "=", " ", "\t",
            "\r", "\n", "\b", "b", "B", "td", "TD", "i", "x", "1", "<b>", "</b>", "<td>", "</td>",
            "</TD>", "<i>", "</i>", "<p>", "</p>", "<!-- ", " -->", "<br>", "<b", "<td" };
        if (depth < 3 && chance(depth == 0 ? 60 : 35)) {
            // An element, possibly with attributes, contents and another of its name inside.
            std::string name = pick(NAMES);
            if (chance(10))
                name = chance(50) ? "td\t" : "\rb";
            doc += "<" + name;
            attributes(doc);
            doc += ">";
            int inner = below(3);
            for (int i = 0; i < inner; ++i)
                piece(doc, depth + 1);
            if (chance(85))
                doc += "</" + (chance(90) ? name : std::string("B")) + ">";
        } else {
            doc += pick(BYTES);
        }
    }

    std::mt19937 m_rng;
};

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
    Generator gen(20260401);
    for (int round = 0; round < 50000; ++round) {
        const std::string doc = gen.document();
        const Query q = gen.query(int(doc.size()));
        SCOPED_TRACE(shown(doc, q));
        // Sometimes the arrays already hold a scan of another document, as after earlier
        // calls that changed it.
        Tags got, want;
        if (gen.chance(30)) {
            CString older(gen.document());
            ref::_identTags(older, got.array);
            ref::_identTags(older, want.array);
        }
        Outcome wanted = runQuery(ref::_findHTMLTag, doc, q, &want);
        Outcome actual = runQuery(_findHTMLTag, doc, q, &got);
        ASSERT_EQ(actual.result, wanted.result);
        ASSERT_EQ(actual.document, wanted.document);
        expectSameTags(got.array, want.array);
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
        q.start = 0;
        SCOPED_TRACE(shown(doc, q));
        std::string wantDoc = doc;
        std::vector<int> want;
        for (Query next = q; want.size() < 30;) {
            Outcome out = runQuery(ref::_findHTMLTag, wantDoc, next);
            if (out.result == -1)
                break;
            want.push_back(out.result);
            wantDoc = out.document;
            next.start = out.result + 1;
        }
        CString document(doc);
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
        q.actionName = NAMES[gen.below(4)];
        q.actionValue = std::to_string(gen.below(1000));
        SCOPED_TRACE(shown(doc, q));
        ASSERT_EQ(runQuery(_findHTMLTag, doc, q), runQuery(ref::_findHTMLTagUnmended, doc, q));
    }
}
