#include "file_dialogs.h"
#include "path_text.h"
#include "select_seams.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <dirent.h>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace sorvex {

namespace {

    // The home folder from the user database: the program reads no environment variables.
    CString homeFolder()
    {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
        passwd entry {};
        passwd *found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
            || !found->pw_dir)
            return CString();
        CString home(found->pw_dir);
        home.TrimRight('/');
        return home;
    }

} // namespace

std::vector<CString> SystemFolderSource::Roots()
{
    std::vector<CString> roots { CString("/") };
    CString home = homeFolder();
    if (!home.IsEmpty() && home[0] == '/' && CanRead(home))
        roots.push_back(home);
    return roots;
}

std::vector<CString> SystemFolderSource::Subfolders(const CString &path, bool firstOnly)
{
    namespace fs = std::filesystem;
    std::vector<CString> names;
    std::error_code error;
    fs::directory_iterator it(fs::path(path.str()), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A link to a folder is entered like the folder itself; a dangling one is no folder.
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        names.emplace_back(it->path().filename().string());
        if (firstOnly)
            break;
    }
    return names;
}

bool SystemFolderSource::CanRead(const CString &path)
{
    DIR *folder = opendir(path.GetString());
    if (!folder)
        return false;
    closedir(folder);
    return true;
}

CString SystemFolderSource::CurrentDirectory()
{
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return error ? CString() : CString(current.string());
}

std::vector<CString> SystemFileChooser::ChooseFiles(
    QWidget *owner, const std::vector<FileFilter> &filters)
{
    // Qt reads a filter's patterns from the last parentheses of its text, so each pattern is
    // appended in parentheses of its own and hidden again from the user.
    QStringList nameFilters;
    for (const FileFilter &filter : filters)
        nameFilters << ToDisplay(filter.text) + " (" + ToDisplay(filter.pattern) + ")";

    QFileDialog chooser(owner);
    ReadNoFileInChooser(chooser);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setNameFilters(nameFilters);
    if (!nameFilters.isEmpty())
        chooser.selectNameFilter(nameFilters.front());
    if (chooser.exec() != QDialog::Accepted)
        return {};

    std::vector<CString> paths;
    const QStringList chosen = chooser.selectedFiles();
    for (const QString &file : chosen)
        paths.push_back(FromDisplay(QFileInfo(file).absoluteFilePath()));
    // The directory dialog starts in the working directory when no directory has been chosen,
    // so it opens where the user last picked files.
    if (!chosen.isEmpty())
        QDir::setCurrent(QFileInfo(chosen.back()).absolutePath());
    return paths;
}

FolderSource &SystemFolders()
{
    static SystemFolderSource folders;
    return folders;
}

FileChooser &SystemChooser()
{
    static SystemFileChooser chooser;
    return chooser;
}

} // namespace sorvex
