// One condition of a tag search: a borderless child of the main window, 40 pixels high.
#pragma once

#include "controls.h"
#include "cstring.h"
#include "search_job.h"

#include <QComboBox>
#include <QWidget>

namespace sorvex {

/// Places of the row's controls, from the row's left and top edges.
constexpr int ROW_HEIGHT = 40;
constexpr int ROW_NAME_X = 169;
constexpr int ROW_NAME_WIDTH = 76;

class CConditionRowDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CConditionRowDlg(QWidget *parent);

    void OnInitDialog();
    /// Shows or hides the fields the chosen condition needs.
    void OnConditionKindChanged();
    void ShowRowButtons();
    void HideRowButtons();
    /// Nonzero when the row may take part in a search; otherwise it has told the user why.
    int ValidateRow();
    /// Tells the user, in a box over the row, what a row problem of CheckConditionRow means.
    void ShowProblem(const SearchProblem &problem);

    /// Hides the four fields: the row stays, standing for a tag search without conditions.
    void HideFields();
    /// Brings back a row hidden by HideFields with "With Attribute" chosen and its old texts.
    void BringBack();

    /// What the row asks: the name field is the attribute name, or the text of Containing and
    /// Not Containing.
    ConditionRow Values() const;
    void SetValues(const ConditionRow &values);

    PictureButton *m_addButton;
    PictureButton *m_removeButton;
    QComboBox *m_conditionList;
    MultiLineEdit *m_nameField;
    QComboBox *m_comparisonList;
    MultiLineEdit *m_valueField;
    int m_bWideText = 0; // the name field stretches to the row's right edge

signals:
    void addClicked();
    void removeClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace sorvex
