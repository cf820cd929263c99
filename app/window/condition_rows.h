// The condition rows of a tag search, in display order. The main window decides when rows
// come and go and moves everything below them; this keeps the rows themselves.
#pragma once

#include "carray.h"
#include "condition_row_dlg.h"

#include <functional>
#include <vector>

namespace sorvex {

class ConditionRows
{
public:
    /// Rows are children of `window`; their add and remove buttons call `add` and `remove`.
    ConditionRows(QWidget *window, std::function<void()> add, std::function<void()> remove);
    ~ConditionRows();
    ConditionRows(const ConditionRows &) = delete;
    ConditionRows &operator=(const ConditionRows &) = delete;

    int GetSize() const { return m_rows.GetSize(); }
    CConditionRowDlg *GetAt(int index) const { return m_rows.GetAt(index); }

    /// Destroys every row; with `withFirstRow` a new visible row takes their place.
    void Rebuild(bool withFirstRow);

    enum class Added { BroughtBack, NewRow };
    /// Brings back the hidden row of a search without conditions, or appends a new row that
    /// alone shows the add and remove buttons.
    Added Add();

    enum class Removed { Hidden, Destroyed };
    /// Hides the only row, or destroys the last of several.
    Removed Remove();

    /// Row i at (16, 64 + 40 i), clientWidth - 124 wide.
    void Place(int clientWidth);

    /// Nonzero while the only row is hidden: the tag search has no conditions.
    int NoConditions() const { return m_bNoConditions; }

    /// Each row's check in display order; nonzero when all pass. Stops at the first that fails.
    int ValidateRows();
    /// What every row asks, the hidden row included, in display order.
    std::vector<ConditionRow> Values() const;

    CArray<CConditionRowDlg *> m_rows; // owned
    int m_bNoConditions = 0;

private:
    CConditionRowDlg *MakeRow();

    QWidget *m_pWindow;
    std::function<void()> m_add;
    std::function<void()> m_remove;
};

} // namespace sorvex
