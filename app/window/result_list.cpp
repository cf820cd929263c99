#include "result_list.h"

#include <QHeaderView>

namespace sorvex {

ResultList::ResultList(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({ QStringLiteral("File"), QStringLiteral("Line"), QStringLiteral("Column") });
    setColumnWidth(0, 275);
    setColumnWidth(1, 50);
    setColumnWidth(2, 50);
    header()->setSectionsClickable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortingEnabled(false);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void ResultList::AddRow(const QString &file, int line, int column)
{
    auto *item =
        new QTreeWidgetItem(this, { file, QString::number(line), QString::number(column) });
    setCurrentItem(item);
}

} // namespace sorvex
