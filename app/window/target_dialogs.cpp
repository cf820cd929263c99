// The browse button's dialogs. They write the chosen targets straight into the window's
// m_files and m_resumePositions, or m_strDirectory and m_strPattern; the window then shows them.
#include "directory_dlg.h"
#include "files_dlg.h"
#include "main_search_dlg.h"
#include "message_box.h"
#include "qt_strings.h"

namespace sorvex {

namespace {

    // The dialogs' boxes go through the program's one message box seam like every other box.
    class WindowMessageBoxes : public MessageBoxes
    {
    public:
        MessageAnswer Show(QWidget *owner, const CString &caption, const CString &text,
            MessageButtons buttons, MessageIcon icon) override
        {
            MsgIcon picture = MsgIcon::None;
            switch (icon) {
            case MessageIcon::None:
                break;
            case MessageIcon::Information:
                picture = MsgIcon::Information;
                break;
            case MessageIcon::Warning:
                picture = MsgIcon::Warning;
                break;
            case MessageIcon::Critical:
                picture = MsgIcon::Error;
                break;
            }
            const MsgResult pressed = ShowMessageBox(owner, ToQString(caption), ToQString(text),
                buttons == MessageButtons::OkCancel ? MsgButtons::OkCancel : MsgButtons::Ok,
                picture);
            return pressed == MsgResult::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
    };

} // namespace

void RunTargetDialog(CMainSearchDlg &window, int findIn)
{
    WindowMessageBoxes messages;
    if (findIn == FIND_IN_DIRECTORY) {
        CDirectoryDlg dialog(
            window.m_strDirectory, window.m_strPattern, &window, nullptr, &messages);
        dialog.exec();
    } else {
        CFilesDlg dialog(window.m_files, window.m_resumePositions, &window, nullptr, &messages);
        dialog.exec();
    }
}

} // namespace sorvex
