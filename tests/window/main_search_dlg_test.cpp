/*
 * Tests the main search window through the MainWindowTest fixture: its starting defaults, its
 * lists' items, and the layout each mode, action and size gives its controls. Tests drive it as a
 * user would, through ChooseMode, ChooseAction, Choose, Click and key presses. They then check
 * both widget geometry and the layout fields the window keeps, such as m_ySecondLine, m_yProgress,
 * m_cyCollapsed and m_cyExpanded. Tables are walked row by row under SCOPED_TRACE so a failure
 * names its row. A modal dialog is handled by a zero-delay timer set before the click that opens
 * it, because that timer fires inside the dialog's own event loop.
 */
#include "message_box.h"
#include "qt_strings.h"
#include "result_list.h"
#include "window_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>

namespace sorvex::test {
namespace {

    // Place without the height, for drop-down lists, whose height is the font's.
    QRect Place(const QWidget *w)
    {
        // The height is zeroed so the comparison ignores it, while the left edge, top and width
        // are still checked.
        return QRect(w->x(), w->y(), w->width(), 0);
    }

    TEST_F(MainWindowTest, StartsCollapsedInAnyInstanceWithTheDefaults)
    {
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        // 525 and 220 match ModeTable's m_cxMin and Any Instance's collapsed height, the mode the
        // window starts in.
        EXPECT_EQ(OuterWidth(), 525);
        EXPECT_EQ(OuterHeight(), 220);
        EXPECT_EQ(window.m_findInList->currentText(), QString("Selected Files"));
        EXPECT_EQ(window.m_findWhatList->currentText(), QString("Any Instance"));
        EXPECT_EQ(window.m_actionList->currentText(), QString("Change Tag"));
        EXPECT_EQ(window.m_textOptionList->currentText(), QString("Within a Tag"));
        EXPECT_EQ(window.m_tagBox->currentText(), QString("[any tag]"));
        EXPECT_EQ(window.m_targetLabel->text(), QString("0 file(s) selected."));
        EXPECT_EQ(window.m_strDirectory, "No Directory Selected");
        EXPECT_EQ(window.m_strPattern, "*.*");
        EXPECT_EQ(window.m_bBackup, 0);
        EXPECT_EQ(window.m_bBackupPrefix, 0);
        EXPECT_EQ(window.m_bResultsShown, 0);
        EXPECT_TRUE(window.m_findNextButton->isDefault());
        EXPECT_TRUE(window.m_regexBox->isEnabled());
        EXPECT_FALSE(window.m_regexBox->isChecked());
        EXPECT_FALSE(window.m_preserveCaseBox->isChecked());
        EXPECT_TRUE(window.m_ignoreWhitespaceBox->isEnabled());
        EXPECT_FALSE(Shown(window.m_stopButton));
        // Range 0 to 1 at value 0: the bar starts empty.
        EXPECT_EQ(window.m_progressBar->minimum(), 0);
        EXPECT_EQ(window.m_progressBar->maximum(), 1);
        EXPECT_EQ(window.m_progressBar->value(), 0);
        EXPECT_EQ(window.m_resultsToggle->PictureName(), QString("triangle_down"));

        // The collapsed window hides the progress bar, the stop button and the result list.
        EXPECT_GE(window.m_progressBar->y(), window.height());
        // The collapsed window keeps these widgets below its bottom edge rather than shrinking
        // them.
        EXPECT_GE(window.m_stopButton->y(), window.height());
        EXPECT_GE(window.m_resultList->y(), window.height());
    }

    // The order matters because other tests pick items by index through constants such as FIND_TAG
    // and ACTION_SET_ATTRIBUTE, and ActionTable names an action with itemText(e.action).
    TEST_F(MainWindowTest, ListsHoldTheirItemsInOrder)
    {
        const struct
        {
            QComboBox *list;
            QStringList items;
        } cases[] = {
            { window.m_findInList, { "Selected Files", "Directory" } },
            { window.m_findWhatList, { "Any Instance", "Tag", "Text", "Text Option" } },
            { window.m_textOptionList,
                { "Within a Tag", "Not Within a Tag", "Inside a Comment", "Outside a Comment" } },
            { window.m_actionList,
                { "Change Tag", "Remove Attribute", "Strip Tag", "Remove Tag/Contents",
                    "Replace Contents", "Replace Tag/Contents", "Set Attribute", "Add After End",
                    "Add After Start", "Add Before End", "Add Before Start" } },
            { window.m_tagBox, { "[any tag]" } },
        };
        for (const auto &c : cases) {
            // Each row is traced by its list's first item.
            SCOPED_TRACE(c.items.first().toStdString());
            QStringList items;
            for (int i = 0; i < c.list->count(); ++i)
                items << c.list->itemText(i);
            EXPECT_EQ(items, c.items);
        }
    }

    TEST_F(MainWindowTest, PictureButtonsShowOnlyAPictureAndNameWhatTheyDo)
    {
        // Each button's tooltip names it in the trace and must not be empty; its text must be
        // empty and its icon present.
        for (PictureButton *button : { window.m_browseButton, window.m_saveQueryButton,
                 window.m_loadQueryButton, window.m_resultsToggle, window.m_stopButton }) {
            SCOPED_TRACE(button->toolTip().toStdString());
            EXPECT_TRUE(button->text().isEmpty());
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_FALSE(button->toolTip().isEmpty());
        }
    }

    // What each mode shows, where, and the layout values it sets; reached from every mode.
    TEST_F(MainWindowTest, ModeTable)
    {
        struct Expect
        {
            int mode;
            bool findBox, tagBox, textOption, replaceBox, actionList, nameField;
            QString label;
            QRect tagBoxPlace;
            QRect replacePlace;
            int rows;
            int ySecondLine, yProgress, cyCollapsed, cyExpanded;
        };
        const Expect table[] = {
            { FIND_ANY_INSTANCE, true, false, false, true, false, false, "Replace Wi&th:", {},
                { 81, 78, 328, 28 }, 0, 78, 200, 220, 410 },
            { FIND_TEXT, true, false, false, true, false, false, "Replace Wi&th:", {},
                { 81, 78, 328, 28 }, 0, 78, 200, 220, 410 },
            { FIND_TEXT_OPTION, true, true, true, true, false, false,
                "Replace Wi&th:", { 195, 78, 80, 0 }, { 81, 108, 328, 28 }, 0, 108, 240, 250, 420 },
            { FIND_TAG, false, true, false, false, true, true, "Ac&tion:", { 185, 41, 70, 0 }, {},
                1, 108, 240, 250, 420 },
        };
        // Every ordered pair of the four modes is run, 16 in all, including a mode chosen twice.
        // This catches layout that one mode leaves behind for the next.
        for (const Expect &from : table) {
            for (const Expect &e : table) {
                SCOPED_TRACE(testing::Message() << "from " << from.mode << " to " << e.mode);
                ChooseMode(from.mode);
                ChooseMode(e.mode);
                EXPECT_EQ(Shown(window.m_findBox), e.findBox);
                EXPECT_EQ(Shown(window.m_tagBox), e.tagBox);
                EXPECT_EQ(Shown(window.m_textOptionList), e.textOption);
                EXPECT_EQ(Shown(window.m_replaceBox), e.replaceBox);
                EXPECT_EQ(Shown(window.m_actionList), e.actionList);
                EXPECT_EQ(Shown(window.m_actionNameField), e.nameField); // Change Tag's new name
                // The value field belongs to Set Attribute only, and the action list starts on
                // Change Tag, so no mode shows it here.
                EXPECT_FALSE(Shown(window.m_actionValueField));
                EXPECT_EQ(window.m_secondLineLabel->text(), e.label);
                // The label keeps x 7, width 72 and height 28; only its top follows the second
                // line.
                EXPECT_EQ(window.m_secondLineLabel->geometry(), QRect(7, e.ySecondLine, 72, 28));
                if (e.findBox) {
                    EXPECT_EQ(window.m_findBox->geometry(), QRect(185, 40, 224, 28));
                }
                if (e.tagBox) {
                    EXPECT_EQ(Place(window.m_tagBox), e.tagBoxPlace);
                }
                if (e.textOption) {
                    EXPECT_EQ(Place(window.m_textOptionList), QRect(81, 78, 104, 0));
                }
                if (e.replaceBox) {
                    EXPECT_EQ(window.m_replaceBox->geometry(), e.replacePlace);
                }
                if (e.actionList) {
                    EXPECT_EQ(Place(window.m_actionList), QRect(81, 111, 129, 0));
                }
                EXPECT_EQ(window.m_conditionRows.GetSize(), e.rows);
                EXPECT_EQ(window.m_ySecondLine, e.ySecondLine);
                EXPECT_EQ(window.m_yProgress, e.yProgress);
                EXPECT_EQ(window.m_cxMin, 525);
                EXPECT_EQ(window.m_cyCollapsed, e.cyCollapsed);
                EXPECT_EQ(window.m_cyExpanded, e.cyExpanded);
                // The results are never expanded in this test, so the outer height is always the
                // mode's collapsed height.
                EXPECT_EQ(OuterHeight(), e.cyCollapsed);
                // The three check boxes stack 19 apart below the second line: with ySecondLine 78
                // they sit at 112, 131 and 150, as LayoutFollowsTheWidthAndHeight checks. The
                // query buttons share the first box's row.
                EXPECT_EQ(window.m_matchCaseBox->y(), e.ySecondLine + 34);
                EXPECT_EQ(window.m_ignoreWhitespaceBox->y(), e.ySecondLine + 53);
                EXPECT_EQ(window.m_regexBox->y(), e.ySecondLine + 72);
                EXPECT_EQ(window.m_saveQueryButton->y(), e.ySecondLine + 34);
                EXPECT_EQ(window.m_progressBar->y(), e.yProgress);
            }
        }
    }

    TEST_F(MainWindowTest, ModeChangeKeepsTheExpandedStateAndSetsItsHeight)
    {
        // Expanded once before the loop, so every mode change below must keep the results shown.
        Click(window.m_resultsToggle);
        const struct
        {
            int mode;
            int height;
        } cases[] = { { FIND_TAG, 420 }, { FIND_TEXT, 410 }, { FIND_TEXT_OPTION, 420 },
            { FIND_TAG, 420 }, { FIND_ANY_INSTANCE, 410 } };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.mode);
            ChooseMode(c.mode);
            EXPECT_EQ(window.m_bResultsShown, 1);
            EXPECT_EQ(OuterHeight(), c.height);
            // The list starts 21 below the progress row. Its height, height - yProgress - 31,
            // leaves 10 pixels under it: its bottom is yProgress + 21 + height - yProgress - 31 =
            // height - 10.
            EXPECT_EQ(window.m_resultList->geometry(),
                QRect(10, window.m_yProgress + 21, 456, window.height() - window.m_yProgress - 31));
        }
    }

    TEST_F(MainWindowTest, ChoosingTagAgainKeepsTheRows)
    {
        ChooseMode(FIND_TAG);
        // Adds a second row, 40 pixels high, to the one Tag starts with.
        window.AddConditionRow();
        window.m_conditionRows.GetAt(1)->m_nameField->SetText("href");
        // Choosing Tag while already in Tag must not rebuild the rows.
        ChooseMode(FIND_TAG);
        ASSERT_EQ(window.m_conditionRows.GetSize(), 2);
        EXPECT_EQ(window.m_conditionRows.GetAt(1)->m_nameField->Text(), QString("href"));
        // One row gives ySecondLine 108, as in ModeTable; the second row adds 40, giving 148.
        EXPECT_EQ(window.m_ySecondLine, 148);
    }

    // The second line after each tag action: which fields show, where, and what the connector says.
    TEST_F(MainWindowTest, ActionTable)
    {
        // A null rectangle in a row means that field is hidden for that action.
        struct Expect
        {
            int action;
            QRect replace, name, connector, value;
            QString connectorText;
        };
        const QRect none;
        // Change Tag puts its "To:" connector before the new name, at 210 then 265. Set Attribute
        // reads name, "To:", value at 225, 295 and 335. The replace actions put "With:" before the
        // replace box at 270. The Add actions widen the replace box to 189, starting at 220.
        const Expect table[] = {
            { ACTION_CHANGE_TAG, none, { 265, 111, 65, 21 }, { 210, 108, 45, 28 }, none, "To:" },
            { ACTION_REMOVE_ATTRIBUTE, none, { 220, 111, 65, 21 }, none, none, "" },
            { ACTION_STRIP_TAG, none, none, none, none, "" },
            { ACTION_REMOVE_TAG, none, none, none, none, "" },
            { ACTION_REPLACE_CONTENTS, { 270, 111, 139, 28 }, none, { 220, 111, 40, 25 }, none,
                "With:" },
            { ACTION_REPLACE_TAG, { 270, 111, 139, 28 }, none, { 220, 111, 40, 25 }, none,
                "With:" },
            { ACTION_SET_ATTRIBUTE, none, { 225, 111, 60, 21 }, { 295, 111, 30, 25 },
                { 335, 111, 60, 21 }, "To:" },
            { ACTION_ADD_AFTER_END, { 220, 111, 189, 28 }, none, none, none, "" },
            { ACTION_ADD_AFTER_START, { 220, 111, 189, 28 }, none, none, none, "" },
            { ACTION_ADD_BEFORE_END, { 220, 111, 189, 28 }, none, none, none, "" },
            { ACTION_ADD_BEFORE_START, { 220, 111, 189, 28 }, none, none, none, "" },
        };
        // Tag mode shows the action list. The size is taken once so each action can be checked
        // against it.
        ChooseMode(FIND_TAG);
        const QSize size = window.size();
        for (const Expect &e : table) {
            SCOPED_TRACE(window.m_actionList->itemText(e.action).toStdString());
            ChooseAction(e.action);
            const struct
            {
                QWidget *field;
                QRect place;
            } fields[] = { { window.m_replaceBox, e.replace }, { window.m_actionNameField, e.name },
                { window.m_connectorLabel, e.connector }, { window.m_actionValueField, e.value } };
            for (const auto &f : fields) {
                // A field shows exactly when its row gives it a place; its accessible name labels
                // a failure.
                EXPECT_EQ(Shown(f.field), !f.place.isNull())
                    << f.field->accessibleName().toStdString();
                if (!f.place.isNull()) {
                    EXPECT_EQ(f.field->geometry(), f.place);
                }
            }
            // Rows with an empty connector text skip the text check.
            if (!e.connectorText.isEmpty()) {
                EXPECT_EQ(window.m_connectorLabel->text(), e.connectorText);
            }
            EXPECT_EQ(window.size(), size); // the action never changes the window's size
        }
    }

    // The name field holds a new tag name for Change Tag and an attribute name for the attribute
    // actions: each meaning keeps its own text, and the value field keeps Set Attribute's.
    TEST_F(MainWindowTest, TheActionNameFieldKeepsATextPerMeaning)
    {
        ChooseMode(FIND_TAG);
        ChooseAction(ACTION_SET_ATTRIBUTE);
        window.m_actionNameField->setText("class");
        window.m_actionValueField->setText("note");
        // Change Tag keeps its own text, so it arrives empty even though "class" was typed for Set
        // Attribute. Remove Attribute shares Set Attribute's attribute name, so the "id" typed
        // there is what Set Attribute shows last.
        const struct
        {
            int action;
            QString name; // what the field shows on arrival
            QString typed; // typed afterwards; empty: nothing
        } steps[] = {
            { ACTION_CHANGE_TAG, "", "em" },
            { ACTION_STRIP_TAG, "", "" },
            { ACTION_SET_ATTRIBUTE, "class", "" },
            { ACTION_REMOVE_ATTRIBUTE, "class", "id" },
            { ACTION_CHANGE_TAG, "em", "" },
            { ACTION_SET_ATTRIBUTE, "id", "" },
        };
        for (const auto &step : steps) {
            SCOPED_TRACE(window.m_actionList->itemText(step.action).toStdString());
            ChooseAction(step.action);
            // Strip Tag hides the name field, so its step checks nothing and types nothing.
            if (Shown(window.m_actionNameField)) {
                EXPECT_EQ(window.m_actionNameField->text(), step.name);
            }
            if (!step.typed.isEmpty())
                window.m_actionNameField->setText(step.typed);
        }
        // No action switch touches the value field's text.
        EXPECT_EQ(window.m_actionValueField->text(), QString("note"));
    }

    TEST_F(MainWindowTest, LeavingTagWithSetAttributeHidesTheActionFieldsAndRows)
    {
        ChooseMode(FIND_TAG);
        ChooseAction(ACTION_SET_ATTRIBUTE);
        window.AddConditionRow();
        ChooseMode(FIND_ANY_INSTANCE);
        // The list is built as initializer_list<QWidget *> because the widgets have different
        // types.
        for (QWidget *w :
            std::initializer_list<QWidget *> { window.m_actionNameField, window.m_connectorLabel,
                window.m_actionValueField, window.m_actionList, window.m_tagBox })
            EXPECT_FALSE(Shown(w)) << w->accessibleName().toStdString();
        EXPECT_EQ(window.m_conditionRows.GetSize(), 0);
        // The rows are deleted, not just hidden: no CConditionRowDlg child remains.
        EXPECT_EQ(window.findChildren<CConditionRowDlg *>().size(), 0);
        // The second line goes back to the untagged layout, the 78 of Any Instance.
        EXPECT_EQ(window.m_ySecondLine, 78);
        EXPECT_EQ(window.m_secondLineLabel->text(), QString("Replace Wi&th:"));
    }

    // Only Within a Tag and Not Within a Tag show the tag box. The check is repeated after a
    // resize and after choosing the same mode again, so neither relayout path may reset it.
    TEST_F(MainWindowTest, TextOptionShowsTheTagBoxOnlyForTagOptions)
    {
        ChooseMode(FIND_TEXT_OPTION);
        const struct
        {
            int option;
            bool tagBox;
        } cases[] = { { WITHIN_TAG, true }, { NOT_WITHIN_TAG, true }, { INSIDE_COMMENT, false },
            { OUTSIDE_COMMENT, false } };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.option);
            Choose(window.m_textOptionList, c.option);
            EXPECT_EQ(Shown(window.m_tagBox), c.tagBox);
            window.resize(window.width() + 30, window.height());
            EXPECT_EQ(Shown(window.m_tagBox), c.tagBox);
            ChooseMode(FIND_TEXT_OPTION);
            EXPECT_EQ(Shown(window.m_tagBox), c.tagBox);
            if (c.tagBox) {
                EXPECT_EQ(Place(window.m_tagBox), QRect(195, 78, 80, 0));
            }
            EXPECT_TRUE(TextFits(window.m_textOptionList));
        }
    }

    TEST_F(MainWindowTest, TargetLabelFollowsFindIn)
    {
        EXPECT_EQ(window.m_targetLabel->text(), QString("0 file(s) selected."));
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
        EXPECT_EQ(window.m_targetLabel->text(), QString("No Directory Selected"));

        // These fields are set directly, so the label changes only when Find In is chosen again.
        window.m_files.Add("/site/a.html");
        window.m_files.Add("/site/b.html");
        window.m_files.Add("/site/c.html");
        // One stale position is set up to check that choosing Files resizes the positions to the
        // file count, three here, and zeroes them all.
        window.m_resumePositions.Add(7);
        Choose(window.m_findInList, FIND_IN_FILES);
        EXPECT_EQ(window.m_targetLabel->text(), QString("3 file(s) selected."));
        ASSERT_EQ(window.m_resumePositions.GetSize(), 3);
        for (int position : window.m_resumePositions)
            EXPECT_EQ(position, 0);

        // A folder shows with the pattern in use.
        window.m_strDirectory = "/home/user/site/";
        window.m_strPattern = "*.htm*";
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
        // A folder reads as the directory, two spaces, then the pattern; its tooltip holds the
        // same text.
        EXPECT_EQ(window.m_targetLabel->text(), QString("/home/user/site/  *.htm*"));
        EXPECT_EQ(window.m_targetLabel->toolTip(), QString("/home/user/site/  *.htm*"));
    }

    TEST_F(MainWindowTest, ALongFolderIsCutInTheMiddleKeepingThePattern)
    {
        const QString folder = QStringLiteral("/home/user/a-rather-long-folder-name/"
                                              "another-long-folder-name/and-its-last-part/");
        window.m_strDirectory = ToCString(folder);
        window.m_strPattern = "*.htm*";
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
        // The long folder is cut in the middle with an ellipsis (U+2026). It keeps its start and
        // the end of its last part with the pattern, fits the label's width, and its tooltip keeps
        // the full text.
        const QString shown = window.m_targetLabel->text();
        EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("part/  *.htm*")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(window.m_targetLabel->fontMetrics().horizontalAdvance(shown),
            window.m_targetLabel->width());
        EXPECT_EQ(window.m_targetLabel->toolTip(), folder + "  *.htm*");

        // A wider window shows the whole folder.
        window.resize(1200, window.height());
        EXPECT_EQ(window.m_targetLabel->text(), folder + "  *.htm*");
    }

    TEST_F(MainWindowTest, BrowseRunsTheDialogOfFindInAndShowsWhatItChose)
    {
        // A test desktop replaces the system choosers. It records each Find In it was asked for
        // and fills the window's fields directly, so no dialog opens.
        struct ChoosingDesktop : SystemWindowDesktop
        {
            std::vector<int> asked;
            void ChooseTargets(CMainSearchDlg &w, int findIn) override
            {
                asked.push_back(findIn);
                if (findIn == FIND_IN_FILES) {
                    w.m_files.Add("/site/index.html");
                    w.m_files.Add("/site/about.html");
                } else {
                    w.m_strDirectory = "/site/";
                    w.m_strPattern = "*.html";
                }
            }
        } desktop;
        window.m_pDesktop = &desktop;
        Click(window.m_browseButton);
        EXPECT_EQ(window.m_targetLabel->text(), QString("2 file(s) selected."));
        // Browsing for files also sizes the resume positions to the two files chosen.
        EXPECT_EQ(window.m_resumePositions.GetSize(), 2);
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
        Click(window.m_browseButton);
        EXPECT_EQ(window.m_targetLabel->text(), QString("/site/  *.html"));
        EXPECT_EQ(desktop.asked, (std::vector<int> { FIND_IN_FILES, FIND_IN_DIRECTORY }));
    }

    TEST_F(MainWindowTest, ToggleExpandsAndCollapsesKeepingPositionAndWidth)
    {
        window.move(40, 30);
        window.resize(600, window.height());
        const QPoint place = window.pos();
        Click(window.m_resultsToggle);
        EXPECT_EQ(window.m_bResultsShown, 1);
        EXPECT_EQ(OuterHeight(), 410);
        EXPECT_EQ(window.width(), 600);
        EXPECT_EQ(window.pos(), place);
        EXPECT_EQ(window.m_resultsToggle->PictureName(), QString("triangle_up"));
        EXPECT_LE(window.m_resultList->geometry().bottom(), window.height());
        // The list's width is 539 = 600 - 61, the same rule LayoutFollowsTheWidthAndHeight checks
        // as R - 61.
        EXPECT_EQ(window.m_resultList->geometry(), QRect(10, 221, 539, 152));

        Click(window.m_resultsToggle);
        EXPECT_EQ(window.m_bResultsShown, 0);
        EXPECT_EQ(OuterHeight(), 220);
        EXPECT_EQ(window.width(), 600);
        EXPECT_EQ(window.m_resultsToggle->PictureName(), QString("triangle_down"));
    }

    TEST_F(MainWindowTest, LayoutFollowsTheWidthAndHeight)
    {
        Click(window.m_resultsToggle);
        // R and B are the inner width and height that the expected geometry below is written
        // against.
        window.resize(700, 500);
        const int R = 700;
        const int B = 500;
        QPushButton *commands[] = { window.m_findNextButton, window.m_findAllButton,
            window.m_replaceButton, window.m_replaceAllButton, window.m_reviewButton,
            window.m_preferencesButton };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(commands[i]->geometry(), QRect(R - 96, 11 + 22 * i, 86, 21)) << i;
        EXPECT_EQ(window.m_browseButton->geometry(), QRect(R - 128, 13, 20, 19));
        // The target label ends at 185 + R - 317 = R - 132, four pixels before the browse button
        // at R - 128.
        EXPECT_EQ(window.m_targetLabel->geometry(), QRect(185, 11, R - 317, 19));
        EXPECT_EQ(window.m_resultsToggle->geometry(), QRect(R - 26, B - 27, 16, 14));
        EXPECT_EQ(window.m_saveQueryButton->geometry(), QRect(R - 130, 112, 22, 22));
        EXPECT_EQ(window.m_loadQueryButton->geometry(), QRect(R - 156, 112, 22, 22));
        EXPECT_EQ(window.m_matchCaseBox->geometry(), QRect(81, 112, 108, 19));
        EXPECT_EQ(window.m_ignoreWhitespaceBox->pos(), QPoint(81, 131));
        EXPECT_EQ(window.m_regexBox->pos(), QPoint(81, 150));
        // The progress bar ends at R - 51, leaving room for the 18-wide stop button at R - 47.
        EXPECT_EQ(window.m_progressBar->geometry(), QRect(10, 200, R - 61, 18));
        EXPECT_EQ(window.m_stopButton->geometry(), QRect(R - 47, 200, 18, 18));
        // Its height B - 231 leaves 10 pixels below: 221 + B - 231 = B - 10.
        EXPECT_EQ(window.m_resultList->geometry(), QRect(10, 221, R - 61, B - 231));
        // Both text boxes end at R - 108, where the browse button ends: 185 + R - 293 and 81 + R -
        // 189.
        EXPECT_EQ(window.m_findBox->geometry(), QRect(185, 40, R - 293, 28));
        EXPECT_EQ(window.m_replaceBox->geometry(), QRect(81, 78, R - 189, 28));
        // The lists and their labels keep their places.
        EXPECT_EQ(window.m_findInList->x(), 81);
        EXPECT_EQ(window.m_findWhatList->pos(), QPoint(81, 41));
        EXPECT_EQ(window.m_findInLabel->x(), 7);

        ChooseMode(FIND_TAG);
        // Tag mode's first condition row spans from 16 to R - 108, the same right edge as the text
        // boxes.
        EXPECT_EQ(window.m_conditionRows.GetAt(0)->geometry(), QRect(16, 64, R - 124, 40));
    }

    TEST_F(MainWindowTest, CheckBoxLabelsFitTheirBoxes)
    {
        for (QCheckBox *box :
            { window.m_matchCaseBox, window.m_ignoreWhitespaceBox, window.m_regexBox }) {
            SCOPED_TRACE(box->text().toStdString());
            EXPECT_GE(box->width(), box->sizeHint().width());
            // ...and stay clear of the query buttons on their right.
            EXPECT_LT(box->geometry().right(), window.m_loadQueryButton->x());
        }
    }

    // The limits follow the mode's heights: collapsed fixed at 220, expanded at least 410, and in
    // Tag at least 420. Each extra condition row adds 40, so two rows give 460 expanded and 250 +
    // 40 = 290 collapsed.
    TEST_F(MainWindowTest, ResizeLimits)
    {
        // Collapsed: the height is fixed, the width at least the smallest.
        window.resize(300, 600);
        EXPECT_EQ(OuterWidth(), 525);
        EXPECT_EQ(OuterHeight(), 220);
        window.resize(800, 100);
        EXPECT_EQ(window.width(), 800);
        EXPECT_EQ(OuterHeight(), 220);

        // Expanded: at least the expanded height, and any taller.
        Click(window.m_resultsToggle);
        window.resize(600, 100);
        EXPECT_EQ(OuterHeight(), 410);
        window.resize(600, 550);
        EXPECT_EQ(window.height(), 550);

        ChooseMode(FIND_TAG);
        window.resize(600, 100);
        EXPECT_EQ(OuterHeight(), 420);
        window.AddConditionRow();
        window.resize(600, 100);
        EXPECT_EQ(OuterHeight(), 460);

        Click(window.m_resultsToggle);
        window.resize(600, 600);
        EXPECT_EQ(OuterHeight(), 290);
    }

} // namespace
} // namespace sorvex::test

namespace sorvex::test {
namespace {

    // The dialog font is chosen so that every item fits its list and every label its place.
    TEST_F(MainWindowTest, EveryItemAndLabelFits)
    {
        // Tag mode is chosen first so the first condition row's two lists exist.
        ChooseMode(FIND_TAG);
        QComboBox *lists[] = { window.m_findInList, window.m_findWhatList, window.m_actionList,
            window.m_tagBox, window.m_conditionRows.GetAt(0)->m_conditionList,
            window.m_conditionRows.GetAt(0)->m_comparisonList };
        for (QComboBox *list : lists) {
            for (int i = 0; i < list->count(); ++i) {
                // Each item is made current in turn, because TextFits measures the list's current
                // text.
                list->setCurrentIndex(i);
                EXPECT_TRUE(TextFits(list)) << list->currentText().toStdString();
            }
        }
        ChooseMode(FIND_TEXT_OPTION);
        for (int i = 0; i < window.m_textOptionList->count(); ++i) {
            Choose(window.m_textOptionList, i);
            EXPECT_TRUE(TextFits(window.m_textOptionList))
                << window.m_textOptionList->currentText().toStdString();
        }
        for (QLabel *label : { window.m_findInLabel, window.m_findWhatLabel,
                 window.m_secondLineLabel, window.m_targetLabel }) {
            // The labels are measured after Tag mode's layout; the second line's label is checked
            // again below for its Tag text.
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
        ChooseMode(FIND_TAG);
        EXPECT_LE(window.m_secondLineLabel->sizeHint().width(), window.m_secondLineLabel->width());
        // One action for each connector text: "To:" before the name, "With:", and "To:" between
        // name and value.
        for (int action : { ACTION_CHANGE_TAG, ACTION_REPLACE_CONTENTS, ACTION_SET_ATTRIBUTE }) {
            ChooseAction(action);
            EXPECT_LE(
                window.m_connectorLabel->sizeHint().width(), window.m_connectorLabel->width());
        }
        for (QPushButton *button : { window.m_findNextButton, window.m_findAllButton,
                 window.m_replaceButton, window.m_replaceAllButton, window.m_preferencesButton }) {
            // The 8 added to the text's width keeps a margin inside each button.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width());
        }
    }

} // namespace
} // namespace sorvex::test

#include "directory_dlg.h"
#include "files_dlg.h"

#include <QTimer>

namespace sorvex::test {
namespace {

    // The browse button opens the dialog for the Find In choice, modal over the window.
    TEST_F(MainWindowTest, BrowseOpensTheFilesOrDirectoryDialog)
    {
        const struct
        {
            int findIn;
            bool directory;
        } cases[] = { { FIND_IN_FILES, false }, { FIND_IN_DIRECTORY, true } };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.findIn);
            Choose(window.m_findInList, c.findIn);
            bool seen = false;
            // The callback runs inside the modal dialog's event loop, after the click opened it.
            // If no dialog is found, the assertion leaves only the callback, so seen stays false
            // and the check after the click reports it.
            QTimer::singleShot(0, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->parentWidget(), &window);
                seen = c.directory ? qobject_cast<CDirectoryDlg *>(dialog) != nullptr
                                   : qobject_cast<CFilesDlg *>(dialog) != nullptr;
                // Escape cancels the dialog, so the fields below must keep their defaults.
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            Click(window.m_browseButton);
            EXPECT_TRUE(seen);
            EXPECT_EQ(window.m_files.GetSize(), 0);
            EXPECT_EQ(window.m_strDirectory, "No Directory Selected");
            EXPECT_EQ(window.m_targetLabel->text(),
                QString(c.directory ? "No Directory Selected" : "0 file(s) selected."));
        }
    }

} // namespace
} // namespace sorvex::test

#include <QSignalSpy>

namespace sorvex::test {
namespace {

    // Enter in a text box presses "&Find Next", the default button; Ctrl+Enter starts a new line.
    TEST_F(MainWindowTest, EnterPressesFindNext)
    {
        // No target is chosen: each press ends at the check that says so.
        RecordedMessageBoxes boxes;
        // With no target chosen, each press opens the "No Files Selected" box, recorded rather
        // than shown, and the spy counts the presses.
        QSignalSpy pressed(window.m_findNextButton, &QPushButton::clicked);
        window.m_findBox->setFocus();
        QTest::keyClicks(window.m_findBox, "old");
        QTest::keyClick(window.m_findBox, Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(window.m_findBox->Text(), QString("old"));
        // Ctrl+Return inserts a line break into the box and does not press the button, so the
        // count stays at 1.
        QTest::keyClick(window.m_findBox, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(window.m_findBox, "er");
        EXPECT_EQ(window.m_findBox->Text(), QString("old\ner"));
        EXPECT_EQ(pressed.count(), 1);

        ChooseMode(FIND_TAG);
        window.m_tagBox->setFocus();
        // Selecting all first makes the typed "img" replace "[any tag]" rather than add to it.
        window.m_tagBox->lineEdit()->selectAll();
        QTest::keyClicks(window.m_tagBox->lineEdit(), "img");
        QTest::keyClick(window.m_tagBox->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 2);
        EXPECT_EQ(window.m_tagBox->currentText(), QString("img"));
        EXPECT_EQ(window.m_tagBox->count(), 1); // typing adds no item
        ASSERT_EQ(boxes.boxes.size(), 2u);
        for (const MessageBoxRequest &box : boxes.boxes)
            EXPECT_EQ(box.caption, QString("No Files Selected"));
    }

    // Each label's letter takes the focus to the control it names, also the second line's,
    // whichever control that line holds.
    TEST_F(MainWindowTest, LabelMnemonicsReachTheirControls)
    {
        // Alt shortcuts reach only an active window. Each probe starts from Find Next, so a key
        // that does nothing leaves the focus there rather than on the expected control.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto reached = [this](Qt::Key key) {
            window.m_findNextButton->setFocus();
            QTest::keyClick(&window, key, Qt::AltModifier);
            return QApplication::focusWidget();
        };
        EXPECT_EQ(reached(Qt::Key_I), window.m_findInList);
        EXPECT_EQ(reached(Qt::Key_H), window.m_findWhatList);
        // Alt+T follows the second line's label: "Replace Wi&th:" leads to the replace box, and in
        // Tag mode "Ac&tion:" leads to the action list.
        EXPECT_EQ(reached(Qt::Key_T), window.m_replaceBox);
        ChooseMode(FIND_TAG);
        EXPECT_EQ(reached(Qt::Key_T), window.m_actionList);
        ChooseMode(FIND_TEXT);
        EXPECT_EQ(reached(Qt::Key_T), window.m_replaceBox);
    }

    TEST_F(MainWindowTest, EscapeNeverEndsTheWindow)
    {
        QSignalSpy finished(&window, &QDialog::finished);
        for (QWidget *focus : std::initializer_list<QWidget *> {
                 &window, window.m_findBox, window.m_findWhatList, window.m_resultList }) {
            focus->setFocus();
            // Escape goes to whatever widget holds the focus, which can differ from the widget
            // asked to take it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(finished.count(), 0);

        // The close box still ends it when no replace runs.
        window.close();
        // close() emits finished exactly once.
        EXPECT_EQ(finished.count(), 1);
    }

} // namespace
} // namespace sorvex::test
