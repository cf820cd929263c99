// The commands of the result list's context menu: clear the list, save it as a text file, and
// open the file of the selected row in a text editor.
#include "main_search_dlg.h"
#include "message_box.h"
#include "qt_strings.h"
#include "replace_file.h"
#include "result_list.h"

#include <QCursor>
#include <QFile>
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

namespace {

    // How an editor is told the line to open at.
    enum class LineForm {
        NONE, // it takes no line: the file alone
        PLUS, // "+12 FILE"
        LINE_OPTION, // "--line 12 FILE"
        JUMP, // "--jump=12 FILE"
        GOTO, // "--goto FILE:12"
        COLON, // "FILE:12"
    };

    struct KnownEditor
    {
        const char *program;
        LineForm form;
        bool bTried; // looked for when nothing else names an editor
    };

    // The desktop editors that are looked for, those that take a line first, and the forms of
    // the line that other editors a user may name in $VISUAL or $EDITOR take.
    constexpr KnownEditor KNOWN_EDITORS[] = {
        { "gedit", LineForm::PLUS, true },
        { "kate", LineForm::LINE_OPTION, true },
        { "kwrite", LineForm::LINE_OPTION, true },
        { "xed", LineForm::PLUS, true },
        { "pluma", LineForm::PLUS, true },
        { "geany", LineForm::PLUS, true },
        { "leafpad", LineForm::JUMP, true },
        { "gnome-text-editor", LineForm::NONE, true },
        { "mousepad", LineForm::NONE, true },
        { "featherpad", LineForm::NONE, true },
        { "gvim", LineForm::PLUS, false },
        { "emacs", LineForm::PLUS, false },
        { "nedit", LineForm::PLUS, false },
        { "code", LineForm::GOTO, false },
        { "codium", LineForm::GOTO, false },
        { "code-oss", LineForm::GOTO, false },
        { "subl", LineForm::COLON, false },
        { "sublime_text", LineForm::COLON, false },
    };

    const KnownEditor *FindKnown(const QString &program)
    {
        const QString name = QFileInfo(program).fileName();
        for (const KnownEditor &known : KNOWN_EDITORS)
            if (name == QLatin1String(known.program))
                return &known;
        return nullptr;
    }

    // The arguments that open file (absolute) at line, in the editor's form; options go before.
    QStringList LineArguments(LineForm form, const QString &file, int line)
    {
        const QString number = QString::number(line);
        switch (form) {
        case LineForm::PLUS:
            return { QLatin1Char('+') + number, file };
        case LineForm::LINE_OPTION:
            return { QStringLiteral("--line"), number, file };
        case LineForm::JUMP:
            return { QStringLiteral("--jump=") + number, file };
        case LineForm::GOTO:
            return { QStringLiteral("--goto"), file + QLatin1Char(':') + number };
        case LineForm::COLON:
            return { file + QLatin1Char(':') + number };
        case LineForm::NONE:
            break;
        }
        return { file };
    }

    // The known editor a desktop entry's id names ("org.gnome.gedit.desktop"), or null.
    const KnownEditor *KnownByDesktopId(const QString &id)
    {
        QString name = id.toLower();
        if (name.endsWith(QLatin1String(".desktop")))
            name.chop(8);
        if (name == QLatin1String("org.gnome.texteditor"))
            return FindKnown(QStringLiteral("gnome-text-editor"));
        if (name == QLatin1String("org.x.editor"))
            return FindKnown(QStringLiteral("xed"));
        if (name == QLatin1String("sublime_text") || name == QLatin1String("sublime-text"))
            return FindKnown(QStringLiteral("subl"));
        return FindKnown(name.section(QLatin1Char('.'), -1));
    }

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

    // Whether the desktop entry id says it is a text editor (the category the desktop's menus
    // file editors under).
    bool DesktopEntryEdits(const QString &id)
    {
        if (id.isEmpty())
            return false;
        QFile entry(QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id));
        if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        bool inEntry = false;
        // Desktop entries are a few kilobytes; a bound keeps a strange one from costing more.
        for (int lines = 0; lines < 1000 && !entry.atEnd(); ++lines) {
            const QByteArray text = entry.readLine(4096).trimmed();
            if (text.startsWith('['))
                inEntry = text == "[Desktop Entry]";
            else if (inEntry && text.startsWith("Categories="))
                return text.mid(11).split(';').contains("TextEditor");
        }
        return false;
    }

} // namespace

std::vector<EditorCommand> EditorCommands(const QString &path, int line)
{
    // The file is always one argument of its own, made absolute, so that no character of its
    // name can be taken for an option of the editor.
    const QString file = QFileInfo(path).absoluteFilePath();
    std::vector<EditorCommand> commands;
    for (const KnownEditor &known : KNOWN_EDITORS)
        if (known.bTried)
            commands.push_back(
                { QLatin1String(known.program), LineArguments(known.form, file, line) });
    return commands;
}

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
    settings.bDesktopDefaultEdits = DesktopEntryEdits(settings.desktopDefault);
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
        if (RunsInATerminal(program)) {
            candidates.push_back({ {}, {}, name + QStringLiteral(", which runs in a terminal") });
            return;
        }
        // The line goes in the form the editor takes; one not known gets the file alone.
        const KnownEditor *known = FindKnown(program);
        candidates.push_back({ program,
            words + LineArguments(known ? known->form : LineForm::NONE, file, line), name });
    };
    fromVariable(QStringLiteral("VISUAL"), settings.visual);
    fromVariable(QStringLiteral("EDITOR"), settings.editor);

    // The desktop's default for the page's type comes before the known editors when it is an
    // editor, with the line when it is one of them. A browser, the usual default of an .html
    // page, shows the page instead of its source: it comes after every editor.
    const QString &desktop = settings.desktopDefault;
    const QString desktopName =
        QStringLiteral("the desktop's default application (%1)").arg(desktop);
    const KnownEditor *desktopEditor = desktop.isEmpty() ? nullptr : KnownByDesktopId(desktop);
    const bool desktopEdits = desktopEditor || settings.bDesktopDefaultEdits;
    if (desktopEditor)
        candidates.push_back({ QLatin1String(desktopEditor->program),
            LineArguments(desktopEditor->form, file, line), desktopName });
    else if (!desktop.isEmpty() && desktopEdits)
        candidates.push_back({ QStringLiteral("xdg-open"), { file }, desktopName });
    for (EditorCommand &known : EditorCommands(path, line))
        if (!desktopEditor || known.program != QLatin1String(desktopEditor->program))
            candidates.push_back(std::move(known));
    if (!desktop.isEmpty() && !desktopEdits)
        candidates.push_back({ QStringLiteral("xdg-open"), { file }, desktopName });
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
        // One arg() for all, so that a '%' in a path or a text stays as it is. A tab of the
        // text would read as the next field.
        QString hit = row.hit;
        hit.replace(QLatin1Char('\t'), QLatin1Char(' '));
        lines += QStringLiteral("File: %1\t\tLine: %2\tColumn: %3\tText: %4\n")
                     .arg(row.file, QString::number(row.line), QString::number(row.column), hit)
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
