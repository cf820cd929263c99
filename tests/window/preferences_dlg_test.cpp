/*
 * Tests CPreferencesDlg, which takes the backup, prefix and HTML flags by reference and writes
 * them back only on accept. Further pointer arguments carry a size limit in megabytes, and an
 * encoding preference is also part of the dialog. The tests build the dialog directly, drive its
 * controls with Click and Choose, and read the referenced ints back. Through the main window they
 * answer the modal dialog from a zero-delay timer set before the button click, so it runs inside
 * the dialog's own loop. The encoding and HTML settings outlive a window, so tests that change
 * them set them back before they end.
 */
#include "preferences_dlg.h"
#include "window_test.h"

#include <QTimer>

namespace sorvex::test {
namespace {

    // These are the two texts of the name form list. Sorted, PREFIX comes first because '(' sorts
    // before 'F'.
    const QString SUFFIX = "Filename.extension.bak";
    const QString PREFIX = "(search)Filename.extension";

    TEST(PreferencesDlg, ListIsSortedAndShowsTheStoredValues)
    {
        // Each case gives the stored backup and prefix flags, the expected check box state, and
        // the item expected to be selected.
        const struct
        {
            int backup, prefix;
            bool checked;
            QString selected;
        } cases[] = { { 0, 0, false, SUFFIX }, { 1, 0, true, SUFFIX }, { 0, 1, false, PREFIX },
            { 1, 1, true, PREFIX }, { 5, 7, true, PREFIX } };
        // Any nonzero value counts as set: the case {5, 7} checks both boxes and selects PREFIX,
        // the same as {1, 1}.
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.backup << "," << c.prefix);
            int backup = c.backup;
            int prefix = c.prefix;
            // The HTML flag takes the backup value, so one expected state covers both check boxes.
            int html = c.backup;
            CPreferencesDlg dialog(backup, prefix, html, nullptr);
            EXPECT_EQ(dialog.windowTitle(), QString("Preferences"));
            ASSERT_EQ(dialog.m_nameFormList->count(), 2);
            EXPECT_EQ(dialog.m_nameFormList->itemText(0), PREFIX);
            EXPECT_EQ(dialog.m_nameFormList->itemText(1), SUFFIX);
            EXPECT_EQ(dialog.m_backupBox->isChecked(), c.checked);
            EXPECT_EQ(dialog.m_htmlRulesBox->isChecked(), c.checked);
            EXPECT_EQ(dialog.m_htmlRulesBox->text(), QString("Read pages by &HTML rules"));
            EXPECT_EQ(dialog.m_nameFormList->currentText(), c.selected);
            EXPECT_TRUE(dialog.m_nameFormList->isEnabled()); // whatever the check box says
            // The list must be at least as wide as its size hint, so neither item's text is cut.
            EXPECT_GE(dialog.m_nameFormList->width(), dialog.m_nameFormList->sizeHint().width());
        }
    }

    TEST(PreferencesDlg, OkWritesTheItemsByTheirText)
    {
        // Each case gives the wanted check state, the list position to choose, and the backup and
        // prefix values expected after OK.
        const struct
        {
            bool check;
            int item; // place in the sorted list
            int backup, prefix;
        } cases[] = { { false, 0, 0, 1 }, { false, 1, 0, 0 }, { true, 0, 1, 1 },
            { true, 1, 1, 0 } };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.check << "," << c.item);
            // Each flag starts opposite to its expected value, so a missing write shows as a
            // failure.
            int backup = 1 - c.backup;
            int prefix = 1 - c.prefix;
            // The HTML flag starts at c.backup and its box is clicked once, so after OK it must
            // read 1 - c.backup.
            int html = c.backup;
            CPreferencesDlg dialog(backup, prefix, html, nullptr);
            dialog.show();
            // The box is clicked only when its state differs from the wanted one. Starting from 1
            // - c.backup, it reaches c.check either way.
            if (dialog.m_backupBox->isChecked() != c.check)
                Click(dialog.m_backupBox);
            Click(dialog.m_htmlRulesBox);
            // Item 0 is PREFIX and writes prefix 1, item 1 is SUFFIX and writes prefix 0. For
            // example, case {false, 1, 0, 0} picks SUFFIX and expects prefix 0.
            Choose(dialog.m_nameFormList, c.item);
            Click(dialog.m_okButton);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(backup, c.backup);
            EXPECT_EQ(prefix, c.prefix);
            EXPECT_EQ(html, 1 - c.backup);
        }
    }

    TEST(PreferencesDlg, CancelAndEscapeWriteNothing)
    {
        // The loop covers both ways of rejecting, the Cancel button and the Escape key.
        for (bool escape : { false, true }) {
            SCOPED_TRACE(escape);
            int backup = 0;
            int prefix = 0;
            int html = 0;
            CPreferencesDlg dialog(backup, prefix, html, nullptr);
            dialog.show();
            // Every control is changed before rejecting, so any write made on reject would move
            // one of the zeros below.
            Click(dialog.m_backupBox);
            Click(dialog.m_htmlRulesBox);
            Choose(dialog.m_nameFormList, 0);
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                Click(dialog.m_cancelButton);
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(backup, 0);
            EXPECT_EQ(prefix, 0);
            EXPECT_EQ(html, 0);
        }
    }

    // Through the window's button: the dialog runs modally and writes into the window's members,
    // and reopening it selects what was chosen.
    TEST_F(MainWindowTest, PreferencesButtonRunsTheDialogOverTheWindow)
    {
        // answer queues one timer callback, which runs inside the modal loop the next button click
        // starts. It optionally toggles the backup box, picks a list item, then presses OK or
        // Cancel.
        auto answer = [](bool check, int item, bool ok) {
            QTimer::singleShot(0, [=] {
                auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                if (check)
                    Click(dialog->m_backupBox);
                Choose(dialog->m_nameFormList, item);
                Click(ok ? dialog->m_okButton : dialog->m_cancelButton);
            });
        };
        // The window starts with backups off and the box is left alone, so backup stays 0. PREFIX
        // at position 0 writes prefix 1.
        answer(false, 0, true); // "(search)..." with backups off
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_bBackup, 0);
        EXPECT_EQ(window.m_bBackupPrefix, 1);

        // Cancel after toggling the box and choosing SUFFIX must leave both window members as the
        // first run set them.
        answer(true, 1, false);
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_bBackup, 0);
        EXPECT_EQ(window.m_bBackupPrefix, 1);

        QString shown;
        // shown is captured by reference. This works because the click below returns only after
        // the callback has closed the dialog.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->m_nameFormList->currentText();
            Click(dialog->m_okButton);
        });
        Click(window.m_preferencesButton);
        EXPECT_EQ(shown, PREFIX);
        // No CPreferencesDlg child remains once the button's call returns.
        EXPECT_EQ(window.findChildren<CPreferencesDlg *>().size(), 0); // gone when it returns
    }

    // The HTML reading is the program's setting, not the query's: it outlives the window, shows in
    // the title and goes into every job.
    TEST_F(MainWindowTest, HtmlRulesAreKeptBetweenRunsAndShownInTheTitle)
    {
        // toggle flips the HTML rules box and accepts, so each run of the button inverts the
        // setting.
        auto toggle = [] {
            QTimer::singleShot(0, [] {
                auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                Click(dialog->m_htmlRulesBox);
                Click(dialog->m_okButton);
            });
        };
        // The setting must start off, or the title and the job checks below would test the wrong
        // direction.
        ASSERT_EQ(window.m_bHtmlRules, 0);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        toggle();
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_bHtmlRules, 1);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex (HTML rules)"));
        SearchJob job;
        // FillSearchJob copies the window's HTML setting into the job.
        window.FillSearchJob(job);
        EXPECT_EQ(job.m_bHtmlRules, 1);
        {
            // A window built afterwards reads the stored setting, which shows it outlives the
            // first window.
            CMainSearchDlg next;
            EXPECT_EQ(next.m_bHtmlRules, 1);
            EXPECT_EQ(next.windowTitle(), QString("Sorvex (HTML rules)"));
        }
        // Toggling back restores the stored setting to off, which the last window built here
        // confirms.
        toggle();
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        CMainSearchDlg last;
        EXPECT_EQ(last.m_bHtmlRules, 0);
    }

    // The size limit is the user's, not the query's: kept between runs, shown beside the folder
    // and given to every pass.
    TEST_F(MainWindowTest, TheSizeLimitIsKeptBetweenRunsAndShownBesideTheTarget)
    {
        // set puts a megabyte value in the size box, then accepts or cancels.
        const auto set = [](int megabytes, bool ok) {
            QTimer::singleShot(0, [=] {
                auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                ASSERT_NE(dialog->m_maxFileSizeBox, nullptr);
                dialog->m_maxFileSizeBox->setValue(megabytes);
                Click(ok ? dialog->m_okButton : dialog->m_cancelButton);
            });
        };
        ASSERT_EQ(window.m_nMaxFileMegabytes, 0);
        window.resize(1200, window.height()); // room for the filters whole
        window.m_strDirectory = "/site/";
        window.m_strPattern = "*.html";
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
        // With no limit the target label shows just the folder and the pattern, two spaces apart.
        EXPECT_EQ(window.m_targetLabel->text(), QString("/site/  *.html"));

        set(10, true);
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_nMaxFileMegabytes, 10);
        EXPECT_EQ(
            window.m_targetLabel->text(), QString("/site/  *.html  (except files over 10 MB)"));
        set(20, false);
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_nMaxFileMegabytes, 10);
        {
            // A new window reads the stored 10.
            CMainSearchDlg next;
            EXPECT_EQ(next.m_nMaxFileMegabytes, 10);
        }
        QString shown;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->m_maxFileSizeBox->text();
            // The text is read before setting 0, so it shows the stored limit. Accepting 0 then
            // restores the stored setting to no limit for later tests.
            dialog->m_maxFileSizeBox->setValue(0);
            Click(dialog->m_okButton);
        });
        Click(window.m_preferencesButton);
        EXPECT_EQ(shown, QString("10 MB"));
        EXPECT_EQ(window.m_targetLabel->text(), QString("/site/  *.html"));
        CMainSearchDlg last;
        EXPECT_EQ(last.m_nMaxFileMegabytes, 0);
    }

    TEST(PreferencesDlg, NoSizeLimitShowsAsNoLimit)
    {
        int backup = 0, prefix = 0, html = 0, megabytes = 0;
        // The size pointer is the last argument; the one before it is null here.
        CPreferencesDlg dialog(backup, prefix, html, nullptr, nullptr, &megabytes);
        // Zero is shown as "No limit" rather than a number of megabytes.
        EXPECT_EQ(dialog.m_maxFileSizeBox->text(), QString("No limit"));
        // The dialog grows to hold the field whole.
        EXPECT_LE(dialog.m_maxFileSizeBox->geometry().bottom(), dialog.height());
        dialog.m_maxFileSizeBox->setValue(3);
        // accept alone writes the box's value through the pointer.
        dialog.accept();
        EXPECT_EQ(megabytes, 3);
    }

    TEST(PreferencesDlg, TheEncodingOfPagesThatNameNoneIsKept)
    {
        // An unknown encoding name is not kept: loading falls back to windows-1252.
        SaveEncodingPreference("no such encoding");
        EXPECT_EQ(LoadEncodingPreference(), QString("windows-1252"));
        int backup = 0, prefix = 0, html = 0;
        {
            CPreferencesDlg dialog(backup, prefix, html, nullptr);
            EXPECT_EQ(dialog.m_encodingList->currentText(), QString("windows-1252"));
            // Only encodings that ASCII reads the same in: UTF-16 is told by its mark.
            EXPECT_EQ(dialog.m_encodingList->findText("utf-16le"), -1);
            // The dialog is tall enough to hold the encoding list whole.
            EXPECT_LE(dialog.m_encodingList->geometry().bottom(), dialog.height());
            dialog.m_encodingList->setCurrentText("euc-kr");
            // Cancel after changing the list saves nothing, as the check after this block shows.
            Click(dialog.m_cancelButton);
        }
        EXPECT_EQ(LoadEncodingPreference(), QString("windows-1252"));
        {
            CPreferencesDlg dialog(backup, prefix, html, nullptr);
            dialog.m_encodingList->setCurrentText("euc-kr");
            // accept saves the chosen encoding, and a dialog built after it selects that encoding.
            dialog.accept();
        }
        EXPECT_EQ(LoadEncodingPreference(), QString("euc-kr"));
        CPreferencesDlg again(backup, prefix, html, nullptr);
        EXPECT_EQ(again.m_encodingList->currentText(), QString("euc-kr"));
        // The stored encoding is put back to the default for later tests.
        SaveEncodingPreference("windows-1252");
    }

} // namespace
} // namespace sorvex::test
