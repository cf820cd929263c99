// The commands of the result list's context menu: clear the list, save it as a text file, and
// open the file of the selected row in a text editor.
#include "main_search_dlg.h"
#include "message_box.h"
#include "qt_strings.h"
#include "replace_file.h"
#include "result_list.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

namespace sorvex {

bool StartDetachedProgram(const QString &program, const QStringList &arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    return !found.isEmpty() && QProcess::startDetached(found, arguments);
}

std::vector<EditorCommand> EditorCommands(const QString &path, int line)
{
    // The file is always one argument of its own, made absolute, so that no character of its
    // name can be taken for an option of the editor.
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString plusLine = QStringLiteral("+%1").arg(line);
    const QString number = QString::number(line);
    return {
        { QStringLiteral("gnome-text-editor"), { file } },
        { QStringLiteral("gedit"), { plusLine, file } },
        { QStringLiteral("kate"), { QStringLiteral("--line"), number, file } },
        { QStringLiteral("kwrite"), { QStringLiteral("--line"), number, file } },
        { QStringLiteral("mousepad"), { file } },
        { QStringLiteral("xed"), { plusLine, file } },
        { QStringLiteral("pluma"), { plusLine, file } },
        { QStringLiteral("geany"), { plusLine, file } },
        { QStringLiteral("featherpad"), { file } },
        { QStringLiteral("leafpad"), { QStringLiteral("--jump=%1").arg(line), file } },
    };
}

void CMainSearchDlg::OnResultsRightClick(const QPoint &position)
{
    (void)position; // the menu opens where the mouse is, as it always has
    m_resultList->m_openInEditor->setEnabled(m_resultList->SelectedRows().size() == 1);
    m_resultList->m_pPopupMenu->popup(QCursor::pos());
}

void CMainSearchDlg::OnClearResults()
{
    m_resultList->Clear();
}

void CMainSearchDlg::OnSaveResults()
{
    const QString path = m_chooseFile(this,
        FileDialogRequest { true, QStringLiteral("Text Files (*.txt);;All Files (*)"),
            QStringLiteral("txt"), QStringLiteral("Output.txt") });
    if (path.isEmpty())
        return;

    // The lines go to a new file that replaces the old one only when whole, so a failed save
    // never leaves a half-written list where a good file was.
    QByteArray lines;
    for (int i = 0; i < m_resultList->RowCount(); ++i) {
        const ResultRow &row = m_resultList->Row(i);
        // One arg() for all three, so that a '%' in a path stays as it is.
        lines += QStringLiteral("File: %1\t\tLine: %2\tColumn: %3\n")
                     .arg(row.file, QString::number(row.line), QString::number(row.column))
                     .toUtf8();
    }
    const bool saved = bool(ReplaceFile(
        ToCString(path), std::string_view(lines.constData(), std::size_t(lines.size())), nullptr));
    if (!saved)
        ShowMessageBox(this, QStringLiteral("Error Saving Output"),
            QStringLiteral("Sorvex encountered and error while writing to ") + path
                + QStringLiteral(". Try saving again."));
}

void CMainSearchDlg::OnOpenInEditor()
{
    const std::vector<int> selected = m_resultList->SelectedRows();
    if (selected.empty())
        return;
    const ResultRow &row = m_resultList->Row(selected.front());
    const std::vector<EditorCommand> editors = EditorCommands(row.file, row.line);
    for (const EditorCommand &editor : editors)
        if (m_startProgram(editor.program, editor.arguments))
            return;
    ShowMessageBox(this, QStringLiteral("Error"),
        QStringLiteral("Unable to launch %1. Please make sure it is installed.")
            .arg(editors.front().program));
}

} // namespace sorvex
