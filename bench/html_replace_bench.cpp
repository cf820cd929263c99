// A tag replace-all under HTML rules next to the classic one: Set Attribute rel="noopener" on
// every a element, in one TagSweep per page, as the worker runs it. Pages: a big real page
// ($SORVEX_BIG_PAGE, or big/big.html beside or inside $SORVEX_CORPUS, when there is one) and a
// generated page of 40,000 lines `<a href="x">y</a>`, each also joined twice to itself to show
// that the time grows linearly. Runs of the two readings alternate; the medians of their
// processor times are compared: the HTML reading should cost at most 1.5 times the classic one.
#include "sorvexscan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace sorvex;
namespace fs = std::filesystem;

namespace {

double CpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    int length = 0;
};

// Set Attribute rel="noopener" on every a, from the page's start to its end.
Outcome SetRelOnEveryLink(const std::string &bytes, bool html)
{
    CString document(bytes);
    MODIFIEREX record;
    record.condition = -1;
    record.action = ACTION_SET_ATTRIBUTE;
    record.actionName = "rel";
    record.actionValue = "noopener";
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    conditions.Add(&record);
    const CString tagName("a");
    MODIFIER modifier;
    modifier.replace = 1;
    Outcome outcome;
    TagSweep sweep(document, false, html);
    for (int k; (k = sweep.FindTag(tagName, modifier, conditions, 1)) != -1;) {
        ++outcome.rows;
        modifier.start = std::max(k + 1, sweep.InsertedEnd());
    }
    outcome.rescans = sweep.GetRescanCount();
    sweep.Finish(document);
    outcome.length = document.GetLength();
    return outcome;
}

void Compare(const char *name, const std::string &page)
{
    std::vector<double> classic, html;
    Outcome classicOutcome, htmlOutcome;
    for (int run = 0; run < 5; ++run) {
        for (bool isHtml : { false, true }) {
            const double start = CpuSeconds();
            const Outcome outcome = SetRelOnEveryLink(page, isHtml);
            (isHtml ? html : classic).push_back(CpuSeconds() - start);
            (isHtml ? htmlOutcome : classicOutcome) = outcome;
        }
    }
    const double c = Median(classic), h = Median(html);
    std::printf("%-30s %8.2f MB %9.3fs %9.3fs %7.2fx %8d %8d %8d\n", name,
        double(page.size()) / 1e6, c, h, h / c, classicOutcome.rows, htmlOutcome.rows,
        htmlOutcome.rescans);
}

} // namespace

int main()
{
    std::printf("Set Attribute rel=noopener on every a; processor time, median of 5 alternating "
                "runs\n");
    std::printf("%-30s %11s %10s %10s %8s %8s %8s %8s\n", "page", "size", "classic", "html",
        "ratio", "rows", "(html)", "re-reads");
    std::string links;
    for (int i = 0; i < 40000; ++i)
        links += "<a href=\"x\">y</a>\n";
    Compare("40,000 links", links);
    Compare("80,000 links (joined twice)", links + links);
    const std::string path = BigPagePath();
    if (path.empty()) {
        std::printf("(no big page: set SORVEX_BIG_PAGE or SORVEX_CORPUS)\n");
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string big = bytes.str();
    Compare(fs::path(path).filename().c_str(), big);
    Compare("the same joined twice", big + big);
    return 0;
}
