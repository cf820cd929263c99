// A tag replace-all under HTML rules next to the classic one, in one TagSweep per page, as the
// worker runs it: Set Attribute rel="noopener" on every a element; markup put in, which under
// HTML rules makes the sweep read again from each element on (a span opened at the start of
// every div, every a replaced by an em, a br before the end of every li) and, beside them, three
// replace-alls that put in none or change a few elements; and Strip Tag and
// Change Tag (to span) of every element ("[any tag]"). On the big pages these two read the whole
// page again after many actions (the classic reading for both, HTML rules for Change Tag where
// void or never-closed elements lie inside renamed ones): there they run once, and only when the
// first argument is --slow. A further argument runs only the actions whose name holds it. Pages: a
// big real page ($SORVEX_BIG_PAGE, or big/big.html beside or inside $SORVEX_CORPUS, when there is
// one) and a generated page of 40,000 lines `<a href="x">y</a>`, each also joined twice to itself
// to show that the time grows linearly. Runs of the two readings alternate; the medians of their
// processor times are compared: where the action puts in no markup, the HTML reading should
// cost at most 1.5 times the classic one; where it does, the HTML reading reads a part of the page
// again per action (counted in the last columns), which the classic one never does, and the two
// may pair tags differently (and so differ in rows).
#include "cpu_time.h"
#include "sorvexscan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace sorvex;
using sorvex::bench::CpuSeconds;
using sorvex::bench::Median;
namespace fs = std::filesystem;

namespace {

std::string BigPagePath()
{
    if (const char *page = std::getenv("SORVEX_BIG_PAGE"); page && *page)
        return page;
    if (const char *corpus = std::getenv("SORVEX_CORPUS"); corpus && *corpus) {
        for (const char *relative : { "big/big.html", "../big/big.html" }) {
            const fs::path path = fs::path(corpus) / relative;
            if (fs::is_regular_file(path))
                return path.string();
        }
    }
    return {};
}

struct Outcome
{
    int rows = 0;
    int rescans = 0;
    int reReads = 0;
    long long reReadBytes = 0;
    int length = 0;
};

struct Action
{
    const char *name;
    const char *tagName;
    int action;
    const char *actionName;
    const char *actionValue;
    const char *actionText;
    bool quadratic; // on the big pages, for either reading
};

const Action ACTIONS[] = {
    { "Set Attribute rel=noopener, a", "a", ACTION_SET_ATTRIBUTE, "rel", "noopener", "", false },
    { "Add After Start <span>, div", "div", ACTION_ADD_AFTER_START, "", "", "<span class=\"x\">",
        false },
    { "Replace Tag <em>link</em>, a", "a", ACTION_REPLACE_TAG, "", "", "<em>link</em>", false },
    { "Add Before End <br>, li", "li", ACTION_ADD_BEFORE_END, "", "", "<br>", false },
    { "Replace Tag link, a", "a", ACTION_REPLACE_TAG, "", "", "link", false },
    { "Change Tag to strong, b", "b", ACTION_CHANGE_TAG, "strong", "", "", false },
    { "Replace Contents <p>x</p>, div", "div", ACTION_REPLACE_CONTENTS, "", "", "<p>x</p>", false },
    { "Strip Tag, [any tag]", "[any tag]", ACTION_STRIP_TAG, "", "", "", true },
    { "Change Tag to span, [any tag]", "[any tag]", ACTION_CHANGE_TAG, "span", "", "", true },
};

// Where a pass searches next: behind the text the action put in, else one byte on. Under HTML
// rules the sweep says where that text ends; in the classic reading the element found tells.
int NextStart(const TagSweep &sweep, const Action &action, int k, bool html)
{
    if (html)
        return std::max(k + 1, sweep.InsertedEnd());
    const TAG &found = sweep.LastElement();
    int textAt = -1;
    if (action.action == ACTION_REPLACE_CONTENTS || action.action == ACTION_ADD_AFTER_START)
        textAt = found.openGt + 1;
    else if (action.action == ACTION_REPLACE_TAG || action.action == ACTION_ADD_BEFORE_START)
        textAt = found.openLt;
    else if (action.action == ACTION_ADD_AFTER_END)
        textAt = found.closeGt + 1;
    else if (action.action == ACTION_ADD_BEFORE_END)
        textAt = found.closeLt;
    return textAt < 0 ? k + 1 : std::max(k + 1, textAt + int(std::strlen(action.actionText)));
}

// The action on every element it finds, from the page's start to its end.
Outcome ActOnEvery(const Action &action, const std::string &bytes, bool html)
{
    CString document(bytes);
    MODIFIEREX record;
    record.condition = -1;
    record.action = action.action;
    record.actionName = action.actionName;
    record.actionValue = action.actionValue;
    record.actionText = action.actionText;
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    conditions.Add(&record);
    const CString tagName(action.tagName);
    MODIFIER modifier;
    modifier.replace = 1;
    Outcome outcome;
    TagSweep sweep(document, false, html);
    for (int k; (k = sweep.FindTag(tagName, modifier, conditions, 1)) != -1;) {
        ++outcome.rows;
        modifier.start = NextStart(sweep, action, k, html);
    }
    outcome.rescans = sweep.GetRescanCount();
    outcome.reReads = sweep.GetReReadCount();
    outcome.reReadBytes = sweep.GetReReadBytes();
    sweep.Finish(document);
    outcome.length = document.GetLength();
    return outcome;
}

void Compare(const Action &action, const char *name, const std::string &page, int runs)
{
    std::vector<double> classic, html;
    Outcome classicOutcome, htmlOutcome;
    for (int run = 0; run < runs; ++run) {
        for (bool isHtml : { false, true }) {
            const double start = CpuSeconds();
            const Outcome outcome = ActOnEvery(action, page, isHtml);
            (isHtml ? html : classic).push_back(CpuSeconds() - start);
            (isHtml ? htmlOutcome : classicOutcome) = outcome;
        }
    }
    const double c = Median(classic), h = Median(html);
    std::printf("%-30s %-27s %8.2f MB %9.3fs %9.3fs %7.2fx %7d %7d %7d %7d %6.2f MB\n", action.name,
        name, double(page.size()) / 1e6, c, h, h / c, classicOutcome.rows, htmlOutcome.rows,
        htmlOutcome.rescans, htmlOutcome.reReads, double(htmlOutcome.reReadBytes) / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const bool slow = argc > 1 && std::string(argv[1]) == "--slow";
    // Only the actions whose name holds this text, when given.
    const std::string only = argc > 1 + int(slow) ? argv[1 + int(slow)] : "";
    std::printf("A tag action on every element it finds; processor time, median of 5 "
                "alternating runs (1 for the slow ones)\n");
    std::printf(
        "HTML rules: whole re-readings (whole), parts read again (parts) and their bytes\n");
    std::printf("%-30s %-27s %11s %10s %10s %8s %7s %7s %7s %7s %9s\n", "action", "page", "size",
        "classic", "html", "ratio", "rows", "(html)", "whole", "parts", "bytes");
    std::string links;
    for (int i = 0; i < 40000; ++i)
        links += "<a href=\"x\">y</a>\n";
    std::string big;
    const std::string path = BigPagePath();
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        big = bytes.str();
    }
    for (const Action &action : ACTIONS) {
        if (std::string(action.name).find(only) == std::string::npos)
            continue;
        const bool quadratic = action.quadratic;
        Compare(action, "40,000 links", links, 5);
        Compare(action, "80,000 links (joined twice)", links + links, 5);
        if (big.empty() || (quadratic && !slow))
            continue;
        Compare(action, fs::path(path).filename().c_str(), big, quadratic ? 1 : 5);
        Compare(action, "the same joined twice", big + big, quadratic ? 1 : 5);
    }
    if (big.empty())
        std::printf("(no big page: set SORVEX_BIG_PAGE or SORVEX_CORPUS)\n");
    return 0;
}
