#include "search_app.h"

#include "controls.h"
#include "main_search_dlg.h"

#include <QApplication>

namespace sorvex {

CSearchApp theApp;

int CSearchApp::InitInstance(int argc, char **argv)
{
    // The program takes no arguments, so none reach the toolkit either; its platform is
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
    application.exec();
    return 0;
}

} // namespace sorvex
