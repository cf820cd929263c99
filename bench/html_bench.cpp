// The HTML reading next to the classic one: reading every page and finding every hit of three
// searches, in memory, on a folder of real pages ($SORVEX_CORPUS, every *.htm* file under it) or,
// when none is named, on generated pages. Runs of the two readings alternate and the medians of
// their processor times are compared; the HTML reading should cost at most 1.5 times the
// classic one. A last line shows that reading a page grows linearly with its size.
#include "cpu_time.h"
#include "page_generator.h"
#include "sorvexscan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace sorvex;
using sorvex::bench::CpuSeconds;
using sorvex::bench::Median;
namespace fs = std::filesystem;

namespace {

std::vector<CString> LoadPages(std::string &where)
{
    std::vector<CString> pages;
    const char *corpus = std::getenv("SORVEX_CORPUS");
    if (corpus && *corpus && fs::is_directory(corpus)) {
        where = corpus;
        std::vector<fs::path> paths;
        for (const auto &entry : fs::recursive_directory_iterator(corpus))
            if (entry.is_regular_file() && entry.path().extension().string().rfind(".htm", 0) == 0)
                paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path &path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            pages.emplace_back(bytes.str());
        }
        return pages;
    }
    where = "2,000 generated pages of 20 KB (set SORVEX_CORPUS to a folder of real pages)";
    bench::PageGenerator generator(11);
    for (int i = 0; i < 2000; ++i)
        pages.emplace_back(generator.Page(20 * 1024));
    return pages;
}

struct Classic
{
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    explicit Classic(CString &page)
    {
        _identTags(page, tags);
        _identComments(page, comments);
        _identText(page, tags, comments, texts);
    }
};

struct Search
{
    const char *name;
    int kind; // TextFinder::TEXT_RUNS, WITHIN_TAG, or -1 for the tag search
    const char *find;
    const char *tagName;
};

long long FindAll(const Search &s, CString &page, bool html)
{
    long long hits = 0;
    const CString find(s.find), tagName(s.tagName);
    MODIFIER modifier;
    if (s.kind == -1) {
        CArray<MODIFIEREX *, MODIFIEREX *> rows;
        MODIFIEREX row;
        row.condition = 1; // Without Attribute
        row.attribute = "title";
        rows.Add(&row);
        auto loop = [&](auto &index) {
            for (int pos; (pos = index.FindTag(tagName, modifier, rows, 0, page)) != -1;) {
                ++hits;
                modifier.start = pos + 1;
            }
        };
        if (html) {
            HtmlPage index(page);
            loop(index);
        } else {
            TagIndex index(page);
            loop(index);
        }
        return hits;
    }
    auto loop = [&](TextFinder &finder) {
        for (int pos = 0; (pos = finder.Find(page, pos)) != -1; ++pos)
            ++hits;
    };
    if (html) {
        HtmlPage reading(page);
        TextFinder finder(find, tagName, modifier, s.kind, reading);
        loop(finder);
    } else {
        Classic reading(page);
        TextFinder finder(
            find, tagName, modifier, s.kind, reading.tags, reading.comments, reading.texts);
        loop(finder);
    }
    return hits;
}

} // namespace

int main()
{
    std::string where;
    std::vector<CString> pages = LoadPages(where);
    std::size_t bytes = 0;
    for (const CString &page : pages)
        bytes += std::size_t(page.GetLength());
    std::printf("%s: %zu pages, %.1f MB in memory; processor time, median of 5 alternating runs\n",
        where.c_str(), pages.size(), double(bytes) / 1e6);

    const Search searches[] = {
        { "Text \"the\"", TextFinder::TEXT_RUNS, "the", "" },
        { "Text Option \"the\" within p", WITHIN_TAG, "the", "p" },
        { "Tag a without title", -1, "", "a" },
    };
    std::printf("%-32s %10s %10s %8s %12s %12s\n", "search (read + find all)", "classic", "html",
        "ratio", "classic hits", "html hits");
    for (const Search &s : searches) {
        std::vector<double> classic, html;
        long long classicHits = 0, htmlHits = 0;
        for (int run = 0; run < 5; ++run) {
            for (bool isHtml : { false, true }) {
                long long hits = 0;
                const double start = CpuSeconds();
                for (CString &page : pages)
                    hits += FindAll(s, page, isHtml);
                (isHtml ? html : classic).push_back(CpuSeconds() - start);
                (isHtml ? htmlHits : classicHits) = hits;
            }
        }
        const double c = Median(classic), h = Median(html);
        std::printf("%-32s %9.3fs %9.3fs %7.2fx %12lld %12lld\n", s.name, c, h, h / c, classicHits,
            htmlHits);
    }

    // Reading one page of 1 MB and one of 8 MB: linear when the time per megabyte stays.
    double perMb[2] = {};
    const int sizes[2] = { 1, 8 };
    for (int k = 0; k < 2; ++k) {
        CString page(bench::PageGenerator(7).Page(std::size_t(sizes[k]) << 20));
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            const double start = CpuSeconds();
            HtmlPage reading(page);
            runs.push_back(CpuSeconds() - start);
        }
        perMb[k] = Median(runs) / sizes[k];
    }
    std::printf("HTML reading of one page: %.2f ms per MB at 1 MB, %.2f ms per MB at 8 MB\n",
        perMb[0] * 1000, perMb[1] * 1000);
    return 0;
}
