// A whole search pass over a folder of generated pages, timed next to grep (and ripgrep when
// installed) on the same folder.
//
// The pages are made once and kept (default /tmp/sorvex-bench, or $SORVEX_BENCH_DIR), about
// $SORVEX_BENCH_MB megabytes (default 400) of 20 KB pages. Every timing is taken with the pages
// already in the page cache, so it measures the searching, not the disk.
#include "counting_host.h"
#include "pass_host.h"
#include "search_pass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sorvex;

namespace {

constexpr int PAGE_BYTES = 20 * 1024;
constexpr const char *LITERAL = "inventory";

const char *const WORDS[] = { "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as",
    "was", "with", "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
    "but", "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
    "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "product",
    "price", "shipping", "order", "customer", "service", "support", "account", "delivery",
    "catalogue", "warranty", "return", "contact", "page", "section", "details", "information",
    "available", "season", "garden", "kitchen", "travel", "report", "annual", "member", "event",
    "library", "museum", "school", "history", "local", "council", "weather", "inventor",
    "inventive", "invention" };

std::string Sentence(std::mt19937 &random, int words)
{
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i)
            out += ' ';
        // Now and then the word the benchmark looks for, about a handful of times per page.
        if (random() % 180 == 0)
            out += LITERAL;
        else
            out += WORDS[random() % (sizeof WORDS / sizeof *WORDS)];
    }
    out[0] = char(std::toupper((unsigned char)out[0]));
    return out + '.';
}

std::string Page(std::mt19937 &random, int number)
{
    std::string nl = number % 5 == 0 ? "\r\n" : "\n"; // some pages were made on the other system
    std::string page = "<!DOCTYPE html>" + nl + "<html lang=\"en\">" + nl + "<head>" + nl
        + "<meta charset=\"utf-8\">" + nl + "<title>Page " + std::to_string(number) + "</title>"
        + nl + "<link rel=\"stylesheet\" href=\"/css/site.css\">" + nl
        + "<script type=\"text/javascript\">var page = " + std::to_string(number)
        + "; if (page < 3) { track(page); }</script>" + nl + "</head>" + nl
        + "<body bgcolor=\"#ffffff\">" + nl + "<!-- navigation -->" + nl
        + "<table width=\"100%\" border=\"0\"><tr>" + nl;
    for (int i = 0; i < 6; ++i)
        page += "<td width=\"" + std::to_string(80 + random() % 80)
            + "\"><a class=\"nav\" href=\"/s" + std::to_string(i) + ".html\">"
            + WORDS[random() % 40] + "</a></td>" + nl;
    page += "</tr></table>" + nl;
    while (page.size() < PAGE_BYTES - 600) {
        switch (random() % 6) {
        case 0:
            page += "<h2 class=\"title\">" + Sentence(random, 4) + "</h2>" + nl;
            break;
        case 1:
            page += "<ul>" + nl;
            for (int i = 0; i < 4; ++i)
                page += "<li><a href=\"/p" + std::to_string(random() % 20000) + ".html\">"
                    + Sentence(random, 3) + "</a></li>" + nl;
            page += "</ul>" + nl;
            break;
        case 2:
            page += "<table border=\"1\"><tr><td width=\"" + std::to_string(random() % 300) + "\">"
                + Sentence(random, 5) + "</td><td>" + Sentence(random, 5) + "</td></tr></table>"
                + nl;
            break;
        case 3:
            page += "<!-- " + Sentence(random, 6) + " -->" + nl;
            break;
        default:
            page += "<p>" + Sentence(random, 12) + " <b>" + Sentence(random, 3) + "</b> "
                + Sentence(random, 14) + "<br>" + nl + Sentence(random, 10) + "</p>" + nl;
            break;
        }
    }
    page += "<p><font face=\"Arial\" size=\"2\">Copyright 2001 " + std::string(WORDS[number % 40])
        + "</font></p>" + nl + "</body>" + nl + "</html>" + nl;
    return page;
}

// Makes the pages unless a finished set of the same size is already there.
std::string PreparePages(const std::string &root, int megabytes)
{
    const int count = megabytes * 1024 / 20;
    std::string dir = root + "/pages-" + std::to_string(count) + "/";
    std::string stamp = dir + ".complete";
    struct stat st;
    if (stat(stamp.c_str(), &st) == 0)
        return dir;
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::printf("making %d pages in %s ...\n", count, dir.c_str());
    std::fflush(stdout);
    std::mt19937 random(20011);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%05d.html", i);
        std::ofstream(dir + name, std::ios::binary) << Page(random, i);
    }
    std::ofstream(stamp) << count << "\n";
    return dir;
}

double Seconds(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(int runs, const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// Runs a shell command (its output counted through wc, since grep stops at the first match
// when it sees its output going to /dev/null) and returns what it printed.
std::string Shell(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

SearchJob DirectoryJob(const std::string &dir)
{
    SearchJob job;
    job.m_nFindIn = 1;
    job.m_strDirectory = dir.c_str();
    job.m_strPattern = "*.htm*";
    job.m_bFindAll = 1;
    return job;
}

} // namespace

int main()
{
    const char *rootEnv = std::getenv("SORVEX_BENCH_DIR");
    const char *mbEnv = std::getenv("SORVEX_BENCH_MB");
    const std::string root = rootEnv && *rootEnv ? rootEnv : "/tmp/sorvex-bench";
    const int megabytes = mbEnv && std::atoi(mbEnv) > 0 ? std::atoi(mbEnv) : 400;
    const std::string dir = PreparePages(root, megabytes);
    const bool haveRg = !Shell("command -v rg").empty();

    std::printf("%s: %s of 20 KB pages, page cache warm; best of 3 runs\n", dir.c_str(),
        Shell("du -sh " + dir + " | cut -f1").c_str());
    Shell("cat " + dir + "*.html | wc -c"); // warm the page cache

    std::string grepCount, rgCount;
    double grep = Best(3,
        [&] { grepCount = Shell("grep -rnF " + std::string(LITERAL) + " " + dir + " | wc -l"); });
    double rg = haveRg
        ? Best(3,
            [&] { rgCount = Shell("rg -j1 -nF " + std::string(LITERAL) + " " + dir + " | wc -l"); })
        : 0;

    long long literalRows = 0;
    double literal = Best(3, [&] {
        SearchJob job = DirectoryJob(dir);
        job.m_strFind = LITERAL;
        job.m_nMatchCase = 1; // as grep -F compares
        CountingHost host;
        RunSearchPass(job, host, nullptr);
        literalRows = host.m_nRows;
    });

    long long tagRows = 0;
    double tag = Best(3, [&] {
        SearchJob job = DirectoryJob(dir);
        job.m_nFindWhat = 1;
        job.m_strTagName = "a";
        job.m_rows.Add({ 0, 0, "class", "nav" }); // With Attribute class = nav
        CountingHost host;
        RunSearchPass(job, host, nullptr);
        tagRows = host.m_nRows;
    });

    // The replace pass rewrites its pages, so it works on a fresh copy: all of them in memory
    // (/dev/shm), where the flush that makes each page safe costs nothing, and a slice of them
    // on the disk, where it costs what the disk asks.
    auto timeReplace = [&](const std::string &copy, const std::string &fill, long long &rows,
                           std::string &left) {
        Shell("rm -rf " + copy + " && mkdir -p " + copy + " && " + fill);
        double seconds = Seconds([&] {
            SearchJob job = DirectoryJob(copy);
            job.m_strFind = LITERAL;
            job.m_strReplace = "stock list";
            job.m_nMatchCase = 1;
            job.m_bReplace = 1;
            CountingHost host;
            RunSearchPass(job, host, nullptr);
            rows = host.m_nRows;
        });
        left = Shell("grep -rlF " + std::string(LITERAL) + " " + copy + " | wc -l");
        Shell("rm -rf " + copy);
        return seconds;
    };
    long long memoryRows = 0, diskRows = 0;
    std::string memoryLeft, diskLeft;
    const std::string memoryCopy = "/dev/shm/sorvex-bench-copy/";
    double replaceMemory =
        timeReplace(memoryCopy, "cp " + dir + "*.html " + memoryCopy, memoryRows, memoryLeft);
    const int slice = 1000;
    double replaceDisk = timeReplace(root + "/replace-copy/",
        "ls " + dir + " | head -" + std::to_string(slice) + " | sed 's|^|" + dir
            + "|' | xargs cp -t " + root + "/replace-copy/",
        diskRows, diskLeft);

    std::printf("%-40s %8.2f s  %s lines\n", "grep -rnF (literal)", grep, grepCount.c_str());
    if (haveRg)
        std::printf("%-40s %8.2f s  %s lines\n", "rg -j1 -nF (literal)", rg, rgCount.c_str());
    else
        std::printf("%-40s %8s\n", "rg -j1 -nF (literal)", "not installed");
    std::printf("%-40s %8.2f s  %lld rows  %.2fx grep\n", "pass: Find All, Any Instance literal",
        literal, literalRows, literal / grep);
    std::printf("%-40s %8.2f s  %lld rows  %.2fx the literal pass\n",
        "pass: Find All, Tag with one condition", tag, tagRows, tag / literal);
    std::printf("%-40s %8.2f s  %lld rows  %s files still holding it\n",
        "pass: Replace All literal (in /dev/shm)", replaceMemory, memoryRows, memoryLeft.c_str());
    std::printf("%-40s %8.2f s  %lld rows  %.1f ms per file\n",
        ("pass: Replace All literal (disk, " + std::to_string(slice) + " pages)").c_str(),
        replaceDisk, diskRows, replaceDisk * 1000 / slice);
    return 0;
}
