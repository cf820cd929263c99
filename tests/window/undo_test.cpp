// Taking a replace back from the window: the Undo button, Ctrl+Z on the result list, the run
// history and the runs a crash left unfinished, on real pages and a runs folder of the test's own.
#include "preferences_dlg.h"
#include "run_history.h"
#include "run_journal.h"
#include "search_window_test.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>

namespace sorvex::test {
namespace {

    // Each test starts with two selected pages, a.htm holding "old" twice and b.htm once, so one
    // Replace All makes 3 changes in 2 files; finds "old" and replaces with "new"; keeps its run
    // records in a tree of its own.
    class UndoTest : public SearchWindowTest
    {
    protected:
        void SetUp() override
        {
            SearchWindowTest::SetUp();
            // Set before any pass runs, so every run these tests record lands under the fixture's
            // own state tree, where Runs() and ListRuns look for it.
            window.m_strRunsFolder = state.PathString("runs");
            tree.Write("a.htm", "<p>old</p> old");
            tree.Write("b.htm", "<b>old</b>");
            SelectFiles({ "a.htm", "b.htm" });
            SetFind("old");
            SetReplace("new");
        }

        // Replace All, then a check that a.htm really was rewritten, so what follows starts from a
        // run that wrote.
        void ReplaceAll()
        {
            RunToEnd(window.m_replaceAllButton);
            ASSERT_EQ(tree.Read("a.htm"), "<p>new</p> new");
        }
        // Polls the window's undo flag rather than sleeping; the same deadline as a pass, since an
        // undo reads and writes the same pages.
        void WaitForUndoEnd()
        {
            ASSERT_TRUE(
                QTest::qWaitFor([this] { return !window.m_bUndoRunning; }, PASS_TIMEOUT_MS));
        }
        // Summaries of the runs folder, newest first, which is why tests take [0] for the latest
        // run.
        std::vector<RunSummary> Runs() const { return ListRuns(window.m_strRunsFolder); }
        // The first recorded box with that caption; when none was shown it fails the test and
        // still returns a usable reference.
        const MessageBoxRequest &Box(const QString &caption) const
        {
            for (const MessageBoxRequest &box : boxes.boxes)
                if (box.caption == caption)
                    return box;
            // Static, so the reference returned for a missing box stays valid after the call
            // returns.
            static const MessageBoxRequest none;
            ADD_FAILURE() << "no box " << caption.toStdString();
            return none;
        }

        // Kept apart from tree, so the run records never lie among the pages the tests write and
        // read back.
        TempTree state;
    };

    TEST_F(UndoTest, AReplaceOffersUndoAndTheButtonPutsThePagesBack)
    {
        // Finding writes nothing and records nothing.
        RunToEnd(window.m_findAllButton);
        EXPECT_TRUE(Runs().empty());
        // The Undo button appears only once a run has written something.
        EXPECT_FALSE(Shown(window.m_undoButton));

        ReplaceAll();
        const std::vector<RunSummary> runs = Runs();
        // One Replace All over two files is one run, not one run per page.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].state, RunState::COMPLETE);
        // The window remembers the id of its last run; that run is what the Undo button takes
        // back.
        EXPECT_EQ(window.m_strLastRunId, runs[0].id);
        EXPECT_TRUE(Shown(window.m_undoButton));
        // The button sits to the right of the progress bar rather than over it.
        EXPECT_LE(window.m_progressBar->geometry().right(), window.m_undoButton->x());

        // With no answers queued, the recorder's reply lets the plan go ahead, as the Undo
        // Complete box that follows shows.
        boxes.boxes.clear();
        Click(window.m_undoButton);
        // Checked right after the click, before the undo can have ended.
        EXPECT_FALSE(CommandsEnabled()); // until the undo has ended
        WaitForUndoEnd();
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        EXPECT_EQ(tree.Read("b.htm"), "<b>old</b>");
        ASSERT_EQ(Captions(), (std::vector<QString> { "Undo Run", "Undo Complete" }));
        // The plan comes first, with what the run was.
        EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::OkCancel);
        EXPECT_TRUE(
            boxes.boxes[0].text.startsWith("Undo run " + QString::fromStdString(runs[0].id)))
            << boxes.boxes[0].text.toStdString();
        EXPECT_TRUE(boxes.boxes[0].text.contains("'old' -> 'new'"));
        // Pages written out of pages planned: 2 of 2 here, since both pages held "old".
        EXPECT_TRUE(boxes.boxes[0].text.contains("It wrote 2 of 2 page(s)."));
        EXPECT_TRUE(boxes.boxes[0].text.endsWith("Undo: 2 restored."));
        EXPECT_TRUE(boxes.boxes[1].text.startsWith(
            "Run " + QString::fromStdString(runs[0].id) + " undone: 2 page(s) restored."));
        EXPECT_FALSE(Shown(window.m_undoButton));
        EXPECT_TRUE(CommandsEnabled());
        // back() and not [0]: the undo records a run of its own, which is newer, so the replace
        // run is now the oldest entry, kept and marked UNDONE.
        EXPECT_EQ(ListRuns(window.m_strRunsFolder).back().state, RunState::UNDONE);
    }

    // After an undo the list and the title no longer tell the changes of the run taken back.
    TEST_F(UndoTest, AnUndoOfTheLastReplaceClearsItsRowsAndTellsTheUndoInTheTitle)
    {
        // Find All first, so the list holds rows before the replace; the title counts 2 changes in
        // a.htm and 1 in b.htm.
        RunToEnd(window.m_findAllButton);
        ReplaceAll();
        ASSERT_EQ(window.windowTitle(), QString("Sorvex - 3 changed in 2 files"));
        ASSERT_EQ(window.m_resultList->RowCount(), 3);
        Click(window.m_undoButton);
        WaitForUndoEnd();
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - run undone, 2 page(s) restored"));
        // The rows told the changes of the run just taken back, so the list is emptied.
        EXPECT_EQ(window.m_resultList->RowCount(), 0);

        // An undo of another run leaves the rows of the last pass, which it did not change.
        ReplaceAll();
        const std::string replaced = window.m_strLastRunId;
        // Finding "old" after the replace makes the last pass a find, so the replace run is no
        // longer what the list shows.
        RunToEnd(window.m_findAllButton);
        SetFind("new");
        RunToEnd(window.m_findAllButton);
        ASSERT_EQ(window.m_resultList->RowCount(), 3);
        // Undoes a run by its id, as the history does, rather than through the button.
        window.UndoRun(replaced);
        WaitForUndoEnd();
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        // The 3 rows of the find for "new" stay, even though the pages now read "old" again.
        EXPECT_EQ(window.m_resultList->RowCount(), 3);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - run undone, 2 page(s) restored"));
    }

    TEST_F(UndoTest, CtrlZOnTheListShowsThePlanAndCancelChangesNothing)
    {
        ReplaceAll();
        // Changes b.htm after the run, so an undo must keep it rather than overwrite the user's
        // edit.
        tree.Write("b.htm", "<b>mine</b>");

        // In a text box Ctrl+Z is the box's own.
        boxes.boxes.clear();
        window.m_findBox->setFocus();
        QTest::keyClick(window.m_findBox, Qt::Key_Z, Qt::ControlModifier);
        // Gives a wrongly caught Ctrl+Z time to show its plan before checking that no box came.
        QTest::qWait(QUIET_MS);
        EXPECT_TRUE(boxes.boxes.empty());

        window.m_resultList->setFocus();
        // Cancel answers the plan box.
        boxes.answers = { MsgResult::Cancel };
        QTest::keyClick(window.m_resultList, Qt::Key_Z, Qt::ControlModifier);
        // Waited on even though the plan is cancelled: the plan is made in the background and its
        // box comes only afterwards.
        WaitForUndoEnd();
        ASSERT_EQ(Captions(), std::vector<QString> { "Undo Run" });
        // a.htm still holds what the run wrote and can be restored; b.htm was edited since and is
        // kept.
        EXPECT_TRUE(boxes.boxes[0].text.endsWith("Undo: 1 restored, 1 changed since (kept)."))
            << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(tree.Read("a.htm"), "<p>new</p> new");
        // A cancelled plan leaves the run COMPLETE and the pages as they were.
        EXPECT_EQ(Runs()[0].state, RunState::COMPLETE);

        // Confirmed, it restores the one and keeps the other, and says which and why.
        boxes.boxes.clear();
        // The list's action does what Ctrl+Z does; the answers are empty now, so the plan is
        // accepted.
        window.m_resultList->m_undoLastRun->trigger();
        WaitForUndoEnd();
        ASSERT_EQ(Captions(), (std::vector<QString> { "Undo Run", "Undo Complete" }));
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        EXPECT_EQ(tree.Read("b.htm"), "<b>mine</b>");
        EXPECT_TRUE(boxes.boxes[1].text.contains("1 page(s) restored, 1 kept."));
        EXPECT_TRUE(boxes.boxes[1].text.contains(
            QString::fromStdString(tree.PathString("b.htm")) + ": changed since"));
        // A warning, because one page was kept instead of restored.
        EXPECT_EQ(boxes.boxes[1].icon, MsgIcon::Warning);

        // Nothing is left to undo; the undo run itself is undone only from the history.
        boxes.boxes.clear();
        // The replace run is marked undone and the undo's own run is not offered here, so nothing
        // is left for the two selected files.
        window.OnUndoLastRun();
        WaitForUndoEnd();
        ASSERT_EQ(Captions(), std::vector<QString> { "Undo Last Run" });
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(
            "There is no replace run to undo in the 2 selected file(s)."));
    }

    // The newest run of all may be one of the command line, in a folder the window never
    // showed; the history still has it.
    TEST_F(UndoTest, UndoLastRunTakesTheNewestRunOfTheWindowsTargets)
    {
        ReplaceAll();
        const std::string mine = window.m_strLastRunId;
        // A folder outside the window's targets, with the page one level down in sub.
        TempTree elsewhere;
        ASSERT_EQ(mkdir(elsewhere.PathString("sub").c_str(), 0700), 0);
        elsewhere.Write("sub/c.htm", "<i>new</i>");
        {
            // Records a run the way a run from outside the window would, with the same journal
            // settings; the block ends the recorder before Runs() reads the folder.
            RunRecorder other(LoadJournalSettings(window.m_strRunsFolder),
                RunQuery { "old", "new", elsewhere.Dir().str(), "**/*.htm", 1, "'old' -> 'new'" });
            const std::string page = elsewhere.PathString("sub/c.htm");
            // Records c.htm's contents before and after, matching what the page now holds.
            ASSERT_TRUE(other.RecordPage(page, page, false, "<i>old</i>", "<i>new</i>", true));
            other.PageWritten();
            other.Finish(true);
        }
        // Newest first, so [0] is the run just recorded, not the window's.
        const std::string others = Runs()[0].id;
        ASSERT_NE(others, mine);

        boxes.boxes.clear();
        boxes.answers = { MsgResult::Cancel };
        window.m_resultList->setFocus();
        // Although the other run is newer, the plan names the window's own run: only runs over the
        // selected files count.
        QTest::keyClick(window.m_resultList, Qt::Key_Z, Qt::ControlModifier);
        WaitForUndoEnd();
        ASSERT_EQ(Captions(), std::vector<QString> { "Undo Run" });
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("Undo run " + QString::fromStdString(mine)))
            << boxes.boxes[0].text.toStdString();

        // A folder holds the pages below it when its pattern takes in the subfolders.
        SelectDirectory("*.htm");
        struct Case
        {
            std::string folder;
            const char *pattern;
            const char *told;
        } cases[] = {
            { elsewhere.Dir().str(), "*.htm", "There is no replace run to undo in " },
            { elsewhere.Dir().str(), "**/*.htm", "Undo run " },
            { elsewhere.PathString("sub/"), "*.htm", "Undo run " },
            { elsewhere.PathString("gone/"), "*.htm", "There is no replace run to undo in " },
        };
        // Only a pattern that takes in subfolders, or the subfolder itself, reaches sub/c.htm; a
        // folder that does not exist finds no run.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.folder + c.pattern);
            window.m_strDirectory = c.folder.c_str();
            window.m_strPattern = c.pattern;
            boxes.boxes.clear();
            boxes.answers = { MsgResult::Cancel };
            window.OnUndoLastRun();
            WaitForUndoEnd();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_TRUE(boxes.boxes[0].text.startsWith(c.told))
                << boxes.boxes[0].text.toStdString();
            // When a run is offered, it must be the run recorded over elsewhere.
            if (boxes.boxes[0].caption == "Undo Run") {
                EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromStdString(others)));
            }
        }
        // Every case cancels, so neither page changes.
        EXPECT_EQ(tree.Read("a.htm"), "<p>new</p> new");
        EXPECT_EQ(elsewhere.Read("sub/c.htm"), "<i>new</i>");
    }

    TEST_F(UndoTest, RunHistoryShowsDeletesAndUndoesTheChosenRun)
    {
        // Long enough for its changed places to be kept rather than the whole page.
        const std::string filler(300, '-');
        // Two "old"s 300 characters apart, so the runs record a.htm as changed places while b.htm
        // is rewritten whole.
        tree.Write("a.htm", "<p>old</p>" + filler + "old");
        RunToEnd(window.m_replaceAllButton);
        SetFind("new");
        SetReplace("newer");
        RunToEnd(window.m_replaceAllButton);
        // b.htm now carries the changes of both runs, old to new to newer.
        ASSERT_EQ(tree.Read("b.htm"), "<b>newer</b>");
        const std::vector<RunSummary> runs = Runs(); // newest first
        ASSERT_EQ(runs.size(), 2u);
        boxes.boxes.clear();

        // The older run cannot be undone before the newer: the plan says so and keeps the pages.
        QStringList queries;
        QString changes;
        // The history dialog is modal, so its checks are queued to run inside its event loop once
        // OnRunHistory opens it.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<RunHistoryDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->m_table->rowCount(), 2);
            // Columns 1 to 3 read as the query, the pages written and the state.
            for (int row = 0; row < 2; ++row)
                queries << dialog->m_table->item(row, 1)->text() + " | "
                        + dialog->m_table->item(row, 2)->text() + " | "
                        + dialog->m_table->item(row, 3)->text();
            // Row 1 is the older run, since the table lists the newest first.
            dialog->m_table->selectRow(1);
            Click(dialog->m_showChangesButton);
            changes = dialog->m_changes->toPlainText();
            Click(dialog->m_undoButton);
        });
        window.OnRunHistory();
        // The undo chosen in the dialog runs after the dialog has gone; its end is waited for
        // here.
        WaitForUndoEnd();
        EXPECT_EQ(queries,
            QStringList(
                { "'new' -> 'newer' | 2 of 2 | complete", "'old' -> 'new' | 2 of 2 | complete" }));
        // Both pages are kept because runs[0] changed them after the older run wrote them.
        for (const auto &[page, change] :
            { std::pair { "a.htm", "2 place(s) changed" }, std::pair { "b.htm", "rewritten" } })
            EXPECT_TRUE(changes.contains(QString::fromStdString(tree.PathString(page)) + "\n    "
                + change + "; undo keeps it: changed by a later run ("
                + QString::fromStdString(runs[0].id) + "); undo that run first"))
                << changes.toStdString();
        EXPECT_TRUE(changes.startsWith("Run " + QString::fromStdString(runs[1].id) + ", "));
        ASSERT_EQ(Captions(), std::vector<QString> { "Undo Run" });
        // Nothing can be restored, so the plan box alone is shown and no Undo Complete follows.
        EXPECT_EQ(boxes.boxes[0].text,
            "Run " + QString::fromStdString(runs[1].id)
                + " ('old' -> 'new') has nothing to put back: 0 restored, 2 changed by a later run "
                  "(kept).");
        EXPECT_EQ(tree.Read("b.htm"), "<b>newer</b>");

        // Deleting asks first; the run is gone from the table and from disk.
        boxes.boxes.clear();
        // Second opening: deletes the newest run; the Delete Run box is accepted by the recorder's
        // default reply.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<RunHistoryDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->m_table->selectRow(0);
            Click(dialog->m_deleteButton);
            EXPECT_EQ(dialog->m_table->rowCount(), 1);
            Click(dialog->m_closeButton);
        });
        // Returns only once the queued code has closed the dialog.
        window.OnRunHistory();
        ASSERT_EQ(Captions(), std::vector<QString> { "Delete Run" });
        EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::OkCancel);
        ASSERT_EQ(Runs().size(), 1u);
        // What is left is the older run.
        EXPECT_EQ(Runs()[0].id, runs[1].id);
        EXPECT_FALSE(window.m_bUndoRunning); // closing the history undoes nothing
    }

    TEST_F(UndoTest, AnInterruptedRunIsOfferedOnceWithUndo)
    {
        ReplaceAll();
        const std::string id = Runs()[0].id;
        // As a kill leaves it: still "writing", with nobody writing it.
        ASSERT_TRUE(SetRunState(window.m_strRunsFolder, id, RunState::WRITING));
        boxes.boxes.clear();
        // Yes takes the offer to undo the interrupted run; Ok accepts the plan that follows.
        boxes.answers = { MsgResult::Yes, MsgResult::Ok };
        window.OfferInterruptedRuns();
        WaitForUndoEnd();
        ASSERT_EQ(
            Captions(), (std::vector<QString> { "Interrupted Run", "Undo Run", "Undo Complete" }));
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("Interrupted run: 2 of 2 pages written\n"))
            << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");

        // Found once: the next start does not ask again.
        boxes.boxes.clear();
        window.OfferInterruptedRuns();
        // No undo starts here, so there is nothing to wait for.
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // A tag action has no find text: its run is told by what it did, in each place that
    // names a run.
    TEST_F(UndoTest, ATagActionRunIsToldByWhatItDid)
    {
        // Two links; only the one whose href contains "http" matches the condition below.
        tree.Write("a.htm", "<a href=\"http://x\">x</a> <a href=\"#top\">top</a>");
        Choose(window.m_findWhatList, FIND_TAG);
        window.m_tagBox->setCurrentText("a");
        ConditionRow containing;
        containing.condition = CONTAINING;
        containing.attribute = "href=\"http";
        // Fills the first condition row, so it is the one the tag search uses.
        window.m_conditionRows.GetAt(0)->SetValues(containing);
        Choose(window.m_actionList, ACTION_SET_ATTRIBUTE);
        window.m_actionNameField->setText("rel");
        window.m_actionValueField->setText("noopener");
        RunToEnd(window.m_replaceAllButton);
        ASSERT_EQ(tree.Read("a.htm"),
            "<a href=\"http://x\" rel=\"noopener\">x</a> <a href=\"#top\">top</a>");
        // How a tag run is told: the tag and its condition, then the action and its name and
        // value.
        const QString told = "Tag a, Containing href=\"http -> Set Attribute rel noopener";

        QString listed;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<RunHistoryDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            listed = dialog->m_table->item(0, 1)->text();
            Click(dialog->m_closeButton);
        });
        window.OnRunHistory();
        EXPECT_EQ(listed, told);

        boxes.boxes.clear();
        boxes.answers = { MsgResult::Cancel };
        // Cancel, so the plan only shows what it would undo.
        Click(window.m_undoButton);
        WaitForUndoEnd();
        ASSERT_EQ(Captions(), std::vector<QString> { "Undo Run" });
        EXPECT_TRUE(boxes.boxes[0].text.contains(told)) << boxes.boxes[0].text.toStdString();

        ASSERT_TRUE(SetRunState(window.m_strRunsFolder, Runs()[0].id, RunState::WRITING));
        boxes.boxes.clear();
        // No declines the offer, so the Interrupted Run box is the only one and no undo starts.
        boxes.answers = { MsgResult::No };
        window.OfferInterruptedRuns();
        ASSERT_EQ(Captions(), std::vector<QString> { "Interrupted Run" });
        EXPECT_TRUE(boxes.boxes[0].text.contains(told)) << boxes.boxes[0].text.toStdString();
    }

    TEST_F(UndoTest, TheWindowStaysOpenUntilTheUndoHasEnded)
    {
        ReplaceAll();
        QSignalSpy finished(&window, &QDialog::finished);
        boxes.boxes.clear();
        window.OnUndoOffered(); // the plan is made off the window's thread: the undo runs now
        // Refused while the undo runs: the window stays shown and finished is not emitted.
        window.close();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(finished.count(), 0);
        WaitForUndoEnd();
        // The box of the refused close comes first, because the plan is made in the background and
        // shows after it.
        EXPECT_EQ(
            Captions(), (std::vector<QString> { "Undo Running", "Undo Run", "Undo Complete" }));
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        window.close();
        // Once the undo has ended, the same close finishes the dialog, exactly once.
        EXPECT_EQ(finished.count(), 1);
    }

    TEST_F(UndoTest, ARecordThatCannotBeWrittenWritesNoPage)
    {
        // A file where the runs folder should be.
        tree.Write("not-a-folder", "");
        // A regular file stands where the runs folder's parent should be, so the record cannot be
        // made.
        window.m_strRunsFolder = tree.PathString("not-a-folder") + "/runs";
        RunToEnd(window.m_replaceAllButton);
        // Both pages are unchanged: with no record to undo them by, no page is written.
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        EXPECT_EQ(tree.Read("b.htm"), "<b>old</b>");
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].caption, QString("Error Saving Changes"));
        // No run was recorded, so there is nothing to offer.
        EXPECT_FALSE(Shown(window.m_undoButton));
    }

    TEST(PreferencesDlg, RunLimitsAreShownAndWrittenOnlyByOk)
    {
        // The same edits are made twice, closed once with Cancel and once with Ok.
        for (bool ok : { false, true }) {
            SCOPED_TRACE(ok);
            int backup = 0, prefix = 0, html = 0;
            JournalSettings limits;
            limits.maxRuns = 7;
            limits.maxDays = 9;
            // Kept in bytes; the box shows whole megabytes, so 11 MiB reads as 11.
            limits.maxBytes = 11LL * 1024 * 1024;
            CPreferencesDlg dialog(backup, prefix, html, nullptr, &limits);
            dialog.show();
            ASSERT_NE(dialog.m_maxRunsBox, nullptr);
            EXPECT_EQ(dialog.m_maxRunsBox->value(), 7);
            EXPECT_EQ(dialog.m_maxDaysBox->value(), 9);
            EXPECT_EQ(dialog.m_maxMegabytesBox->value(), 11);
            dialog.m_maxRunsBox->setValue(3);
            dialog.m_maxDaysBox->setValue(0); // below the least: one day
            dialog.m_maxMegabytesBox->setValue(64);
            Click(ok ? dialog.m_okButton : dialog.m_cancelButton);
            EXPECT_EQ(limits.maxRuns, ok ? 3 : 7);
            EXPECT_EQ(limits.maxDays, ok ? 1 : 9);
            // The 64 in the box goes back to bytes only with Ok: 64 * 1024 * 1024.
            EXPECT_EQ(limits.maxBytes, (ok ? 64LL : 11LL) * 1024 * 1024);
        }
        // Without limits the dialog is as it was.
        int backup = 0, prefix = 0, html = 0;
        CPreferencesDlg plain(backup, prefix, html, nullptr);
        // Without a limits object the dialog makes no run-limit boxes at all.
        EXPECT_EQ(plain.m_maxRunsBox, nullptr);
    }

    TEST_F(UndoTest, PreferencesKeepTheRunLimitsBesideTheRuns)
    {
        // The Preferences button opens the dialog modally, so the change and the Ok are queued to
        // run inside it.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->m_maxRunsBox->setValue(5);
            Click(dialog->m_okButton);
        });
        Click(window.m_preferencesButton);
        // Read back from the runs folder itself, where the dialog saved them.
        const JournalSettings saved = LoadJournalSettings(window.m_strRunsFolder);
        EXPECT_EQ(saved.maxRuns, 5);
        // Max days, left untouched in the dialog, reads 30.
        EXPECT_EQ(saved.maxDays, 30);
    }

} // namespace
} // namespace sorvex::test
