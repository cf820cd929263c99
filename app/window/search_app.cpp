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
        "Usage: sorvex [OPTIONS] [FILE...|FOLDER]\n"
        "\n"
        "Files given are searched as the selected files, a folder as the directory (the\n"
        "desktop's \"Open with\" passes them).\n"
        "The window starts with the query saved as default.sqf in the folder it is started in,\n"
        "or else with the user's own ~/.config/Sorvex/default.sqf, when there is one.\n"
        "sorvex-cli runs the same searches without a window.\n"
        "\n"
        "Options:\n"
        "  -h,--help                         Print this help message and exit\n"
        "  --version                         Display program version information and exit\n";

} // namespace

CSearchApp theApp;

StartArguments ReadStartArguments(int argc, const char *const *argv)
{
    StartArguments start;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--")
            options = false;
        else if (options && (argument == "-h" || argument == "--help"))
            start.bHelp = true;
        else if (options && argument == "--version")
            start.bVersion = true;
        else if (options && argument.size() > 1 && argument[0] == '-')
            start.error = "unknown option " + std::string(argument)
                + "; a file whose name begins with '-' follows \"--\"";
        else
            start.targets.emplace_back(argument);
    }
    return start;
}

int CSearchApp::InitInstance(int argc, char **argv)
{
    // Answered before the toolkit starts, so that they work without a display.
    const StartArguments start = ReadStartArguments(argc, argv);
    if (start.bHelp) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (start.bVersion) {
        std::puts("sorvex " SORVEX_VERSION);
        return 0;
    }
    if (!start.error.empty()) {
        std::fprintf(stderr, "sorvex: %s\nTry sorvex --help\n", start.error.c_str());
        return 2;
    }

    // No argument reaches the toolkit; its platform is chosen through the environment
    // (QT_QPA_PLATFORM).
    int toolkitArgc = argc > 0 ? 1 : 0;
    QApplication application(toolkitArgc, argv);
    ApplyDialogLook(application);
    application.setWindowIcon(Picture(QStringLiteral("sorvex")));

    // The window is shown, not run modally: the boxes of a running search have no owner, and a
    // modal window would leave them unusable. The program still ends when the window closes.
    CMainSearchDlg window;
    if (!start.targets.empty())
        window.OpenTargets(start.targets);
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
    window.show();
    // Asked over the shown window, once the loop runs.
    QTimer::singleShot(0, &window, &CMainSearchDlg::OfferInterruptedRuns);
    application.exec();
    return 0;
}

} // namespace sorvex
