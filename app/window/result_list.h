// The list of hits below the progress bar: one row per hit with its file, line, column and the
// text around it.
// A search may find a hundred thousand hits, so the rows live in a model of plain values and
// arrive in batches instead of one widget item each.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <vector>

class QAction;
class QMenu;

namespace sorvex {

/// One row of the list as the search reported it: lines and columns are 1-based.
struct ResultRow
{
    QString file;
    int line = 0;
    int column = 0;
    /// Leading characters of file that name the folder a search with subfolders walked; the
    /// list shows the path below it, and the whole path as the tooltip.
    int folderLength = 0;
    /// The hit with some of its line around it, as it reads after a replace.
    QString hit = {};
};

/// The rows of the result list, in the order they were found. Window thread only.
class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Appends the rows at the end in one step.
    void Append(std::vector<ResultRow> rows);
    void Clear();
    /// Removes the rows of file from index first on; returns how many went.
    int RemoveFileRows(int first, const QString &file);
    /// Removes every row from index first on.
    void RemoveRowsFrom(int first);
    const ResultRow &Row(int index) const { return m_rows[std::size_t(index)]; }

private:
    std::vector<ResultRow> m_rows;
};

/// Draws the Text column. A hit stands near the start of its text, so the text is cut at its
/// end: cut in the middle, as the paths are, it would lose the hit itself.
class HitTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class ResultList : public QTreeView
{
    Q_OBJECT
public:
    explicit ResultList(QWidget *parent);

    /// Appends a row and selects it, so that the latest hit is the selected row.
    void AddRow(const QString &file, int line, int column);
    /// Appends rows in order and selects the last.
    void AddRows(std::vector<ResultRow> rows);
    int RowCount() const { return m_model.rowCount(); }
    const ResultRow &Row(int index) const { return m_model.Row(index); }
    void Clear() { m_model.Clear(); }
    /// Removes the rows of file from index first on; returns how many went.
    int RemoveFileRows(int first, const QString &file)
    {
        return m_model.RemoveFileRows(first, file);
    }
    /// Removes every row from index first on.
    void RemoveRowsFrom(int first) { m_model.RemoveRowsFrom(first); }
    /// The indexes of the selected rows, in list order.
    std::vector<int> SelectedRows() const;

    /// The context menu: "&Clear Results", "Save &Results...", a separator,
    /// "&Open In Editor...", a separator, "&Undo Last Run..." (also Ctrl+Z while the list has
    /// the focus) and "Run &History...". The window runs their commands.
    QMenu *m_pPopupMenu;
    QAction *m_clearResults;
    QAction *m_saveResults;
    QAction *m_openInEditor;
    QAction *m_undoLastRun;
    QAction *m_runHistory;

signals:
    /// A double-click or Enter on the current row, which is the selected one.
    void OpenRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ResultModel m_model;
};

} // namespace sorvex
