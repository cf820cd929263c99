// The browse button's dialogs. They write the chosen targets straight into the window's
// m_files, or m_strDirectory and m_strPattern; the window then shows them.
#include "main_search_dlg.h"

namespace sorvex {

void RunTargetDialog(CMainSearchDlg &window, int findIn)
{
    // The directory and files dialogs are not part of this build yet.
    (void)window;
    (void)findIn;
}

} // namespace sorvex
