// The "Directory" dialog: one folder chosen in a folder tree, one extension item, whether the
// subfolders count, what the search leaves out and whether the ignore files count. "Done" writes
// the folder (ending with '/'), the item's file-name pattern with the subfolder prefix when they
// count, the exclusions and the ignore files' choice into the caller's values; closing it any
// other way writes nothing.
#pragma once

#include "carray.h"
#include "cstring.h"
#include "select_dialog.h"
#include "select_seams.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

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
    /// strDirectory, strPattern, excludes and nIgnoreFiles (nonzero: a search of the subfolders
    /// leaves out what the ignore files leave out) are the caller's values, read at opening and
    /// written by Done only; they must outlive the dialog. A strDirectory of "No Directory
    /// Selected" opens the tree on the working directory. A null folders means the real file
    /// system.
    CDirectoryDlg(CString &strDirectory, CString &strPattern,
        CArray<CString, const CString &> &excludes, int &nIgnoreFiles, QWidget *parent = nullptr,
        FolderSource *folders = nullptr);

    CFolderTreeCtrl *Tree() const { return m_pTree; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OnInitDialog();
    void OnSelectionChanged();
    void OnSubfoldersChanged();
    void OnDone();

    CString &m_strDirectory;
    CString &m_strPattern;
    CArray<CString, const CString &> &m_excludes;
    int &m_nIgnoreFiles;
    FolderSource &m_folders;
    QComboBox *m_pExtension = nullptr;
    QCheckBox *m_pSubfolders = nullptr; // "Include subfolders": the pattern's subfolder prefix
    QLineEdit *m_pExclude = nullptr; // the exclusions, separated by PATTERN_SEPARATOR
    QCheckBox *m_pIgnoreFiles = nullptr; // "Use ignore files", for a search of the subfolders
    CFolderTreeCtrl *m_pTree = nullptr;
    QLabel *m_pPathLabel = nullptr;
    QPushButton *m_pDone = nullptr;
};

} // namespace sorvex
