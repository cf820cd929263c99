// Replace-all passes over one large page with many matches: "Any Instance" and "Text", each
// timed on a fresh copy of a 2 MB page holding some 40,000 of the word replaced. A pass used to
// cost time in the square of the matches here (the tail moved, or the page was scanned again,
// once per match).
#include "counting_host.h"
#include "pass_host.h"
#include "search_pass.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

using namespace sorvex;

namespace {

// Paragraphs of words in table cells, the word looked for about once in every 50 bytes.
std::string Page(std::size_t bytes)
{
    const char *const words[] = { "the", "red", "and", "of", "paint", "shade", "light", "dark",
        "wall", "room", "garden", "blue" };
    std::mt19937 random(7);
    std::string page = "<html>\n<head><title>Colours</title></head>\n<body>\n<table>\n";
    while (page.size() < bytes) {
        page += "<tr><td class=\"c\">";
        for (int i = 0; i < 12; ++i) {
            page += random() % 6 == 0 ? "colour" : words[random() % std::size(words)];
            page += ' ';
        }
        page += "</td></tr>\n";
        if (random() % 20 == 0)
            page += "<!-- colour chart -->\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}

double TimePass(const std::string &path, const std::string &page, int findWhat, long long &rows)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << page;
    SearchJob job;
    job.m_files.Add(CString(path));
    job.m_resumePositions.Add(0);
    job.m_bFindAll = job.m_bReplace = 1;
    job.m_nFindWhat = findWhat;
    job.m_strFind = "colour";
    job.m_strReplace = "color";
    CountingHost host;
    auto start = std::chrono::steady_clock::now();
    RunSearchPass(job, host, nullptr);
    rows = host.m_nRows;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // An argument names the one pass to time ("Text" or "Any Instance").
    const std::string only = argc > 1 ? argv[1] : "";
    const char *base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/sorvex-replace-bench-"
        + std::to_string(getpid()) + ".html";
    const std::string page = Page(2 * 1024 * 1024);
    std::printf("one page of %.2f MB, replace-all \"colour\" by \"color\"\n",
        double(page.size()) / (1024 * 1024));
    const struct
    {
        const char *name;
        int findWhat;
    } passes[] = { { "Any Instance", 0 }, { "Text", 2 } };
    for (const auto &pass : passes) {
        if (!only.empty() && only != pass.name)
            continue;
        long long rows = 0;
        double seconds = TimePass(path, page, pass.findWhat, rows);
        std::printf("%-40s %8.3f s  %lld rows\n", pass.name, seconds, rows);
    }
    std::remove(path.c_str());
    return 0;
}
