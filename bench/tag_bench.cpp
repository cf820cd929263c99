// Tag searches over a generated 1 MB page of about 20,000 elements: a find-all loop through one
// TagIndex, for "[any tag]" and for a name with one condition, and a single _findHTMLTag call
// (which scans the page again, as every call does).
#include "sorvexscan.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

using namespace sorvex;

namespace {

// A page that looks like a real one: nested elements with attributes, elements without end
// tags, comments and scripts with comparisons in them.
CString makePage(std::size_t size)
{
    std::mt19937 rng(2026);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string page = "<html><head><title>Generated</title></head><body>\n";
    int row = 0;
    while (page.size() < size) {
        ++row;
        page += "<div class=\"row\" id=\"r" + std::to_string(row) + "\">\n";
        page += "  <p align=\"left\">Some words of text in row " + std::to_string(row)
            + ", long enough to read like a paragraph of a real page, with a few more words to"
              " fill a line or two of it, as the paragraphs of a long article usually do.</p>\n";
        page += "  <table border=\"1\"><tr><td width=\"" + std::to_string(50 + pick(150))
            + "\" nowrap>cell</td><td>two</td></tr></table><br>\n";
        if (pick(4) == 0)
            page += "  <!-- a comment with <b>markup</b> -->\n";
        if (pick(8) == 0)
            page += "  <script>if (a<b && c>d) { x = 1; }</script>\n";
        page +=
            "  <span><a href=\"/page" + std::to_string(pick(1000)) + ".html\">link</a></span>\n";
        page += "</div>\n";
    }
    page += "</body></html>\n";
    return CString(page);
}

const CString &page()
{
    static const CString PAGE = makePage(1 << 20);
    return PAGE;
}

void findAll(benchmark::State &state, const CString &tagName,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions)
{
    CString document = page();
    int hits = 0;
    for (auto _ : state) {
        TagIndex index(document);
        MODIFIER m;
        hits = 0;
        for (int pos;
             (pos = index.FindTag(tagName, m, conditions, noConditions, document)) != -1;) {
            ++hits;
            m.start = pos + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.counters["bytes"] = document.GetLength();
}

void BM_FindAllAnyTag(benchmark::State &state)
{
    CArray<MODIFIEREX *, MODIFIEREX *> none;
    findAll(state, CString("[any tag]"), none, 1);
}
BENCHMARK(BM_FindAllAnyTag)->Unit(benchmark::kMillisecond);

void BM_FindAllNamedWithCondition(benchmark::State &state)
{
    MODIFIEREX wide;
    wide.condition = 0; // With Attribute
    wide.comparison = 2; // >
    wide.attribute = "width";
    wide.value = "100";
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    conditions.Add(&wide);
    findAll(state, CString("td"), conditions, 0);
}
BENCHMARK(BM_FindAllNamedWithCondition)->Unit(benchmark::kMillisecond);

// One call of the exported function: a scan of the whole page plus the search.
void BM_FindHTMLTagOneCall(benchmark::State &state)
{
    CString document = page();
    CString none, tagName("[any tag]");
    CArray<MODIFIEREX *, MODIFIEREX *> conditions;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    MODIFIER m;
    m.start = document.GetLength() / 2;
    for (auto _ : state) {
        CArray<TAG *, TAG *> tags;
        benchmark::DoNotOptimize(
            _findHTMLTag(none, tagName, none, m, conditions, 1, tags, comments, texts, document));
        state.counters["elements"] = tags.GetSize();
        for (TAG *t : tags)
            delete t;
    }
}
BENCHMARK(BM_FindHTMLTagOneCall)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
