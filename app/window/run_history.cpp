/*
 * Turns the run journal's records into text for the window and runs the Run History dialog. The
 * free functions build a run's one-line query, the undo question, the undo outcome and a
 * page-by-page change list from RunRecord, UndoPlan and UndoOutcome. The dialog fills its table
 * from ListRuns, keeps the same runs in m_runs in row order, and maps the selected row back to a
 * run through Selected. Reload must be followed by OnSelectionChanged so the buttons match the new
 * rows. Undo only records the chosen id in m_strUndoRun and accepts, so the undo itself is left to
 * whoever opened the dialog.
 */
#include "run_history.h"

#include "message_box.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace sorvex {

namespace {

    // The order here fixes both the header labels and the positional texts array in Reload, and
    // COLUMN_COUNT sizes both, so a new column goes before COLUMN_COUNT at the same place in both
    // lists.
    enum Column { TIME_COLUMN, QUERY_COLUMN, PAGES_COLUMN, STATE_COLUMN, COLUMN_COUNT };

    // Paths and texts of a run are bytes; names that are not UTF-8 still show, marked where
    // they do not decode.
    QString FromBytes(const std::string &bytes)
    {
        // The explicit length decodes every byte of the string, including any null bytes inside
        // it, instead of stopping at the first one.
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }

    // A text on one line of a table or a box.
    QString OneLine(const std::string &bytes)
    {
        return FromBytes(OneLineText(bytes));
    }

    // The time is shown in the local zone and only to the minute, so two runs started in the same
    // minute show the same time.
    QString LocalTime(std::time_t when)
    {
        return QDateTime::fromSecsSinceEpoch(qint64(when))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }

    QString StateText(const RunSummary &run)
    {
        QString state = QString::fromLatin1(RunStateName(run.state));
        // Only an undone run that left pages behind gets a suffix: with kept at 3 the text becomes
        // the state name followed by " (3 kept)".
        if (run.state == RunState::UNDONE && run.kept > 0)
            state += QStringLiteral(" (%1 kept)").arg(run.kept);
        return state;
    }

    // Why undo leaves a page, as the boxes say it.
    QString KeptReason(const UndoItem &item)
    {
        // LATER_RUN is the one reason that names another run; every other action takes its fixed
        // wording from UndoActionText.
        if (item.action == UndoAction::LATER_RUN)
            return QStringLiteral("changed by a later run (%1); undo that run first")
                .arg(FromBytes(item.laterRun));
        return QString::fromLatin1(UndoActionText(item.action));
    }

} // namespace

QString RunQueryText(const RunSummary &run)
{
    return FromBytes(DescribeRun(run));
}

QString UndoQuestion(const RunRecord &run, const UndoPlan &plan)
{
    // The first arg call fills %1 to %3 in one pass, and each later call fills the lowest
    // placeholder left, so the written-of-targets sentence lands in %4 and the plan in %5.
    return QStringLiteral("Undo run %1 of %2, %3?\n\n%4\n\nUndo: %5.")
        .arg(FromBytes(run.summary.id), LocalTime(run.summary.started), RunQueryText(run.summary))
        .arg(QStringLiteral("It wrote %1 of %2 page(s).")
                 .arg(run.summary.written)
                 .arg(run.summary.query.targets))
        .arg(FromBytes(DescribePlan(plan)));
}

QString UndoOutcomeText(const std::string &id, const UndoOutcome &outcome)
{
    // The restored count is always given, while the kept count appears only when it is above zero.
    QString text = QStringLiteral("Run %1 undone: %2 page(s) restored")
                       .arg(FromBytes(id))
                       .arg(outcome.restored);
    if (outcome.kept > 0)
        text += QStringLiteral(", %1 kept").arg(outcome.kept);
    text += QLatin1Char('.');
    // A long list of kept pages would make a box taller than the screen.
    constexpr std::size_t LISTED = 10;
    // The loop stops at whichever comes first, the list's end or LISTED: with 13 kept pages, 10
    // lines are listed and then "and 3 more." is added.
    for (std::size_t i = 0; i < outcome.keptPages.size() && i < LISTED; ++i)
        text +=
            QStringLiteral("\n%1: %2")
                .arg(OneLine(outcome.keptPages[i].first), FromBytes(outcome.keptPages[i].second));
    if (outcome.keptPages.size() > LISTED)
        text += QStringLiteral("\nand %1 more.").arg(outcome.keptPages.size() - LISTED);
    return text;
}

QString RunChangesText(const RunRecord &run, const UndoPlan &plan)
{
    // When the plan carries a refusal, that refusal replaces the plan's description after "Undo
    // now:".
    QString text =
        QStringLiteral("Run %1, %2: %3\n%4 of %5 page(s) written. Undo now: %6.\n")
            .arg(FromBytes(run.summary.id), LocalTime(run.summary.started),
                RunQueryText(run.summary))
            .arg(run.summary.written)
            .arg(run.summary.query.targets)
            .arg(plan.refusal.empty() ? FromBytes(DescribePlan(plan)) : FromBytes(plan.refusal));
    if (run.damaged)
        text += QStringLiteral("The record is damaged at its end; the pages it names are shown.\n");
    // itemOf maps each journal entry's index to its plan item. Items whose entry is negative or
    // past the end are ignored, entries without an item stay null and get no undo clause, and if
    // two items name the same entry the later one wins.
    std::vector<const UndoItem *> itemOf(run.entries.size(), nullptr);
    for (const UndoItem &item : plan.items)
        if (item.entry >= 0 && std::size_t(item.entry) < itemOf.size())
            itemOf[std::size_t(item.entry)] = &item;
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        const JournalEntry &entry = run.entries[i];
        QString change;
        // The kind is chosen in this order: no page before means made, no page after means
        // removed, a whole copy means rewritten, and otherwise the number of ranges is given, for
        // example "2 place(s) changed".
        if (!entry.before.exists)
            change = QStringLiteral("made");
        else if (!entry.after.exists)
            change = QStringLiteral("removed");
        else if (entry.wholeCopy)
            change = QStringLiteral("rewritten");
        else
            change = QStringLiteral("%1 place(s) changed").arg(entry.ranges.size());
        text += QStringLiteral("\n%1\n    %2").arg(OneLine(entry.path), change);
        // When the entry's second flag is set, the entry's target is named after the kind of
        // change.
        if (entry.second)
            text += QStringLiteral(", beside %1").arg(OneLine(entry.target));
        if (const UndoItem *item = itemOf[i]) {
            // RESTORE and RECREATE share a wording. Every action not listed, LATER_RUN among them,
            // falls to the default and is reported as kept, with its reason.
            switch (item->action) {
            case UndoAction::RESTORE:
            case UndoAction::RECREATE:
                text += QStringLiteral("; undo restores it");
                break;
            case UndoAction::REMOVE:
                text += QStringLiteral("; undo removes it");
                break;
            case UndoAction::NOT_WRITTEN:
                text += QStringLiteral("; holds what it held before the run");
                break;
            default:
                text += QStringLiteral("; undo keeps it: ") + KeptReason(*item);
                break;
            }
        }
    }
    return text;
}

// Every widget is created with the dialog as its parent, so Qt deletes them with it. Reload at the
// end fills the table and sets the buttons.
RunHistoryDlg::RunHistoryDlg(std::string folder, QWidget *parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this))
    , m_undoButton(new QPushButton(QStringLiteral("&Undo..."), this))
    , m_showChangesButton(new QPushButton(QStringLiteral("Show &Changes"), this))
    , m_deleteButton(new QPushButton(QStringLiteral("&Delete"), this))
    , m_closeButton(new QPushButton(QStringLiteral("Close"), this))
    , m_changes(new QPlainTextEdit(this))
    , m_strFolder(std::move(folder))
{
    setWindowTitle(QStringLiteral("Run History"));
    // Only a title and a close button are asked for, with no minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(640, 420);
    setMinimumSize(480, 300);

    m_table->setColumnCount(COLUMN_COUNT);
    m_table->setHorizontalHeaderLabels({ QStringLiteral("Time"), QStringLiteral("Query"),
        QStringLiteral("Pages"), QStringLiteral("State") });
    m_table->verticalHeader()->hide();
    // Each row is one line of the current font plus 6 pixels.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    // The Query column takes whatever width is left once the other three are sized to their
    // contents.
    m_table->horizontalHeader()->setSectionResizeMode(QUERY_COLUMN, QHeaderView::Stretch);
    for (int column : { TIME_COLUMN, PAGES_COLUMN, STATE_COLUMN })
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_changes->setReadOnly(true);
    m_changes->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_changes->setAccessibleName(QStringLiteral("Changes of the selected run"));
    m_changes->setPlaceholderText(QStringLiteral("Show Changes lists the pages of a run here."));
    // With Close as the default button, Enter closes the dialog and never undoes or deletes.
    m_closeButton->setDefault(true);

    connect(m_undoButton, &QPushButton::clicked, this, &RunHistoryDlg::OnUndo);
    connect(m_showChangesButton, &QPushButton::clicked, this, &RunHistoryDlg::OnShowChanges);
    connect(m_deleteButton, &QPushButton::clicked, this, &RunHistoryDlg::OnDelete);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &RunHistoryDlg::OnSelectionChanged);
    Reload();
}

// The layout is placed by hand. At 640 by 420 the table is 640-30-110 = 500 wide and (420-30)*3/5
// = 234 high, and the changes box starts at y = 254 with a height of 156. The buttons sit at x =
// 520, y = 10, 41 and 72, and Close at y = 385.
void RunHistoryDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    constexpr int MARGIN = 10;
    constexpr int BUTTON_WIDTH = 110;
    constexpr int BUTTON_HEIGHT = 25;
    const int tableWidth = width() - 3 * MARGIN - BUTTON_WIDTH;
    const int tableHeight = (height() - 3 * MARGIN) * 3 / 5;
    m_table->setGeometry(MARGIN, MARGIN, tableWidth, tableHeight);
    m_changes->setGeometry(
        MARGIN, 2 * MARGIN + tableHeight, tableWidth, height() - 3 * MARGIN - tableHeight);
    const int x = width() - MARGIN - BUTTON_WIDTH;
    int y = MARGIN;
    for (QPushButton *button : { m_undoButton, m_showChangesButton, m_deleteButton }) {
        button->setGeometry(x, y, BUTTON_WIDTH, BUTTON_HEIGHT);
        y += BUTTON_HEIGHT + 6;
    }
    m_closeButton->setGeometry(x, height() - MARGIN - BUTTON_HEIGHT, BUTTON_WIDTH, BUTTON_HEIGHT);
}

void RunHistoryDlg::Reload()
{
    // m_runs is replaced before any row is written so that row n and m_runs[n] stay the same run.
    // setItem replaces each cell's old item.
    m_runs = ListRuns(m_strFolder);
    m_table->setRowCount(int(m_runs.size()));
    for (int row = 0; row < int(m_runs.size()); ++row) {
        const RunSummary &run = m_runs[std::size_t(row)];
        const QString texts[COLUMN_COUNT] = { LocalTime(run.started), RunQueryText(run),
            QStringLiteral("%1 of %2").arg(run.written).arg(run.query.targets), StateText(run) };
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]);
            m_table->setItem(row, column, item);
        }
    }
    if (!m_runs.empty())
        m_table->selectRow(0);
    // The call is made here and not left to the selection signal, so the buttons and the cleared
    // box are set even when the list is empty and nothing gets selected.
    OnSelectionChanged();
}

const RunSummary *RunHistoryDlg::Selected() const
{
    // The table allows one selected row at a time, so the first range's top row is that row. The
    // bounds check returns null for a row that m_runs does not hold.
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty())
        return nullptr;
    const int row = ranges.first().topRow();
    return row >= 0 && row < int(m_runs.size()) ? &m_runs[std::size_t(row)] : nullptr;
}

void RunHistoryDlg::OnSelectionChanged()
{
    const RunSummary *run = Selected();
    // Undo is refused for runs already undone or still writing, Delete only for runs still
    // writing, and Show Changes is allowed for any selected run.
    m_undoButton->setEnabled(
        run && run->state != RunState::UNDONE && run->state != RunState::WRITING);
    m_showChangesButton->setEnabled(run != nullptr);
    m_deleteButton->setEnabled(run && run->state != RunState::WRITING);
    // Clearing on every selection change keeps the box from showing the changes of a run that is
    // no longer selected.
    m_changes->clear();
}

void RunHistoryDlg::OnUndo()
{
    if (const RunSummary *run = Selected()) {
        // Nothing is undone here: the id is stored and the dialog is accepted, and the caller
        // reads m_strUndoRun.
        m_strUndoRun = run->id;
        accept();
    }
}

void RunHistoryDlg::OnShowChanges()
{
    const RunSummary *run = Selected();
    if (!run)
        return;
    // The wait cursor covers reading the record and planning the undo, and it is restored on both
    // branches before the text is shown. The plan is made now, so the text says what an undo would
    // do at this moment.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<RunRecord> record = ReadRun(m_strFolder, run->id);
    QString text;
    if (record)
        text = RunChangesText(*record, PlanUndo(m_strFolder, *record));
    else
        text = QStringLiteral("The record of run %1 cannot be read.").arg(FromBytes(run->id));
    QApplication::restoreOverrideCursor();
    m_changes->setPlainText(text);
}

void RunHistoryDlg::OnDelete()
{
    const RunSummary *run = Selected();
    if (!run)
        return;
    const std::string id = run->id;
    if (ShowMessageBox(this, QStringLiteral("Delete Run"),
            QStringLiteral("Delete the record of run %1 (%2)?\n\nIts pages stay as they are, but "
                           "the run can no longer be undone.")
                .arg(FromBytes(id), RunQueryText(*run)),
            MsgButtons::OkCancel, MsgIcon::Question)
        != MsgResult::Ok)
        return;
    // The table is reloaded whether or not the delete worked, so it always shows what the folder
    // now holds.
    if (!DeleteRun(m_strFolder, id))
        ShowMessageBox(this, QStringLiteral("Delete Run"),
            QStringLiteral("The record of run %1 could not be deleted from %2.")
                .arg(FromBytes(id), FromBytes(m_strFolder)),
            MsgButtons::Ok, MsgIcon::Warning);
    Reload();
}

} // namespace sorvex
