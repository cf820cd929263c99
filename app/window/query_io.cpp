// Saving the window's query to a query file and loading one back, and the file choosers of
// the window.
#include "file_dialogs.h"
#include "main_search_dlg.h"
#include "message_box.h"
#include "preferences_dlg.h"
#include "qt_strings.h"
#include "query_file.h"
#include "result_list.h"
#include "search_job.h"

#include <QFileDialog>
#include <QLineEdit>

namespace sorvex {

namespace {

    const QString QUERY_FILTER = QStringLiteral("Search Query Files (*.sqf)");
    // The platform's descriptions are short; this keeps a strange one from filling the screen.
    constexpr int MAX_DESCRIPTION = 254;

    void ShowQueryFileError(
        QWidget *owner, const char *doing, const QString &path, const std::string &description)
    {
        ShowMessageBox(owner, QStringLiteral("Query File Error"),
            QStringLiteral("Sorvex encountered the following error while trying to %1 ")
                    .arg(QLatin1String(doing))
                + path + QStringLiteral(":\n")
                + QString::fromStdString(description.substr(0, MAX_DESCRIPTION))
                + QStringLiteral("\nMake sure that the file exists and is not corrupt and try "
                                 "again."));
    }

    std::filesystem::path FileSystemPath(const QString &path)
    {
        return std::filesystem::path(path.toStdString());
    }

    // A list index from a file, inside the list: the reader does not check them.
    int ListIndex(int index, const QComboBox *list)
    {
        return qBound(0, index, list->count() - 1);
    }

} // namespace

QString SystemWindowDesktop::ChooseFile(QWidget *owner, const FileDialogRequest &request)
{
    QFileDialog dialog(owner);
    ReadNoFileInChooser(dialog);
    dialog.setNameFilter(request.filter);
    dialog.setAcceptMode(request.bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Saving over an existing file replaces it without asking, as it always has.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void CMainSearchDlg::OnSaveQuery()
{
    const QString path = Desktop().ChooseFile(
        this, FileDialogRequest { true, QUERY_FILTER, QStringLiteral("sqf"), {} });
    if (!path.isEmpty())
        SaveQuery(path);
}

void CMainSearchDlg::OnLoadQuery()
{
    const QString path =
        Desktop().ChooseFile(this, FileDialogRequest { false, QUERY_FILTER, {}, {} });
    if (!path.isEmpty())
        LoadQuery(path);
}

void CMainSearchDlg::SaveQuery(const QString &path)
{
    // A job of its own: the job of a running pass is not touched.
    SearchJob job;
    FillSearchJob(job);

    const CQueryFile query = job.ToQuery();
    const QueryWriteResult written = WriteQueryFile(query, FileSystemPath(path));
    if (!written)
        ShowQueryFileError(this, "save", path, written.error);
}

void CMainSearchDlg::LoadStartUpQuery()
{
    // Started from the desktop's menu, the program is in the home folder, which has no
    // default.sqf: that is no error, and the user's own start-up query serves instead. One
    // that is there but cannot be read is told.
    for (const QString &path : { QStringLiteral("default.sqf"), UserDefaultQueryPath() }) {
        std::error_code error;
        if (std::filesystem::symlink_status(FileSystemPath(path), error).type()
            == std::filesystem::file_type::not_found)
            continue;
        LoadQuery(path);
        return;
    }
}

void CMainSearchDlg::LoadQuery(const QString &path)
{
    QueryReadResult read = ReadQueryFile(FileSystemPath(path));
    if (!read) {
        // A file that opened but is not a query is told the same way, with what is wrong with
        // it; the window stays as it was.
        ShowQueryFileError(this, "load", path, read.error);
        return;
    }
    m_pLastQuery = std::make_unique<CQueryFile>(std::move(*read.query));
    // The rows and the title told what the last query found; they would seem to answer this
    // one. A pass still running keeps adding to its list.
    if (!m_bPassRunning) {
        m_resultList->Clear();
        m_outcome = PassOutcome();
        setWindowTitle(TitleBase());
    }
    const SearchJob job = SearchJob::FromQuery(*m_pLastQuery);

    m_tagBox->setCurrentText(ToQString(job.m_strTagName));
    m_findBox->SetText(ToQString(job.m_strFind));
    m_replaceBox->SetText(ToQString(job.m_strReplace));
    m_actionNameField->setText(ToQString(job.m_strActionName));
    m_actionValueField->setText(ToQString(job.m_strActionValue));
    // setText leaves the caret at the end, so a value longer than its narrow field showed only
    // its tail ("tact-us.html"); a loaded query is read from its start.
    m_actionNameField->setCursorPosition(0);
    m_actionValueField->setCursorPosition(0);

    m_matchCaseBox->setChecked(job.m_nMatchCase != 0);
    m_ignoreWhitespaceBox->setChecked(job.m_nIgnoreWhitespace != 0);
    // A regex query that came back as plain text would search for something else.
    m_regexBox->setChecked(job.m_nRegex != 0);
    m_preserveCaseBox->setChecked(job.m_nPreserveCase != 0);

    m_bBackup = job.m_bBackup;
    m_bBackupPrefix = job.m_bBackupPrefix;
    ShowBackupMode();
    m_strDirectory = job.m_strDirectory;
    m_strPattern = job.m_strPattern;
    m_excludes = job.m_excludes;
    m_nIgnoreFiles = job.m_nIgnoreFiles;

    m_textOptionList->setCurrentIndex(ListIndex(job.m_nTextOption, m_textOptionList));
    OnTextOptionChanged();

    m_findInList->setCurrentIndex(ListIndex(job.m_nFindIn, m_findInList));
    ShowTargetText();

    m_actionList->setCurrentIndex(ListIndex(job.m_nAction, m_actionList));
    // The loaded name is the loaded action's; what the other meaning held before is gone.
    m_nNameMeaning = NameMeaningOf(m_actionList->currentIndex());
    for (QString &text : m_nameTexts)
        text.clear();
    OnActionChanged();

    m_findWhatList->setCurrentIndex(ListIndex(job.m_nFindWhat, m_findWhatList));
    OnFindWhatChanged();
    update();

    m_files = job.m_files;

    OnFindInChanged();
    m_resumePositions.RemoveAll();
    for (int i = 0; i < m_files.GetSize(); ++i)
        m_resumePositions.Add(0);

    if (m_findWhatList->currentIndex() != FIND_TAG)
        return;
    // Down to the single hidden row, then one row per stored condition: the first brings the
    // hidden row back, the others add rows while the screen has room for them.
    while (m_conditionRows.GetSize() > 1 || !m_conditionRows.NoConditions())
        RemoveConditionRow();
    const int rows = job.m_bNoConditions ? 0 : job.m_rows.GetSize();
    for (int i = 0; i < rows; ++i)
        AddConditionRow();
    const int filled = qMin(rows, m_conditionRows.GetSize());
    for (int i = 0; i < filled && !m_conditionRows.NoConditions(); ++i) {
        CConditionRowDlg *row = m_conditionRows.GetAt(i);
        row->SetValues(job.m_rows[i]);
        row->OnConditionKindChanged();
    }
}

} // namespace sorvex
