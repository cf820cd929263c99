// The "Files" dialog: the user builds a list of target files, adds them through the file
// chooser, removes them and moves them up and down. "Done" hands the list to the caller;
// closing it any other way writes nothing.
#pragma once

#include "carray.h"
#include "select_dialog.h"
#include "select_seams.h"

#include <array>

class QListWidget;

namespace sorvex {

/// The chooser's filters in order; the first is active when it opens.
inline const std::array<FileFilter, 8> &ChooserFilters()
{
    static const std::array<FileFilter, 8> filters { {
        { "HTML Files (*.htm, *.html)", "*.htm*" },
        { "SHTML Files (*.shtml, *.shtm, *.stm)", "*.shtm*" },
        { "Xml Files (*.xml)", "*.xml" },
        { "Active Server Pages (*.asp)", "*.asp" },
        { "Cold Fusion Files (*.cfml, *.cfm)", "*.cfm*" },
        { "Text Files (*.txt)", "*.txt" },
        { "Javascript Files (*.jsp, *.js)", "*.js*" },
        { "All Files (*.*)", "*.*" },
    } };
    return filters;
}

class CFilesDlg : public SelectDialog
{
    Q_OBJECT

public:
    /// files and resumePositions are the caller's values: files is read at opening, and Done
    /// alone replaces both (one 0 per file). They must outlive the dialog. Null seams mean the
    /// system's own.
    CFilesDlg(CArray<CString> &files, CArray<int> &resumePositions, QWidget *parent = nullptr,
        FileChooser *chooser = nullptr);

    QListWidget *List() const { return m_pList; }

    void OnAdd();
    void OnRemove();
    void OnMoveUp();
    void OnMoveDown();
    void OnDone();

private:
    void OnInitDialog();
    void AddSorted(const CString &path);
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<int> &rows);

    CArray<CString> &m_files;
    CArray<int> &m_resumePositions;
    FileChooser &m_chooser;
    QListWidget *m_pList = nullptr;
};

} // namespace sorvex
