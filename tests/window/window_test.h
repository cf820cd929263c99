// Helpers for driving the real widgets the way a user does.
#pragma once

#include "entry_history.h"
#include "main_search_dlg.h"

#include <QComboBox>
#include <QRect>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace sorvex::test {

/// Picks an item of a drop-down list with the arrow keys, so the list's own handler runs.
/// Picking the item already chosen is the user choosing it again from the open list.
inline void Choose(QComboBox *list, int index)
{
    list->setFocus();
    const int current = list->currentIndex();
    for (int i = current; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    for (int i = current; i > index; --i)
        QTest::keyClick(list, Qt::Key_Up);
    if (index == current)
        emit list->activated(index);
    ASSERT_EQ(list->currentIndex(), index);
}

/// Whether the list's current text fits the field it is drawn in.
inline bool TextFits(const QComboBox *list)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.rect = list->rect();
    option.editable = list->isEditable();
    option.frame = true;
    const QRect field = list->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    return list->fontMetrics().horizontalAdvance(list->currentText()) <= field.width() - 4;
}

inline void Click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

/// Shown within its window; works whether or not the window itself is on screen.
inline bool Shown(const QWidget *widget)
{
    return widget->isVisibleTo(widget->window());
}

/// Forgets the boxes' recent entries when made: a fixture holds one before its window, so that
/// no test sees the entries another left.
struct FreshEntries
{
    FreshEntries() { ForgetEntries(); }
};

/// The window as a user starts it: shown, collapsed, in its start mode, at the screen's top.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void ChooseMode(int mode) { Choose(window.m_findWhatList, mode); }
    void ChooseAction(int action) { Choose(window.m_actionList, action); }

    /// Outer sizes, as the layout values hold them.
    int OuterHeight() const { return window.height() + FRAME_CY; }
    int OuterWidth() const { return window.width() + FRAME_CX; }

    FreshEntries fresh;
    CMainSearchDlg window;
};

} // namespace sorvex::test
