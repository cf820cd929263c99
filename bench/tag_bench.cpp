// Tag searches over generated pages (1 MB holds about 20,000 elements): a find-all loop through
// one TagIndex, for "[any tag]" and for a name with one condition, at 1 and 8 MB, and a single
// _findHTMLTag call on 1 MB (which scans the page again, as every call does).
#include "page_generator.h"
#include "sorvexscan.h"

#include <benchmark/benchmark.h>
#include <map>

using namespace sorvex;

namespace {

// The page of a size in MB, made once per size.
const CString &page(int megabytes = 1)
{
    static std::map<int, CString> pages;
    auto it = pages.find(megabytes);
    if (it == pages.end())
        it = pages
                 .emplace(
                     megabytes, CString(bench::PageGenerator().Page(std::size_t(megabytes) << 20)))
                 .first;
    return it->second;
}

void findAll(benchmark::State &state, const CString &tagName,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions)
{
    CString document = page(int(state.range(0)));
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
BENCHMARK(BM_FindAllAnyTag)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_FindAllNamedWithCondition)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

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
        OwningArray<TAG> tags;
        benchmark::DoNotOptimize(
            _findHTMLTag(none, tagName, none, m, conditions, 1, tags, comments, texts, document));
        state.counters["elements"] = tags.GetSize();
    }
}
BENCHMARK(BM_FindHTMLTagOneCall)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
