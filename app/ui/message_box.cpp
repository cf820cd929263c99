/*
 * Routes every message box through one seam: while a handler is installed, both entry points pass
 * the request to it instead of showing a box, and RecordedMessageBoxes uses this to record
 * requests and answer them. ShowMessageBox runs a modal box and returns the answer.
 * ShowUnownedMessageBox shows a non-modal box with no owner and reports the answer through a
 * callback once the box closes. The helpers translate the program's button, icon and result kinds
 * to and from Qt's.
 */
#include "message_box.h"

#include <QMessageBox>
#include <utility>

namespace sorvex {

namespace {

    MessageBoxHandler &installedHandler()
    {
        // A default-constructed handler tests false in the checks below, so real boxes are shown
        // until SetMessageBoxHandler installs one.
        static MessageBoxHandler handler;
        return handler;
    }

    QMessageBox::StandardButtons standardButtons(MsgButtons buttons)
    {
        switch (buttons) {
        case MsgButtons::Ok:
            return QMessageBox::Ok;
        case MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        }
        // Reached only for a value outside the named cases, which then gets a plain Ok box.
        return QMessageBox::Ok;
    }

    QMessageBox::Icon standardIcon(MsgIcon icon)
    {
        switch (icon) {
        case MsgIcon::None:
            return QMessageBox::NoIcon;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        }
        return QMessageBox::NoIcon;
    }

    // Any press that is not a standard button falls to the default case. For example, a box closed
    // without a button maps to Ok on an Ok-only box and to Cancel on a YesNo box.
    MsgResult resultOf(int pressed, MsgButtons buttons)
    {
        switch (pressed) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        case QMessageBox::Ok:
            return MsgResult::Ok;
        default:
            // Escape in a box without Cancel, or a box the program closed itself.
            return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
        }
    }

} // namespace

MsgResult ShowMessageBox(
    QWidget *owner, const QString &caption, const QString &text, MsgButtons buttons, MsgIcon icon)
{
    if (const MessageBoxHandler &handler = installedHandler())
        return handler(MessageBoxRequest { owner, caption, text, buttons, icon });

    QMessageBox box(standardIcon(icon), caption, text, standardButtons(buttons), owner);
    // Texts are shown as they are: a path or a search text may hold '<' or '&'.
    box.setTextFormat(Qt::PlainText);
    return resultOf(box.exec(), buttons);
}

QPointer<QMessageBox> ShowUnownedMessageBox(const QString &caption, const QString &text,
    MsgButtons buttons, MsgIcon icon, std::function<void(MsgResult)> answered)
{
    if (const MessageBoxHandler &handler = installedHandler()) {
        answered(handler(MessageBoxRequest { nullptr, caption, text, buttons, icon }));
        // The handler has already answered, so the callback ran before this return and there is no
        // box to hand back.
        return nullptr;
    }
    auto *box = new QMessageBox(standardIcon(icon), caption, text, standardButtons(buttons));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    // The box deletes itself when closed, which sets the returned QPointer to null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered](int) {
        // clickedButton is null when the box closed without a press, so NoButton goes to
        // resultOf's default.
        QAbstractButton *pressed = box->clickedButton();
        answered(resultOf(pressed ? box->standardButton(pressed) : QMessageBox::NoButton, buttons));
    });
    box->show();
    return box;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    // Returns the previous handler so a caller can restore it, as the destructor below does.
    return std::exchange(installedHandler(), std::move(handler));
}

RecordedMessageBoxes::RecordedMessageBoxes(MsgResult defaultAnswer)
    : answer(defaultAnswer)
{
    // Each request is recorded, and queued answers are used front first; once they run out, the
    // default answer repeats. With answers {Yes} and default No, the first box gets Yes and every
    // later one No.
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest &request) {
        boxes.push_back(request);
        if (answers.empty())
            return answer;
        MsgResult next = answers.front();
        answers.erase(answers.begin());
        return next;
    });
}

RecordedMessageBoxes::~RecordedMessageBoxes()
{
    // Puts back the handler that was installed before, so nested recorders unwind in reverse
    // order.
    SetMessageBoxHandler(std::move(m_previous));
}

} // namespace sorvex
