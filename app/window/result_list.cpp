/*
 * ResultModel keeps the hits as a vector of plain rows and answers the view's questions for four
 * fixed columns, while ResultList is a tree view set up to look and act like a flat table over
 * that model. Rows come in through AddRows, which appends the whole batch with one insert
 * notification and then makes the last row the current and only selected one. Rows are removed
 * from a given index on, either all of them or only those of one file. A double-click and Enter
 * both emit OpenRequested, and the context menu's actions are created here for the window to
 * connect.
 */
#include "result_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace sorvex {

namespace {

    // The enum's order is the column order on screen, and COLUMN_COUNT equals the number of
    // columns because it follows the last one.
    enum Column { FILE_COLUMN, LINE_COLUMN, COLUMN_COLUMN, TEXT_COLUMN, COLUMN_COUNT };
    constexpr int NUMBER_COLUMN_WIDTH = 50;

} // namespace

int ResultModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has children, so every valid parent gets zero rows and the tree
    // stays flat.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    // A model index can outlive the rows it pointed at, so a row past the end gets an empty value
    // instead of reading outside the vector.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ResultRow &row = m_rows[std::size_t(index.row())];
    // A long path shows cut in the middle, so the whole of it is in the tooltip.
    if (role == Qt::ToolTipRole && index.column() == FILE_COLUMN)
        return row.file;
    if (role == Qt::ToolTipRole && index.column() == TEXT_COLUMN)
        return row.hit;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case FILE_COLUMN:
        // This shows the path below the walked folder: with file "/src/a/b.txt" and folderLength 5
        // the cell reads "a/b.txt", and a folderLength of 0 shows the whole path.
        return row.file.mid(row.folderLength);
    case LINE_COLUMN:
        return QString::number(row.line);
    case COLUMN_COLUMN:
        return QString::number(row.column);
    case TEXT_COLUMN:
        return row.hit;
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FILE_COLUMN:
        return QStringLiteral("File");
    case LINE_COLUMN:
        return QStringLiteral("Line");
    case COLUMN_COLUMN:
        return QStringLiteral("Column");
    case TEXT_COLUMN:
        return QStringLiteral("Text");
    default:
        return {};
    }
}

void ResultModel::Append(std::vector<ResultRow> rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    // One notification covers the whole batch, so the view updates once. For example, with 10 rows
    // already present and 3 new ones, this announces rows 10 to 12; an empty batch has already
    // returned, because it would give a last row below the first.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    // When the model is empty, the batch's vector is taken over whole and no row is moved one at a
    // time.
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
            std::make_move_iterator(rows.end()));
    endInsertRows();
}

void ResultModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    // This frees the memory a large search used, which clear() alone keeps.
    m_rows.shrink_to_fit();
    endResetModel();
}

int ResultModel::RemoveFileRows(int first, const QString &file)
{
    const auto ofFile = [&file](const ResultRow &row) { return row.file == file; };
    const auto from = m_rows.begin() + std::clamp(first, 0, rowCount());
    // Counting first means that a file with no rows from first on leaves the model, and the view's
    // selection, untouched.
    const int removed = int(std::count_if(from, m_rows.end(), ofFile));
    if (removed == 0)
        return 0;
    // The rows that go need not lie next to each other, so the model is reset instead of
    // announcing one removed range; a reset drops the view's selection.
    beginResetModel();
    // remove_if keeps the remaining rows in the order they were found.
    m_rows.erase(std::remove_if(from, m_rows.end(), ofFile), m_rows.end());
    endResetModel();
    return removed;
}

void ResultModel::RemoveRowsFrom(int first)
{
    // A negative first removes every row, and a first at or past the end removes none.
    first = std::clamp(first, 0, rowCount());
    if (first == rowCount())
        return;
    beginRemoveRows({}, first, rowCount() - 1);
    m_rows.erase(m_rows.begin() + first, m_rows.end());
    endRemoveRows();
}

void HitTextDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // This puts back the right-end cut for the Text column only, over the middle cut the
    // constructor sets for the whole view.
    option->textElideMode = Qt::ElideRight;
}

ResultList::ResultList(QWidget *parent)
    : QTreeView(parent)
    , m_pPopupMenu(new QMenu(this))
    , m_model(this)
{
    setModel(&m_model);
    setItemDelegateForColumn(TEXT_COLUMN, new HitTextDelegate(this));
    // The file and the text share whatever width the window gives the list; paths in one
    // folder differ at their ends, so they are cut in the middle.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(FILE_COLUMN, QHeaderView::Stretch);
    header()->setSectionResizeMode(TEXT_COLUMN, QHeaderView::Stretch);
    // The Line and Column numbers keep a fixed width of 50, so only File and Text share the rest.
    header()->setSectionResizeMode(LINE_COLUMN, QHeaderView::Fixed);
    header()->setSectionResizeMode(COLUMN_COLUMN, QHeaderView::Fixed);
    setColumnWidth(LINE_COLUMN, NUMBER_COLUMN_WIDTH);
    setColumnWidth(COLUMN_COLUMN, NUMBER_COLUMN_WIDTH);
    setTextElideMode(Qt::ElideMiddle);
    // With header clicks and sorting off, view rows stay in found order and match the model's
    // indexes, which SelectedRows and Row rely on.
    header()->setSectionsClickable(false);
    setSortingEnabled(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Single selection means SelectedRows returns at most one index.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShadow(QFrame::Sunken);
    // The view emits customContextMenuRequested instead of opening a menu of its own, which leaves
    // the menu to the window.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Not activated(): some desktops activate on a single click.
    connect(this, &QAbstractItemView::doubleClicked, this, &ResultList::OpenRequested);

    m_clearResults = m_pPopupMenu->addAction(QStringLiteral("&Clear Results"));
    m_clearResults->setStatusTip(QStringLiteral("Clear the results"));
    m_saveResults = m_pPopupMenu->addAction(QStringLiteral("Save &Results..."));
    m_saveResults->setStatusTip(QStringLiteral("Save the results in a text file"));
    m_pPopupMenu->addSeparator();
    m_openInEditor = m_pPopupMenu->addAction(QStringLiteral("&Open In Editor..."));
    m_openInEditor->setStatusTip(QStringLiteral("Open the selected file(s) in an external editor"));
    m_pPopupMenu->addSeparator();
    m_undoLastRun = m_pPopupMenu->addAction(QStringLiteral("&Undo Last Run..."));
    m_undoLastRun->setStatusTip(QStringLiteral("Put back the pages the last replace changed"));
    // Only where the list has the focus: in a text box Ctrl+Z undoes the typing.
    m_undoLastRun->setShortcut(QKeySequence::Undo);
    m_undoLastRun->setShortcutContext(Qt::WidgetShortcut);
    // A shortcut only fires for an action added to a widget, and with WidgetShortcut it fires only
    // while this list has the focus.
    addAction(m_undoLastRun);
    m_runHistory = m_pPopupMenu->addAction(QStringLiteral("Run &History..."));
    m_runHistory->setStatusTip(QStringLiteral("The replace runs that can be undone"));
}

void ResultList::AddRow(const QString &file, int line, int column)
{
    AddRows({ ResultRow { file, line, column } });
}

void ResultList::AddRows(std::vector<ResultRow> rows)
{
    if (rows.empty())
        return;
    m_model.Append(std::move(rows));
    const QModelIndex last = m_model.index(m_model.rowCount() - 1, FILE_COLUMN);
    // ClearAndSelect replaces any earlier selection, so the single selection moves to the newest
    // hit, and scrollTo brings that row into view.
    selectionModel()->setCurrentIndex(
        last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(last);
}

void ResultList::keyPressEvent(QKeyEvent *event)
{
    // Enter opens the row, as a double-click does, and stays here: passed on, it would also
    // press the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && currentIndex().isValid()) {
        emit OpenRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

std::vector<int> ResultList::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows gives one index per fully selected row in the order of selection, so the
    // indexes are sorted to put them in list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace sorvex
