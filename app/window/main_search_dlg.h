// The program's only top-level window: the whole query, the commands that start searches,
// the condition rows of a tag search and, when expanded, the progress bar and result list.
#pragma once

#include "carray.h"
#include "condition_rows.h"
#include "controls.h"
#include "cstring.h"
#include "left_out_text.h"
#include "search_job.h"
#include "sorvexscan.h"
#include "window_pass_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvex {

class CQueryFile;
class ResultList;
class RunRecorder;
class SearchWorker;
class WorkerChannel;
struct SearchJob;
struct RunScope;
struct UndoOutcome;

/// One file chooser as the window asks for it.
struct FileDialogRequest
{
    bool bSave = false; ///< a "save as" chooser; otherwise an "open" one for one existing file
    QString filter; ///< name filters, ";;" between them
    QString defaultSuffix; ///< added to a typed name without one; empty: none
    QString proposedName; ///< the name filled in at the start; empty: none
};

/// How one desktop text editor is started on a file, at a line where it can be told one.
struct EditorCommand
{
    QString program;
    QStringList arguments; ///< the file's path is always the last, and alone
    QString name = {}; ///< how the error message names it; empty: the program
};
/// The desktop text editors that "Open In Editor" looks for, in order (those that take a line
/// first), for the file at path (made absolute) and the 1-based line.
std::vector<EditorCommand> EditorCommands(const QString &path, int line);

/// What the user's settings and the desktop say about editing one file.
struct EditorSettings
{
    QString visual; ///< $VISUAL as set; empty when unset
    QString editor; ///< $EDITOR as set
    QString desktopDefault; ///< the desktop's default application for the file's type, as
                            ///< xdg-mime names it (a .desktop file); empty: none
    /// The desktop's default is a text editor by its entry; a browser, the usual default of a
    /// page, is not.
    bool bDesktopDefaultEdits = false;
};

class CMainSearchDlg;

/// What the window asks of the world outside it: the dialogs that choose targets and files,
/// and starting an editor. Tests put their own in and answer in the user's place.
class WindowDesktop
{
public:
    virtual ~WindowDesktop() = default;
    /// Runs the dialog that chooses the targets for the given Find In index; it writes them
    /// straight into the window.
    virtual void ChooseTargets(CMainSearchDlg &window, int findIn) = 0;
    /// Runs a file chooser over owner; returns the chosen path, or an empty string when the
    /// user cancelled.
    virtual QString ChooseFile(QWidget *owner, const FileDialogRequest &request) = 0;
    /// Starts program with the arguments, each passed as it is (no shell), without waiting for
    /// it; true when it started.
    virtual bool StartProgram(const QString &program, const QStringList &arguments) = 0;
    /// Reads what the user's settings and the desktop say about editing the file at path.
    virtual EditorSettings ReadEditorSettings(const QString &path) = 0;
};

/// The real one: the directory and files dialogs, the desktop's file chooser, programs looked
/// up on the search path, the environment and xdg-mime.
class SystemWindowDesktop : public WindowDesktop
{
public:
    void ChooseTargets(CMainSearchDlg &window, int findIn) override;
    QString ChooseFile(QWidget *owner, const FileDialogRequest &request) override;
    bool StartProgram(const QString &program, const QStringList &arguments) override;
    EditorSettings ReadEditorSettings(const QString &path) override;
};

/// Every editor "Open In Editor" tries, in order: $VISUAL and $EDITOR, each told the line in
/// the form its editor takes; the desktop's default application when it is an editor (at the
/// line when it is one of EditorCommands()); EditorCommands(); and last a default that is no
/// editor, such as a browser. A setting that names an editor which runs in a terminal is
/// passed over, since a program started from the window has none: its entry has no program,
/// only a name for the error message.
std::vector<EditorCommand> EditorCandidates(
    const QString &path, int line, const EditorSettings &settings);

/// The window's sizes below are outer sizes, caption and frame included, as the users of the
/// first version of the program knew them; the frame is taken to be this wide and high.
constexpr int FRAME_CX = 8;
constexpr int FRAME_CY = 27;

class CMainSearchDlg : public QDialog, private PassView
{
    Q_OBJECT
public:
    explicit CMainSearchDlg(QWidget *parent = nullptr);
    ~CMainSearchDlg() override;

    // --- State that the directory, files and preferences dialogs and query loading write
    // straight into.
    CString m_strDirectory { NO_DIRECTORY_SELECTED }; // ends with '/' once chosen
    CString m_strPattern { "*.*" };
    CArray<CString, const CString &> m_excludes; // what the directory search leaves out
    int m_nIgnoreFiles = 1; // a search of the subfolders uses the ignore files
    CArray<CString> m_files; // full paths, in list order
    CArray<int> m_resumePositions; // one per selected file: where Find Next goes on
    int m_bBackup = 0;
    int m_bBackupPrefix = 0;
    /// Read pages by HTML rules; from the program's settings, changed in the preferences.
    int m_bHtmlRules = 0;
    /// The largest file a search reads, in MiB, 0 for no limit; from the program's settings,
    /// changed in the preferences.
    int m_nMaxFileMegabytes = 0;

    // --- Mode and layout. Heights are outer heights (see FRAME_CY).
    int m_nFindWhat = FIND_ANY_INSTANCE; // the mode the window is laid out for
    int m_bResultsShown = 0;
    int m_ySecondLine = 78;
    int m_yProgress = 200;
    int m_cxMin = 525;
    int m_cyCollapsed = 220;
    int m_cyExpanded = 410;

    ConditionRows m_conditionRows;

    /// The target dialogs, the file choosers of the query buttons and "Save &Results...", and
    /// the editor of "&Open In Editor..."; null: the real ones. Tests put their own in.
    WindowDesktop *m_pDesktop = nullptr;

    // --- The search. The job is what the last command filled; each pass works on its own
    // copy of it, so nothing the window does during a pass changes the pass.
    std::unique_ptr<SearchJob> m_pJob;
    /// The handle on the worker threads, for the window's life. It holds no thread until the
    /// first command, and none again after the stop button.
    std::unique_ptr<SearchWorker> m_pWorker;
    /// What the held worker reports to; null after the stop button until the next command.
    std::shared_ptr<WindowPassHost> m_pHost;
    /// Set from a command until its pass ends or the stop button is pressed: the commands
    /// stay disabled meanwhile.
    int m_bPassRunning = 0;
    /// What the pass of the last command did, for the window's title.
    struct PassOutcome
    {
        int firstRow = 0; ///< the list's first row of the pass
        int rows = 0; ///< rows the pass added
        int files = 0; ///< targets those rows are in
        QString lastFile; ///< the target of the last row
        QString fileInHand; ///< the target the pass worked on last
        bool bStopped = false; ///< ended by the stop button
        QString notSaved; ///< the page whose changes could not be saved; empty: none
        std::string runId; ///< the replace run that recorded the pass; empty: none
        LeftOutCounts leftOut {}; ///< what each rule left out of the directory
        int overLimit = 0; ///< files left unread as larger than the size limit
    };
    PassOutcome m_outcome;
    /// Files the pass in hand left alone (a zero byte, size, a link, a second name); the
    /// closing message counts them.
    int m_nSkippedFiles = 0;
    /// Temporary files of stopped runs that the pass in hand removed; the closing message
    /// counts them.
    int m_nRemovedLeftovers = 0;
    /// The query loaded last; an empty one until the first load.
    std::unique_ptr<CQueryFile> m_pLastQuery;

    // --- Undo of replace runs.
    /// Where each replace is recorded so that it can be undone; tests put a folder of their own.
    std::string m_strRunsFolder;
    /// The record of the last command's replace run; null for a find.
    std::shared_ptr<RunRecorder> m_pRecorder;
    /// The review of the last "Review..." while it is open; its pass writes nothing.
    QPointer<ReviewPane> m_pReview;
    bool m_bReviewPass = false; // the pass running is a review's
    /// The run of this window's last replace, which the Undo button takes back; empty when none
    /// is offered.
    std::string m_strLastRunId;
    /// Set while an undo is planned or carried out: the commands stay disabled meanwhile.
    int m_bUndoRunning = 0;

    /// Nonzero when a search may start; otherwise it has told the user why. A replace also
    /// checks the name its tag action writes.
    int ValidateSearch(int bReplace);
    /// Copies the window's state into the job.
    void FillSearchJob();
    void FillSearchJob(SearchJob &job);

    /// Write and read a query file; a failure is told in a message box.
    void SaveQuery(const QString &path);
    void LoadQuery(const QString &path);
    /// Makes paths (bytes, as the command line gave them) the targets: the files become the
    /// selected files in their order, or, when none is a file, the folder the directory. What
    /// is left out, a second folder or a path not found, is told.
    void OpenTargets(const std::vector<std::string> &paths);
    /// The query the window starts with: default.sqf of the working folder, or else the user's
    /// own (UserDefaultQueryPath()); nothing, and no message, when neither is there.
    void LoadStartUpQuery();

    // --- Controls, in the window's tab order.
    QLabel *m_findInLabel;
    QComboBox *m_findInList;
    QLabel *m_targetLabel;
    PictureButton *m_browseButton;
    QLabel *m_findWhatLabel;
    QComboBox *m_findWhatList;
    MultiLineEdit *m_findBox;
    QComboBox *m_tagBox;
    QComboBox *m_textOptionList;
    QLabel *m_secondLineLabel;
    QComboBox *m_actionList;
    MultiLineEdit *m_replaceBox;
    QLineEdit *m_actionNameField;
    QLabel *m_connectorLabel;
    QLineEdit *m_actionValueField;
    QCheckBox *m_matchCaseBox;
    QCheckBox *m_ignoreWhitespaceBox;
    QCheckBox *m_regexBox;
    QCheckBox *m_preserveCaseBox;
    PictureButton *m_saveQueryButton;
    PictureButton *m_loadQueryButton;
    QPushButton *m_findNextButton;
    QPushButton *m_findAllButton;
    QPushButton *m_replaceButton;
    QPushButton *m_replaceAllButton;
    /// "Re&view...": a Replace All whose changes are shown to be chosen before any is written.
    QPushButton *m_reviewButton;
    QPushButton *m_preferencesButton;
    /// Under the commands while backup mode is on: replaces then leave the pages as they are
    /// and write the changes to second files. A click opens the preferences.
    QLabel *m_backupLabel;
    PictureButton *m_resultsToggle;
    QProgressBar *m_progressBar;
    PictureButton *m_stopButton;
    /// Beside the progress bar after a replace that wrote pages: takes that run back.
    QPushButton *m_undoButton;
    ResultList *m_resultList;

    /// Sets the outer height, keeping position and width, after the size limits follow the
    /// layout values.
    void SetWindowHeight(int outerHeight);

public slots:
    void OnFindWhatChanged();
    void OnActionChanged();
    /// The user chose an action: the name field keeps its text only while its meaning stays.
    void OnActionChosen();
    void OnTextOptionChanged();
    void OnFindInChanged();
    void OnRegexToggled(bool checked);
    void OnChooseTargets();
    void OnPreferences();
    /// Shows or hides the backup mode's label, and says the mode in the replace commands' tips.
    void ShowBackupMode();
    /// The window's title: the program's name, and whether pages are read by HTML rules.
    QString TitleBase() const;
    void ToggleResultsPane();
    void LayoutControls();
    /// Applies the limits a drag of the border must keep: the width at least m_cxMin, the
    /// height at least m_cyExpanded when expanded and exactly m_cyCollapsed when collapsed.
    void OnSizing();

    void AddConditionRow();
    void RemoveConditionRow();

    // --- Search commands, stop and query files. The window only offers them here; the
    // search itself runs on the worker.
    void OnFindNext();
    void OnFindAll();
    void OnReplace();
    void OnReplaceAll();
    /// "Re&view...", and Replace All while the preference asks for a review first.
    void OnReview();
    void OnStopSearch();
    void OnSaveQuery();
    void OnLoadQuery();

    // --- What the worker reports about its pass.
    void OnPassStarted() override;
    void OnPassEnded() override;
    void OnPassStopped() override;

    // --- The result list's context menu.
    void OnResultsRightClick(const QPoint &position);
    void OnClearResults();
    void OnSaveResults();
    void OnOpenInEditor();
    /// "&Undo Last Run...": the newest replace run not undone that wrote a page of the window's
    /// targets, from this window or another.
    void OnUndoLastRun();
    /// "Run &History...".
    void OnRunHistory();
    /// The Undo button: the run of this window's last replace.
    void OnUndoOffered();

    /// Undoes run id: plans it off the window's thread, shows the plan and asks, then puts the
    /// pages back, again off the window's thread, and tells what it did. Returns at once.
    void UndoRun(const std::string &id);
    /// Offers the undo of the runs a crash or a kill left unfinished; the program calls it once
    /// the window shows.
    void OfferInterruptedRuns();

public:
    void done(int result) override;

protected:
    /// Sets the window's start state; runs once, from the constructor.
    void OnInitDialog();
    /// Stops the worker and frees what the window owns; runs whenever the dialog ends.
    void DestroyWindow();
    void resizeEvent(QResizeEvent *event) override;
    /// Escape would end the program, losing the query and the results: it does nothing here.
    void keyPressEvent(QKeyEvent *event) override;
    /// The close box; while a replace runs it asks first.
    void closeEvent(QCloseEvent *event) override;

private:
    /// m_pDesktop, or the real one.
    WindowDesktop &Desktop();

    // PassView: the rest of what a pass shows.
    void ShowStopButton() override;
    void AddResultRows(std::vector<ResultRow> rows) override;
    void ShowPassProgress(const PassProgress &progress) override;
    void TakeResumePositions(const CArray<int, int> &positions) override;
    void CountSkippedFile() override;
    void CountOverLimitFile() override;
    void CountLeftOut(IgnoreSource rule, long long files, long long folders) override;
    void CountRemovedLeftovers(int count) override;
    void AddReviewPages(std::vector<ReviewPage> pages) override;

    void RunCommand(int bFindAll, int bReplace, bool review = false);
    /// The review's Apply: writes the changes taken, recorded as a replace run.
    void OnReviewApply();
    /// The review's Cancel: stops its pass, if it still runs, and writes nothing.
    void OnReviewCancel();
    void EnableCommands(bool enable);
    /// Lets go of the worker thread and cuts its host off: the stop button without waiting,
    /// the close waiting a while for it and for those the stop button let go of.
    void DropWorker(bool closing);
    /// What the target label shows outside a pass, whole: the number of files, or the folder
    /// and the pattern; then the filters in force, when any does (FiltersText).
    QString TargetText() const;
    /// The filters in force for the targets as chosen now; empty when none holds.
    QString TargetFiltersText() const;
    /// Puts TargetText() into the target label, cut to its width, the whole of it in the
    /// tooltip.
    void ShowTargetText();
    /// The window's title after a pass: what the pass found or changed.
    QString OutcomeTitle() const;
    /// The box at the end of Find All and Replace All: what the pass found or changed, and
    /// where the changes went.
    QString OutcomeText() const;
    /// How the second files of the job's backup mode are named: ".bak" or "(find)".
    QString BackupFormText() const;
    /// The folder that the job in hand walks with its subfolders; empty for any other search.
    QString WalkedFolder() const;
    /// How many leading characters of file name folder (a WalkedFolder()); 0 when none do.
    static int BelowFolder(const QString &file, const QString &folder);

    struct UndoTask;
    /// UndoRun, or when id is empty the newest run of scope, found off the window's thread
    /// too; when there is none, it says so.
    void UndoRun(const std::string &id, RunScope scope);
    /// Runs work on the program's thread pool, then done on the window's thread.
    void StartUndoThread(std::function<void()> work, std::function<void()> done);
    /// Waits for the undo work in hand to end, when there is one.
    void JoinUndoThread();
    void OnUndoWorkFinished();
    void OnUndoPlanned(const std::shared_ptr<UndoTask> &task);
    void OnUndoDone(const std::shared_ptr<UndoTask> &task);
    void EndUndo();
    /// The title, and the list when the run undone is the window's last pass, after an undo
    /// that put pages back.
    void ShowUndoOutcome(const std::string &id, const UndoOutcome &outcome);
    /// Shows or hides the Undo button, making room for it beside the progress bar.
    void OfferUndo(bool offer);
    /// The undo work in hand; done runs when it reports it finished.
    QFutureWatcher<void> m_undoWatcher;
    std::function<void()> m_undoDone;

    // The name field is a new tag name for one action and an attribute name for others: what
    // the user typed for one meaning waits while the field shows the other.
    enum NameMeaning { NAME_NONE = -1, NAME_TAG, NAME_ATTRIBUTE, NAME_MEANINGS };
    static NameMeaning NameMeaningOf(int action);
    NameMeaning m_nNameMeaning = NAME_TAG; // of the name field's text; none: taken as it is
    QString m_nameTexts[NAME_MEANINGS]; // the last text of each meaning not shown

    /// Fills the tag box's list: "[any tag]" and the tags searched lately.
    void FillTagBox();
    /// Keeps the texts a command searched with among the boxes' recent entries.
    void RememberEntries(int bReplace);

    void PlaceTagBoxForTextOption();
    /// Sets the Tab order to the order on screen, the rows after the tag box.
    void OrderRowsForTab();
    bool InTagMode() const { return m_nFindWhat == FIND_TAG; }
};

/// Runs the directory or files dialog over the window; the one place that knows them.

} // namespace sorvex
