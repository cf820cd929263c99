// The window's host on its own, with a view that writes down what reaches it.
#include "message_box.h"
#include "window_pass_host.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <atomic>
#include <cerrno>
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
            host->AppendResultRow("a.htm", 3, 7, "hit");
            answered = host->TargetUnreadable("b.htm", EACCES);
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

    TEST_F(WindowPassHostTest, APauseHoldsTheWorkerAtItsNextReportUntilItEndsOrTheHostIsLetGo)
    {
        constexpr int QUIET_MS = 200;
        host->Pause(true);
        std::atomic<int> reported { 0 };
        std::thread worker([&] {
            host->AppendResultRow("a.htm", 1, 1, "");
            ++reported;
            host->ReviewWrite("a.htm", "a.htm", "old", "new");
            ++reported;
            host->Pause(true); // as the window would again
            host->ProgressChanged(1, 2);
            ++reported;
        });
        EXPECT_FALSE(QTest::qWaitFor([&] { return reported > 0; }, QUIET_MS));
        host->Pause(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reported == 2; }));
        // Held again, it is freed when the window lets go of it.
        EXPECT_FALSE(QTest::qWaitFor([&] { return reported == 3; }, QUIET_MS));
        host->Detach(false);
        worker.join();
        EXPECT_EQ(reported, 3);
    }

    TEST_F(WindowPassHostTest, AfterDetachNothingReachesTheWindow)
    {
        host->Detach(false);
        OnWorker([&] {
            host->AppendResultRow("a.htm", 1, 1, "");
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
            host->AppendResultRow("a.htm", 1, 1, "");
            host->PassStopped();
        });
        ASSERT_TRUE(QTest::qWaitFor([this] { return view.stopped == 1; }));
        EXPECT_EQ(view.rows.size(), 1u);
    }

    TEST_F(WindowPassHostTest, TheWorkersProblemsAreToldInTheWindowsWords)
    {
        RecordedMessageBoxes boxes(MsgResult::Cancel);
        std::atomic<bool> done { false };
        bool skip = true;
        std::thread worker([&] {
            host->EmptyDirectory("/site/", "*.htm*");
            skip = host->TargetUnreadable("/site/pipe.htm", EACCES);
            host->SaveFailed("/site/a.htm", ENOSPC);
            host->FileSkipped("/site/image.htm", PassHost::SkipReason::BINARY);
            host->FolderUnreadable("/site/private/", EACCES);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); });
        worker.join();
        ASSERT_TRUE(finished);
        EXPECT_FALSE(skip); // Cancel
        ASSERT_EQ(boxes.boxes.size(), 4u); // a skipped file is not told
        EXPECT_EQ(boxes.boxes[0].caption, QString("Empty Directory"));
        EXPECT_EQ(boxes.boxes[0].text,
            QString("The selected directory does not contain any files with the *.htm* "
                    "extension."));
        EXPECT_EQ(boxes.boxes[1].caption, QString("Proceed With Search"));
        EXPECT_EQ(boxes.boxes[1].buttons, MsgButtons::OkCancel);
        EXPECT_EQ(boxes.boxes[1].text,
            QString("There was an error while openning /site/pipe.htm.\n Skip this file and "
                    "continue the search?"));
        EXPECT_EQ(boxes.boxes[2].caption, QString("Error Saving Changes"));
        EXPECT_EQ(boxes.boxes[2].text,
            QString("There was an error openning /site/a.htm. The changes were not saved."));
        // A folder of the walk that cannot be read is told, with the cause, and the pass goes on.
        EXPECT_EQ(boxes.boxes[3].caption, QString("Folder Skipped"));
        EXPECT_EQ(boxes.boxes[3].buttons, MsgButtons::Ok);
        EXPECT_EQ(boxes.boxes[3].text,
            QString("The folder /site/private/ could not be read (Permission denied), so its files "
                    "were not searched. Check its permissions and search again."));
        for (const MessageBoxRequest &box : boxes.boxes)
            EXPECT_EQ(box.owner, nullptr);
    }

} // namespace
} // namespace sorvex::test
