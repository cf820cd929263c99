/*
 * The main search window, a dialog laid out by hand in pixels whose controls change with the Find
 * What mode. OnFindWhatChanged sets the layout state for each mode: second-line y, progress y,
 * minimum width, and collapsed and expanded heights. SetWindowHeight and OnSizing turn that state
 * into size limits, and LayoutControls places every control from it on each resize. Adding or
 * removing a condition row shifts all these values by ROW_STEP. The window owns the search job,
 * worker and last query through unique_ptrs. Closing first checks for a running undo or replace.
 */
#include "main_search_dlg.h"

#include "entry_history.h"
#include "message_box.h"
#include "preferences_dlg.h"
#include "qt_strings.h"
#include "query_file.h"
#include "result_list.h"
#include "run_journal.h"
#include "search_job.h"
#include "search_worker.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <vector>

namespace sorvex {

namespace {

    // Layout values of the modes with one input line above the second line, and of the modes
    // with a second row of inputs (Tag's first condition row, Text Option's list and tag box).
    constexpr int ONE_LINE_SECOND_LINE = 78;
    // Heights are outer heights; the code subtracts FRAME_CY whenever it sets a client height.
    constexpr int ONE_LINE_PROGRESS = 200;
    constexpr int ONE_LINE_COLLAPSED = 220;
    constexpr int ONE_LINE_EXPANDED = 410;
    // The two-line modes push the second line down 30 pixels (108 against 78).
    constexpr int TWO_LINES_SECOND_LINE = 108;
    constexpr int TWO_LINES_PROGRESS = 240;
    constexpr int TWO_LINES_COLLAPSED = 250;
    // Tall enough for the first condition row and a result list of five rows; the window takes
    // this height whenever it enters Tag or Text Option mode expanded, so it is never below it.
    constexpr int TWO_LINES_EXPANDED = 420;
    // An outer width; the client minimum is m_cxMin - FRAME_CX.
    constexpr int MIN_WIDTH = 525;
    // Each added row moves everything below it down by one row height.
    constexpr int ROW_STEP = ROW_HEIGHT;
    // The Undo button beside the progress bar, and the room the bar leaves it.
    constexpr int UNDO_BUTTON_WIDTH = 64;
    constexpr int UNDO_BUTTON_GAP = 4;

    // Left column of labels and lists; these keep their places whatever the size.
    constexpr int LABEL_X = 7;
    constexpr int LABEL_WIDTH = 72;
    constexpr int LIST_X = 81;
    constexpr int LIST_WIDTH = 100;
    constexpr int FIRST_LINE_Y = 12;
    constexpr int FIND_WHAT_Y = 41;

    // Lists keep the height the style wants rather than a fixed one.
    int comboHeight(const QComboBox *box)
    {
        return box->sizeHint().height();
    }

} // namespace

CMainSearchDlg::CMainSearchDlg(QWidget *parent)
    : QDialog(parent)
    , m_conditionRows(
          this, [this] { AddConditionRow(); }, [this] { RemoveConditionRow(); })
    , m_pJob(std::make_unique<SearchJob>())
    , m_pWorker(std::make_unique<SearchWorker>())
    , m_pLastQuery(std::make_unique<CQueryFile>())
    , m_findInLabel(new QLabel(QStringLiteral("Find &In:"), this))
    , m_findInList(new QComboBox(this))
    , m_targetLabel(new QLabel(QStringLiteral("0 file(s) selected."), this))
    , m_browseButton(new PictureButton(
          QStringLiteral("closed_folder"), tr("Choose the files or directory to search"), this))
    , m_findWhatLabel(new QLabel(QStringLiteral("Find W&hat:"), this))
    , m_findWhatList(new QComboBox(this))
    , m_findBox(new MultiLineEdit(this))
    , m_tagBox(new QComboBox(this))
    , m_textOptionList(new QComboBox(this))
    , m_secondLineLabel(new QLabel(QStringLiteral("Replace Wi&th:"), this))
    , m_actionList(new QComboBox(this))
    , m_replaceBox(new MultiLineEdit(this))
    , m_actionNameField(new QLineEdit(this))
    , m_connectorLabel(new QLabel(QStringLiteral("To:"), this))
    , m_actionValueField(new QLineEdit(this))
    , m_matchCaseBox(new QCheckBox(QStringLiteral("Match &Case"), this))
    , m_ignoreWhitespaceBox(new QCheckBox(QStringLiteral("Ignore &Whitespace Difference"), this))
    , m_regexBox(new QCheckBox(QStringLiteral("Use Regular E&xpressions"), this))
    , m_preserveCaseBox(new QCheckBox(QStringLiteral("Preser&ve case"), this))
    , m_saveQueryButton(
          new PictureButton(QStringLiteral("floppy_disk"), tr("Save this query to a file"), this))
    , m_loadQueryButton(new PictureButton(
          QStringLiteral("open_folder_arrow"), tr("Load a query from a file"), this))
    , m_findNextButton(new QPushButton(QStringLiteral("&Find Next"), this))
    , m_findAllButton(new QPushButton(QStringLiteral("Find A&ll"), this))
    , m_replaceButton(new QPushButton(QStringLiteral("&Replace"), this))
    , m_replaceAllButton(new QPushButton(QStringLiteral("Replace &All"), this))
    , m_reviewButton(new QPushButton(QStringLiteral("Re&view..."), this))
    , m_preferencesButton(new QPushButton(QStringLiteral("&Preferences"), this))
    , m_backupLabel(new QLabel(this))
    , m_resultsToggle(
          new PictureButton(QStringLiteral("triangle_down"), tr("Show the results"), this))
    , m_progressBar(new QProgressBar(this))
    , m_stopButton(new PictureButton(QStringLiteral("stop"), tr("Stop the search"), this))
    , m_undoButton(new QPushButton(QStringLiteral("&Undo"), this))
    , m_resultList(new ResultList(this))
{
    // The preferences are read before setWindowTitle, because TitleBase depends on m_bHtmlRules.
    m_strRunsFolder = DefaultRunsFolder();
    m_bHtmlRules = LoadHtmlRulesPreference() ? 1 : 0;
    m_nMaxFileMegabytes = LoadMaxFileSizePreference();
    setWindowTitle(TitleBase());
    // The flags list no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    m_findInList->addItems({ QStringLiteral("Selected Files"), QStringLiteral("Directory") });
    m_findWhatList->addItems(ItemNames(FindWhatName));
    m_tagBox->setEditable(true);
    // Typed tags are not added to the list. They reach it only through RememberEntries and
    // FillTagBox.
    m_tagBox->setInsertPolicy(QComboBox::NoInsert);
    m_tagBox->setCompleter(nullptr);
    FillTagBox();
    m_textOptionList->addItems(ItemNames(TextOptionName));
    m_actionList->addItems(ItemNames(ActionName));

    for (QLabel *label : { m_findInLabel, m_findWhatLabel, m_secondLineLabel })
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_targetLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_connectorLabel->setAlignment(Qt::AlignCenter);
    // The buddies give the "&" shortcuts of the labels a target. The second line's buddy changes
    // with the mode in OnFindWhatChanged.
    m_findInLabel->setBuddy(m_findInList);
    m_findWhatLabel->setBuddy(m_findWhatList);
    m_preserveCaseBox->setToolTip(tr("A replacement takes the letter case of the text it "
                                     "replaces: all capitals, all small, or a capital first"));
    // Enter in the window presses Find Next.
    m_findNextButton->setDefault(true);
    m_stopButton->hide();
    m_undoButton->hide();
    m_backupLabel->hide();
    m_backupLabel->setWordWrap(true);
    m_backupLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Rich text makes the label's link clickable; linkActivated opens the preferences (see the
    // connection below).
    m_backupLabel->setTextFormat(Qt::RichText);
    m_undoButton->setToolTip(tr("Put back the pages this replace changed"));
    m_textOptionList->hide();
    m_actionNameField->hide();
    m_connectorLabel->hide();
    m_actionValueField->hide();

    m_findBox->setAccessibleName(tr("Find what"));
    m_tagBox->setAccessibleName(tr("Tag name"));
    m_replaceBox->setAccessibleName(tr("Replace with"));
    m_actionNameField->setAccessibleName(tr("Tag or attribute name"));
    m_actionValueField->setAccessibleName(tr("Attribute value"));
    // The tag box gets no drop-down; its history is loaded into its own list by FillTagBox.
    OfferHistory(m_findBox, HistoryBox::FIND);
    OfferHistory(m_replaceBox, HistoryBox::REPLACE);
    OfferHistory(m_actionNameField, HistoryBox::ACTION_NAME);
    OfferHistory(m_actionValueField, HistoryBox::ACTION_VALUE);

    // Template places of the controls that never move.
    m_findInLabel->setGeometry(LABEL_X, FIRST_LINE_Y, LABEL_WIDTH - 2, comboHeight(m_findInList));
    m_findInList->setGeometry(LIST_X, FIRST_LINE_Y, LIST_WIDTH, comboHeight(m_findInList));
    m_findWhatLabel->setGeometry(
        LABEL_X, FIND_WHAT_Y, LABEL_WIDTH - 2, comboHeight(m_findWhatList));
    m_findWhatList->setGeometry(LIST_X, FIND_WHAT_Y, LIST_WIDTH, comboHeight(m_findWhatList));

    // activated reports only the user's choices, so code that changes an index calls the matching
    // handler itself, as OnInitDialog does.
    connect(m_findInList, &QComboBox::activated, this, &CMainSearchDlg::OnFindInChanged);
    connect(m_regexBox, &QCheckBox::toggled, this, &CMainSearchDlg::OnRegexToggled);
    connect(m_findWhatList, &QComboBox::activated, this, &CMainSearchDlg::OnFindWhatChanged);
    connect(m_textOptionList, &QComboBox::activated, this, &CMainSearchDlg::OnTextOptionChanged);
    connect(m_actionList, &QComboBox::activated, this, &CMainSearchDlg::OnActionChosen);
    connect(m_browseButton, &QPushButton::clicked, this, &CMainSearchDlg::OnChooseTargets);
    connect(m_preferencesButton, &QPushButton::clicked, this, &CMainSearchDlg::OnPreferences);
    connect(m_backupLabel, &QLabel::linkActivated, this, &CMainSearchDlg::OnPreferences);
    connect(m_resultsToggle, &QPushButton::clicked, this, &CMainSearchDlg::ToggleResultsPane);
    connect(m_findNextButton, &QPushButton::clicked, this, &CMainSearchDlg::OnFindNext);
    connect(m_findAllButton, &QPushButton::clicked, this, &CMainSearchDlg::OnFindAll);
    connect(m_replaceButton, &QPushButton::clicked, this, &CMainSearchDlg::OnReplace);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &CMainSearchDlg::OnReplaceAll);
    connect(m_reviewButton, &QPushButton::clicked, this, &CMainSearchDlg::OnReview);
    connect(m_stopButton, &QPushButton::clicked, this, &CMainSearchDlg::OnStopSearch);
    connect(m_saveQueryButton, &QPushButton::clicked, this, &CMainSearchDlg::OnSaveQuery);
    connect(m_loadQueryButton, &QPushButton::clicked, this, &CMainSearchDlg::OnLoadQuery);
    connect(m_resultList, &QWidget::customContextMenuRequested, this,
        &CMainSearchDlg::OnResultsRightClick);
    connect(
        m_resultList->m_clearResults, &QAction::triggered, this, &CMainSearchDlg::OnClearResults);
    connect(m_resultList->m_saveResults, &QAction::triggered, this, &CMainSearchDlg::OnSaveResults);
    connect(
        m_resultList->m_openInEditor, &QAction::triggered, this, &CMainSearchDlg::OnOpenInEditor);
    connect(m_resultList, &ResultList::OpenRequested, this, &CMainSearchDlg::OnOpenInEditor);
    connect(m_resultList->m_undoLastRun, &QAction::triggered, this, &CMainSearchDlg::OnUndoLastRun);
    connect(m_resultList->m_runHistory, &QAction::triggered, this, &CMainSearchDlg::OnRunHistory);
    connect(m_undoButton, &QPushButton::clicked, this, &CMainSearchDlg::OnUndoOffered);
    connect(
        &m_undoWatcher, &QFutureWatcher<void>::finished, this, &CMainSearchDlg::OnUndoWorkFinished);

    OnInitDialog();
}

WindowDesktop &CMainSearchDlg::Desktop()
{
    static SystemWindowDesktop system;
    // The system desktop is a function-local static made on the first call and shared by every
    // window; a set m_pDesktop takes its place.
    return m_pDesktop != nullptr ? *m_pDesktop : system;
}

CMainSearchDlg::~CMainSearchDlg()
{
    // A window destroyed without being closed must not leave its worker reporting to it.
    DropWorker(true);
    // The undo thread is joined after the worker is dropped.
    JoinUndoThread();
}

void CMainSearchDlg::OnInitDialog()
{
    setWindowIcon(Picture(QStringLiteral("sorvex")));
    m_findInList->setCurrentIndex(FIND_IN_FILES);
    m_findWhatList->setCurrentIndex(FIND_ANY_INSTANCE);
    m_actionList->setCurrentIndex(ACTION_CHANGE_TAG);
    m_textOptionList->setCurrentIndex(WITHIN_TAG);
    m_tagBox->setCurrentIndex(m_tagBox->findText(QStringLiteral("[any tag]")));
    // A range of 0 to 1 at 0 shows an empty bar.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);

    // The client size is the outer minimum less the frame, so the outer window starts 525 wide and
    // 220 high.
    resize(MIN_WIDTH - FRAME_CX, ONE_LINE_COLLAPSED - FRAME_CY);
    // At start the mode is Any Instance, so OnFindWhatChanged does not take its early return for
    // Tag.
    OnFindWhatChanged(); // lays the window out collapsed

    // The start-up query is loaded after the layout is set, so its mode change lays the window out
    // anew.
    LoadStartUpQuery();
}

void CMainSearchDlg::done(int result)
{
    // DestroyWindow runs before QDialog::done, so the worker is dropped and the undo finished
    // while the window still exists.
    DestroyWindow();
    QDialog::done(result);
}

void CMainSearchDlg::DestroyWindow()
{
    DropWorker(true);
    // An undo in hand finishes its pages: each one is recorded before it is written, but a
    // page cut short would leave the undo to be undone after the next start.
    JoinUndoThread();
    // The rows are deleted here without a replacement.
    m_conditionRows.Rebuild(false);
}

void CMainSearchDlg::FillTagBox()
{
    // "[any tag]" and the tags searched lately, in the sorted order of the list.
    const QString text = m_tagBox->currentText();
    // A history that already holds "[any tag]" keeps only one, and the sort puts every item, "[any
    // tag]" included, in the list's order. For example, ["div", "[any tag]", "a"] becomes one
    // "[any tag]" with "div" and "a", sorted.
    QStringList items = RecentEntries(HistoryBox::TAG);
    items.removeAll(QStringLiteral("[any tag]"));
    items.prepend(QStringLiteral("[any tag]"));
    m_tagBox->clear();
    m_tagBox->addItems(items);
    m_tagBox->model()->sort(0);
    // The text in the box before clear is put back, so refilling does not lose a tag the user is
    // typing.
    if (!text.isEmpty())
        m_tagBox->setCurrentText(text);
}

void CMainSearchDlg::RememberEntries(int bReplace)
{
    const int mode = m_findWhatList->currentIndex();
    // The find box is hidden in Tag mode, so its text is not remembered there.
    if (mode != FIND_TAG)
        RememberEntry(HistoryBox::FIND, m_findBox->Text());
    const bool tagNamed = mode == FIND_TAG
        || (mode == FIND_TEXT_OPTION
            && (m_textOptionList->currentIndex() == WITHIN_TAG
                || m_textOptionList->currentIndex() == NOT_WITHIN_TAG));
    // The placeholder is never stored as a history entry.
    if (tagNamed && m_tagBox->currentText() != QLatin1String("[any tag]")) {
        RememberEntry(HistoryBox::TAG, m_tagBox->currentText());
        // The tag list is refilled at once, so the new tag is offered next time.
        FillTagBox();
    }
    // What was put in: only a replace used it, and only what its action shows.
    if (!bReplace)
        return;
    // isVisibleTo asks about visibility within the window, so the answer does not depend on the
    // window being on screen. In Tag mode, only actions that show the box store its text.
    if (mode != FIND_TAG || m_replaceBox->isVisibleTo(this))
        RememberEntry(HistoryBox::REPLACE, m_replaceBox->Text());
    if (mode == FIND_TAG && m_actionNameField->isVisibleTo(this))
        RememberEntry(HistoryBox::ACTION_NAME, m_actionNameField->text());
    if (mode == FIND_TAG && m_actionValueField->isVisibleTo(this))
        RememberEntry(HistoryBox::ACTION_VALUE, m_actionValueField->text());
}

void CMainSearchDlg::SetWindowHeight(int outerHeight)
{
    // The limits are set first, so that a fixed collapsed height does not block the resize.
    OnSizing();
    resize(width(), outerHeight - FRAME_CY);
}

void CMainSearchDlg::OnSizing()
{
    setMinimumWidth(m_cxMin - FRAME_CX);
    // Expanded, the window can grow without limit from m_cyExpanded. Collapsed, minimum and
    // maximum are equal, so the height is fixed; for example, a one-line mode gets 220 - FRAME_CY.
    if (m_bResultsShown) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(m_cyExpanded - FRAME_CY);
    } else {
        setMinimumHeight(m_cyCollapsed - FRAME_CY);
        setMaximumHeight(m_cyCollapsed - FRAME_CY);
    }
}

void CMainSearchDlg::OnFindWhatChanged()
{
    // The mode is read from the list, so a query or code that sets the index and then calls this
    // is handled the same way as the user's choice.
    const int mode = m_findWhatList->currentIndex();
    // Choosing Tag again must keep the rows the user has filled in.
    if (mode == FIND_TAG && m_nFindWhat == FIND_TAG && m_conditionRows.GetSize() > 0)
        return;
    m_nFindWhat = mode;

    // Every mode starts from the one-line values; only Tag and Text Option change them. m_cxMin is
    // the same for all modes.
    m_ySecondLine = ONE_LINE_SECOND_LINE;
    m_yProgress = ONE_LINE_PROGRESS;
    m_cxMin = MIN_WIDTH;
    m_cyCollapsed = ONE_LINE_COLLAPSED;
    m_cyExpanded = ONE_LINE_EXPANDED;
    if (mode == FIND_TAG || mode == FIND_TEXT_OPTION) {
        m_ySecondLine = TWO_LINES_SECOND_LINE;
        m_yProgress = TWO_LINES_PROGRESS;
        m_cyCollapsed = TWO_LINES_COLLAPSED;
        m_cyExpanded = TWO_LINES_EXPANDED;
    }

    // Any rows are thrown away, and Tag mode starts with exactly one. The layout values were just
    // reset to the base for that one row.
    m_conditionRows.Rebuild(mode == FIND_TAG);
    OrderRowsForTab();
    m_secondLineLabel->setText(
        mode == FIND_TAG ? QStringLiteral("Ac&tion:") : QStringLiteral("Replace Wi&th:"));
    // Alt plus the label's letter reaches the action list in Tag mode and the replace box
    // otherwise.
    m_secondLineLabel->setBuddy(mode == FIND_TAG ? static_cast<QWidget *>(m_actionList)
                                                 : static_cast<QWidget *>(m_replaceBox));
    m_findBox->setVisible(mode != FIND_TAG);
    m_textOptionList->setVisible(mode == FIND_TEXT_OPTION);
    m_actionList->setVisible(mode == FIND_TAG);
    m_tagBox->setVisible(mode == FIND_TAG);
    // In Tag mode the replace box and the action fields are left to OnActionChanged, which
    // LayoutControls calls.
    if (mode != FIND_TAG) {
        m_replaceBox->show();
        m_actionNameField->hide();
        m_connectorLabel->hide();
        m_actionValueField->hide();
    }

    // The height is set before the layout. The explicit LayoutControls covers a resize that
    // changes nothing and so sends no resize event.
    SetWindowHeight(m_bResultsShown ? m_cyExpanded : m_cyCollapsed);
    LayoutControls();
}

void CMainSearchDlg::OnActionChanged()
{
    if (!InTagMode())
        return;
    // Every place is measured from the second line and the client width. For example, with a width
    // of 600, Replace Contents puts the box at x 270, 222 wide, and the Add actions put it at x
    // 220, 272 wide.
    const int y = m_ySecondLine;
    const int R = width();
    bool nameField = false;
    bool connector = false;
    bool valueField = false;
    bool replaceBox = false;
    switch (m_actionList->currentIndex()) {
    case ACTION_CHANGE_TAG:
        nameField = connector = true;
        m_actionNameField->setGeometry(265, y + 3, 65, 21);
        m_connectorLabel->setText(QStringLiteral("To:"));
        m_connectorLabel->setGeometry(210, y, 45, 28);
        break;
    case ACTION_REMOVE_ATTRIBUTE:
        nameField = true;
        m_actionNameField->setGeometry(220, y + 3, 65, 21);
        break;
    case ACTION_REPLACE_CONTENTS:
    case ACTION_REPLACE_TAG:
        replaceBox = connector = true;
        m_replaceBox->setGeometry(270, y + 3, R - 378, 28);
        m_connectorLabel->setText(QStringLiteral("With:"));
        m_connectorLabel->setGeometry(220, y + 3, 40, 25);
        break;
    case ACTION_SET_ATTRIBUTE:
        nameField = connector = valueField = true;
        m_actionNameField->setGeometry(225, y + 3, 60, 21);
        m_connectorLabel->setText(QStringLiteral("To:"));
        m_connectorLabel->setGeometry(295, y + 3, 30, 25);
        m_actionValueField->setGeometry(335, y + 3, 60, 21);
        break;
    case ACTION_ADD_AFTER_END:
    case ACTION_ADD_AFTER_START:
    case ACTION_ADD_BEFORE_END:
    case ACTION_ADD_BEFORE_START:
        replaceBox = true;
        m_replaceBox->setGeometry(220, y + 3, R - 328, 28);
        break;
    default: // Strip Tag, Remove Tag/Contents: the action needs nothing more
        break;
    }
    // Visibility is set after the switch for all four, so fields used by the previous action are
    // hidden.
    m_replaceBox->setVisible(replaceBox);
    m_actionNameField->setVisible(nameField);
    m_connectorLabel->setVisible(connector);
    m_actionValueField->setVisible(valueField);
}

CMainSearchDlg::NameMeaning CMainSearchDlg::NameMeaningOf(int action)
{
    // Which kind of name the name field holds for an action, so that texts of different kinds are
    // kept apart.
    switch (action) {
    case ACTION_CHANGE_TAG:
        return NAME_TAG;
    case ACTION_REMOVE_ATTRIBUTE:
    case ACTION_SET_ATTRIBUTE:
        return NAME_ATTRIBUTE;
    default:
        return NAME_NONE;
    }
}

void CMainSearchDlg::OnActionChosen()
{
    // Set Attribute's "class" must not become Change Tag's new tag name.
    const NameMeaning meaning = NameMeaningOf(m_actionList->currentIndex());
    // An action whose field has no meaning leaves the current meaning as it is. Set Attribute,
    // then Strip Tag, then Change Tag still swaps the texts, and Remove Attribute to Set Attribute
    // keeps the text, since both take an attribute name.
    if (meaning != NAME_NONE && meaning != m_nNameMeaning) {
        // The first meaning chosen is only recorded: the field's text becomes that meaning's text
        // without a swap.
        if (m_nNameMeaning != NAME_NONE) {
            m_nameTexts[m_nNameMeaning] = m_actionNameField->text();
            m_actionNameField->setText(m_nameTexts[meaning]);
        }
        m_nNameMeaning = meaning;
    }
    OnActionChanged();
}

void CMainSearchDlg::PlaceTagBoxForTextOption()
{
    // Only Within Tag and Not Within Tag name a tag.
    const bool tagShown = m_textOptionList->currentIndex() == WITHIN_TAG
        || m_textOptionList->currentIndex() == NOT_WITHIN_TAG;
    // The comment options' texts need more room than the list has beside the tag box; with
    // the tag box hidden the list takes it.
    const int listWidth = tagShown ? 104 : qMax(104, m_textOptionList->sizeHint().width());
    // Placed at y 78, between Find What (41) and the two-line second line (108).
    m_textOptionList->setGeometry(81, 78, listWidth, comboHeight(m_textOptionList));
    m_tagBox->setGeometry(195, 78, 80, comboHeight(m_tagBox));
    m_tagBox->setVisible(tagShown);
}

void CMainSearchDlg::OnTextOptionChanged()
{
    // Changes of the list in other modes do nothing, because the list is hidden there.
    if (m_nFindWhat == FIND_TEXT_OPTION)
        PlaceTagBoxForTextOption();
}

void CMainSearchDlg::OnFindInChanged()
{
    // Switching to Selected Files resets the resume position to 0 for each file; for example, 3
    // files give [0, 0, 0].
    if (m_findInList->currentIndex() == FIND_IN_FILES) {
        m_resumePositions.RemoveAll();
        for (int i = 0; i < m_files.GetSize(); ++i)
            m_resumePositions.Add(0);
    }
    ShowTargetText();
}

void CMainSearchDlg::OnChooseTargets()
{
    Desktop().ChooseTargets(*this, m_findInList->currentIndex());
    // The target text is refreshed through the same path a change of the list takes.
    OnFindInChanged();
}

void CMainSearchDlg::OnPreferences()
{
    // The old values are kept so that after the dialog only what changed is saved and refreshed.
    const int htmlRules = m_bHtmlRules;
    const QString base = TitleBase();
    const JournalSettings oldLimits = LoadJournalSettings(m_strRunsFolder);
    JournalSettings limits = oldLimits;
    const int maxFileMegabytes = m_nMaxFileMegabytes;
    // The journal limits and size limit are passed by address, and they are compared with the kept
    // values after exec.
    CPreferencesDlg dialog(
        m_bBackup, m_bBackupPrefix, m_bHtmlRules, this, &limits, &m_nMaxFileMegabytes);
    dialog.exec();
    if (m_nMaxFileMegabytes != maxFileMegabytes) {
        SaveMaxFileSizePreference(m_nMaxFileMegabytes);
        ShowTargetText();
    }
    // The backup label is refreshed after every dialog, whatever changed.
    ShowBackupMode();
    // The limits are written only when one of the three changed. If writing fails, a warning says
    // the earlier limits still hold.
    if ((limits.maxRuns != oldLimits.maxRuns || limits.maxDays != oldLimits.maxDays
            || limits.maxBytes != oldLimits.maxBytes)
        && !SaveJournalLimits(limits))
        ShowMessageBox(this, QStringLiteral("Preferences"),
            QStringLiteral("The limits of the run history could not be saved in %1. The "
                           "earlier ones still hold.")
                .arg(QString::fromStdString(m_strRunsFolder)),
            MsgButtons::Ok, MsgIcon::Warning);
    if (m_bHtmlRules != htmlRules) {
        SaveHtmlRulesPreference(m_bHtmlRules != 0);
        // The outcome of the last pass stays behind the name.
        setWindowTitle(TitleBase() + windowTitle().mid(base.size()));
    }
}

void CMainSearchDlg::ShowBackupMode()
{
    // A query brings its backup mode along, so a user may have it on without having chosen
    // it: a replace that seems to change nothing must not surprise.
    const QString form = m_bBackupPrefix ? QStringLiteral("(search)Filename.extension")
                                         : QStringLiteral("Filename.extension.bak");
    // With backup off the tip is empty, which also clears the tooltips of the three commands
    // below.
    const QString tip = m_bBackup
        ? QStringLiteral("Backup mode is on: replaces leave the pages as they are and write the "
                         "changed text to %1 beside each page. Click to change it in the "
                         "Preferences.")
              .arg(form)
        : QString();
    m_backupLabel->setText(
        QStringLiteral("<a href=\"preferences\">Backup mode on</a><br>"
                       "writes %1 files")
            .arg(m_bBackupPrefix ? QStringLiteral("(search)") : QStringLiteral(".bak")));
    m_backupLabel->setToolTip(tip);
    m_backupLabel->setAccessibleName(tip);
    // The label shows only while backup is on.
    m_backupLabel->setVisible(m_bBackup != 0);
    for (QPushButton *command : { m_replaceButton, m_replaceAllButton, m_reviewButton })
        command->setToolTip(tip);
}

QString CMainSearchDlg::TitleBase() const
{
    return m_bHtmlRules ? QStringLiteral("Sorvex (HTML rules)") : QStringLiteral("Sorvex");
}

void CMainSearchDlg::ToggleResultsPane()
{
    m_bResultsShown = m_bResultsShown ? 0 : 1;
    m_resultsToggle->SetPicture(
        m_bResultsShown ? QStringLiteral("triangle_up") : QStringLiteral("triangle_down"));
    m_resultsToggle->setToolTip(m_bResultsShown ? tr("Hide the results") : tr("Show the results"));
    // The pane has no widget of its own to show or hide; only the window's height changes, and
    // LayoutControls sizes the result list from it.
    SetWindowHeight(m_bResultsShown ? m_cyExpanded : m_cyCollapsed);
}

void CMainSearchDlg::keyPressEvent(QKeyEvent *event)
{
    // QDialog closes itself on Escape; a plain Escape is swallowed here so the window stays open.
    // Escape with a modifier goes on as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMainSearchDlg::closeEvent(QCloseEvent *event)
{
    // An undo is not cut short: the window would only hang until it ended, and a kill then
    // would leave an undo of its own to take back.
    if (m_bUndoRunning) {
        // The close is refused until the undo ends; the user has only to close again.
        ShowMessageBox(this, QStringLiteral("Undo Running"),
            QStringLiteral("An undo is still putting pages back. Sorvex can close when it has "
                           "finished."),
            MsgButtons::Ok, MsgIcon::Information);
        event->ignore();
        return;
    }
    // Closing stops the worker, which finishes the page in hand and changes no other: the user
    // should know that before a replace is cut short. The replace waits while the question is
    // open, so that the pages it would keep changing meanwhile are not changed.
    if (m_bPassRunning && m_pJob->m_bReplace) {
        // A copy of the pointer keeps the host alive while the modal box runs its event loop.
        const std::shared_ptr<WindowPassHost> host = m_pHost;
        // Without a host the question is still asked, but nothing is paused.
        if (host)
            host->Pause(true);
        const MsgResult answer = ShowMessageBox(this, QStringLiteral("Replace Running"),
            QStringLiteral("A replace is still running, and waits while this question is open. "
                           "Stop it and close Sorvex?\n\nThe pages changed so far keep their "
                           "changes; the others stay as they are."),
            MsgButtons::OkCancel, MsgIcon::Question);
        // Closing keeps the pause: letting go of the worker wakes it, to stop.
        if (answer != MsgResult::Ok) {
            if (host)
                host->Pause(false);
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void CMainSearchDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CMainSearchDlg::LayoutControls()
{
    // Everything is placed from the client's right edge R and bottom B. For example, with R = 515
    // the commands sit at x 419, 86 wide, at y 11, 33 and so on down to 121. The backup label at
    // 143 starts just below the last of them (121 + 21 = 142).
    const int R = width();
    const int B = height();
    const int y = m_ySecondLine;

    QPushButton *commands[] = { m_findNextButton, m_findAllButton, m_replaceButton,
        m_replaceAllButton, m_reviewButton, m_preferencesButton };
    // Six commands and the backup label share the height of the collapsed window.
    for (int i = 0; i < 6; ++i)
        commands[i]->setGeometry(R - 96, 11 + 22 * i, 86, 21);
    m_browseButton->setGeometry(R - 128, 13, 20, 19);
    m_backupLabel->setGeometry(R - 96, 143, 92, 22);
    m_targetLabel->setGeometry(185, 11, R - 317, 19);
    // The target text is recut only while no pass runs.
    if (!m_bPassRunning)
        ShowTargetText(); // cut anew for the new width
    m_resultsToggle->setGeometry(R - 26, B - 27, 16, 14);
    m_saveQueryButton->setGeometry(R - 130, y + 34, 22, 22);
    m_loadQueryButton->setGeometry(R - 156, y + 34, 22, 22);
    m_secondLineLabel->setGeometry(7, y, 72, 28);
    // A label wider than its box would be cut off; such a box takes the width it needs.
    m_matchCaseBox->setGeometry(81, y + 34, qMax(108, m_matchCaseBox->sizeHint().width()), 19);
    m_ignoreWhitespaceBox->setGeometry(
        81, y + 53, qMax(108, m_ignoreWhitespaceBox->sizeHint().width()), 19);
    m_regexBox->setGeometry(81, y + 72, qMax(139, m_regexBox->sizeHint().width()), 19);
    m_preserveCaseBox->setGeometry(m_regexBox->geometry().right() + 12, y + 72,
        qMax(100, m_preserveCaseBox->sizeHint().width()), 19);
    // The Undo button takes the end of the bar's place; the bar is idle while it shows.
    const int undoRoom = m_undoButton->isVisibleTo(this) ? UNDO_BUTTON_WIDTH + UNDO_BUTTON_GAP : 0;
    m_progressBar->setGeometry(10, m_yProgress, R - 61 - undoRoom, 18);
    m_undoButton->setGeometry(R - 51 - UNDO_BUTTON_WIDTH, m_yProgress - 3, UNDO_BUTTON_WIDTH, 24);
    m_stopButton->setGeometry(R - 47, m_yProgress, 18, 18);
    // The list fills from just below the bar to 10 pixels above the bottom, never negative. For
    // example, B = 380 with the bar at 200 gives a list 149 high at y 221.
    m_resultList->setGeometry(10, m_yProgress + 21, R - 61, qMax(0, B - m_yProgress - 31));

    if (InTagMode()) {
        m_findBox->hide();
        m_tagBox->setGeometry(185, 41, 70, comboHeight(m_tagBox));
        m_tagBox->show();
        m_actionList->setGeometry(81, y + 3, 129, comboHeight(m_actionList));
        m_actionList->show();
        // The action's fields depend on the width, so they are placed again here on every layout.
        OnActionChanged();
        // The rows are placed for the new width as well.
        m_conditionRows.Place(R);
    } else {
        m_findBox->setGeometry(185, 40, R - 293, 28);
        m_findBox->show();
        m_replaceBox->setGeometry(81, y, R - 189, 28);
        m_replaceBox->show();
        m_actionList->hide();
        // Text Option shows the tag box only for the tag options; the other modes hide it.
        if (m_nFindWhat == FIND_TEXT_OPTION)
            PlaceTagBoxForTextOption();
        else
            m_tagBox->hide();
    }
}

void CMainSearchDlg::AddConditionRow()
{
    if (!InTagMode())
        return;
    // No fixed number of rows: only the screen's height limits them.
    if (const QScreen *display = screen()) {
        const int screenBottom = display->geometry().bottom() + 1;
        const int windowBottom = frameGeometry().bottom() + 1;
        // For example, with the screen's bottom at 1080 and the window's at 1050, a 40-pixel row
        // would reach 1090, so no row is added. With no screen known there is no limit.
        if (windowBottom + ROW_STEP >= screenBottom)
            return;
    }
    // Only a new row moves the layout down. A row brought back already had its place, since hiding
    // it shrank nothing.
    if (m_conditionRows.Add() == ConditionRows::Added::NewRow) {
        OrderRowsForTab();
        m_ySecondLine += ROW_STEP;
        m_yProgress += ROW_STEP;
        m_cyCollapsed += ROW_STEP;
        m_cyExpanded += ROW_STEP;
    }
    if (m_bResultsShown)
        SetWindowHeight(height() + FRAME_CY + ROW_STEP);
    else
        SetWindowHeight(m_cyCollapsed);
    LayoutControls();
}

void CMainSearchDlg::OrderRowsForTab()
{
    // One chain fixes the tab order from the target controls through each row's six controls to
    // the commands. Hidden widgets in the chain are passed over by focus.
    std::vector<QWidget *> chain { m_findInList, m_browseButton, m_findWhatList, m_findBox,
        m_tagBox };
    for (int i = 0; i < m_conditionRows.GetSize(); ++i) {
        const CConditionRowDlg *row = m_conditionRows.GetAt(i);
        chain.insert(chain.end(),
            { row->m_addButton, row->m_removeButton, row->m_conditionList, row->m_nameField,
                row->m_comparisonList, row->m_valueField });
    }
    chain.insert(chain.end(),
        { m_textOptionList, m_actionList, m_replaceBox, m_actionNameField, m_actionValueField,
            m_matchCaseBox, m_ignoreWhitespaceBox, m_regexBox, m_preserveCaseBox, m_loadQueryButton,
            m_saveQueryButton, m_findNextButton, m_findAllButton, m_replaceButton,
            m_replaceAllButton, m_reviewButton, m_preferencesButton, m_resultsToggle, m_undoButton,
            m_stopButton, m_resultList });
    // Each widget is linked to the next, which sets the order of the whole chain.
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

// A regular expression says itself which blanks it takes (\s for any), so Ignore Whitespace
// Difference plays no part in its search; the box keeps its state for a plain text.
void CMainSearchDlg::OnRegexToggled(bool checked)
{
    // A disabled box keeps its check, and the check counts again when regular expressions are
    // turned off.
    m_ignoreWhitespaceBox->setEnabled(!checked);
}

void CMainSearchDlg::RemoveConditionRow()
{
    if (!InTagMode())
        return;
    if (m_conditionRows.Remove() == ConditionRows::Removed::Hidden)
        return; // the row keeps its place, and the window its size
    // Each layout value goes back up by the row removed, which undoes the shift AddConditionRow
    // made.
    m_ySecondLine -= ROW_STEP;
    m_yProgress -= ROW_STEP;
    m_cyCollapsed -= ROW_STEP;
    m_cyExpanded -= ROW_STEP;
    SetWindowHeight(m_bResultsShown ? m_cyExpanded : m_cyCollapsed);
    LayoutControls();
}

} // namespace sorvex
