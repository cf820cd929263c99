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

bool SystemWindowDesktop::StartProgram(const QString &program, const QStringList &arguments)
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

namespace {

    // Editors that draw in a terminal: started from the window they would have none to draw in.
    bool RunsInATerminal(const QString &program)
    {
        static const QStringList TERMINAL_EDITORS { "vi", "vim", "nvim", "vim.basic", "vim.tiny",
            "view", "nano", "pico", "ed", "ex", "joe", "jed", "jove", "micro", "mcedit", "ne",
            "kak", "hx", "helix", "mg", "zile", "emacsclient", "less", "more" };
        return TERMINAL_EDITORS.contains(QFileInfo(program).fileName());
    }

    QString RunOutput(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // xdg-mime answers at once; a hung one must not hang the window.
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(500);
            return QString();
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

} // namespace

EditorSettings SystemWindowDesktop::ReadEditorSettings(const QString &path)
{
    EditorSettings settings { qEnvironmentVariable("VISUAL"), qEnvironmentVariable("EDITOR"), {} };
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!mime.isEmpty()) {
        const QString type = RunOutput(mime,
            { QStringLiteral("query"), QStringLiteral("filetype"),
                QFileInfo(path).absoluteFilePath() });
        if (!type.isEmpty())
            settings.desktopDefault =
                RunOutput(mime, { QStringLiteral("query"), QStringLiteral("default"), type });
    }
    return settings;
}

std::vector<EditorCommand> EditorCandidates(
    const QString &path, int line, const EditorSettings &settings)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    std::vector<EditorCommand> candidates;
    const auto fromVariable = [&](const QString &variable, const QString &value) {
        // The variable may hold options after the program, as a shell would split them.
        QStringList words = QProcess::splitCommand(value);
        if (words.isEmpty())
            return;
        const QString program = words.takeFirst();
        const QString name = QStringLiteral("$%1 (%2)").arg(variable, program);
        if (RunsInATerminal(program))
            candidates.push_back({ {}, {}, name + QStringLiteral(", which runs in a terminal") });
        else
            candidates.push_back({ program, words << file, name });
    };
    fromVariable(QStringLiteral("VISUAL"), settings.visual);
    fromVariable(QStringLiteral("EDITOR"), settings.editor);
    if (!settings.desktopDefault.isEmpty())
        candidates.push_back({ QStringLiteral("xdg-open"), { file },
            QStringLiteral("the desktop's default application (%1)")
                .arg(settings.desktopDefault) });
    for (EditorCommand &known : EditorCommands(path, line))
        candidates.push_back(std::move(known));
    return candidates;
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
    const QString path = Desktop().ChooseFile(this,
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
    QStringList tried;
    const EditorSettings settings = Desktop().ReadEditorSettings(row.file);
    for (const EditorCommand &editor : EditorCandidates(row.file, row.line, settings)) {
        if (!editor.program.isEmpty() && Desktop().StartProgram(editor.program, editor.arguments))
            return;
        tried.append(editor.name.isEmpty() ? editor.program : editor.name);
    }
    ShowMessageBox(this, QStringLiteral("Error"),
        QStringLiteral("Unable to launch a text editor. Tried: %1.\n\nPlease make sure one of "
                       "them is installed, or set $VISUAL to your editor.")
            .arg(tried.join(QStringLiteral(", "))));
}

} // namespace sorvex
