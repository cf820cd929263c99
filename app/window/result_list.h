// The list of hits below the progress bar: one row per hit with its file, line and column.
#pragma once

#include <QTreeWidget>

namespace sorvex {

class ResultList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ResultList(QWidget *parent);

    /// Appends a row and selects it, so that the latest hit is the selected row.
    void AddRow(const QString &file, int line, int column);
    int RowCount() const { return topLevelItemCount(); }
    void Clear() { clear(); }
};

} // namespace sorvex
