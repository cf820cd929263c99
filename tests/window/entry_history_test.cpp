// The find, replace, tag and value boxes remember what was searched with them, between runs.
#include "entry_history.h"
#include "search_window_test.h"

#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace sorvex::test {
namespace {

    class EntryHistoryTest : public SearchWindowTest
    {
    protected:
        // The entries the arrow of box drops down, read off the open menu, and the one at
        // index picked (-1: none).
        QStringList DropDown(MultiLineEdit *box, int pick)
        {
            QStringList shown;
            QTimer::singleShot(0, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                for (QAction *action : menu->actions())
                    shown << action->text();
                if (pick >= 0)
                    menu->actions().at(pick)->trigger();
                menu->close();
            });
            QToolButton *arrow = box->findChild<QToolButton *>();
            EXPECT_NE(arrow, nullptr);
            if (arrow)
                arrow->click();
            return shown;
        }
    };

    TEST_F(EntryHistoryTest, EachCommandsTextsAreOfferedNewestFirstInTheNextRun)
    {
        tree.Write("a.htm", "<p>old</p><img src=x>");
        SelectFiles({ "a.htm" });
        SetFind("old");
        RunToEnd(window.m_findAllButton);
        SetFind("two\nlines");
        RunToEnd(window.m_findAllButton);
        SetFind("old");
        SetReplace("new");
        RunToEnd(window.m_replaceAllButton);
        Choose(window.m_findWhatList, FIND_TAG);
        window.m_tagBox->setCurrentText("img");
        Choose(window.m_actionList, ACTION_SET_ATTRIBUTE);
        window.m_actionNameField->setText("alt");
        window.m_actionValueField->setText("a picture");
        window.m_conditionRows.GetAt(0)->m_removeButton->click(); // no conditions
        RunToEnd(window.m_replaceAllButton);

        // A later run of the program offers them.
        CMainSearchDlg next;
        next.show();
        EXPECT_EQ(RecentEntries(HistoryBox::FIND), QStringList({ "old", "two\nlines" }));
        EXPECT_EQ(RecentEntries(HistoryBox::REPLACE), QStringList({ "new" }));
        EXPECT_EQ(RecentEntries(HistoryBox::ACTION_NAME), QStringList({ "alt" }));
        EXPECT_EQ(RecentEntries(HistoryBox::ACTION_VALUE), QStringList({ "a picture" }));
        QStringList tags;
        for (int i = 0; i < next.m_tagBox->count(); ++i)
            tags << next.m_tagBox->itemText(i);
        EXPECT_EQ(tags, QStringList({ "[any tag]", "img" }));
        EXPECT_EQ(next.m_tagBox->currentText(), QString("[any tag]"));

        // The arrow drops them, a line break shown; the one picked fills the box.
        EXPECT_EQ(DropDown(next.m_findBox, 1), QStringList({ "old", "two\u23CElines" }));
        EXPECT_EQ(next.m_findBox->Text(), QString("two\nlines"));
        // A single-line field completes from them as the user types.
        QCompleter *completer = next.m_actionValueField->completer();
        ASSERT_NE(completer, nullptr);
        completer->setCompletionPrefix("a p");
        EXPECT_EQ(completer->currentCompletion(), QString("a picture"));
    }

    TEST_F(EntryHistoryTest, ABoxKeepsItsNewestEntriesOnceEach)
    {
        for (int i = 0; i < HISTORY_ENTRIES + 5; ++i)
            RememberEntry(HistoryBox::FIND, QString::number(i));
        RememberEntry(HistoryBox::FIND, "3");
        RememberEntry(HistoryBox::FIND, "");
        RememberEntry(HistoryBox::FIND, QString(100000, 'x')); // a page pasted in
        const QStringList entries = RecentEntries(HistoryBox::FIND);
        ASSERT_EQ(entries.size(), HISTORY_ENTRIES);
        EXPECT_EQ(entries.front(), QString("3"));
        EXPECT_EQ(entries.at(1), QString::number(HISTORY_ENTRIES + 4));
        EXPECT_EQ(entries.count("3"), 1);
        EXPECT_TRUE(RecentEntries(HistoryBox::REPLACE).isEmpty());
    }

} // namespace
} // namespace sorvex::test
