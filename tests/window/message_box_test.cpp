/*
 * Tests the message box layer. A RecordedMessageBoxes object on the stack takes over
 * ShowMessageBox: it records each box's caption, text, buttons and icon, and answers from its
 * queued answers before using its constructor's result. Recorders nest, and the inner one gives
 * control back to the outer when it leaves scope. The last test clears the handler to reach a real
 * QMessageBox and presses a button from a zero-delay timer. It then puts the old handler back.
 */
#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace sorvex {
namespace {

    TEST(MessageBox, RecorderAnswersAndKeepsEveryBox)
    {
        // The queued Yes answers the first box. With the queue used up, the second box gets the
        // constructor's Cancel.
        RecordedMessageBoxes boxes(MsgResult::Cancel);
        boxes.answers = { MsgResult::Yes };
        EXPECT_EQ(ShowMessageBox(nullptr, "First", "one", MsgButtons::YesNo, MsgIcon::Question),
            MsgResult::Yes);
        EXPECT_EQ(
            ShowMessageBox(nullptr, "Second", "two", MsgButtons::OkCancel), MsgResult::Cancel);
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].caption, QString("First"));
        EXPECT_EQ(boxes.boxes[0].text, QString("one"));
        EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Question);
        EXPECT_EQ(boxes.boxes[1].caption, QString("Second"));
        // The second box was shown without an icon argument, so it is recorded as MsgIcon::None.
        EXPECT_EQ(boxes.boxes[1].icon, MsgIcon::None);
    }

    TEST(MessageBox, RecordersNestAndGiveBackTheHandlerBefore)
    {
        RecordedMessageBoxes outer;
        {
            RecordedMessageBoxes inner(MsgResult::No);
            EXPECT_EQ(ShowMessageBox(nullptr, "c", "t", MsgButtons::YesNo), MsgResult::No);
            EXPECT_EQ(inner.boxes.size(), 1u);
        }
        // After inner is gone, the outer recorder answers Ok and records this box as its only one.
        EXPECT_EQ(ShowMessageBox(nullptr, "c", "t"), MsgResult::Ok);
        EXPECT_EQ(outer.boxes.size(), 1u);
    }

    TEST(MessageBox, RealBoxReturnsTheButtonPressed)
    {
        // The test program answers boxes itself; this one is about the real box.
        MessageBoxHandler answerer = SetMessageBoxHandler({});
        // The timer fires only once the modal loop inside ShowMessageBox runs, so the active modal
        // widget is the box being tested.
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QString("Caption"));
            EXPECT_EQ(box->text(), QString("<b>Text</b> & more"));
            box->button(QMessageBox::No)->click();
        });
        EXPECT_EQ(ShowMessageBox(nullptr, "Caption", "<b>Text</b> & more", MsgButtons::YesNo),
            MsgResult::No);
        // Restoring the handler lets later tests go on answering boxes without a real window.
        SetMessageBoxHandler(std::move(answerer));
    }

} // namespace
} // namespace sorvex
