// The window's host on its own, with a view that writes down what reaches it.
#include "window_pass_host.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace sorvex::test {
namespace {

    class RecordingView : public PassView
    {
    public:
        void OnPassStarted() override { ++started; }
        void OnPassEnded() override { ++ended; }
        void OnPassStopped() override { ++stopped; }
        void ShowStopButton() override { }
        void AddResultRows(std::vector<ResultRow> added) override
        {
            rows.insert(rows.end(), added.begin(), added.end());
        }
        void ShowPassProgress(const PassProgress &) override { ++progress; }
        void TakeResumePositions(const CArray<int, int> &) override { }

        int started = 0, ended = 0, stopped = 0, progress = 0;
        std::vector<ResultRow> rows;
    };

    class WindowPassHostTest : public ::testing::Test
    {
    protected:
        /// Runs work on a thread of its own, as the worker would, and waits for it.
        template <class Work> void OnWorker(Work work)
        {
            std::thread worker(work);
            worker.join();
        }

        QObject context;
        RecordingView view;
        std::shared_ptr<WindowPassHost> host = std::make_shared<WindowPassHost>(&context, &view);
    };

    TEST_F(WindowPassHostTest, AfterStopTheRowsOfTheSearchInHandStillReachTheWindow)
    {
        host->Stop();
        // The worker has not seen the stop yet: it reports its last change, asks nothing more
        // (a request returns at once, unanswered) and ends.
        bool answered = true;
        OnWorker([&] {
            host->FileStarted("a.htm", 0, 1);
            host->AppendResultRow("a.htm", 3, 7);
            answered = host->AskOkCancel("Proceed With Search", "go on?");
            host->PassEnded();
            host->PassStopped();
        });
        EXPECT_FALSE(answered);
        host->Flush();
        ASSERT_EQ(view.rows.size(), 1u);
        EXPECT_EQ(view.rows[0].line, 3);
        EXPECT_EQ(view.rows[0].column, 7);
        // The window has ended the pass itself: the worker's notices and progress are dropped.
        // Everything the worker queued is queued by now.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.ended + view.stopped + view.progress, 0);
    }

    TEST_F(WindowPassHostTest, AfterDetachNothingReachesTheWindow)
    {
        host->Detach(false);
        OnWorker([&] {
            host->AppendResultRow("a.htm", 1, 1);
            host->PassStopped();
        });
        host->Flush();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.rows.empty());
        EXPECT_EQ(view.stopped, 0);
    }

    TEST_F(WindowPassHostTest, APassThatStoppedByItselfShowsItsRowsFirst)
    {
        OnWorker([&] {
            host->AppendResultRow("a.htm", 1, 1);
            host->PassStopped();
        });
        ASSERT_TRUE(QTest::qWaitFor([this] { return view.stopped == 1; }));
        EXPECT_EQ(view.rows.size(), 1u);
    }

} // namespace
} // namespace sorvex::test
