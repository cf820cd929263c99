/*
 * A borderless row widget with an add and a remove picture button, a condition list, a name field,
 * a comparison list and a value field, all placed at fixed pixel positions. The constructor fills
 * the lists, connects the buttons to the addClicked and removeClicked signals and the condition
 * list to OnConditionKindChanged, then resets through OnInitDialog. The chosen condition decides
 * which fields show and whether the name field stretches to the right edge; m_bWideText carries
 * that choice to resizeEvent. HideFields and BringBack switch the row between holding a condition
 * and standing for none, and the remove button's enabled state records which of the two holds.
 */
#include "condition_row_dlg.h"

#include "message_box.h"
#include "qt_strings.h"

namespace sorvex {

namespace {

    // The comparison list starts 14 pixels past the name field's end (169 + 76 = 245), and the
    // value field 8 pixels past the 48-pixel list (259 + 48 = 307).
    constexpr int COMPARISON_X = 259;
    constexpr int VALUE_X = 315;

} // namespace

// Every child is created with the row as parent, so Qt deletes the children with the row.
CConditionRowDlg::CConditionRowDlg(QWidget *parent)
    : QWidget(parent)
    , m_addButton(new PictureButton(QStringLiteral("plus"), tr("Add a condition"), this))
    , m_removeButton(
          new PictureButton(QStringLiteral("minus"), tr("Remove the last condition"), this))
    , m_conditionList(new QComboBox(this))
    , m_nameField(new MultiLineEdit(this))
    , m_comparisonList(new QComboBox(this))
    , m_valueField(new MultiLineEdit(this))
{
    // ItemNames stops at the first index without a name, so each list holds exactly the names its
    // function gives.
    m_conditionList->addItems(ItemNames(ConditionName));
    m_comparisonList->addItems(ItemNames(ComparisonName));
    // Only the COMPARE_REGEX item gets a tooltip; the other comparisons have none.
    m_comparisonList->setItemData(COMPARE_REGEX,
        tr("The value is a regular expression that the attribute's "
           "value matches"),
        Qt::ToolTipRole);
    m_conditionList->setAccessibleName(tr("Condition"));
    m_nameField->setAccessibleName(tr("Attribute name or text"));
    m_comparisonList->setAccessibleName(tr("Comparison"));
    m_valueField->setAccessibleName(tr("Attribute value"));

    m_addButton->setGeometry(2, 11, 18, 19);
    m_removeButton->setGeometry(22, 11, 18, 19);
    // The lists take their height from the style's size hint, one pixel above the 20-pixel edits.
    m_conditionList->setGeometry(44, 10, 118, m_conditionList->sizeHint().height());
    m_nameField->setGeometry(ROW_NAME_X, 11, ROW_NAME_WIDTH, 20);
    m_comparisonList->setGeometry(COMPARISON_X, 10, 48, m_comparisonList->sizeHint().height());
    m_valueField->setGeometry(VALUE_X, 11, ROW_NAME_WIDTH, 20);
    // Both buttons start hidden; ConditionRows shows them only on the last row.
    m_addButton->hide();
    m_removeButton->hide();

    connect(m_addButton, &QPushButton::clicked, this, &CConditionRowDlg::addClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &CConditionRowDlg::removeClicked);
    // QComboBox::activated fires only on the user's choice, not on setCurrentIndex, so
    // OnInitDialog and SetValues do not trigger this connection.
    connect(
        m_conditionList, &QComboBox::activated, this, &CConditionRowDlg::OnConditionKindChanged);
    OnInitDialog();
}

void CConditionRowDlg::OnInitDialog()
{
    // Because setCurrentIndex does not emit activated, the layout for condition 0 is applied by
    // calling OnConditionKindChanged directly.
    m_comparisonList->setCurrentIndex(0);
    m_conditionList->setCurrentIndex(0);
    OnConditionKindChanged();
}

void CConditionRowDlg::OnConditionKindChanged()
{
    // Condition 0 shows the comparison and value fields. Conditions 0 and 1 keep the name field 76
    // wide, and 2 and up stretch it. For example, a 600-wide row gives a name field 600 - 169 =
    // 431 wide, and a row narrower than 169 gives 0.
    const int condition = m_conditionList->currentIndex();
    // The flag is kept so that resizeEvent goes on stretching the field when the row's width
    // changes.
    m_bWideText = condition >= 2 ? 1 : 0;
    const int nameWidth = m_bWideText ? qMax(0, width() - ROW_NAME_X) : ROW_NAME_WIDTH;
    m_nameField->setGeometry(ROW_NAME_X, 11, nameWidth, 20);
    m_nameField->show();
    m_comparisonList->setVisible(condition == 0);
    m_valueField->setVisible(condition == 0);
}

void CConditionRowDlg::ShowRowButtons()
{
    m_addButton->show();
    m_removeButton->show();
}

void CConditionRowDlg::HideRowButtons()
{
    m_addButton->hide();
    m_removeButton->hide();
}

int CConditionRowDlg::ValidateRow()
{
    // The hidden row of a search without conditions is never looked at.
    if (!m_removeButton->isEnabled())
        return 1;
    // A problem that tests false means the row passes.
    const SearchProblem problem = CheckConditionRow(Values(), 0);
    if (!problem)
        return 1;
    // The box is shown before the 0 is returned, so the caller only has to stop.
    ShowProblem(problem);
    return 0;
}

void CConditionRowDlg::ShowProblem(const SearchProblem &problem)
{
    // Kinds other than these four show nothing, and ValidateRow still returns 0 for them.
    switch (problem.kind) {
    case SearchProblem::EMPTY_ATTRIBUTE_NAME:
        ShowMessageBox(this, QStringLiteral("Empty Field"),
            QStringLiteral(
                "One of the attribute name fields is empty. Enter the name of a tag attribute."));
        break;
    case SearchProblem::EMPTY_ATTRIBUTE_VALUE:
        ShowMessageBox(this, QStringLiteral("No Value Specified"),
            QStringLiteral("One of the \"with attribute\" searches does not specify a value. "
                           "Enter a value to search for."));
        break;
    case SearchProblem::EMPTY_CONDITION_TEXT:
        ShowMessageBox(this, QStringLiteral("No Text Entered"),
            QStringLiteral(
                "One of the search text fields is blank. Enter the text you want to find."));
        break;
    case SearchProblem::BAD_CONDITION_REGEX:
        ShowMessageBox(this, QStringLiteral("Regular Expression Error"),
            QStringLiteral("The regular expression of a condition does not compile at "
                           "character %1: %2. Correct it and start the search again.")
                .arg(problem.offset + 1)
                .arg(QString::fromUtf8(problem.reason.c_str())));
        break;
    default: // the lists offer no other condition or comparison
        break;
    }
}

// Disabling the remove button is the mark ValidateRow reads to skip this row.
void CConditionRowDlg::HideFields()
{
    m_conditionList->hide();
    m_comparisonList->hide();
    m_nameField->hide();
    m_valueField->hide();
    m_removeButton->setEnabled(false);
}

// The comparison and value fields are shown directly, the same ones OnConditionKindChanged shows
// for condition 0. The texts of the fields are not cleared, so they come back as they were.
void CConditionRowDlg::BringBack()
{
    m_conditionList->setCurrentIndex(0);
    m_conditionList->show();
    m_comparisonList->show();
    m_bWideText = 0;
    m_nameField->setGeometry(ROW_NAME_X, 10, ROW_NAME_WIDTH, 21);
    m_nameField->show();
    m_valueField->show();
    m_removeButton->setEnabled(true);
}

// The fields go in as condition index, comparison index, name text and value text, each text
// converted to UTF-8 bytes.
ConditionRow CConditionRowDlg::Values() const
{
    return ConditionRow { m_conditionList->currentIndex(), m_comparisonList->currentIndex(),
        ToCString(m_nameField->Text()), ToCString(m_valueField->Text()) };
}

void CConditionRowDlg::SetValues(const ConditionRow &values)
{
    m_nameField->SetText(ToQString(values.attribute));
    m_valueField->SetText(ToQString(values.value));
    // Out-of-range indexes are clamped to the list. For example, condition 9 with four items
    // selects item 3, and -1 selects item 0.
    m_comparisonList->setCurrentIndex(qBound(0, values.comparison, m_comparisonList->count() - 1));
    m_conditionList->setCurrentIndex(qBound(0, values.condition, m_conditionList->count() - 1));
}

// Only a wide row follows the width. The field keeps its own top and height, so only its width
// changes.
void CConditionRowDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_bWideText)
        m_nameField->setGeometry(
            ROW_NAME_X, m_nameField->y(), qMax(0, width() - ROW_NAME_X), m_nameField->height());
}

} // namespace sorvex
