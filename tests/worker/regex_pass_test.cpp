// Passes with the regex option: each match has its own length and its own replacement. The
// pass is held to the plain loop it stands for, a fresh reading and one search per match with
// the replacement made in place; and a page on which the expression runs away is named and
// left alone while the run goes on.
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

struct Outcome
{
    std::vector<std::pair<int, int>> rows; // line, column
    std::string document;
    std::vector<int> origin; // of each byte of document: its place in the page read, or -1
    int resume = 0;
};

// The loop the pass stands for: a fresh reading of the page and a fresh finder for every search,
// the replacement made in place, and the next search behind it (behind the match for a find).
Outcome PlainLoop(const SearchJob &job, std::string text)
{
    CString document(text);
    MODIFIER modifier;
    modifier.regex = job.m_nRegex;
    modifier.matchCase = job.m_nMatchCase;
    modifier.preserveCase = job.m_nPreserveCase;
    const int option = job.m_nFindWhat == FIND_ANY_INSTANCE ? TextFinder::ANY_INSTANCE
        : job.m_nFindWhat == FIND_TEXT                      ? TextFinder::TEXT_RUNS
                                                            : job.m_nTextOption;
    Outcome outcome;
    for (int i = 0; i < document.GetLength(); ++i)
        outcome.origin.push_back(i);
    int start = outcome.resume = job.m_resumePositions[0];
    for (;;) {
        OwningArray<TAG> tags;
        CArray<COMMENT, COMMENT> comments;
        CArray<TEXT, TEXT> texts;
        _identTags(document, tags);
        _identComments(document, comments);
        _identText(document, tags, comments, texts);
        HtmlPage html(document);
        TextFinder finder = job.m_bHtmlRules && option != TextFinder::ANY_INSTANCE
            ? TextFinder(job.m_strFind, job.m_strTagName, modifier, option, html)
            : TextFinder(job.m_strFind, job.m_strTagName, modifier, option, tags, comments, texts);
        const int k = finder.Find(document, start);
        if (k == -1) {
            outcome.resume = 0;
            break;
        }
        int column = 0;
        const int line = _getLineColumn(document, column, k) - 1;
        outcome.rows.push_back({ line, column });
        if (!job.m_bReplace) {
            outcome.resume = start = finder.NextStart();
            continue;
        }
        const CString replacement = finder.Replacement(document, job.m_strReplace);
        const int length = finder.MatchEnd() - k;
        document.Delete(k, length);
        document.Insert(k, replacement);
        outcome.origin.erase(outcome.origin.begin() + k, outcome.origin.begin() + k + length);
        outcome.origin.insert(outcome.origin.begin() + k, std::size_t(replacement.GetLength()), -1);
        outcome.resume = start = k + replacement.GetLength() + (length == 0 ? 1 : 0);
    }
    outcome.document = document.str();
    return outcome;
}

std::string DrawPage(std::mt19937 &random)
{
    const char *const pieces[] = { "a", "b", "A", "ab", "aa", " ", "x", "\n", "\r\n", "<", ">",
        "<a>", "</a>", "<b x='a'>", "</b>", "<!-- a -->", "--", "caf\xc3\xa9", "CAF\xc3\x89",
        "\xe9", "12/31", "<p>", "</p>" };
    std::string out;
    for (int i = int(random() % 24); i > 0; --i)
        out += pieces[random() % std::size(pieces)];
    return out;
}

} // namespace

// The TextFinder's matches are held to the slow reference in the library's tests; here the
// pass is held to one search per match on a fresh reading: its streaming replace-all with
// replacements of every length, the markup read again only where they touch it, and the
// pages it leaves unread where nothing can match.
TEST(RegexPass, MatchesThePlainLoopOnRandomPages)
{
    // (No expression that looks behind its match: a replace-all finds its matches on the page as
    // read, where the plain loop would see its own replacements; see the test below.)
    const char *const regexes[] = { "a+", "(a)(b)?", "b|<", "\\w+", "a*", "[ab]{2}", "(?i)A",
        "<[^>]*>", "x?", "\\s+", "-+", "caf\xc3\xa9", "(\\d+)/(\\d+)", "a$", "a(?=<)" };
    const char *const templates[] = { "", "x", "[$0]", "$1$1", "<", "$$", "\\n", "$2/$1", "B$0" };
    std::mt19937 random(20260525);
    TempTree tree;
    const std::string path = tree.PathString("page.htm");
    int rowsSeen = 0;
    for (int round = 0; round < 2000; ++round) {
        SearchJob job;
        job.m_files.Add(CString(path));
        job.m_bFindAll = 1;
        job.m_bReplace = random() % 4 ? 1 : 0;
        job.m_nRegex = 1;
        const int kinds[] = { FIND_ANY_INSTANCE, FIND_TEXT, FIND_TEXT_OPTION };
        job.m_nFindWhat = kinds[random() % 3];
        job.m_nTextOption = int(random() % 4);
        job.m_strTagName = random() % 2 ? "[any tag]" : (random() % 2 ? "a" : "b");
        job.m_nMatchCase = int(random() % 2);
        job.m_nPreserveCase = int(random() % 3 == 0);
        job.m_bHtmlRules = int(random() % 2);
        job.m_strFind = regexes[random() % std::size(regexes)];
        job.m_strReplace = templates[random() % std::size(templates)];
        const std::string text = DrawPage(random);
        if (text.empty())
            continue; // an empty file is never searched
        // A page that is no UTF-8 (its lone 0xE9) is searched as the bytes it holds behind a
        // UTF-8 mark; without one it would be read as windows-1252.
        const std::string mark = text.find('\xe9') == std::string::npos ? "" : "\xEF\xBB\xBF";
        const std::string &bytes = text;
        tree.Write("page.htm", mark + bytes);
        CString folded(bytes);
        FoldCrLf(folded);
        job.m_resumePositions.Add(
            random() % 4 ? 0 : int(random() % unsigned(folded.GetLength() + 2)));

        const Outcome expected = PlainLoop(job, folded.str());
        RecordingHost host;
        host.m_bWrite = false;
        ASSERT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);

        std::ostringstream what;
        what << "round " << round << " html " << job.m_bHtmlRules << " kind " << job.m_nFindWhat
             << " option " << job.m_nTextOption << " tag " << job.m_strTagName.str() << " case "
             << job.m_nMatchCase << " preserve " << job.m_nPreserveCase << " replace "
             << job.m_bReplace << " find '" << job.m_strFind.str() << "' replacement '"
             << job.m_strReplace.str() << "' page '" << mark << bytes << "'";
        SCOPED_TRACE(what.str());
        const std::vector<std::pair<int, int>> got = host.Places();
        ASSERT_EQ(got, expected.rows);
        const std::string written =
            ExpectedWrite(job.m_bReplace, bytes, folded.str(), expected.document, expected.origin);
        ASSERT_EQ(
            host.m_reviewed.empty() ? mark + bytes : host.m_reviewed.back().second, mark + written);
        ASSERT_EQ(job.m_resumePositions[0], expected.resume);
        rowsSeen += int(got.size());
    }
    EXPECT_GT(rowsSeen, 2000);
}

// A runaway expression stops at the match limit on the page that provokes it: that page is
// named, keeps its bytes and its resume position goes back to the start, and the run goes on
// to change the next page.
TEST(RegexPass, APageWhereTheExpressionRunsAwayIsSkippedAndNamed)
{
    TempTree tree({ { "long.txt", std::string(60000, 'a') + "b" }, { "short.htm", "x aaa\n" } });
    SearchJob job;
    job.m_files.Add(tree.Path("long.txt"));
    job.m_files.Add(tree.Path("short.htm"));
    job.m_resumePositions.Add(0);
    job.m_resumePositions.Add(0);
    job.m_bFindAll = job.m_bReplace = 1;
    job.m_nRegex = 1;
    job.m_strFind = "(a+)+$";
    job.m_strReplace = "<$1>";
    RecordingHost host;
    ASSERT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    EXPECT_EQ(host.CallsStarting("skipped"),
        std::vector<std::string> { "skipped " + tree.PathString("long.txt") + " regex limit" });
    EXPECT_EQ(tree.Read("long.txt"), std::string(60000, 'a') + "b");
    EXPECT_EQ(tree.Read("short.htm"), "x <aaa>\n");
    EXPECT_EQ(job.m_resumePositions[0], 0);
}

// A search whose text (or a literal that every match of its expression holds) the page lacks
// reads no markup; the pass answers as if it had searched.
TEST(RegexPass, PagesWithoutTheLiteralAnswerAsIfSearched)
{
    TempTree tree({ { "with.htm", "<p>deprecated</p><!-- deprecation -->" },
        { "without.htm", "<p>current</p>" } });
    for (const char *find : { "deprecat(ed|ion)", "deprecat" }) {
        for (int kind : { FIND_TEXT, FIND_TEXT_OPTION }) {
            SCOPED_TRACE(std::string(find) + " kind " + std::to_string(kind));
            SearchJob job;
            job.m_files.Add(tree.Path("without.htm"));
            job.m_files.Add(tree.Path("with.htm"));
            job.m_resumePositions.Add(3);
            job.m_resumePositions.Add(0);
            job.m_bFindAll = 1;
            job.m_nRegex = std::string(find).find('(') != std::string::npos;
            job.m_nFindWhat = kind;
            job.m_nTextOption = INSIDE_COMMENT;
            job.m_strFind = find;
            RecordingHost host;
            ASSERT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
            EXPECT_EQ(host.Rows().size(), 1u);
            EXPECT_EQ(job.m_resumePositions[0], 0);
            EXPECT_EQ(host.CallsStarting("skipped"), std::vector<std::string> {});
        }
    }
}

// A replace-all replaces the matches of one run over the page as read, as a stream editor does:
// a lookbehind sees the page's own bytes, not the replacements made before it.
TEST(RegexPass, ReplaceAllFindsItsMatchesOnThePageAsRead)
{
    TempTree tree({ { "page.htm", "<p>aab</p>" } });
    SearchJob job;
    job.m_files.Add(tree.Path("page.htm"));
    job.m_resumePositions.Add(0);
    job.m_bFindAll = job.m_bReplace = 1;
    job.m_nRegex = 1;
    job.m_strFind = "(?<=>)a";
    RecordingHost host;
    ASSERT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
    EXPECT_EQ(tree.Read("page.htm"), "<p>ab</p>");
}
