/*
 * Owns the condition rows as heap widgets parented to the window, each made by MakeRow so that its
 * add and remove signals call the window's callbacks. Rebuild, Add and Remove keep one rule: only
 * the last row shows its buttons. Removing the only row hides its fields instead of deleting it
 * and sets m_bNoConditions; the next Add clears the flag and brings that row back. Place,
 * ValidateRows and Values walk the rows in display order.
 */
#include "condition_rows.h"

#include <utility>

namespace sorvex {

namespace {

    constexpr int ROWS_X = 16;
    constexpr int ROWS_Y = 64;
    constexpr int ROWS_RIGHT_MARGIN = 124;

} // namespace

ConditionRows::ConditionRows(
    QWidget *window, std::function<void()> add, std::function<void()> remove)
    : m_pWindow(window)
    , m_add(std::move(add))
    , m_remove(std::move(remove))
{ }

ConditionRows::~ConditionRows()
{
    // The rows are deleted here without making a new one.
    Rebuild(false);
}

CConditionRowDlg *ConditionRows::MakeRow()
{
    auto *row = new CConditionRowDlg(m_pWindow);
    // The connections use the window as context, so they end when the window is destroyed. The
    // lambdas reach the callbacks through this.
    QObject::connect(row, &CConditionRowDlg::addClicked, m_pWindow, [this] { m_add(); });
    QObject::connect(row, &CConditionRowDlg::removeClicked, m_pWindow, [this] { m_remove(); });
    return row;
}

void ConditionRows::Rebuild(bool withFirstRow)
{
    // Rows are deleted at once here; only Remove defers deletion.
    for (CConditionRowDlg *row : m_rows)
        delete row;
    m_rows.RemoveAll();
    m_bNoConditions = 0;
    if (withFirstRow) {
        CConditionRowDlg *row = MakeRow();
        m_rows.Add(row);
        row->ShowRowButtons();
        row->show();
    }
}

ConditionRows::Added ConditionRows::Add()
{
    if (m_bNoConditions) {
        m_bNoConditions = 0;
        m_rows[0]->BringBack();
        return Added::BroughtBack;
    }
    CConditionRowDlg *row = MakeRow();
    m_rows.Add(row);
    row->show();
    row->ShowRowButtons();
    // The row that was last until now hides its buttons, so only the new last row shows them.
    if (m_rows.GetSize() > 1)
        m_rows[m_rows.GetSize() - 2]->HideRowButtons();
    return Added::NewRow;
}

ConditionRows::Removed ConditionRows::Remove()
{
    // With no rows at all the flag is still set, but there is no row to hide.
    if (m_rows.GetSize() <= 1) {
        m_bNoConditions = 1;
        if (!m_rows.IsEmpty())
            m_rows[0]->HideFields();
        return Removed::Hidden;
    }
    m_bNoConditions = 0;
    const int last = m_rows.GetSize() - 1;
    // The row goes at once but is freed later: its own remove button may be what called us.
    m_rows[last]->hide();
    m_rows[last]->deleteLater();
    m_rows.RemoveAt(last);
    // last - 1 is at least 0 here, because more than one row existed.
    m_rows[last - 1]->ShowRowButtons();
    return Removed::Destroyed;
}

void ConditionRows::Place(int clientWidth)
{
    // For example, a clientWidth of 600 gives rows 476 wide, and row 2 sits at y = 64 + 80 = 144.
    for (int i = 0; i < m_rows.GetSize(); ++i)
        m_rows[i]->setGeometry(
            ROWS_X, ROWS_Y + ROW_HEIGHT * i, qMax(0, clientWidth - ROWS_RIGHT_MARGIN), ROW_HEIGHT);
}

int ConditionRows::ValidateRows()
{
    for (CConditionRowDlg *row : m_rows)
        if (!row->ValidateRow())
            return 0;
    return 1;
}

std::vector<ConditionRow> ConditionRows::Values() const
{
    std::vector<ConditionRow> values;
    for (const CConditionRowDlg *row : m_rows)
        values.push_back(row->Values());
    return values;
}

} // namespace sorvex
