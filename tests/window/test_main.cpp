// Widget tests need a toolkit application; without a display they draw offscreen.
#include "controls.h"
#include "message_box.h"
#include "preferences_dlg.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform says for every size limit that it cannot pass it on to a window
// manager; that says nothing about the program.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    g_defaultHandler = qInstallMessageHandler(quietHandler);
    // Listing the tests at build time happens without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's settings go to a folder of this run's own, so that no test reads what
    // another (or the user) left there.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    // So do the records of the replaces the tests run, kept for undo.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    QApplication application(argc, argv);
    sorvex::ApplyDialogLook(application);
    // Replace All writes at once in the tests that press it; those of the review turn its
    // preference on themselves.
    sorvex::SaveReviewPreference(false);
    // A box that a test does not record itself fails the test that caused it, instead of
    // waiting for a user who is not there. A window opens without one: the test folder has no
    // default.sqf, and that is no error.
    sorvex::SetMessageBoxHandler([](const sorvex::MessageBoxRequest &request) {
        ADD_FAILURE() << "a message box no test expected: " << request.caption.toStdString() << ": "
                      << request.text.toStdString();
        return request.buttons == sorvex::MsgButtons::Ok ? sorvex::MsgResult::Ok
                                                         : sorvex::MsgResult::Cancel;
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
