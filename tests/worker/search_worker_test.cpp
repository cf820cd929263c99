/*
 * These tests drive a SearchWorker against a RecordingHost, which logs each callback as a string.
 * They observe the worker thread by waiting on that log or on the events of its shared
 * WorkerChannel. After a completed pass the worker stays alive with its idle event set, and the
 * next Start reuses the same channel. Stop and a failed save end the worker's loop, so the next
 * Start makes a new channel. Host hooks block the worker thread at a known point so the test can
 * act mid-pass.
 */
#include "recording_host.h"
#include "search_worker.h"
#include "temp_tree.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sorvex;
using namespace std::chrono_literals;

namespace {

// Long enough never to fire on a working worker; only a hang ends a wait this way.
constexpr auto BOUND = 20s;

// Builds a find-all job over the named files; SetSize gives the resume list one entry per file, so
// the two lists stay the same length.
SearchJob FindAllJob(
    const TempTree &tree, std::initializer_list<std::string> names, const char *find)
{
    SearchJob job;
    for (const std::string &name : names)
        job.m_files.Add(tree.Path(name));
    job.m_resumePositions.SetSize(job.m_files.GetSize());
    job.m_strFind = find;
    job.m_bFindAll = 1;
    return job;
}

// Counts only exact matches; prefixed entries such as "file …" need CallsStarting instead.
int Count(const std::vector<std::string> &calls, const std::string &call)
{
    return int(std::count(calls.begin(), calls.end(), call));
}

} // namespace

TEST(SearchWorker, CompletedPassSendsOneStartedAndOneEndedAndWaitsAgain)
{
    TempTree tree({ { "a.htm", "cat" } });
    auto host = std::make_shared<RecordingHost>();
    SearchWorker worker(host);
    worker.Start(FindAllJob(tree, { "a.htm" }, "cat"));
    // Waiting for the first "ended" is what shows the pass has finished, since Start returns
    // before the thread does any work.
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    std::vector<std::string> calls = host->Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "started");
    EXPECT_EQ(calls[1], "stop button");
    EXPECT_EQ(calls.back(), "ended");
    EXPECT_EQ(Count(calls, "started"), 1);
    EXPECT_EQ(host->m_resume, std::vector<int> { 0 });
    auto channel = worker.Channel();
    // A finished pass leaves the thread running and idle, waiting for another command rather than
    // exiting.
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(channel->m_hIdleEvent.IsSet());

    worker.Start(FindAllJob(tree, { "a.htm" }, "cat")); // the same worker runs it
    ASSERT_TRUE(host->WaitForCalls("ended", 2, BOUND));
    // The same channel object shows the second pass ran on the thread that already existed.
    EXPECT_EQ(worker.Channel(), channel);
    EXPECT_EQ(Count(host->Calls(), "started"), 2);
    EXPECT_EQ(Count(host->Calls(), "ended"), 2);
    EXPECT_EQ(host->Rows().size(), 2u);

    // Close ends the idle worker, and the thread's exit code is -1 however it ends.
    EXPECT_TRUE(worker.Close());
    EXPECT_EQ(channel->m_nExitCode, -1);
}

TEST(SearchWorker, EachCommandRunsExactlyOnePassOnItsOwnJob)
{
    TempTree tree({ { "a.htm", "cat" }, { "b.htm", "dog" } });
    auto host = std::make_shared<RecordingHost>();
    SearchWorker worker(host);
    SearchJob job = FindAllJob(tree, { "a.htm" }, "cat");
    worker.Start(job);
    // Start already took its own copy of the job, so these edits change only the second command;
    // the rows must list a.htm and then b.htm.
    job.m_files.SetAt(0, tree.Path("b.htm")); // changing the front end's copy changes no pass
    job.m_strFind = "dog";
    worker.Start(job);
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    // Both waits are needed so the rows are compared only after both passes have ended.
    ASSERT_TRUE(host->WaitForCalls("ended", 2, BOUND));
    std::vector<RecordingHost::Row> rows = host->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, tree.PathString("a.htm"));
    EXPECT_EQ(rows[1].path, tree.PathString("b.htm"));
    EXPECT_TRUE(worker.Close());
    EXPECT_EQ(Count(host->Calls(), "started"), 2);
}

TEST(SearchWorker, StopWhileWaitingEndsWithoutAPass)
{
    TempTree tree({ { "a.htm", "cat" } });
    auto host = std::make_shared<RecordingHost>();
    SearchWorker worker(host);
    worker.Start(FindAllJob(tree, { "a.htm" }, "cat"));
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    auto channel = worker.Channel();
    // IsRunning is false as soon as Stop returns, but the thread leaves on its own, so the test
    // waits for its ended event.
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(channel->m_hEndedEvent.WaitFor(BOUND));
    EXPECT_EQ(channel->m_nExitCode, -1);
    EXPECT_EQ(Count(host->Calls(), "started"), 1);
}

TEST(SearchWorker, StopDuringAPassFinishesTheSearchInHandOnly)
{
    TempTree tree({ { "a.htm", "cat cat cat" }, { "b.htm", "cat" } });
    auto host = std::make_shared<RecordingHost>();
    Event inRow(Event::MANUAL_RESET), release(Event::MANUAL_RESET);
    // The hook signals inRow and then blocks the worker on release, holding it inside the first
    // match of a.htm.
    host->m_onRow = [&] {
        inRow.Set();
        release.WaitFor(BOUND);
    };
    SearchWorker worker(host);
    worker.Start(FindAllJob(tree, { "a.htm", "b.htm" }, "cat"));
    ASSERT_TRUE(inRow.WaitFor(BOUND));
    auto channel = worker.Channel();
    EXPECT_TRUE(worker.IsPassRunning());
    // Stop is issued while the thread is blocked, and release then lets it go on. Only the row in
    // hand is reported: no second file is opened, no "ended" is sent, and "stopped" follows.
    worker.Stop();
    release.Set();
    ASSERT_TRUE(channel->m_hEndedEvent.WaitFor(BOUND));
    EXPECT_EQ(channel->m_nExitCode, -1);
    EXPECT_TRUE(channel->m_hIdleEvent.IsSet());
    EXPECT_EQ(host->Rows().size(), 1u);
    EXPECT_EQ(host->CallsStarting("file").size(), 1u); // b.htm is never opened
    EXPECT_EQ(Count(host->Calls(), "ended"), 0);
    ASSERT_TRUE(host->WaitForCalls("stopped", 1, BOUND));

    // The next command starts a new worker, untouched by the signals left behind.
    worker.Start(FindAllJob(tree, { "b.htm" }, "cat"));
    // A different channel shows that Start made a fresh worker after the stopped one.
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    EXPECT_NE(worker.Channel(), channel);
    EXPECT_EQ(host->Rows().size(), 2u);
}

TEST(SearchWorker, FailedSaveEndsTheWorkerAndTheNextCommandStartsAnother)
{
    TempTree tree({ { "a.htm", "cat" } });
    // A read-only page makes the replace's save fail.
    chmod(tree.PathString("a.htm").c_str(), 0444);
    auto host = std::make_shared<RecordingHost>();
    std::atomic<bool> endedWhenTold { false };
    std::shared_ptr<WorkerChannel> channel;
    Event known(Event::MANUAL_RESET); // the pass waits until the test holds the channel
    // The pass blocks here until the test has stored the channel, so m_onStopped never reads it
    // before it is assigned.
    host->m_onReviewWrite = [&] { known.WaitFor(BOUND); };
    // Records whether m_bEnded was already set at the moment "stopped" reaches the host.
    host->m_onStopped = [&] { endedWhenTold = channel->m_bEnded.load(); };
    SearchWorker worker(host);
    SearchJob job = FindAllJob(tree, { "a.htm" }, "cat");
    job.m_bReplace = 1;
    worker.Start(job);
    channel = worker.Channel();
    known.Set();
    ASSERT_TRUE(channel->m_hEndedEvent.WaitFor(BOUND));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(Count(host->Calls(), "ended"), 0);
    EXPECT_EQ(host->CallsStarting("save failed").size(), 1u);
    // The front end hears of it only once the worker has ended, so that its next command
    // cannot be handed to the loop that has left.
    ASSERT_TRUE(host->WaitForCalls("stopped", 1, BOUND));
    EXPECT_TRUE(endedWhenTold);

    worker.Start(FindAllJob(tree, { "a.htm" }, "cat"));
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    EXPECT_NE(worker.Channel(), channel);
}

TEST(SearchWorker, CloseWhileWaitingEndsTheWorker)
{
    TempTree tree({ { "a.htm", "cat" } });
    auto host = std::make_shared<RecordingHost>();
    SearchWorker worker(host);
    worker.Start(FindAllJob(tree, { "a.htm" }, "cat"));
    ASSERT_TRUE(host->WaitForCalls("ended", 1, BOUND));
    auto channel = worker.Channel();
    // With a limit, Close returns true only if the thread ended in time; the worker then holds no
    // channel.
    EXPECT_TRUE(worker.Close(CLOSE_WAIT_MS));
    EXPECT_TRUE(channel->m_bEnded);
    EXPECT_EQ(channel->m_nExitCode, -1);
    EXPECT_EQ(worker.Channel(), nullptr);
}

TEST(SearchWorker, WorkerThatMissesTheCloseLimitOutlivesItsFrontEndSafely)
{
    TempTree tree({ { "a.htm", "cat" }, { "b.htm", "cat" } });
    auto host = std::make_shared<RecordingHost>();
    Event inRow(Event::MANUAL_RESET), release(Event::MANUAL_RESET);
    host->m_onRow = [&] {
        inRow.Set();
        release.WaitFor(BOUND);
    };
    std::shared_ptr<WorkerChannel> channel;
    {
        SearchWorker worker(host);
        worker.Start(FindAllJob(tree, { "a.htm", "b.htm" }, "cat"));
        ASSERT_TRUE(inRow.WaitFor(BOUND));
        channel = worker.Channel();
        // The worker is still blocked in the row hook, so a 10 ms limit runs out and Close returns
        // false.
        EXPECT_FALSE(worker.Close(10)); // the host holds the worker past the limit
    } // the front end is gone; the worker still holds its share of what it uses
    release.Set();
    // The test's shared_ptr keeps the channel alive after the SearchWorker is destroyed, so its
    // ended event can still be awaited.
    ASSERT_TRUE(channel->m_hEndedEvent.WaitFor(BOUND));
    EXPECT_EQ(channel->m_nExitCode, -1);
    EXPECT_EQ(host->Rows().size(), 1u);
}

TEST(SearchWorker, CloseAlsoWaitsForAWorkerDroppedByStop)
{
    TempTree tree({ { "a.htm", "cat cat" } });
    auto host = std::make_shared<RecordingHost>();
    Event inRow(Event::MANUAL_RESET), release(Event::MANUAL_RESET);
    host->m_onRow = [&] {
        inRow.Set();
        release.WaitFor(BOUND);
    };
    SearchWorker worker(host);
    worker.Start(FindAllJob(tree, { "a.htm" }, "cat"));
    ASSERT_TRUE(inRow.WaitFor(BOUND));
    auto channel = worker.Channel();
    worker.Stop();
    release.Set();
    // Stop has already taken the worker out of the running state, yet Close must still wait for
    // that thread to end.
    EXPECT_TRUE(worker.Close(int(std::chrono::milliseconds(BOUND).count())));
    EXPECT_TRUE(channel->m_bEnded);
    EXPECT_EQ(host->Rows().size(), 1u);
}

TEST(SearchWorker, ThreadProcReturnsMinusOne)
{
    // SearchThreadProc runs on the test's own thread; with stop already set it returns -1 without
    // a pass and sets the ended event, which Poll checks without waiting.
    auto channel = std::make_shared<WorkerChannel>();
    channel->m_hStopEvent.Set();
    channel->m_hStartEvent.Set();
    EXPECT_EQ(SearchThreadProc(channel), -1);
    EXPECT_TRUE(channel->m_hEndedEvent.Poll());
}
