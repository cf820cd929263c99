// The services of the desktop that the target dialogs use, each behind an interface so that
// the tests can answer them: the folders of the file system and the file chooser. The System*
// classes are the real ones. Message boxes go through the program's one seam, ShowMessageBox.
#pragma once

#include "cstring.h"

#include <vector>

class QWidget;

namespace sorvex {

/// How the folder tree reads the file system. Paths are absolute, '/'-separated byte strings,
/// as the file system names them (case kept). Called on the window's thread only.
class FolderSource
{
public:
    virtual ~FolderSource() = default;
    /// The folders the tree shows at its top level, in display order; none when the system
    /// gives none. Each ends without '/', except "/" itself.
    virtual std::vector<CString> Roots() = 0;
    /// Names (not paths) of the subfolders of path, hidden ones included, in the order the file
    /// system gives them; "." and ".." never. With firstOnly the reading stops at the first
    /// one. Empty when there is none or the folder cannot be read.
    virtual std::vector<CString> Subfolders(const CString &path, bool firstOnly) = 0;
    /// Whether path names a folder that exists and can be read.
    virtual bool CanRead(const CString &path) = 0;
    /// The process's current working directory, or an empty string when it has none.
    virtual CString CurrentDirectory() = 0;
};

/// Reads the real file system. Its roots are "/" and, when it is another readable folder,
/// the user's home folder.
class SystemFolderSource : public FolderSource
{
public:
    std::vector<CString> Roots() override;
    std::vector<CString> Subfolders(const CString &path, bool firstOnly) override;
    bool CanRead(const CString &path) override;
    CString CurrentDirectory() override;
};

/// One entry of a file chooser's filter list: the text the user sees and the one pattern it
/// stands for.
struct FileFilter
{
    CString text;
    CString pattern;
};

/// The file-open chooser of the files dialog.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    /// Lets the user pick one or more existing files; the first filter is active at the start.
    /// Returns their full paths, or none when the user cancelled or the chooser failed.
    virtual std::vector<CString> ChooseFiles(
        QWidget *owner, const std::vector<FileFilter> &filters) = 0;
};

/// The desktop's file chooser. Like the chooser the program has always had, it leaves the
/// process's working directory in the folder of the chosen files after a confirmed choice.
class SystemFileChooser : public FileChooser
{
public:
    std::vector<CString> ChooseFiles(
        QWidget *owner, const std::vector<FileFilter> &filters) override;
};

/// The shared real services, used where a dialog is given none.
FolderSource &SystemFolders();
FileChooser &SystemChooser();

} // namespace sorvex
