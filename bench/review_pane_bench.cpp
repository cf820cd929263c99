// How the review pane keeps up with a review pass: the time from a page's first hit to the
// pane showing that page, and how late the window's events are handled while the changes of
// many pages stream in. Not a Google Benchmark: it times one run of each and prints figures.
//
//   review_pane_bench [PAGE [FOLDER [WORD]]]
//     PAGE: one large page (default /work/corpus/big/big.html), also searched with its line
//     breaks taken out, as a minified page; FOLDER: a folder of pages searched with its
//     subfolders (default /work/corpus/tree/); WORD: replaced in both (default "color").
#include "pass_host.h"
#include "pass_settings.h"
#include "review_pane.h"
#include "search_pass.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace sorvex;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Hands each page's changes to the pane on the window's thread, as the window's host does.
class BenchHost : public PassHost
{
public:
    explicit BenchHost(ReviewPane &pane)
        : m_pane(pane)
    { }
    void PassStarted() override { }
    void PassEnded() override { }
    void AppendResultRow(const CString &, int, int, std::string_view) override
    {
        Clock::time_point none {};
        m_firstRow.compare_exchange_strong(none, Clock::now());
    }
    bool TargetUnreadable(const CString &, int) override { return true; }
    void EmptyDirectory(const CString &, const CString &) override { }
    void SaveFailed(const CString &, int) override { }
    // Gathered and handed over every 40 ms, as the window's host does.
    void ChangesFound(const PageChanges &changes, std::string_view original) override
    {
        ReviewPage page = MakeReviewPage(changes, original);
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(page));
        if (m_bFlushScheduled)
            return;
        m_bFlushScheduled = true;
        // The first page goes at once; later ones wait for the next flush.
        const int wait = m_pagesShown == 0 && m_pending.size() == 1 ? 0 : 40;
        QMetaObject::invokeMethod(
            &m_pane, [this, wait] { QTimer::singleShot(wait, &m_pane, [this] { Flush(); }); },
            Qt::QueuedConnection);
    }
    void Flush()
    {
        std::vector<ReviewPage> pages;
        {
            std::lock_guard lock(m_mutex);
            pages.swap(m_pending);
            m_bFlushScheduled = false;
        }
        const bool first = m_pagesShown == 0;
        m_pagesShown.fetch_add(int(pages.size()));
        m_pane.AddPages(std::move(pages));
        if (first) {
            m_pane.repaint();
            m_firstPageShown = Clock::now();
        }
    }
    std::mutex m_mutex;
    std::vector<ReviewPage> m_pending; // guarded by m_mutex
    bool m_bFlushScheduled = false; // guarded by m_mutex

    ReviewPane &m_pane;
    std::atomic<Clock::time_point> m_firstRow {};
    Clock::time_point m_firstPageShown {};
    std::atomic<int> m_pagesShown { 0 };
};

// Runs a review pass of job on a thread of its own while the window's thread handles events,
// pressing a key in the pane every 20 ms and timing how late a 5 ms timer fires.
void Review(const char *what, SearchJob job)
{
    ReviewPane pane(nullptr);
    pane.resize(900, 560);
    pane.show();
    BenchHost host(pane);
    PassSettings settings;
    settings.m_bReview = true;
    std::atomic<bool> done { false };
    const Clock::time_point start = Clock::now();
    std::thread pass([&] {
        RunSearchPass(job, settings, host, nullptr);
        done = true;
    });

    std::vector<double> late; // ms past each timer's due time
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(5);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        late.push_back(std::max(0.0, Ms(now - due)));
        due = now + std::chrono::milliseconds(5);
    });
    tick.start(5);
    std::vector<double> keys; // ms each key press took to handle
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        const Clock::time_point before = Clock::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier);
        QApplication::sendEvent(pane.m_tree, &down);
        keys.push_back(Ms(Clock::now() - before));
    });
    press.start(20);
    while (!done || pane.ChangeCount() == 0 || host.m_pagesShown == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    const Clock::time_point end = Clock::now();
    pass.join();
    QApplication::processEvents();

    std::sort(late.begin(), late.end());
    std::sort(keys.begin(), keys.end());
    const auto pick = [](const std::vector<double> &v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("%s: %lld changes in %d pages, pass %.0f ms\n", what, pane.ChangeCount(),
        host.m_pagesShown.load(), Ms(end - start));
    const Clock::time_point firstRow = host.m_firstRow.load();
    std::printf("  first hit at %.1f ms, first page shown at %.1f ms (%.1f ms after the hit)\n",
        Ms(firstRow - start), Ms(host.m_firstPageShown - start),
        Ms(host.m_firstPageShown - firstRow));
    std::printf("  timer lateness: median %.1f ms, 99%% %.1f ms, max %.1f ms (%zu ticks)\n",
        pick(late, 0.5), pick(late, 0.99), late.empty() ? 0.0 : late.back(), late.size());
    std::printf("  key N handled in: median %.2f ms, 99%% %.2f ms, max %.2f ms (%zu presses)\n",
        pick(keys, 0.5), pick(keys, 0.99), keys.empty() ? 0.0 : keys.back(), keys.size());
}

SearchJob ReplaceJob(const std::string &word)
{
    SearchJob job;
    job.m_bFindAll = job.m_bReplace = 1;
    job.m_nFindWhat = FIND_ANY_INSTANCE;
    job.m_strFind = CString(word);
    job.m_strReplace = CString(word + "x");
    return job;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string page = argc > 1 ? argv[1] : "/work/corpus/big/big.html";
    const std::string folder = argc > 2 ? argv[2] : "/work/corpus/tree/";
    const std::string word = argc > 3 ? argv[3] : "color";

    SearchJob big = ReplaceJob(word);
    big.m_files.Add(CString(page));
    big.m_resumePositions.Add(0);
    Review("the large page", big);

    // The same bytes on one line, as a minified page.
    std::ifstream in(page, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string oneLine = bytes.str();
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    const std::string minified = "/tmp/review_pane_bench_one_line.html";
    std::ofstream(minified, std::ios::binary) << oneLine;
    SearchJob flat = ReplaceJob(word);
    flat.m_files.Add(CString(minified));
    flat.m_resumePositions.Add(0);
    Review("the large page on one line", flat);
    std::remove(minified.c_str());

    SearchJob site = ReplaceJob(word);
    site.m_nFindIn = FIND_IN_DIRECTORY;
    site.m_strDirectory = CString(folder);
    site.m_strPattern = CString(std::string(SUBFOLDERS_PREFIX) + "*.*");
    Review("the folder of pages", site);
    return 0;
}
