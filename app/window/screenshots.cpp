// Renders the main window in each mode, collapsed and expanded, and each dialog to PNG files,
// so that a reviewer can look at the layout without running the program.
// Usage: sorvex-screenshots <folder>   (QT_QPA_PLATFORM=offscreen works)
#include "condition_row_dlg.h"
#include "controls.h"
#include "directory_dlg.h"
#include "files_dlg.h"
#include "main_search_dlg.h"
#include "message_box.h"
#include "preferences_dlg.h"
#include "qt_strings.h"
#include "result_list.h"
#include "review_pane.h"
#include "run_history.h"
#include "run_journal.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

using namespace sorvex;

namespace {

// g_folder must be set in main before the first save. g_count counts the images written and
// decides the exit code.
QString g_folder;
int g_count = 0;

void save(QWidget &widget, const QString &name)
{
    // Pending events are handled first so that layout and paint from the steps just before reach
    // the widget before it is grabbed. A failed write is reported on stderr, and the run goes on.
    QApplication::processEvents();
    const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    if (widget.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
        ++g_count;
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
}

void chooseMode(CMainSearchDlg &window, int mode)
{
    // Each capture needs the window laid out for the chosen mode, so the handler is called here
    // straight after the index is set.
    window.m_findWhatList->setCurrentIndex(mode);
    window.OnFindWhatChanged();
}

void chooseAction(CMainSearchDlg &window, int action)
{
    window.m_actionList->setCurrentIndex(action);
    window.OnActionChanged();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt is shown only the program name, so the folder argument stays out of its option parsing.
    // The count is a variable because QApplication keeps a reference to argc for its lifetime.
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    ApplyDialogLook(application);
    // Without an argument the images go to "screenshots" under the working directory, and mkpath
    // makes any missing parent folders.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_folder);
    RecordedMessageBoxes boxes; // nothing may wait for a user here

    CMainSearchDlg window;
    window.show();
    window.m_findBox->SetText(QStringLiteral("<b>old</b>"));
    window.m_replaceBox->SetText(QStringLiteral("<strong>new</strong>"));
    window.m_resultList->AddRow(QStringLiteral("/home/user/site/index.html"), 12, 5);
    window.m_resultList->AddRow(QStringLiteral("/home/user/site/about.html"), 3, 17);

    const struct
    {
        int mode;
        const char *name;
    } modes[] = { { FIND_ANY_INSTANCE, "any_instance" }, { FIND_TEXT, "text" },
        { FIND_TEXT_OPTION, "text_option" }, { FIND_TAG, "tag" } };
    // Each mode is captured collapsed and then expanded, and the pane is toggled back afterwards
    // so the next mode starts collapsed again.
    for (const auto &m : modes) {
        chooseMode(window, m.mode);
        save(window, QStringLiteral("window_%1_collapsed").arg(QLatin1String(m.name)));
        window.ToggleResultsPane();
        save(window, QStringLiteral("window_%1_expanded").arg(QLatin1String(m.name)));
        window.ToggleResultsPane();
    }

    // Backup mode says itself under the commands, in the narrowest mode.
    chooseMode(window, FIND_ANY_INSTANCE);
    // The prefix flag is set on top of the backup flag for the second shot. Both are cleared
    // afterwards so that later shots do not show a backup mode.
    window.m_bBackup = 1;
    window.ShowBackupMode();
    save(window, QStringLiteral("window_backup_mode"));
    window.m_bBackupPrefix = 1;
    window.ShowBackupMode();
    save(window, QStringLiteral("window_backup_mode_search_prefix"));
    window.m_bBackup = window.m_bBackupPrefix = 0;
    window.ShowBackupMode();

    chooseMode(window, FIND_TEXT_OPTION);
    window.m_textOptionList->setCurrentIndex(OUTSIDE_COMMENT);
    window.OnTextOptionChanged();
    save(window, QStringLiteral("window_text_option_outside_a_comment"));

    chooseMode(window, FIND_TAG);
    const struct
    {
        int action;
        const char *name;
    } actions[] = { { ACTION_CHANGE_TAG, "change_tag" },
        { ACTION_REMOVE_ATTRIBUTE, "remove_attribute" }, { ACTION_STRIP_TAG, "strip_tag" },
        { ACTION_REPLACE_CONTENTS, "replace_contents" }, { ACTION_SET_ATTRIBUTE, "set_attribute" },
        { ACTION_ADD_AFTER_END, "add_after_end" } };
    // Each tag action is captured while the window stays in FIND_TAG mode.
    for (const auto &a : actions) {
        chooseAction(window, a.action);
        save(window, QStringLiteral("window_tag_%1").arg(QLatin1String(a.name)));
    }

    chooseAction(window, ACTION_SET_ATTRIBUTE);
    // Row 0 gets a name and a value, rows 1 and 2 are added with condition kinds 1 and 2, and the
    // kind handler is called directly after each index is set. The three removals that follow
    // leave the shot named for no conditions.
    window.m_conditionRows.GetAt(0)->m_nameField->SetText(QStringLiteral("href"));
    window.m_conditionRows.GetAt(0)->m_valueField->SetText(QStringLiteral("index.html"));
    window.AddConditionRow();
    window.m_conditionRows.GetAt(1)->m_conditionList->setCurrentIndex(1);
    window.m_conditionRows.GetAt(1)->OnConditionKindChanged();
    window.AddConditionRow();
    window.m_conditionRows.GetAt(2)->m_conditionList->setCurrentIndex(2);
    window.m_conditionRows.GetAt(2)->OnConditionKindChanged();
    window.m_conditionRows.GetAt(2)->m_nameField->SetText(QStringLiteral("Contact us"));
    save(window, QStringLiteral("window_tag_three_rows"));
    window.ToggleResultsPane();
    save(window, QStringLiteral("window_tag_three_rows_expanded"));
    window.ToggleResultsPane();
    window.RemoveConditionRow();
    window.RemoveConditionRow();
    window.RemoveConditionRow();
    save(window, QStringLiteral("window_tag_no_conditions"));
    // The 760 width stays in force for the shots that follow until the next resize.
    window.resize(760, window.height());
    save(window, QStringLiteral("window_tag_wide"));

    // A deep folder: the target label and the rows cut long paths in the middle.
    const QString deep = QStringLiteral(
        "/home/user/sites/a-rather-long-folder-name/another-long-folder-name/pages/");
    window.m_strDirectory = ToCString(deep);
    window.m_strPattern = "*.htm*";
    window.m_findInList->setCurrentIndex(FIND_IN_DIRECTORY);
    window.OnFindInChanged();
    // Clearing removes the two rows added at the start, so only the three deep paths show.
    window.OnClearResults();
    for (const char *page : { "contact.html", "index.html", "menu.html" })
        window.m_resultList->AddRow(deep + QLatin1String(page), 8, 82);
    window.resize(525 - FRAME_CX, window.height()); // the narrowest the window goes
    window.ToggleResultsPane();
    save(window, QStringLiteral("window_directory_deep_folder"));
    // After a replace that wrote pages, the Undo button stands beside the progress bar.
    window.m_undoButton->show();
    // LayoutControls is called after showing and again after hiding the Undo button, so each shot
    // reflects the button's current visibility. The last toggle collapses the pane again.
    window.LayoutControls();
    save(window, QStringLiteral("window_undo_offered"));
    window.m_undoButton->hide();
    window.LayoutControls();
    window.ToggleResultsPane();

    // A project folder searched with its subfolders: the filters in force follow the pattern.
    window.m_strDirectory = "/home/user/sites/shop/";
    window.m_strPattern = "**/*.html;*.php";
    // The exclusions are cleared before and after, and the size limit is reset to 0, so this
    // shot's filters do not carry into the dialogs below.
    window.m_excludes.RemoveAll();
    window.m_excludes.Add("vendor/");
    window.m_nIgnoreFiles = 1;
    window.m_nMaxFileMegabytes = 10;
    window.resize(760, window.height());
    window.OnFindInChanged();
    save(window, QStringLiteral("window_directory_filters"));
    window.m_excludes.RemoveAll();
    window.m_nMaxFileMegabytes = 0;

    // The run history of one replace run, recorded in a folder of its own.
    QTemporaryDir runs;
    {
        // The recorder and the dialog live inside this block and are destroyed at its end, while
        // the temporary folder, declared outside it, lives until main returns. PageWritten is only
        // called when RecordPage succeeds, and Finish runs before the dialog reads the folder.
        const std::string page = runs.filePath(QStringLiteral("index.html")).toStdString();
        JournalSettings settings;
        settings.folder = runs.filePath(QStringLiteral("runs")).toStdString();
        RunRecorder recorder(settings,
            RunQuery { "<b>old</b>", "<strong>new</strong>", "/home/user/site/", "*.htm*", 12,
                "'<b>old</b>' -> '<strong>new</strong>'" });
        if (recorder.RecordPage(page, page, false, "<b>old</b>", "<strong>new</strong>", true))
            recorder.PageWritten();
        recorder.Finish(true);
        RunHistoryDlg history(settings.folder, &window);
        history.show();
        save(history, QStringLiteral("run_history"));
    }

    // These locals are declared before the dialog that is given them, so they are destroyed after
    // it.
    int backup = 1;
    int prefix = 1;
    int htmlRules = 1;
    JournalSettings limits;
    int maxFileMegabytes = 10;
    CPreferencesDlg preferences(backup, prefix, htmlRules, &window, &limits, &maxFileMegabytes);
    preferences.show();
    save(preferences, QStringLiteral("preferences"));

    // The review of a Replace All of "colour" by "color" in three pages.
    ReviewPane review(&window);
    const auto reviewPage = [](const char *path, const std::string &bytes, int groups) {
        PageChanges changes;
        changes.target = changes.destination = CString(std::string("/home/user/site/") + path);
        std::size_t at = 0;
        while ((at = bytes.find("colour", at)) != std::string::npos) {
            PageEdit edit;
            edit.offset = (long long)at;
            edit.oldBytes = "colour";
            edit.newBytes = "color";
            edit.group = std::min(int(changes.edits.size()), groups - 1);
            edit.hits = { int(changes.edits.size()) };
            edit.line = 1 + int(std::count(bytes.begin(), bytes.begin() + long(at), '\n'));
            changes.edits.push_back(edit);
            at += 6;
        }
        changes.groupCount = groups;
        return MakeReviewPage(changes, bytes);
    };
    review.AddPage(reviewPage("index.html",
        "<h1>Choose a colour</h1>\n<p>Every colour of the range, and the colour chart.</p>\n"
        "<a href=\"colours.html\">All colours</a>\n",
        4));
    review.AddPage(reviewPage("about.html", "<p>We print in full colour since 1999.</p>\n", 1));
    review.AddPage(
        reviewPage("shop/paint.html", "<td class=\"colour\">Sky</td><td>A light colour</td>\n", 2));
    // Ending the search as completed comes before the shot, since until then nothing can be
    // applied.
    review.SearchEnded(true);
    review.resize(860, 360);
    review.show();
    // The first page is expanded before its children are used. Its third child is unchecked, so
    // the shot shows a change left out, and its first child is made current.
    review.m_tree->topLevelItem(0)->setExpanded(true);
    review.m_tree->topLevelItem(0)->child(2)->setCheckState(0, Qt::Unchecked);
    review.m_tree->setCurrentItem(review.m_tree->topLevelItem(0)->child(0));
    save(review, QStringLiteral("review"));

    // The exclusions and flags are locals declared before the dialog, so they outlive it.
    CString directory = NO_DIRECTORY_SELECTED;
    CString pattern = "**/*.htm*";
    // A project folder's search: the dependencies and the minified copies left out.
    CArray<CString, const CString &> excludes;
    excludes.Add("vendor/");
    excludes.Add("*.min.js");
    int ignoreFiles = 1;
    CDirectoryDlg directoryDialog(directory, pattern, excludes, ignoreFiles, &window);
    directoryDialog.show();
    save(directoryDialog, QStringLiteral("directory_dialog"));

    CArray<CString> files;
    files.Add("/home/user/site/about.html");
    files.Add("/home/user/site/index.html");
    CArray<int> resumePositions;
    CFilesDlg filesDialog(files, resumePositions, &window);
    filesDialog.show();
    save(filesDialog, QStringLiteral("files_dialog"));

    // The exit code is 1 only when no image at all was written, so a run where some saves failed
    // still returns 0.
    return g_count > 0 ? 0 : 1;
}
