#include "search_app.h"

#include "controls.h"
#include "main_search_dlg.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string_view>

namespace sorvex {

namespace {

    // The manual page is made from this text, in the command line's layout.
    constexpr const char *HELP_TEXT =
        "Finds and changes text and tags in web source files, in a window.\n"
        "Usage: sorvex [OPTIONS]\n"
        "\n"
        "The window starts with the query saved as default.sqf in the folder it is started in,\n"
        "when there is one. sorvex-cli runs the same searches without a window.\n"
        "\n"
        "Options:\n"
        "  -h,--help                         Print this help message and exit\n"
        "  --version                         Display program version information and exit\n";

} // namespace

CSearchApp theApp;

int CSearchApp::InitInstance(int argc, char **argv)
{
    // Answered before the toolkit starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(HELP_TEXT, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::puts("sorvex " SORVEX_VERSION);
            return 0;
        }
    }

    // Other arguments are not looked at, and none reach the toolkit either; its platform is
    // chosen through the environment (QT_QPA_PLATFORM).
    int toolkitArgc = argc > 0 ? 1 : 0;
    QApplication application(toolkitArgc, argv);
    ApplyDialogLook(application);
    application.setWindowIcon(Picture(QStringLiteral("sorvex")));

    // The window is shown, not run modally: the boxes of a running search have no owner, and a
    // modal window would leave them unusable. The program still ends when the window closes.
    CMainSearchDlg window;
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
    window.show();
    // Asked over the shown window, once the loop runs.
    QTimer::singleShot(0, &window, &CMainSearchDlg::OfferInterruptedRuns);
    application.exec();
    return 0;
}

} // namespace sorvex
