// Every message box of the program goes through ShowMessageBox, so that tests can answer the
// boxes and read their texts instead of a user.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

namespace sorvex {

/// The buttons a box offers.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
/// The picture beside the text; None shows the text alone.
enum class MsgIcon { None, Information, Warning, Error, Question };
/// The button that closed the box. Escape or the close box gives Cancel, or Ok in a box
/// that offers only Ok.
enum class MsgResult { Ok, Cancel, Yes, No };

/// One box as the program asks for it.
struct MessageBoxRequest
{
    QWidget *owner = nullptr; ///< window the box is modal over; null for an unowned box
    QString caption;
    QString text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
};

/// Answers a box in place of the user.
using MessageBoxHandler = std::function<MsgResult(const MessageBoxRequest &)>;

/// Shows a modal box and returns the button pressed. When a handler is installed it is asked
/// instead and nothing is shown. Call on the window thread only.
MsgResult ShowMessageBox(QWidget *owner, const QString &caption, const QString &text,
    MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);

/// Shows a box that has no owner and is modal for no window, so the program's windows stay
/// usable while it is open, and returns at once. `answered` is called on the window thread with
/// the button that closed the box, also when the program closes the box itself. When a handler
/// is installed it is asked instead (with no owner), `answered` is called before this returns,
/// and the result is null. Call on the window thread only.
QPointer<QMessageBox> ShowUnownedMessageBox(const QString &caption, const QString &text,
    MsgButtons buttons, MsgIcon icon, std::function<void(MsgResult)> answered);

/// Installs the handler that answers every box from now on (an empty one shows real boxes
/// again) and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

/// Answers every box while it lives and keeps what each one said; for tests. Boxes are
/// answered with `answer`, or with the next entry of `answers` while there are any.
class RecordedMessageBoxes
{
public:
    explicit RecordedMessageBoxes(MsgResult answer = MsgResult::Ok);
    ~RecordedMessageBoxes();
    RecordedMessageBoxes(const RecordedMessageBoxes &) = delete;
    RecordedMessageBoxes &operator=(const RecordedMessageBoxes &) = delete;

    std::vector<MessageBoxRequest> boxes;
    std::vector<MsgResult> answers;
    MsgResult answer;

private:
    MessageBoxHandler m_previous;
};

} // namespace sorvex
