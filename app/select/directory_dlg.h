// The "Directory" dialog: one folder chosen in a folder tree, one extension item and whether the
// subfolders count. "Done" writes the folder (ending with '/') and the item's file-name pattern,
// with the subfolder prefix when they count, into the caller's values; closing it any other way
// writes nothing.
#pragma once

#include "select_dialog.h"
#include "select_seams.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;

namespace sorvex {

class CFolderTreeCtrl;

/// One item of the extension list: its text and the one pattern it hands on.
struct ExtensionItem
{
    const char *text;
    const char *pattern;
};

/// The extension list in list order. Only the pattern is handed on; the extensions in a text
/// are a label.
inline constexpr std::array<ExtensionItem, 8> EXTENSION_ITEMS { {
    { "Html Page  (*.html *.htm)", "*.htm*" },
    { "Xml Page  (*.xml)", "*.xml" },
    { "Shtml Page (*.shtml *.shtm *.stm)", "*.shtm*" },
    { "Active Server Page (*.asp)", "*.asp" },
    { "Cold Fusion File (*.cfm *.cfml)", "*.cfm*" },
    { "Plain Text (*.txt *.wri *.rtf)", "*.txt" },
    { "Javascript (*.jsp *.js) ", "*.js*" },
    { "All Files (*.*)", "*.*" },
} };

class CDirectoryDlg : public SelectDialog
{
    Q_OBJECT

public:
    /// strDirectory and strPattern are the caller's values, read at opening and written by
    /// Done only; they must outlive the dialog. A strDirectory of "No Directory Selected"
    /// opens the tree on the working directory. A null folders means the real file system.
    CDirectoryDlg(CString &strDirectory, CString &strPattern, QWidget *parent = nullptr,
        FolderSource *folders = nullptr);

    CFolderTreeCtrl *Tree() const { return m_pTree; }

private:
    void OnInitDialog();
    void OnSelectionChanged();
    void OnDone();

    CString &m_strDirectory;
    CString &m_strPattern;
    FolderSource &m_folders;
    QComboBox *m_pExtension = nullptr;
    QCheckBox *m_pSubfolders = nullptr; // "Include subfolders": the pattern's subfolder prefix
    CFolderTreeCtrl *m_pTree = nullptr;
    QLabel *m_pPathLabel = nullptr;
};

} // namespace sorvex
