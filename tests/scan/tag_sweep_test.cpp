// A tag replace-all in one sweep, under either reading, held to the loop it stands for: act on
// the page in place, scan (or read) the whole changed page again, search on.
#include "html_page_generator.h"
#include "sorvexscan.h"
#include "tag_generator.h"
#include "tag_test_support.h"
#include "test_hooks.h"

#include <algorithm>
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
    std::string original; // what the sweep hands back as the page it was made with
    int resume = 0;
    int actions = 0;
    int rescans = 0;
    int reReads = 0;
    bool logLeads = true; // the sweep's log of its edits leads from the page to document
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

// The loop: each FindTag acts in place, and the next one reads (or scans) the changed page
// afresh from next(reading, k).
template <class Reading, class Next>
RunOutcome actInPlace(const std::string &page, const Query &q, int stopAfter, Next next)
{
    CString document(page);
    Conditions conditions(q);
    MODIFIER modifier = modifierOf(q);
    Reading reading(document);
    RunOutcome outcome;
    outcome.resume = q.start;
    while (int(outcome.rows.size()) != stopAfter) {
        const int k = reading.FindTag(
            CString(q.tagName), modifier, conditions.get(), q.noConditions, document);
        if (k == -1) {
            outcome.resume = 0;
            break;
        }
        outcome.rows.push_back(k);
        outcome.prefixes.push_back(document.str().substr(0, std::size_t(k)));
        outcome.resume = modifier.start = next(reading, k);
        ++outcome.actions;
    }
    outcome.document = document.str();
    outcome.original = page;
    return outcome;
}

// The loop with the scan.
RunOutcome plainLoop(const std::string &page, const Query &q, int stopAfter)
{
    return actInPlace<TagIndex>(page, q, stopAfter, [&](const TagIndex &index, int k) {
        // The index keeps the scan the action worked on until its next search.
        const int lt =
            (adds(q.action) ? k - int(q.actionText.size()) : k) - (q.tagName == ANY_TAG ? 0 : 1);
        const TAG *element = nullptr;
        for (int i = 0; i < index.GetSize() && !element; ++i)
            if (index.GetAt(i).openLt == lt)
                element = &index.GetAt(i);
        EXPECT_NE(element, nullptr)
            << "page '" << page << "' tag '" << q.tagName << "' action " << q.action << " k " << k;
        return element ? nextStart(q, k, *element) : k + 1;
    });
}

// The loop under HTML rules: the next search begins behind the found name (or '<') and behind
// the text the action put in.
RunOutcome plainHtmlLoop(const std::string &page, const Query &q, int stopAfter)
{
    return actInPlace<HtmlPage>(page, q, stopAfter,
        [](const HtmlPage &html, int k) { return std::max(k + 1, html.InsertedEnd()); });
}

// The loop through one sweep; html: under HTML rules.
RunOutcome sweepLoop(const std::string &page, const Query &q, int stopAfter, unsigned ignoredRules,
    bool html = false, unsigned faults = 0)
{
    CString document(page);
    Conditions conditions(q);
    MODIFIER modifier = modifierOf(q);
    TagSweep sweep(document, true, html);
    EditLog log;
    sweep.LogEdits(&log);
    TestHooks::IgnoreRules(sweep, ignoredRules);
    TestHooks::BreakSweep(sweep, faults);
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
        outcome.resume = modifier.start =
            html ? std::max(k + 1, sweep.InsertedEnd()) : nextStart(q, k, sweep.LastElement());
        ++outcome.actions;
    }
    outcome.rescans = sweep.GetRescanCount();
    outcome.reReads = sweep.GetReReadCount();
    CString original;
    sweep.Finish(document, &original);
    outcome.document = document.str();
    outcome.original = original.str();
    outcome.logLeads = LogLeads(page, outcome.document, log);
    return outcome;
}

struct Tally
{
    int rounds = 0;
    int mismatches = 0;
    int actions = 0;
    int rescans = 0;
    int reReads = 0;
    std::string first; // the first round that disagreed

    void Count(int round, const std::string &page, const Query &q, int stopAfter,
        const RunOutcome &want, const RunOutcome &got)
    {
        ++rounds;
        actions += got.actions;
        rescans += got.rescans;
        reReads += got.reReads;
        if ((got == want && got.original == page && got.logLeads) || mismatches++ > 0)
            return;
        std::ostringstream what;
        what << "round " << round << " page '" << escaped(page) << "' tag '" << q.tagName
             << "' action " << q.action << " N '" << q.actionName << "' V '" << q.actionValue
             << "' X '" << q.actionText << "' start " << q.start << " stop " << stopAfter
             << " noConditions " << q.noConditions << "\n want '" << escaped(want.document)
             << "' resume " << want.resume << " rows " << want.rows.size() << "\n got  '"
             << escaped(got.document) << "' resume " << got.resume << " rows " << got.rows.size();
        first = what.str();
    }
};

// Seeded pages and queries for every action, with and without conditions and "[any tag]",
// from the start or a resume position, run to the end or stopped after a few rows.
Tally compare(unsigned seed, int rounds, unsigned ignoredRules)
{
    Generator gen(seed);
    Tally tally;
    // With a rule switched off the first wrong round is enough.
    for (int round = 0; round < rounds && !(ignoredRules && tally.mismatches); ++round) {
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
        tally.Count(round, page, q, stopAfter, plainLoop(page, q, stopAfter),
            sweepLoop(page, q, stopAfter, ignoredRules));
    }
    return tally;
}

// A replace of one action on "[any tag]", with the condition of row or none (a pass always
// hands over the record that carries the action).
Query replaceQuery(int action, Row row = { -1, 0, "", "" })
{
    Query q;
    q.rows.push_back(row);
    q.noConditions = row.condition < 0;
    q.replace = 1;
    q.action = action;
    return q;
}

// Seeded pages and queries for every action, with and without conditions and "[any tag]", from
// the start or a resume position, run to the end or stopped after a few rows.
Tally compareHtml(unsigned seed, int rounds, unsigned ignoredRules, unsigned faults = 0,
    bool allRawText = false, bool foreign = false)
{
    PageGenerator gen(seed);
    if (allRawText)
        gen.AllRawText();
    if (foreign)
        gen.Foreign();
    Tally tally;
    static const char *const TAG_NAMES[] = { "[any tag]", "[any tag]", "b", "B", "td", "p", "img",
        "script", "x", "i", "title", "br" };
    static const char *const ATTRIBUTES[] = { "a", "A", "alt", "width", "title", "src", "b", "=" };
    static const char *const VALUES[] = { "1", "2", "5", "150", "x>y", "", "-2", "x/" };
    // Names that keep or change what the element is (void, raw text, another element's name),
    // and names that do not read as one.
    static const char *const NAMES[] = { "b", "i", "td", "p", "B", "x", "div", "img", "br", "hr",
        "script", "TITLE", "", "b x", "x/", "<b", "1x", "TD", "a", "alt", "title", "width" };
    static const char *const VALUES_SET[] = { "V", "", "a b", "x>y", "say \"hi\"", "'", "\"'" };
    // Texts with the bytes that make, end or join markup, and the pieces of an end tag; markup
    // balanced and not, elements left open, stray end tags, comments, raw text begun.
    static const char *const TEXTS[] = { "", "y", "ZZ", "y", "<b>", "</b>", "<i>q</i>", "<", "x<",
        "</", ">", "/b>", "ipt>", "/script>", "-->", "b", "/", "t>", "<div>", "<p>x</p>",
        "<span class=\"x\">", "</td>", "</p></div>", "<!-- c -->", "<!--", "<br>", "<script>",
        "<em>link</em>", "<b a='>'>", "<TD>x", "<img src=x>" };
    // With a rule switched off or a fault made the first wrong round is enough.
    for (int round = 0; round < rounds && !((ignoredRules || faults) && tally.mismatches);
         ++round) {
        std::string page = gen.page();
        for (int more = gen.below(4); more > 0; --more)
            page += gen.page();
        Query q;
        q.tagName = gen.pick(TAG_NAMES);
        q.replace = 1;
        q.action = round % 11;
        for (int i = 0, n = gen.below(3); i < n; ++i)
            q.rows.push_back({ gen.chance(95) ? gen.below(4) : 7, gen.below(4),
                gen.pick(ATTRIBUTES), gen.pick(VALUES) });
        if (q.rows.empty()) // a pass always hands over the record that carries the action
            q.rows.push_back({ -1, 0, "", "" });
        q.noConditions = gen.chance(60);
        q.matchCase = gen.chance(50);
        q.actionName = gen.pick(NAMES);
        q.actionValue = gen.pick(VALUES_SET);
        q.actionText = gen.pick(TEXTS);
        q.start = gen.chance(75) ? 0 : gen.below(int(page.size()) + 2);
        // A new name like "<b" makes an element behind the one renamed, for ever: a cap on the
        // rows ends such a pass as the page's size limit ends it in a real one.
        const int stopAfter = gen.chance(85) ? 200 : gen.below(4);
        const RunOutcome want = plainHtmlLoop(page, q, stopAfter);
        RunOutcome got;
        try {
            got = sweepLoop(page, q, stopAfter, ignoredRules, true, faults);
        } catch (const std::exception &) {
            if (!faults)
                throw;
            got.document = "(a fault made the sweep read out of bounds)";
        }
        tally.Count(round, page, q, stopAfter, want, got);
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
//  4. End tags: Change Tag renames E's end tag, Strip removes it; Remove Tag, Replace Tag and
//     Replace Contents take out E's or those inside E, which no later candidate reaches (its '>'
//     lies behind them). A candidate pairs with the first end tag of its name behind its '>', so
//     the sweep keeps every candidate of the source, with or without end, and the end tags by
//     name as the edits leave them (ClassicPairing): a renamed end tag goes to its new name, one
//     taken out goes, and a search pairs each candidate it looks at anew. A candidate of the old
//     name that paired with E's end tag pairs with the next; one of the new name may pair with it
//     where it paired with nothing (and so was no element of the source). Every edit but those in
//     end tags lies before the next start (in E's start tag, or behind text the next search passes
//     over), so the only edits that can wait inside an element found are renamed or removed end
//     tags; an action on such an element edits the source's bytes, so its edit of an end tag an
//     earlier action renamed takes the place of that one (TagSweep::AddEdit), and its end's
//     positions in the changed page count the edits waiting before them (ChangedAt). Candidates
//     behind E's end tag only look for end tags behind it, and those before E are never
//     searched again. Rule 3 looks at the brackets of the changed page: the source's less those
//     of the tags that earlier strips took out (an edit of another kind waiting: a scan decides).
//  5. Conditions read start tags, and only E's changes.
// Wherever a rule fires, the sweep makes the changed page its new source and scans it, which is
// the loop's own step. The test below switches off each rule in turn and must then see the sweep
// go wrong.
//
// What a pass without a scan costs. A search walks the candidates from its start; those without
// end, or failing the conditions, it passes once, since the next search starts behind the
// element found. It pairs each with a binary search among the end tags of its name and a
// union-find over those taken out (ClassicPairing::EndBehind); Strip asks for the changed page's
// brackets by a union-find over those taken out. Edits wait in a deque, where nested elements
// put theirs at the front (an inner end tag before the outer ones) or the back; an edit that
// takes out bytes takes the edits waiting in them along, and every edit is written out once. The
// end of the element found, in the changed page, counts the edits waiting before it by blocks
// of the page (PendingDeltas). So a pass costs n log n in the page. NestedElementsPairAnew
// holds pages where every action pairs elements anew to the loop, and to no scan.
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
    const SweepRule rules[] = { RULE_BRACKETS, RULE_LAST_LT, RULE_STRIP_JOIN };
    for (SweepRule rule : rules) {
        SCOPED_TRACE(rule);
        EXPECT_GT(compare(20261213, 22000, rule).mismatches, 0);
    }
}

TEST(TagSweep, SettingAnAttributeOnEveryLinkNeverScansAgain)
{
    std::string page = "<!DOCTYPE html><html><body>\n";
    for (int i = 0; i < 500; ++i)
        page += "<p><a href=\"x" + std::to_string(i) + "\">y</a> <b>z</b> <img src=x alt=''><br>\n";
    page += "</body></html>\n";
    Query q;
    q.tagName = "a";
    q.noConditions = 1;
    q.rows.push_back({});
    q.replace = 1;
    q.action = ACTION_SET_ATTRIBUTE;
    q.actionName = "rel";
    q.actionValue = "noopener";
    for (bool html : { false, true }) {
        SCOPED_TRACE(html ? "HTML rules" : "classic");
        const RunOutcome got = sweepLoop(page, q, -1, 0, html);
        EXPECT_EQ(got.rows.size(), 500u);
        EXPECT_EQ(got.rescans, 0);
        EXPECT_EQ(got, html ? plainHtmlLoop(page, q, -1) : plainLoop(page, q, -1));
    }
}

// Why one reading serves a whole tag replace-all under HTML rules, and when it does not.
//
// The tokenizer reads the page front to back. Where it stands in its data state at a position x
// (at the top of its loop, or scanning text for the next '<'), what it makes of the bytes from x
// on depends only on those bytes and on the names on its stack of open elements: the same bytes
// and the same stack give the same tags, comments and raw text, each end tag closing the element
// at the same depth. Call x a boundary. Every '<' that starts a tag is one; so is every byte of a
// text run, the position just behind a tag's '>', and the end of a comment. The only bytes it
// reads ahead of a boundary are those behind a '<': a '<' read as text looks at the next byte,
// and a '<' that starts anything reads on to its end.
//
// After an action on the element E the loop reads the changed page afresh and searches from a
// start behind E's name (or '<') and behind any text the action put in; elements before E are
// never searched again. The sweep searches the reading of its source page instead, the start
// mapped back through the edits (a start inside put-in text maps to the first kept byte behind
// it). Kept bytes keep their order, so both find the same element, with the same attributes and
// end tag, as long as the changed page, from the first boundary behind the edits on, is read as
// the source is there: the same bytes behind a boundary reached with the same stack. The edits
// of an action lie inside E (its tags, its contents) or at its edges, and every element behind
// the next start either lies inside E (behind the edit in its start tag) or behind E's end.
// Edits of earlier actions still waiting to be written out lie before the start or in the end
// tags of elements around E, behind all of E (an end tag closes whatever opened after its own
// element), so E's bytes are those of the source. (The sweep still reads the page afresh when an
// edit waits inside the element found, RULE_WAITING_EDITS, which under these rules never fires.)
// Text that Add After End puts just behind E goes in front of such an end tag's edit.
//
// The tree builder's rules for ends a page leaves out (start tags that close elements, end tags
// that look for their element in a scope or stop at a special element, rules that look at the
// current node) see through an element whose name none of them names, with an end tag of its
// own and a start tag that closed nothing: such an element is on the stack, but no rule asks for
// it. The argument below is for such elements; wherever the element acted on is another (or
// the new name of Change Tag is; or, for Strip Tag, an option, optgroup, select or heading
// inside it, or a head or colgroup around it, may see it gone), RULE_TREE fires.
//
// Inside E, and at the point just behind its end tag (or its start tag when it has no end), the
// stack is the stack before E (S) with E on it and what E's contents leave open; E's end tag
// pops all that. An end tag inside E never reaches below E: it would close E there.
//  1. Set and Remove Attribute edit E's start tag only. When the new start tag, read alone from
//     its name, ends at its last byte with the same name and self-closing mark, the tokenizer
//     leaves it where and as it left the old one (RULE_TAG_READS_ALIKE).
//  2. Change Tag writes a new name into E's start and end tags. A name that does not read as a
//     whole name (empty, no letter first, a blank, '/' or '>' inside) changes the tags
//     (RULE_TAG_READS_ALIKE). A new name that is the old one in another case changes no
//     stack. E becomes or stops being raw text: RULE_RAW_TEXT.
//     E without end: renamed to a void name it leaves the stack, where no end tag ever closed
//     it, so every end tag closes what it closed; renamed otherwise (a void E now going on the
//     stack) it is closed by no end tag as long as none of the new name comes behind it, in the
//     source or in an edit still waiting (the end tag of an element around E renamed before),
//     and elements closed by others still are (RULE_NEW_NAME_PAIRS). Nor is it when none waits
//     and the end tag of E's parent, of another name, comes before any "</" + the new name:
//     the bytes up to there are the source's, and the parent is the nearest open element of
//     its name there (E is of another), so that end tag still closes it and pops E without end,
//     and the end tags before it, of other names, pop E along with what they popped. E with an end
//     tag: a void name loses it; an element of the new name inside E that E's end tag popped
//     without end now takes that end tag; an end tag of the new name inside E that closed no
//     element inside E (one of that name open below E would have closed E there, so it closed
//     nothing) now closes E (RULE_NEW_NAME_PAIRS: it fires on any "</" + the new name inside E that
//     is no element's end, in a comment or raw text too, and on any element of the new name inside
//     E left without end). With none of those, every end tag inside E closes what it closed (the
//     nearest element of its name is the same, open above E), and E's end tag closes E, popping
//     the same elements.
//  3. Strip Tag takes out E's tags. E's raw text would become markup (RULE_RAW_TEXT). A '<' read
//     as text just before a removed tag would now look at the byte behind it (RULE_LT_JOINS):
//     before E's '<' that is the last byte written out, before its end tag a byte of E. Without
//     E on the stack the end tags inside E close what they closed (none reached E), and E
//     without end was never closed by one; but elements that E's end tag closed along with E
//     stay open, to be closed later or never (RULE_LEFT_OPEN). Then the stack behind the end
//     tag is S again.
//  4. Remove Tag and Replace Tag take out all of E (S behind it, as E's end tag left it), or
//     E's start tag only when E has no end (as 3). Raw text of E without end would be markup
//     (RULE_RAW_TEXT); a '<' just before E would look at the next byte (RULE_LT_JOINS).
//  5. Text put in without '<' is text where it lands, and is only read ahead into by a '<' just
//     before it: before E's '<' (Add Before Start, Replace Tag) and before its end tag (Add
//     Before End) such a '<' may stand; behind a '>' (Add After Start and After End, Replace
//     Contents) none can. In raw text, up to E's name's length plus two bytes back, a '<' may
//     begin E's end tag with the text ("</scr" + "ipt>"), and that too is RULE_RAW_TEXT. Text
//     with a '<' may make tags, end tags and comments (RULE_MARKUP_IN_TEXT). Replace Contents
//     without '<' leaves E's end tag to pop S + E, as before.
//  6. Conditions read start tags behind the next start, which no action changes.
// Wherever a rule fires, the sweep makes the changed page its new source and reads it, which is
// the loop's own step; or, after some actions, reads only part of it again (below). The test
// below switches off each rule in turn and must then see the sweep go wrong.
//
// Reading again from E. Replace Tag, Remove Tag, Replace Contents and the four Adds leave no edit
// behind the next start (it lies behind the text they put in, or behind E's name when they put
// none: behind Add Before End's text the search passes over E's contents), and no edit of an
// earlier action waits behind E's '<'. When a rule fires after one of them, the sweep writes the
// changed page out to the end of the action's edits, which leaves it in the text replace-all's
// place: the page is what is written out followed by the source from the cursor on. It then reads
// again from E's '<' only, with the stack there (the element on top before E's start tag was
// read, and its parents), until the reading meets the one held.
// That is HtmlPage::Model::ReadAgain, whose argument (scan/html_reading.md) needs only that the
// tokenizer of the fresh reading reaches the restart in its data state with that stack
// (invariant 10). It does:
//  a. E's '<' is a boundary of the fresh reading of the page before the action (by the argument
//     above), and the bytes in front of it stay. Only a '<' read as text just before it reads on
//     into it: where the action changes the byte at E's '<' (Replace Tag, Remove Tag, Add Before
//     Start) behind such a '<', the sweep reads the whole page again.
//  b. The stacks there hold the same names, but for elements whose start tag an action took out
//     while they stood open without an end (Remove Tag or Replace Tag on them). In the reading
//     held such an element closes nothing from there on (an end tag of its name that reached it
//     would have been its end), so the fresh reading, which lacks it, pairs every end tag alike
//     behind. The reading marks them gone; the restart's stack leaves them out, and so do the
//     stacks compared where the readings may meet, whose pairing behind is then the same.
//  c. The records before E are never searched again. Elements whose '<' the action put in lie
//     before the next start: the search passes them over.
// The restart at the last start tag before the edits, as the text replace-all has it, is wrong
// here (that element may be one an action took out), and so is a restart at the element behind
// E: the test after the next switches each on and must see the sweep go wrong; the fixture after
// it shows a gone element kept on the stack going wrong.
TEST(HtmlSweep, EveryActionMatchesThePlainLoopOnRandomPages)
{
    const Tally tally = compareHtml(20261214, 60000, 0, 0, true);
    EXPECT_EQ(tally.mismatches, 0) << tally.first;
    const Tally foreign = compareHtml(7, 30000, 0, 0, true, true);
    EXPECT_EQ(foreign.mismatches, 0) << "pages with svg and math: " << foreign.first;
    // Most actions must go without a new reading, or the sweep is only the loop again.
    EXPECT_GT(tally.actions, 15000);
    EXPECT_LT(tally.rescans * 2, tally.actions);
    // Many actions read part of the page again instead.
    EXPECT_GT(tally.reReads, 2000);
}

TEST(HtmlSweep, EachRuleIsNeeded)
{
    // RULE_TREE takes in the elements whose names the tree builder's rules name, raw text among
    // them, where the random pages mostly showed the rules for renamed and raw text elements
    // needed: those are switched off together with it here, and the rules for renamed and left
    // open elements are shown needed alone by the fixtures below. (The one case left to the raw
    // text rule alone, text before an end tag that ends the raw text early, changes no element
    // a search can reach.) RULE_TREE alone goes wrong rarely: on pages of every raw text and a
    // seed of their own.
    const struct
    {
        unsigned rules;
        unsigned seed;
        bool allRawText;
    } rows[] = { { RULE_TAG_READS_ALIKE, 20261214, false }, { RULE_LT_JOINS, 20261214, false },
        { RULE_MARKUP_IN_TEXT, 20261214, false }, { RULE_TREE, 5, true },
        { RULE_NEW_NAME_PAIRS | RULE_TREE, 20261214, false },
        { RULE_RAW_TEXT | RULE_TREE, 20261214, false } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rules);
        EXPECT_GT(compareHtml(row.seed, 60000, row.rules, 0, row.allRawText).mismatches, 0);
    }
}

TEST(HtmlSweep, ReadingAgainGoesWrongFromAnotherPlaceOrStack)
{
    const SweepFault faults[] = { RESTART_AT_REPLACEMENT, RESTART_ONE_LATE };
    for (SweepFault fault : faults) {
        SCOPED_TRACE(fault);
        EXPECT_GT(compareHtml(20261214, 60000, 0, fault).mismatches, 0);
    }
}

TEST(HtmlSweep, AnElementTakenOutWhileOpenClosesNothingReadAgain)
{
    // The u has no end ("</u>" is script text) and goes first, leaving the script, which
    // has no end either: its start tag taken out, its text is read again as markup, where
    // "</u>" now closes nothing and the x ends at "</x>".
    Query q = replaceQuery(ACTION_REPLACE_TAG);
    q.actionText = "/";
    // (The DOCTYPE decides the page's mode, so that taking out the u changes no mode.)
    const std::string page = "<!DOCTYPE html><u><script><x>1</u></x>";
    const RunOutcome want = plainHtmlLoop(page, q, -1);
    EXPECT_EQ(want.document, "<!DOCTYPE html>///");
    const RunOutcome got = sweepLoop(page, q, -1, 0, true);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.reReads, 1);
    EXPECT_NE(sweepLoop(page, q, -1, 0, true, OPEN_REMOVED_KEPT), want);
}

TEST(HtmlSweep, AnElementRenamedToANameAWaitingEndTagTakesIsReadAgain)
{
    // The div is renamed first and its end tag "</x>" waits to be written; the br renamed to x
    // then takes that end tag, the div stays open, and so does the b, which now closes the i
    // where the page as read closes it with "</i>".
    Query q = replaceQuery(ACTION_CHANGE_TAG, { 1, 0, "k", "" }); // Without Attribute k
    q.actionName = "x";
    const std::string page = "<div><b k>a<br></div><i>c</b>d</i>";
    const RunOutcome want = plainHtmlLoop(page, q, -1);
    EXPECT_EQ(want.document, "<x><b k>a<x></x><x>c</b>d</i>");
    EXPECT_EQ(sweepLoop(page, q, -1, 0, true), want);
}

TEST(HtmlSweep, AnElementRenamedPairsAsAFreshReadingPairsIt)
{
    // Renamed to span, the q takes a different end tag in the first two pages: the span closed
    // by its end tag inside it takes its end tag, and leaves it open, so that the stray "</span>"
    // behind closes it and the s; the "</span>" inside it closes it early, and leaves the b
    // open, so that "</b>" closes the b and the i. In the third the br, left open as a span,
    // takes the stray "</span>" before its parent's end tag, which closes the b inside it. The
    // sweep must close the s, the i and the b where a fresh reading closes them; without the
    // rule for renamed elements it does not.
    struct Case
    {
        const char *page;
        const char *changed;
    };
    const Case cases[] = {
        { "<q><span>a</q><s>x</span>y</s>", "<span><span>a</span><span>x</span>y</s>" },
        { "<q>a</span><b k>x</q><i>y</b>z</i>", "<span>a</span><b k>x</span><span>y</b>z</i>" },
        { "<p k>a<br><b>x</span>y</b></p>", "<p k>a<span><span>x</span>y</b></p>" },
    };
    Query q = replaceQuery(ACTION_CHANGE_TAG, { 1, 0, "k", "" }); // Without Attribute k
    q.actionName = "span";
    int wrongWithoutTheRule = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const RunOutcome want = plainHtmlLoop(c.page, q, -1);
        EXPECT_EQ(want.document, c.changed);
        EXPECT_EQ(sweepLoop(c.page, q, -1, 0, true), want);
        wrongWithoutTheRule += sweepLoop(c.page, q, -1, RULE_NEW_NAME_PAIRS, true) != want;
    }
    EXPECT_GT(wrongWithoutTheRule, 0);
}

TEST(HtmlSweep, AnElementLeftOpenInsideAStrippedOneIsReadAgain)
{
    // The b's end tag closes the i with it; stripped of its tags, the b leaves the i to the
    // "</i>" behind, which the i's own strip then takes out.
    Query q = replaceQuery(ACTION_STRIP_TAG);
    const std::string page = "<!DOCTYPE html><b>a<i>x</b>y</i>";
    const RunOutcome want = plainHtmlLoop(page, q, -1);
    EXPECT_EQ(want.document, "<!DOCTYPE html>axy");
    EXPECT_EQ(sweepLoop(page, q, -1, 0, true), want);
    EXPECT_NE(sweepLoop(page, q, -1, RULE_LEFT_OPEN, true), want);
}

TEST(HtmlSweep, AnElementTakenOutWhileOpenThatARuleNamesIsReadAgain)
{
    // Without the table, the second td no longer closes the first; without the svg, the title
    // is an HTML one, raw text up to "</title>". The tags behind such an element read
    // otherwise once it is gone, so the sweep must read them again.
    struct Case
    {
        const char *page;
        int action;
        const char *want;
    };
    const Case cases[] = {
        { "<table><td>a<td>b", ACTION_REPLACE_TAG, "ZZaZb" },
        { "<svg>><title/></title>", ACTION_REMOVE_TAG, ">" },
        { "<svg>><title/></title>", ACTION_REPLACE_TAG, "Z>Z" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Query q = replaceQuery(c.action);
        q.actionText = "Z";
        const RunOutcome want = plainHtmlLoop(c.page, q, -1);
        EXPECT_EQ(want.document, c.want);
        EXPECT_EQ(sweepLoop(c.page, q, -1, 0, true), want);
    }
}

// Pages of nested and overlapping elements of few names. The classic reading pairs each start tag
// with the first end tag of its name behind it, so nested elements of one name share their first
// end tag: every strip or rename of one pairs those inside it with the next end tag, and a
// rename may give an end tag to a start tag of the new name that had none. The sweep must pair
// them as the loop's scans do, without scanning again (a scan per element is what made such
// passes quadratic).
TEST(TagSweep, NestedElementsPairAnewWithoutAScan)
{
    Generator gen(20261215);
    static const char *const PIECES[] = { "<div>", "</div>", "<b>", "</b>", "<div a=\"1\">", "x",
        "<span>", "</span>", "<b\tk>", "</b >", "<i>", "</x>" };
    static const char *const NAMES[] = { "div", "b", "span", "x", "i", "DIV" };
    static const char *const TAGS[] = { "[any tag]", "div", "b", "span" };
    static const char *const TEXTS[] = { "y", "" };
    static const int ACTIONS[] = { ACTION_STRIP_TAG, ACTION_CHANGE_TAG, ACTION_REMOVE_TAG,
        ACTION_REPLACE_CONTENTS, ACTION_ADD_AFTER_START, ACTION_ADD_BEFORE_END,
        ACTION_ADD_AFTER_END, ACTION_SET_ATTRIBUTE };
    Tally tally;
    for (int round = 0; round < 6000; ++round) {
        std::string page;
        // Opened first, closed later: deep nesting with shared and stray end tags.
        for (int n = gen.below(12); n > 0; --n)
            page += gen.pick(PIECES);
        for (int n = gen.below(6); n > 0; --n)
            page += gen.pick(PIECES) + std::string(gen.chance(50) ? "</div>" : "</b>");
        Query q = replaceQuery(gen.pick(ACTIONS));
        q.tagName = gen.pick(TAGS);
        q.actionName = gen.pick(NAMES);
        q.actionValue = q.actionName;
        q.actionText = gen.pick(TEXTS);
        tally.Count(round, page, q, -1, plainLoop(page, q, -1), sweepLoop(page, q, -1, 0));
    }
    EXPECT_EQ(tally.mismatches, 0) << tally.first;
    EXPECT_GT(tally.actions, 3000);
    EXPECT_EQ(tally.rescans, 0);

    // A thousand nested divs, stripped and renamed: every one pairs anew with the next end tag.
    // (A strip leaves the next div where the one stripped began, and the search goes on behind
    // it: a third of them go unfound, as in the loop.)
    std::string nested;
    for (int i = 0; i < 1000; ++i)
        nested += i % 3 ? "<div>" : "<div id=\"d\">x";
    for (int i = 0; i < 1000; ++i)
        nested += "</div>";
    for (int action : { ACTION_STRIP_TAG, ACTION_CHANGE_TAG }) {
        Query q = replaceQuery(action);
        q.actionName = "span";
        const RunOutcome got = sweepLoop(nested, q, -1, 0);
        EXPECT_GE(got.rows.size(), 667u);
        EXPECT_EQ(got.rescans, 0);
        EXPECT_EQ(got, plainLoop(nested, q, -1));
    }
}
