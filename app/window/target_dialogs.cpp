// The browse button's dialogs, and the targets the command line names. The dialogs write the chosen
// targets straight into the window's m_files and m_resumePositions, or m_strDirectory,
// m_strPattern, m_excludes and m_nIgnoreFiles; the window then shows them. Their message boxes
// go through ShowMessageBox like every other box of the program.
#include "directory_dlg.h"
#include "files_dlg.h"
#include "main_search_dlg.h"
#include "message_box.h"

#include <QFile>
#include <QStringList>
#include <filesystem>

namespace sorvex {

void SystemWindowDesktop::ChooseTargets(CMainSearchDlg &window, int findIn)
{
    if (findIn == FIND_IN_DIRECTORY) {
        CDirectoryDlg dialog(window.m_strDirectory, window.m_strPattern, window.m_excludes,
            window.m_nIgnoreFiles, &window);
        dialog.exec();
    } else {
        CFilesDlg dialog(window.m_files, window.m_resumePositions, &window);
        dialog.exec();
    }
}

void CMainSearchDlg::OpenTargets(const std::vector<std::string> &paths)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    QStringList notFound;
    for (const std::string &given : paths) {
        std::error_code error;
        const fs::path path = fs::absolute(fs::path(given), error).lexically_normal();
        const fs::file_status status = fs::status(path, error);
        if (!fs::exists(status))
            notFound << QFile::decodeName(QByteArray::fromStdString(given));
        else if (fs::is_directory(status))
            folders.push_back(path.string());
        else
            files.push_back(path.string());
    }
    // The window searches a list of files or one folder, not both: the files win, since a
    // user who named them meant those.
    QStringList leftOut;
    if (!files.empty()) {
        m_files.RemoveAll();
        for (const std::string &file : files)
            m_files.Add(CString(file));
        m_findInList->setCurrentIndex(FIND_IN_FILES);
        for (const std::string &folder : folders)
            leftOut << QFile::decodeName(QByteArray::fromStdString(folder));
    } else if (!folders.empty()) {
        std::string folder = folders.front();
        if (folder.back() != '/')
            folder += '/';
        m_strDirectory = CString(folder);
        // A folder handed over by "Open with" is a site, whose pages live in subfolders: a
        // search of its top level alone found nothing on a real one.
        m_strPattern = WithSubfolders(m_strPattern, true);
        m_findInList->setCurrentIndex(FIND_IN_DIRECTORY);
        for (std::size_t i = 1; i < folders.size(); ++i)
            leftOut << QFile::decodeName(QByteArray::fromStdString(folders[i]));
    }
    OnFindInChanged();

    QString text;
    if (!leftOut.isEmpty())
        text += QStringLiteral("Sorvex searches a list of files or one folder. Left out:\n")
            + leftOut.join(QLatin1Char('\n'));
    if (!notFound.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n"))
            + QStringLiteral("Not found:\n") + notFound.join(QLatin1Char('\n'));
    if (!text.isEmpty())
        ShowMessageBox(
            this, QStringLiteral("Targets Left Out"), text, MsgButtons::Ok, MsgIcon::Warning);
}

} // namespace sorvex
