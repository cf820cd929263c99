/*
 * Tests for the main window's tag-search condition rows, run in FIND_TAG mode, reached through
 * window.m_conditionRows and driven by clicking the last row's add and remove buttons. They check
 * each row's geometry and which fields show for each condition kind, and how adding or removing a
 * row shifts the window's layout values by one row height of 40. They also cover how removing the
 * only row hides its fields instead of deleting them, the refusal to grow past the screen's
 * bottom, the validation messages, the values read back and the tab order.
 */
#include "message_box.h"
#include "window_test.h"

#include <QScreen>
#include <algorithm>

namespace sorvex::test {
namespace {

    class ConditionRowsTest : public MainWindowTest
    {
    protected:
        // The base SetUp runs first so that the window exists before the mode changes.
        void SetUp() override
        {
            MainWindowTest::SetUp();
            ChooseMode(FIND_TAG);
        }
        // Rows in display order; only the last row shows its add and remove buttons, which is why
        // ClickAdd and ClickRemove use LastRow.
        CConditionRowDlg *Row(int i) { return window.m_conditionRows.GetAt(i); }
        CConditionRowDlg *LastRow() { return Row(window.m_conditionRows.GetSize() - 1); }
        void ClickAdd() { Click(LastRow()->m_addButton); }
        // Posted deferred deletions are carried out at once, so a removed row's widget is gone
        // before RowWidgets counts the children.
        void ClickRemove()
        {
            Click(LastRow()->m_removeButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        int RowWidgets() { return int(window.findChildren<CConditionRowDlg *>().size()); }
    };

    TEST_F(ConditionRowsTest, TagModeStartsWithOneVisibleRowShowingItsButtons)
    {
        ASSERT_EQ(window.m_conditionRows.GetSize(), 1);
        CConditionRowDlg *row = Row(0);
        EXPECT_TRUE(Shown(row));
        EXPECT_TRUE(Shown(row->m_addButton));
        EXPECT_TRUE(Shown(row->m_removeButton));
        EXPECT_TRUE(row->m_removeButton->isEnabled());
        EXPECT_EQ(row->m_conditionList->currentText(), QString("With Attribute"));
        EXPECT_EQ(row->m_comparisonList->currentText(), QString("="));
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 0);
        // One row's frame: x 16, y 64, 393 wide and 40 high, which is the row height every add and
        // remove shifts by.
        EXPECT_EQ(row->geometry(), QRect(16, 64, 393, 40));
        QStringList conditions;
        for (int i = 0; i < row->m_conditionList->count(); ++i)
            conditions << row->m_conditionList->itemText(i);
        EXPECT_EQ(conditions,
            QStringList({ "With Attribute", "Without Attribute", "Containing", "Not Containing" }));
        QStringList comparisons;
        for (int i = 0; i < row->m_comparisonList->count(); ++i)
            comparisons << row->m_comparisonList->itemText(i);
        EXPECT_EQ(comparisons, QStringList({ "=", "!=", ">", "<", "~" }));
    }

    // With Attribute (0) and Without Attribute (1) keep a 76-wide name field, and only With shows
    // the comparison and value. Containing (2) and Not Containing (3) stretch the name field from
    // x 169 to the row's right edge: 393 - 169 = 224.
    TEST_F(ConditionRowsTest, ConditionKindTable)
    {
        const struct
        {
            int condition;
            int wide;
            int nameWidth;
            bool comparisonAndValue;
        } cases[] = { { 0, 0, 76, true }, { 1, 0, 76, false }, { 2, 1, 393 - 169, false },
            { 3, 1, 393 - 169, false } };
        CConditionRowDlg *row = Row(0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.condition);
            Choose(row->m_conditionList, c.condition);
            EXPECT_EQ(row->m_bWideText, c.wide);
            EXPECT_EQ(row->m_nameField->geometry(), QRect(169, 11, c.nameWidth, 20));
            EXPECT_TRUE(Shown(row->m_nameField));
            EXPECT_EQ(Shown(row->m_comparisonList), c.comparisonAndValue);
            EXPECT_EQ(Shown(row->m_valueField), c.comparisonAndValue);
        }
        // A wide name field follows the row's width.
        window.resize(window.width() + 100, window.height());
        // 100 more pixels of window width reach the wide field: 493 - 169 = 324.
        EXPECT_EQ(row->m_nameField->geometry(), QRect(169, 11, 493 - 169, 20));
    }

    // One added row moves everything below it down by 40: the new row at 64 + 40 = 104,
    // m_ySecondLine 108 to 148, m_yProgress 240 to 280, m_cyCollapsed 250 to 290 and m_cyExpanded
    // 420 to 460.
    TEST_F(ConditionRowsTest, AddingMovesEverythingBelowDownOneRow)
    {
        ClickAdd();
        ASSERT_EQ(window.m_conditionRows.GetSize(), 2);
        EXPECT_FALSE(Shown(Row(0)->m_addButton));
        EXPECT_FALSE(Shown(Row(0)->m_removeButton));
        EXPECT_TRUE(Shown(Row(1)->m_addButton));
        EXPECT_TRUE(Shown(Row(1)->m_removeButton));
        EXPECT_EQ(Row(1)->geometry(), QRect(16, 104, 393, 40));
        EXPECT_EQ(window.m_ySecondLine, 148);
        EXPECT_EQ(window.m_yProgress, 280);
        EXPECT_EQ(window.m_cyCollapsed, 290);
        EXPECT_EQ(window.m_cyExpanded, 460);
        EXPECT_EQ(OuterHeight(), 290);
        EXPECT_EQ(window.m_actionList->y(), 151);
        EXPECT_EQ(window.m_matchCaseBox->y(), 182);
    }

    // Expanded and resized to 500, one add makes the window 540 high. Bringing back the hidden
    // only row also moves the bottom edge by 40, from 420 to 460, while m_cyExpanded stays at 420.
    TEST_F(ConditionRowsTest, AddingWhileExpandedMovesTheBottomEdgeDown)
    {
        Click(window.m_resultsToggle);
        window.resize(window.width(), 500);
        ClickAdd();
        EXPECT_EQ(window.height(), 540);
        ClickRemove();
        ClickRemove(); // hides the only row: the size stays
        EXPECT_EQ(OuterHeight(), 420);
        ClickAdd(); // brings it back, and the bottom edge still moves
        EXPECT_EQ(OuterHeight(), 460);
        EXPECT_EQ(window.m_cyExpanded, 420);
    }

    // In both the collapsed and the expanded state, three adds and three removes must restore the
    // one-row values exactly. RowWidgets proves that removed rows are destroyed, not just hidden.
    TEST_F(ConditionRowsTest, ThreeAddsAndThreeRemovesGiveBackTheLayoutOfOneRow)
    {
        for (bool expanded : { false, true }) {
            SCOPED_TRACE(expanded);
            if (expanded)
                Click(window.m_resultsToggle);
            for (int i = 0; i < 3; ++i)
                ClickAdd();
            EXPECT_EQ(window.m_conditionRows.GetSize(), 4);
            EXPECT_EQ(window.m_ySecondLine, 108 + 120);
            for (int i = 0; i < 3; ++i)
                ClickRemove();
            EXPECT_EQ(window.m_conditionRows.GetSize(), 1);
            EXPECT_EQ(RowWidgets(), 1);
            EXPECT_EQ(window.m_ySecondLine, 108);
            EXPECT_EQ(window.m_yProgress, 240);
            EXPECT_EQ(window.m_cyCollapsed, 250);
            EXPECT_EQ(window.m_cyExpanded, 420);
            EXPECT_EQ(OuterHeight(), expanded ? 420 : 250);
            EXPECT_TRUE(Shown(Row(0)->m_addButton));
            EXPECT_TRUE(Shown(Row(0)->m_nameField));
        }
    }

    // Removing the only row hides its four inputs, sets NoConditions to 1 and disables remove, and
    // the window keeps its size. Add shows them again without a new row: the texts and the "!="
    // comparison come back, but the condition list returns to With Attribute.
    TEST_F(ConditionRowsTest, RemovingTheOnlyRowHidesItsFieldsAndBringsThemBackWithTheirTexts)
    {
        CConditionRowDlg *row = Row(0);
        QTest::keyClicks(row->m_nameField, "class");
        QTest::keyClicks(row->m_valueField, "menu");
        Choose(row->m_comparisonList, 1);
        Choose(row->m_conditionList, 1); // Without Attribute
        const QSize size = window.size();

        ClickRemove();
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 1);
        EXPECT_EQ(window.m_conditionRows.GetSize(), 1);
        EXPECT_TRUE(Shown(row));
        for (QWidget *w : std::initializer_list<QWidget *> {
                 row->m_conditionList, row->m_comparisonList, row->m_nameField, row->m_valueField })
            EXPECT_FALSE(Shown(w));
        EXPECT_TRUE(Shown(row->m_addButton));
        EXPECT_TRUE(Shown(row->m_removeButton));
        EXPECT_TRUE(row->m_addButton->isEnabled());
        EXPECT_FALSE(row->m_removeButton->isEnabled());
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(window.m_ySecondLine, 108);

        ClickAdd();
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 0);
        ASSERT_EQ(window.m_conditionRows.GetSize(), 1); // no new row
        EXPECT_EQ(row->m_conditionList->currentText(), QString("With Attribute"));
        EXPECT_EQ(row->m_comparisonList->currentText(), QString("!="));
        EXPECT_EQ(row->m_nameField->Text(), QString("class"));
        EXPECT_EQ(row->m_valueField->Text(), QString("menu"));
        EXPECT_EQ(row->m_nameField->geometry(), QRect(169, 10, 76, 21));
        for (QWidget *w : std::initializer_list<QWidget *> {
                 row->m_conditionList, row->m_comparisonList, row->m_nameField, row->m_valueField })
            EXPECT_TRUE(Shown(w));
        EXPECT_TRUE(row->m_removeButton->isEnabled());
        EXPECT_EQ(window.m_ySecondLine, 108);
        EXPECT_EQ(window.size(), size);
    }

    // Leaving tag mode clears NoConditions, so coming back shows the row with its fields and an
    // enabled remove button.
    TEST_F(ConditionRowsTest, HiddenRowComesBackVisibleAfterLeavingTagMode)
    {
        ClickRemove();
        ASSERT_EQ(window.m_conditionRows.NoConditions(), 1);
        ChooseMode(FIND_TEXT);
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 0);
        ChooseMode(FIND_TAG);
        ASSERT_EQ(window.m_conditionRows.GetSize(), 1);
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 0);
        EXPECT_TRUE(Shown(Row(0)->m_nameField));
        EXPECT_TRUE(Row(0)->m_removeButton->isEnabled());
    }

    // Adds rows while one more 40-high row would still end above the screen's bottom; the ASSERT
    // stops the loop after 100 tries in any case.
    TEST_F(ConditionRowsTest, NoRowIsAddedWhenTheWindowWouldReachTheScreensBottom)
    {
        RecordedMessageBoxes boxes;
        const int screenBottom = window.screen()->geometry().bottom() + 1;
        int added = 0;
        while (window.frameGeometry().bottom() + 1 + 40 < screenBottom) {
            ClickAdd();
            ++added;
            ASSERT_LT(added, 100);
        }
        const int rows = window.m_conditionRows.GetSize();
        const QRect place = window.geometry();
        // At the limit, add does nothing and says nothing: no new row, no change of geometry, no
        // message box.
        ClickAdd();
        EXPECT_EQ(window.m_conditionRows.GetSize(), rows);
        EXPECT_EQ(window.geometry(), place);
        EXPECT_TRUE(boxes.boxes.empty());

        // Moved up, the window has room again.
        ClickRemove();
        // After one row is removed and the window moved to the top, add works again and the count
        // is back at rows. Moved 100 lower, it is refused again.
        window.move(window.x(), 0);
        ClickAdd();
        EXPECT_EQ(window.m_conditionRows.GetSize(), rows);
        window.move(window.x(), window.y() + 100);
        ClickAdd();
        EXPECT_EQ(window.m_conditionRows.GetSize(), rows);
    }

    // ValidateRow returns 1 when a row passes and 0 when it fails. A failing row shows one OK-only
    // box with no icon, owned by the row. Blanks count as text, Without Attribute ignores its
    // hidden value, and the two containing kinds check only the name field, so a value of "x" does
    // not help them.
    TEST_F(ConditionRowsTest, ValidateRowMessages)
    {
        const QString emptyName =
            "One of the attribute name fields is empty. Enter the name of a tag attribute.";
        const struct
        {
            const char *name;
            int condition;
            QString nameText, valueText;
            QString caption, text; // empty: the row passes
        } cases[] = {
            { "with, no name", 0, "", "x", "Empty Field", emptyName },
            { "with, no name nor value", 0, "", "", "Empty Field", emptyName },
            { "with, no value", 0, "href", "", "No Value Specified",
                "One of the \"with attribute\" searches does not specify a value. Enter a value to "
                "search for." },
            { "with, both", 0, "href", "x", "", "" },
            { "with, blanks count", 0, " ", " ", "", "" },
            { "without, no name", 1, "", "", "Empty Field", emptyName },
            { "without, hidden value left", 1, "href", "", "", "" },
            { "containing, empty", 2, "", "x", "No Text Entered",
                "One of the search text fields is blank. Enter the text you want to find." },
            { "not containing, empty", 3, "", "", "No Text Entered",
                "One of the search text fields is blank. Enter the text you want to find." },
            { "containing, text", 2, "Home", "", "", "" },
        };
        CConditionRowDlg *row = Row(0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            RecordedMessageBoxes boxes;
            Choose(row->m_conditionList, c.condition);
            row->m_nameField->SetText(c.nameText);
            row->m_valueField->SetText(c.valueText);
            EXPECT_EQ(row->ValidateRow(), c.text.isEmpty() ? 1 : 0);
            if (c.text.isEmpty()) {
                EXPECT_TRUE(boxes.boxes.empty());
                continue;
            }
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, c.caption);
            EXPECT_EQ(boxes.boxes[0].text, c.text);
            EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::Ok);
            EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::None);
            EXPECT_EQ(boxes.boxes[0].owner, row);
        }
    }

    // A hidden row passes without looking at its fields, so the whole set of rows passes too.
    TEST_F(ConditionRowsTest, HiddenRowPassesWithoutLooking)
    {
        RecordedMessageBoxes boxes;
        ClickRemove();
        EXPECT_EQ(Row(0)->ValidateRow(), 1);
        EXPECT_EQ(window.m_conditionRows.ValidateRows(), 1);
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // Row 0 passes and row 1, a Containing row with no text, fails. Row 2 also has an empty name,
    // yet only one box appears, so checking stops at the first failure.
    TEST_F(ConditionRowsTest, RowsAreCheckedInDisplayOrderAndTheFirstFailureSpeaks)
    {
        RecordedMessageBoxes boxes;
        Row(0)->m_nameField->SetText("href");
        Row(0)->m_valueField->SetText("x");
        ClickAdd();
        Choose(Row(1)->m_conditionList, 2);
        ClickAdd();
        EXPECT_EQ(window.m_conditionRows.ValidateRows(), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u); // the third row is not reached
        EXPECT_EQ(boxes.boxes[0].owner, Row(1));
        EXPECT_EQ(boxes.boxes[0].caption, QString("No Text Entered"));
    }

    // The hidden row still reports its condition, comparison and texts: Without Attribute (1), "="
    // (0) and "alt".
    TEST_F(ConditionRowsTest, ValuesComeFromEveryRowTheHiddenOneIncluded)
    {
        QTest::keyClicks(Row(0)->m_nameField, "alt");
        Choose(Row(0)->m_conditionList, 1);
        ClickRemove();
        const std::vector<ConditionRow> values = window.m_conditionRows.Values();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].condition, 1);
        EXPECT_EQ(values[0].comparison, 0);
        EXPECT_EQ(values[0].attribute, "alt");
        EXPECT_EQ(values[0].value, "");
    }

} // namespace
} // namespace sorvex::test

namespace sorvex::test {
namespace {

    // Tab goes through the rows where they stand: after the tag box, before the action list.
    TEST_F(ConditionRowsTest, TabOrderFollowsTheRows)
    {
        ClickAdd();
        ClickAdd();
        std::vector<QWidget *> chain;
        // The index of target in the chain, or chain.size() when it is missing, so the last check
        // below also proves the action list is in the chain.
        auto at = [&](QWidget *target) {
            return std::find(chain.begin(), chain.end(), target) - chain.begin();
        };
        // Follows nextInFocusChain from the tag box until it comes back round; the 500 cap ends
        // the walk if the chain never returns to the tag box.
        auto collect = [&] {
            chain.clear();
            QWidget *w = window.m_tagBox;
            do {
                chain.push_back(w);
                w = w->nextInFocusChain();
            } while (w != window.m_tagBox && chain.size() < 500);
        };
        collect();
        EXPECT_LT(at(window.m_tagBox), at(Row(0)->m_conditionList));
        EXPECT_LT(at(Row(0)->m_conditionList), at(Row(0)->m_nameField));
        EXPECT_LT(at(Row(0)->m_valueField), at(Row(1)->m_conditionList));
        EXPECT_LT(at(Row(1)->m_valueField), at(Row(2)->m_addButton));
        EXPECT_LT(at(Row(2)->m_valueField), at(window.m_actionList));
        EXPECT_LT(at(window.m_actionList), at(window.m_findNextButton));
        EXPECT_LT(at(window.m_actionList), std::ptrdiff_t(chain.size()));

        // Removing a row keeps the others in place.
        ClickRemove();
        collect();
        EXPECT_LT(at(Row(1)->m_valueField), at(window.m_actionList));
    }

} // namespace
} // namespace sorvex::test
