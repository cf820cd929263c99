// A tag replace-all in one sweep, held to the loop it stands for: act on the page in place, scan
// the whole changed page again, search on.
#include "sorvexscan.h"
#include "tag_generator.h"
#include "tag_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace sorvex;
using namespace sorvex::testing;

namespace {

struct RunOutcome
{
    std::vector<int> rows; // positions found
    std::vector<std::string> prefixes; // the changed page up to each position, as shown
    std::string document;
    int resume = 0;
    int actions = 0;
    int rescans = 0;
    bool operator==(const RunOutcome &other) const
    {
        return rows == other.rows && prefixes == other.prefixes && document == other.document
            && resume == other.resume;
    }
};

bool adds(int action)
{
    return action >= ACTION_ADD_AFTER_END && action <= ACTION_ADD_BEFORE_START;
}

// Where a replace pass searches next: behind the text an action put in, else one byte on.
int nextStart(const Query &q, int k, const TAG &element)
{
    const int inserted = int(q.actionText.size());
    int insertedAt;
    switch (q.action) {
    case ACTION_REPLACE_CONTENTS:
    case ACTION_ADD_AFTER_START:
        insertedAt = element.openGt + 1;
        break;
    case ACTION_ADD_AFTER_END:
        insertedAt = element.closeGt + 1;
        break;
    case ACTION_ADD_BEFORE_END:
        insertedAt = element.closeLt;
        break;
    case ACTION_REPLACE_TAG:
    case ACTION_ADD_BEFORE_START:
        insertedAt = element.openLt;
        break;
    default:
        return k + 1;
    }
    return std::max(k + 1, insertedAt + inserted);
}

// The loop: each FindTag acts in place, and the next one scans the changed page afresh.
RunOutcome plainLoop(const std::string &page, const Query &q, int stopAfter)
{
    CString document(page);
    Conditions conditions(q);
    MODIFIER modifier = modifierOf(q);
    TagIndex index(document);
    RunOutcome outcome;
    outcome.resume = q.start;
    while (int(outcome.rows.size()) != stopAfter) {
        const int k =
            index.FindTag(CString(q.tagName), modifier, conditions.get(), q.noConditions, document);
        if (k == -1) {
            outcome.resume = 0;
            break;
        }
        outcome.rows.push_back(k);
        outcome.prefixes.push_back(document.str().substr(0, std::size_t(k)));
        // The index keeps the scan the action worked on until its next search.
        const int lt =
            (adds(q.action) ? k - int(q.actionText.size()) : k) - (q.tagName == ANY_TAG ? 0 : 1);
        const TAG *element = nullptr;
        for (int i = 0; i < index.GetSize() && !element; ++i)
            if (index.GetAt(i).openLt == lt)
                element = &index.GetAt(i);
        EXPECT_NE(element, nullptr)
            << "page '" << page << "' tag '" << q.tagName << "' action " << q.action << " k " << k;
        outcome.resume = modifier.start = element ? nextStart(q, k, *element) : k + 1;
        ++outcome.actions;
    }
    outcome.document = document.str();
    return outcome;
}

RunOutcome sweepLoop(const std::string &page, const Query &q, int stopAfter, unsigned ignoredRules)
{
    CString document(page);
    Conditions conditions(q);
    MODIFIER modifier = modifierOf(q);
    TagSweep sweep(document);
    sweep.IgnoreRulesForTest(ignoredRules);
    RunOutcome outcome;
    outcome.resume = q.start;
    while (int(outcome.rows.size()) != stopAfter) {
        const int k = sweep.FindTag(CString(q.tagName), modifier, conditions.get(), q.noConditions);
        if (k == -1) {
            outcome.resume = 0;
            break;
        }
        outcome.rows.push_back(k);
        outcome.prefixes.push_back(sweep.Prefix(k).str().substr(0, std::size_t(k)));
        outcome.resume = modifier.start = nextStart(q, k, sweep.LastElement());
        ++outcome.actions;
    }
    outcome.rescans = sweep.GetRescanCount();
    sweep.Finish(document);
    outcome.document = document.str();
    return outcome;
}

struct Tally
{
    int rounds = 0;
    int mismatches = 0;
    int actions = 0;
    int rescans = 0;
    std::string first; // the first round that disagreed
};

// Seeded pages and queries for every action, with and without conditions and "[any tag]",
// from the start or a resume position, run to the end or stopped after a few rows.
Tally compare(unsigned seed, int rounds, unsigned ignoredRules)
{
    Generator gen(seed);
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
        std::string page = gen.document(24);
        // Loose pieces of tags, which an action may join to the markup around them.
        static const char *const LOOSE[] = { "<b", "<i", "b>", "i>", " y>", "<b>b>z</b>",
            "<p>x <b</p> y> </b>", "<" };
        for (int n = gen.chance(50) ? 1 + gen.below(3) : 0; n > 0; --n)
            page.insert(std::size_t(gen.below(int(page.size()) + 1)), gen.pick(LOOSE));
        Query q = gen.query(int(page.size()));
        q.replace = 1;
        q.action = round % 11;
        // Names of the page's own tags, and texts with the brackets that may make or break tags.
        static const char *const NAMES[] = { "b", "i", "td", "p", "b", "i", "x", "", "b x", "<b",
            "b>", "i<", ">", "TD" };
        static const char *const VALUES[] = { "V", "", "V", "<", ">", "a>b", "\"q\"" };
        static const char *const TEXTS[] = { "", "y", "ZZ", "y", "<b>", "</b>", "<i>q</i>", "<",
            "x<", "</", ">", "<b", "b>" };
        q.actionName = gen.pick(NAMES);
        q.actionValue = gen.pick(VALUES);
        q.actionText = gen.pick(TEXTS);
        if (q.rows.empty()) // a pass always hands over the record that carries the action
            q.rows.push_back({ -1, 0, "", "" });
        q.start = gen.chance(75) ? 0 : gen.below(int(page.size()) + 2);
        const int stopAfter = gen.chance(80) ? -1 : gen.below(4);
        const RunOutcome want = plainLoop(page, q, stopAfter);
        const RunOutcome got = sweepLoop(page, q, stopAfter, ignoredRules);
        ++tally.rounds;
        tally.actions += got.actions;
        tally.rescans += got.rescans;
        if (!(got == want)) {
            if (tally.mismatches++ == 0) {
                std::ostringstream what;
                what << "round " << round << " page '" << page << "' tag '" << q.tagName
                     << "' action " << q.action << " N '" << q.actionName << "' V '"
                     << q.actionValue << "' X '" << q.actionText << "' start " << q.start
                     << " stop " << stopAfter << " noConditions " << q.noConditions << "\n want '"
                     << want.document << "' resume " << want.resume << " rows " << want.rows.size()
                     << "\n got  '" << got.document << "' resume " << got.resume << " rows "
                     << got.rows.size();
                tally.first = what.str();
            }
        }
    }
    return tally;
}

} // namespace

// Why one scan serves a whole tag replace-all, and when it does not.
//
// The tag scanner pairs each '<' whose next bracket is a '>' (a candidate) with the first end tag
// "</" + name + ">" behind that '>'; of a candidate it reads only its first bytes and its name.
// A search reads the start tags of the elements at or behind its start. After an action on the
// element E, the loop scans the changed page and searches from a start behind E's name (or '<'),
// so only elements whose '<' lies behind E's '<' can be found again. The sweep searches the scan
// of its source page instead, the start mapped back through the edits (a start inside inserted
// text maps to the first kept byte behind it). Kept bytes keep their order, so both find the same
// element as long as the elements of the changed page that the search can reach are the source's
// elements there, at the same kept bytes, with the same names, start tags and end tags. The
// actions edit only:
//  a. E's start tag behind its first byte (Change Tag its name, the attribute actions behind the
//     name) and the name in E's end tag (Change Tag): inside E's own candidate or an end tag;
//  b. whole spans: E's two tags (Strip), all of E (Remove Tag);
//  c. text put in at a point just before a '<' or just behind a '>', perhaps in place of a whole
//     span (the Adds, Replace Contents and Replace Tag), with the next search starting behind it.
// Hence:
//  1. (a) Text without '<' or '>' changes no bracket's next bracket and no other candidate; with
//     one, the name or start tag may break E's candidate and make another behind E's name
//     (RULE_BRACKETS).
//  2. (c) No bracket in front of the text pairs with a later one differently, since the text
//     never lands inside a candidate, and no kept candidate looks into it for its end tag. Tags
//     the text makes or joins begin inside it, before the next start; only a '<' that is its
//     last byte has its name (a kept byte) at that start, where a search by name meets it
//     (RULE_LAST_LT). Replace Contents brings E's own '>' and "</" together, which pair as before;
//     Replace Tag, like Remove Tag, joins what lies in front of E's '<' with what lies behind it.
//  3. (b) A span removed whole takes every candidate and end tag inside it along and changes none
//     outside, but brings the brackets on its two sides together. Before E's '<' (Remove Tag,
//     Strip's start tag) whatever pairs anew begins before every later search. Strip's end tag is
//     another matter: a '<' inside E meeting a '>' behind the end tag makes a new tag or end tag
//     where later searches look (RULE_STRIP_JOIN).
//  4. End tags: Change Tag renames E's end tag, Strip removes it. A candidate inside E of the old
//     name that paired with it is an element of the source whose span holds that edit, still
//     waiting to be written out when the element is found; there the sweep works on the page as
//     it is (RULE_WAITING_EDITS, which also covers tags that overlap E and so hold its edits). A
//     candidate inside E of the new name may now pair with it where it paired with nothing, and
//     so was no element of the source (RULE_NEW_END_TAG). Candidates behind E's end tag only look
//     for end tags behind it, and those before E are never searched again.
//  5. Conditions read start tags, and only E's changes.
// Wherever a rule fires, the sweep makes the changed page its new source and scans it, which is
// the loop's own step. The test below switches off each rule in turn and must then see the sweep
// go wrong.
TEST(TagSweep, EveryActionMatchesThePlainLoopOnRandomPages)
{
    const Tally tally = compare(20261213, 22000, 0);
    EXPECT_EQ(tally.mismatches, 0) << tally.first;
    // Most actions must go without a scan, or the sweep is only the loop again.
    EXPECT_GT(tally.actions, 15000);
    EXPECT_LT(tally.rescans * 3, tally.actions);
}

TEST(TagSweep, EachRuleIsNeeded)
{
    const TagSweep::Rule rules[] = { TagSweep::RULE_BRACKETS, TagSweep::RULE_LAST_LT,
        TagSweep::RULE_NEW_END_TAG, TagSweep::RULE_STRIP_JOIN, TagSweep::RULE_WAITING_EDITS };
    for (TagSweep::Rule rule : rules) {
        SCOPED_TRACE(rule);
        EXPECT_GT(compare(20261213, 22000, rule).mismatches, 0);
    }
}

TEST(TagSweep, SettingAnAttributeOnEveryLinkNeverScansAgain)
{
    std::string page = "<html><body>\n";
    for (int i = 0; i < 500; ++i)
        page += "<p><a href=\"x" + std::to_string(i) + "\">y</a> <b>z</b></p>\n";
    page += "</body></html>\n";
    Query q;
    q.tagName = "a";
    q.noConditions = 1;
    q.rows.push_back({});
    q.replace = 1;
    q.action = ACTION_SET_ATTRIBUTE;
    q.actionName = "rel";
    q.actionValue = "noopener";
    const RunOutcome got = sweepLoop(page, q, -1, 0);
    EXPECT_EQ(got.rows.size(), 500u);
    EXPECT_EQ(got.rescans, 0);
    EXPECT_EQ(got, plainLoop(page, q, -1));
}
