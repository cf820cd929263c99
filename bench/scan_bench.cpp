// Scanning costs at 1 MB and 8 MB (the ratio shows whether the scanners stay near-linear) and
// find-all loops of the text searches over a 1 MB page.
#include "page_generator.h"
#include "sorvexscan.h"

#include <benchmark/benchmark.h>
#include <map>

using namespace sorvex;

namespace {

// A count of MB comes in as state.range(0), so Arg(8) asks for a page of 8 × 1,048,576 = 8,388,608
// bytes.
constexpr std::size_t MB = 1 << 20;

const std::string &Page(std::size_t bytes)
{
    // Each size is generated once, from seed 7, so every benchmark of one size scans the same
    // bytes; std::map keeps the returned references valid while later sizes are added.
    static std::map<std::size_t, std::string> pages;
    auto it = pages.find(bytes);
    if (it == pages.end())
        it = pages.emplace(bytes, bench::PageGenerator(7).Page(bytes)).first;
    return it->second;
}

// A document with its three arrays, scanned once, as the program holds it during a search.
struct Scanned
{
    CString document;
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;

    explicit Scanned(std::size_t bytes)
        : document(Page(bytes))
    {
        // _identText takes the tag and comment arrays, so it has to run after both of the other
        // scans.
        _identTags(document, tags);
        _identComments(document, comments);
        _identText(document, tags, comments, texts);
    }
};

void SetCounters(benchmark::State &state, std::size_t bytes, double items)
{
    // Bytes are iterations times page length, so the library can report a rate; "records" is the
    // count of the last iteration only.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["records"] = items;
}

void BM_IdentTags(benchmark::State &state)
{
    CString document(Page(std::size_t(state.range(0)) * MB));
    int count = 0;
    OwningArray<TAG> tags;
    for (auto _ : state) {
        count = _identTags(document, tags);
        // Freeing the records is the caller's work, not the scanner's.
        state.PauseTiming();
        tags.RemoveAll();
        state.ResumeTiming();
    }
    SetCounters(state, std::size_t(document.GetLength()), count);
}

void BM_IdentComments(benchmark::State &state)
{
    CString document(Page(std::size_t(state.range(0)) * MB));
    int count = 0;
    CArray<COMMENT, COMMENT> comments;
    for (auto _ : state) {
        count = _identComments(document, comments);
        state.PauseTiming();
        // Assigning a fresh array empties it, with the timer paused, so the next iteration's cost
        // is the scan alone.
        comments = CArray<COMMENT, COMMENT>();
        state.ResumeTiming();
    }
    SetCounters(state, std::size_t(document.GetLength()), count);
}

void BM_IdentText(benchmark::State &state)
{
    // The tag and comment arrays are built once, outside the loop, so only the text scan is timed.
    Scanned scanned(std::size_t(state.range(0)) * MB);
    int count = 0;
    CArray<TEXT, TEXT> texts;
    for (auto _ : state) {
        count = _identText(scanned.document, scanned.tags, scanned.comments, texts);
        state.PauseTiming();
        texts = CArray<TEXT, TEXT>();
        state.ResumeTiming();
    }
    SetCounters(state, std::size_t(scanned.document.GetLength()), count);
}

// All three scans, as a file pass makes them for every file. Emptying the arrays afterwards is
// the caller's work and is left out of the timing.
void BM_ScanAll(benchmark::State &state)
{
    CString document(Page(std::size_t(state.range(0)) * MB));
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    for (auto _ : state) {
        _identTags(document, tags);
        _identComments(document, comments);
        // DoNotOptimize keeps the text scan's result in use; unlike the single scans, no "records"
        // counter is set here.
        benchmark::DoNotOptimize(_identText(document, tags, comments, texts));
        state.PauseTiming();
        tags.RemoveAll();
        comments = CArray<COMMENT, COMMENT>();
        texts = CArray<TEXT, TEXT>();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * document.GetLength());
}

// Calls the search again from the last hit plus one until it returns -1, as "Find All" does.
template <class Search> void FindAll(benchmark::State &state, MODIFIER modifier, Search search)
{
    // Always the 1 MB page: FindAll benchmarks take no size argument.
    Scanned scanned(MB);
    int hits = 0;
    for (auto _ : state) {
        // Reset each iteration, so the "hits" counter reports one full find-all loop rather than a
        // running total.
        hits = 0;
        // A copy per iteration, so start goes back to 0 on every pass while the caller's modifier
        // stays as given.
        MODIFIER m = modifier;
        m.start = 0;
        for (;;) {
            int at = search(scanned, m);
            if (at < 0)
                break;
            ++hits;
            // Starting one past the hit lets overlapping hits count and keeps the same hit from
            // coming back; a hit at 100 makes the next search begin at 101.
            m.start = at + 1;
        }
    }
    SetCounters(state, std::size_t(scanned.document.GetLength()), hits);
}

// Case is folded and whitespace ignored; every other field keeps MODIFIER's default.
MODIFIER Folded()
{
    MODIFIER m;
    m.matchCase = 0;
    m.ignoreWhitespace = 1;
    return m;
}

void BM_FindAllSource(benchmark::State &state)
{
    CString find("the cat"), none;
    FindAll(state, Folded(),
        [&](Scanned &s, MODIFIER m) { return _findHTMLSource(find, none, m, s.document); });
}

void BM_FindAllSourceExactCase(benchmark::State &state)
{
    CString find("the"), none;
    // Only matchCase is set; ignoreWhitespace keeps its default rather than Folded's 1.
    MODIFIER exact;
    exact.matchCase = 1;
    FindAll(state, exact,
        [&](Scanned &s, MODIFIER m) { return _findHTMLSource(find, none, m, s.document); });
}

void BM_FindAllText(benchmark::State &state)
{
    CString find("the"), none;
    FindAll(state, Folded(), [&](Scanned &s, MODIFIER m) {
        return _findText(find, none, m, s.tags, s.comments, s.texts, s.document);
    });
}

void BM_FindAllTextOption(benchmark::State &state)
{
    static const char *const NAMES[] = { "[any tag]", "b", "b", "", "" };
    // The same range value is cast to the option and used as the index into NAMES, so the i-th
    // name goes with option value i.
    const TYPEOPTION option = TYPEOPTION(state.range(0));
    CString find("the"), tagName(NAMES[state.range(0)]), none;
    FindAll(state, Folded(), [&](Scanned &s, MODIFIER m) {
        return _findTextOption(
            find, tagName, none, m, option, s.tags, s.comments, s.texts, s.document);
    });
    state.SetLabel(option == WITHIN_TAG ? "within [any tag]"
            : option == NOT_WITHIN_TAG  ? "not within b"
            : option == INSIDE_COMMENT  ? "inside a comment"
                                        : "outside a comment");
}

} // namespace

BENCHMARK(BM_IdentTags)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentComments)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
// Four sizes, 1, 2, 4 and 8 MB, show the growth step by step; a time that doubles with each step
// means near-linear scanning.
BENCHMARK(BM_IdentText)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAll)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllSourceExactCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllText)->Unit(benchmark::kMillisecond);
// DenseRange runs the values 0, 1, 2 and 3, one run per option, each labelled from its option.
BENCHMARK(BM_FindAllTextOption)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
