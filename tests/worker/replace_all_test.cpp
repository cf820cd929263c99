// A replace-all pass builds its new document in one sweep and scans the markup again only when a
// replacement may touch it. These tests hold it to the plain loop it stands for: one library call
// with replace set per match and, for the text searches, a full scan after every replacement.
#include "event.h"
#include "line_end_reference.h"
#include "recording_host.h"
#include "search_pass.h"
#include "sorvexscan.h"
#include "target_files.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace sorvex;

namespace {

constexpr int ANY_INSTANCE = 0, TEXT_SEARCH = 2, TEXT_OPTION = 3;

struct Outcome
{
    std::vector<std::pair<int, int>> rows; // line, column
    std::string document;
    std::vector<int> origin; // of each byte of document: its place in the page read, or -1
    int resume = 0;
};

// The loop as written before the pass learnt to stream: the library edits the document in place
// and the text searches get a fresh scan of it after every replacement. A find (replace off) is
// the same loop with one library call per match, which starts its walk of the runs afresh.
Outcome PlainReplaceAll(const SearchJob &job, std::string text, int stopAfterRows)
{
    CString document(text);
    CString find = job.m_strFind, replace = job.m_strReplace, tagName = job.m_strTagName;
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    auto clear = [&] {
        tags.RemoveAll();
        comments.RemoveAll();
        texts.RemoveAll();
    };
    auto scan = [&] {
        clear();
        _identTags(document, tags);
        _identComments(document, comments);
        _identText(document, tags, comments, texts);
    };
    const bool markup = job.m_nFindWhat != ANY_INSTANCE;
    if (markup)
        scan();
    // Under HTML rules a fresh reading of the page after every replacement.
    HtmlPage html(document);
    const int option = job.m_nFindWhat == TEXT_SEARCH ? TextFinder::TEXT_RUNS : job.m_nTextOption;
    MODIFIER modifier;
    modifier.matchCase = job.m_nMatchCase;
    modifier.ignoreWhitespace = job.m_nIgnoreWhitespace;
    modifier.replace = job.m_bReplace;
    Outcome outcome;
    for (int i = 0; i < document.GetLength(); ++i)
        outcome.origin.push_back(i);
    outcome.resume = modifier.start = job.m_resumePositions[0];
    for (;;) {
        if (int(outcome.rows.size()) == stopAfterRows)
            break;
        int k;
        if (job.m_bHtmlRules && markup) {
            html.Rescan(document);
            k = TextFinder(find, tagName, modifier, option, html).Find(document, modifier.start);
            if (k >= 0 && modifier.replace) {
                document.Delete(k, find.GetLength());
                document.Insert(k, replace);
            }
        } else if (job.m_nFindWhat == ANY_INSTANCE)
            k = _findHTMLSource(find, replace, modifier, document);
        else if (job.m_nFindWhat == TEXT_SEARCH)
            k = _findText(find, replace, modifier, tags, comments, texts, document);
        else
            k = _findTextOption(find, tagName, replace, modifier, TYPEOPTION(job.m_nTextOption),
                tags, comments, texts, document);
        if (k == -1) {
            outcome.resume = 0;
            break;
        }
        int column = 0;
        int line = _getLineColumn(document, column, k) - 1;
        outcome.rows.push_back({ line, column });
        if (!job.m_bReplace) {
            outcome.resume = modifier.start = k + 1;
            continue;
        }
        auto &origin = outcome.origin;
        origin.erase(origin.begin() + k, origin.begin() + k + find.GetLength());
        origin.insert(origin.begin() + k, std::size_t(replace.GetLength()), -1);
        outcome.resume = modifier.start = k + replace.GetLength() + (find.IsEmpty() ? 1 : 0);
        if (markup)
            scan();
    }
    clear();
    outcome.document = document.str();
    return outcome;
}

// Pieces that make and break markup when put side by side or cut apart by a replacement, and
// plain words between them, so that most replacements have room to only move what follows.
const char *const MARKUP_PIECES[] = { "<", ">", "</", "<!", "--", "-", "!", "\"", "'", "\r", "\n",
    "\r\n", "\t", "<a>", "</a>", "<b x>", "</b>", "<A>", "</A>", "<a b='>'>", "<!--", "-->",
    "<!-- a -->", "<b>", "<ab>", "</ab>", "=", "<script>", "</script>", "<x a=\"ab\">", "<x a=ab>",
    "<x a='b a'>", "<title>ab</title>" };
const char *const PLAIN_PIECES[] = { "a", "b", "A", "B", "ab", "ba", "aa", " ", " a ", "x", " b",
    "\n" };
const char *const TEXT_PIECES[] = { "a", "b", "A", "B", "ab", "a ", " ", "<", ">", "-", "!", "/",
    "\n", "\r", "x", "aa", "--", "<a>" };

std::string Draw(std::mt19937 &random, const char *const *pieces, std::size_t count, int most)
{
    std::string out;
    int n = int(random() % unsigned(most + 1));
    for (int i = 0; i < n; ++i)
        out += pieces[random() % count];
    return out;
}

std::string DrawPage(std::mt19937 &random)
{
    std::string out;
    const int n = 1 + int(random() % 30);
    const unsigned plainShare = 1 + random() % 8; // of 10
    // Tags made of the same letters as the words, so that a replacement can rename them.
    const char *const names[] = { "a", "b", "ab", "abb", "ba", "A" };
    for (int i = 0; i < n; ++i) {
        const unsigned pick = random() % 10;
        if (pick < plainShare) {
            out += PLAIN_PIECES[random() % std::size(PLAIN_PIECES)];
        } else if (pick == 9) {
            out += random() % 2 ? "<" : "</";
            out += names[random() % std::size(names)];
            out += random() % 3 ? ">" : " a>";
        } else {
            out += MARKUP_PIECES[random() % std::size(MARKUP_PIECES)];
        }
    }
    return out;
}

// Replace All on the one page of tree, page.htm, from its start.
SearchJob ReplaceAllJob(const TempTree &tree)
{
    SearchJob job;
    job.m_files.Add(tree.Path("page.htm"));
    job.m_resumePositions.Add(0);
    job.m_bFindAll = job.m_bReplace = 1;
    return job;
}

} // namespace

TEST(ReplaceAll, StreamingPassMatchesThePlainLoopOnRandomPages)
{
    std::mt19937 random(20261213);
    TempTree tree;
    const std::string path = tree.PathString("page.htm");
    int rowsSeen = 0, changed = 0;
    for (int round = 0; round < 6000; ++round) {
        SearchJob job;
        job.m_files.Add(CString(path));
        job.m_bFindAll = 1;
        job.m_bReplace = random() % 5 ? 1 : 0;
        const int kinds[] = { ANY_INSTANCE, TEXT_SEARCH, TEXT_OPTION };
        job.m_nFindWhat = kinds[random() % 3];
        job.m_nTextOption = int(random() % 4);
        job.m_strTagName = random() % 2 ? "[any tag]" : (random() % 2 ? "a" : "b");
        job.m_nMatchCase = int(random() % 2);
        job.m_nIgnoreWhitespace = int(random() % 2);
        job.m_bHtmlRules = int(random() % 2);
        // Mostly plain words; now and then markup bytes, nothing at all, or the find text
        // inside its own replacement.
        const std::size_t plain = 6;
        job.m_strFind =
            CString(random() % 2 ? Draw(random, TEXT_PIECES, plain, 2)
                                 : Draw(random, TEXT_PIECES, std::size(TEXT_PIECES), 2));
        if (job.m_strFind.IsEmpty() && random() % 2)
            job.m_strFind = "a";
        switch (random() % 5) {
        case 0:
            job.m_strReplace = CString(Draw(random, TEXT_PIECES, std::size(TEXT_PIECES), 2));
            break;
        case 1:
            job.m_strReplace = job.m_strFind + "x";
            break;
        default:
            job.m_strReplace = CString(Draw(random, TEXT_PIECES, plain, 2));
        }

        const std::string bytes = DrawPage(random);
        tree.Write("page.htm", bytes);
        CString folded(bytes);
        FoldCrLf(folded);
        job.m_resumePositions.Add(
            random() % 4 ? 0 : int(random() % unsigned(folded.GetLength() + 2)));
        const int stopAfter = random() % 4 ? -1 : int(random() % 4);

        const Outcome expected = PlainReplaceAll(job, folded.str(), stopAfter);
        Event stop(Event::AUTO_RESET);
        RecordingHost host;
        host.m_bWrite =
            false; // the bytes it would write are enough, and thousands of saves are slow
        int rows = 0;
        host.m_onRow = [&] {
            if (++rows == stopAfter)
                stop.Set();
        };
        const bool stopped = stopAfter == 0;
        if (stopped)
            stop.Set();
        const int result = RunSearchPass(job, host, &stop);

        std::ostringstream what;
        what << "round " << round << " html " << job.m_bHtmlRules << " kind " << job.m_nFindWhat
             << " option " << job.m_nTextOption << " tag " << job.m_strTagName.str() << " case "
             << job.m_nMatchCase << " blanks " << job.m_nIgnoreWhitespace << " replace "
             << job.m_bReplace << " find '" << job.m_strFind.str() << "' replace '"
             << job.m_strReplace.str() << "' start " << expected.resume << " stop " << stopAfter
             << " page '" << bytes << "'";
        SCOPED_TRACE(what.str());
        const std::vector<std::pair<int, int>> got = host.Places();
        ASSERT_EQ(got, expected.rows);
        const std::string written =
            ExpectedWrite(job.m_bReplace, bytes, folded.str(), expected.document, expected.origin);
        // Only a changed page is offered for writing.
        ASSERT_EQ(host.m_reviewed.empty() ? bytes : host.m_reviewed.back().second, written);
        ASSERT_LE(host.m_reviewed.size(), 1u);
        // The old bytes shown beside the new ones are the file as it was on disk.
        if (!host.m_reviewed.empty()) {
            ASSERT_EQ(host.m_reviewed.back().first, bytes);
        }
        ASSERT_EQ(job.m_resumePositions[0], expected.resume);
        ASSERT_EQ(result, int(expected.rows.size()) == stopAfter ? PASS_STOPPED : PASS_COMPLETED);
        rowsSeen += int(got.size());
        changed += expected.document != folded.str();
    }
    // The draw must reach the cases it is for, not just pages without a match.
    EXPECT_GT(rowsSeen, 6000);
    EXPECT_GT(changed, 2000);
}

// Replacements that do change the markup, each ruled out by another part of the test for a
// replacement that only moves what follows; the next match must see the change.
TEST(ReplaceAll, ReplacementThatChangesTheMarkupIsSeenByTheNextMatch)
{
    struct Case
    {
        int kind, option;
        const char *page, *find, *replace;
    };
    const Case cases[] = {
        { TEXT_SEARCH, 0, "a </a>", "a", "<a>" }, // the replacement makes a start tag
        { TEXT_OPTION, 1, "<abb>b</abb>", "b", "c" }, // renames a tag from within its name
        { TEXT_OPTION, 1, "<xb>x</b>", "x", "" }, // the '<' meets the name's first byte
        { TEXT_OPTION, 1, "<b>x</bx>x", "x", "" }, // the end tag's name is mended
        { TEXT_OPTION, 2, "<!x-- x -->", "x", "" }, // a comment opener comes together
        { TEXT_OPTION, 3, "<!-x- x -->x", "x", "" }, // and its dashes
        { TEXT_SEARCH, 0, "a<b>x</b>b", "b", "" }, // an element loses its name
        { TEXT_SEARCH, 0, "<b>x</b>>a<a", "a", "b" }, // text between brackets, named anew
        { TEXT_SEARCH, 0, "x", "x", "" }, // the whole page goes, and its only run
        { TEXT_OPTION, 0, "<a>a</a>b<a>a</a>", "b", "" }, // text between two elements
        { TEXT_OPTION, 1, "<b>x</b>y", "<", "z" }, // the match itself was a '<'
        { TEXT_OPTION, 3, "<x!--a<x-->", "x", "" }, // "<!" comes together outside a tag
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        TempTree tree({ { "page.htm", c.page } });
        SearchJob job = ReplaceAllJob(tree);
        job.m_nFindWhat = c.kind;
        job.m_nTextOption = c.option;
        job.m_strTagName = "[any tag]";
        job.m_strFind = c.find;
        job.m_strReplace = c.replace;
        const Outcome expected = PlainReplaceAll(job, c.page, -1);
        RecordingHost host;
        ASSERT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
        EXPECT_EQ(host.Places(), expected.rows);
        EXPECT_EQ(tree.Read("page.htm"), expected.document);
    }
}
