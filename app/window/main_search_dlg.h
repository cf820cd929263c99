// The program's only top-level window: the whole query, the commands that start searches,
// the condition rows of a tag search and, when expanded, the progress bar and result list.
#pragma once

#include "carray.h"
#include "condition_rows.h"
#include "controls.h"
#include "cstring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <functional>

namespace sorvex {

class ResultList;

/// Selection indexes of the window's lists, as the job and query files store them.
enum FindIn { FIND_IN_FILES = 0, FIND_IN_DIRECTORY = 1 };
enum FindWhat { FIND_ANY_INSTANCE = 0, FIND_TAG = 1, FIND_TEXT = 2, FIND_TEXT_OPTION = 3 };
enum TextOption {
    WITHIN_A_TAG = 0,
    NOT_WITHIN_A_TAG = 1,
    INSIDE_A_COMMENT = 2,
    OUTSIDE_A_COMMENT = 3
};
enum TagAction {
    ACTION_CHANGE_TAG = 0,
    ACTION_REMOVE_ATTRIBUTE,
    ACTION_STRIP_TAG,
    ACTION_REMOVE_TAG_CONTENTS,
    ACTION_REPLACE_CONTENTS,
    ACTION_REPLACE_TAG_CONTENTS,
    ACTION_SET_ATTRIBUTE,
    ACTION_ADD_AFTER_END,
    ACTION_ADD_AFTER_START,
    ACTION_ADD_BEFORE_END,
    ACTION_ADD_BEFORE_START,
};

/// The window's sizes below are outer sizes, caption and frame included, as the users of the
/// first version of the program knew them; the frame is taken to be this wide and high.
constexpr int FRAME_CX = 8;
constexpr int FRAME_CY = 27;

class CMainSearchDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CMainSearchDlg(QWidget *parent = nullptr);
    ~CMainSearchDlg() override;

    // --- State that the directory, files and preferences dialogs and query loading write
    // straight into.
    CString m_strDirectory { "No Directory Selected" }; // ends with '/' once chosen
    CString m_strPattern { "*.*" };
    CArray<CString> m_files; // full paths, in list order
    CArray<int> m_resumePositions; // one per selected file: where Find Next goes on
    int m_bBackup = 0;
    int m_bBackupPrefix = 0;

    // --- Mode and layout. Heights are outer heights (see FRAME_CY).
    int m_nFindWhat = FIND_ANY_INSTANCE; // the mode the window is laid out for
    int m_bResultsShown = 0;
    int m_ySecondLine = 78;
    int m_yProgress = 200;
    int m_cxMin = 525;
    int m_cyCollapsed = 220;
    int m_cyExpanded = 410;

    ConditionRows m_conditionRows;

    /// Runs the dialog that chooses the targets for the given Find In index. Set to the
    /// directory and files dialogs; tests put their own in.
    std::function<void(CMainSearchDlg &window, int findIn)> m_chooseTargets;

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
    PictureButton *m_saveQueryButton;
    PictureButton *m_loadQueryButton;
    QPushButton *m_findNextButton;
    QPushButton *m_findAllButton;
    QPushButton *m_replaceButton;
    QPushButton *m_replaceAllButton;
    QPushButton *m_preferencesButton;
    PictureButton *m_resultsToggle;
    QProgressBar *m_progressBar;
    PictureButton *m_stopButton;
    ResultList *m_resultList;

    /// Sets the outer height, keeping position and width, after the size limits follow the
    /// layout values.
    void SetWindowHeight(int outerHeight);

public slots:
    void OnFindWhatChanged();
    void OnActionChanged();
    void OnTextOptionChanged();
    void OnFindInChanged();
    void OnChooseTargets();
    void OnPreferences();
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
    void OnStopSearch();
    void OnSaveQuery();
    void OnLoadQuery();

public:
    void done(int result) override;

protected:
    /// Sets the window's start state; runs once, from the constructor.
    void OnInitDialog();
    /// Stops the worker and frees what the window owns; runs whenever the dialog ends.
    void DestroyWindow();
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceTagBoxForTextOption();
    /// Sets the Tab order to the order on screen, the rows after the tag box.
    void OrderRowsForTab();
    bool InTagMode() const { return m_nFindWhat == FIND_TAG; }
};

/// Runs the directory or files dialog over the window; the one place that knows them.
void RunTargetDialog(CMainSearchDlg &window, int findIn);

} // namespace sorvex
