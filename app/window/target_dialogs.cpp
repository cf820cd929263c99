// The browse button's dialogs. They write the chosen targets straight into the window's
// m_files and m_resumePositions, or m_strDirectory and m_strPattern; the window then shows them.
// Their message boxes go through ShowMessageBox like every other box of the program.
#include "directory_dlg.h"
#include "files_dlg.h"
#include "main_search_dlg.h"

namespace sorvex {

void SystemWindowDesktop::ChooseTargets(CMainSearchDlg &window, int findIn)
{
    if (findIn == FIND_IN_DIRECTORY) {
        CDirectoryDlg dialog(window.m_strDirectory, window.m_strPattern, &window);
        dialog.exec();
    } else {
        CFilesDlg dialog(window.m_files, window.m_resumePositions, &window);
        dialog.exec();
    }
}

} // namespace sorvex
