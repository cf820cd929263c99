// The four search commands, the checks before a search, the stop button and what the window
// does when the worker reports the start and end of a pass.
#include "main_search_dlg.h"
#include "message_box.h"
#include "page_encoding.h"
#include "preferences_dlg.h"
#include "qt_strings.h"
#include "result_list.h"
#include "review_pane.h"
#include "run_journal.h"
#include "search_job.h"
#include "search_worker.h"

#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <set>

namespace sorvex {

namespace {

    // How long the stop button waits for the search in hand to end. A search ends at its next
    // match or page, far sooner than this unless one search of a huge page runs long.
    constexpr int STOP_WAIT_MS = 2000;

    // Between the folder and the pattern in the target label.
    constexpr QLatin1String TARGET_PATTERN_GAP("  ");

    // The text of the box that refuses the name a tag action would write.
    QString badNameText(const SearchJob &job, const NameProblem &fault)
    {
        const bool element = job.m_nAction == ACTION_CHANGE_TAG;
        const QString what =
            element ? QStringLiteral("tag name") : QStringLiteral("attribute name");
        const QString name = ToQString(job.m_strActionName);
        QString why;
        const char c = fault.byte;
        switch (fault.kind) {
        case NameProblem::EMPTY:
            why = QStringLiteral("The %1 field is empty.").arg(what);
            break;
        case NameProblem::FIRST_NOT_LETTER:
            why = QStringLiteral("The %1 \"%2\" does not begin with a letter.").arg(what, name);
            break;
        default: {
            QString held;
            if (c == ' ' || c == '\t')
                held = QStringLiteral("a blank");
            else if (c == '\n' || c == '\r')
                held = QStringLiteral("a line end");
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                held = QStringLiteral("a control character");
            else
                held = QStringLiteral("'%1'").arg(QLatin1Char(c));
            why = QStringLiteral("The %1 \"%2\" holds %3, which would change the page's markup.")
                      .arg(what, name, held);
            break;
        }
        }
        return why
            + (element ? QStringLiteral(" Enter a name that begins with a letter and holds only "
                                        "letters, digits, '-', '_', '.' or ':'.")
                       : QStringLiteral(" Enter a name without blanks, quotes, '<', '>', '/' or "
                                        "'='."));
    }

} // namespace

int CMainSearchDlg::ValidateSearch(int bReplace)
{
    SearchJob job;
    FillSearchJob(job);
    job.m_bReplace = bReplace;
    const SearchProblem problem = CheckSearch(job, TargetCheck::ANY_CHOSEN);
    switch (problem.kind) {
    case SearchProblem::NONE:
        return 1;
    case SearchProblem::EMPTY_FIND:
        ShowMessageBox(this, QStringLiteral("Empty Field"),
            QStringLiteral("The find field is empty. Please enter a string to find and start the "
                           "search again"));
        break;
    case SearchProblem::NO_TARGETS:
        ShowMessageBox(this, QStringLiteral("No Files Selected"),
            QStringLiteral("No directory or files have been selected. Please select a directory "
                           "or files and start the search again"));
        break;
    case SearchProblem::EMPTY_TAG_NAME:
        ShowMessageBox(this, QStringLiteral("Empty Field"),
            QStringLiteral("The tag name field is empty. Please enter a tag name and start the "
                           "search again"));
        break;
    case SearchProblem::BAD_ACTION_NAME:
        ShowMessageBox(this, QStringLiteral("Invalid Name"), badNameText(job, problem.name));
        break;
    case SearchProblem::BAD_REGEX:
        ShowMessageBox(this, QStringLiteral("Regular Expression Error"),
            QStringLiteral("The regular expression in the find field does not compile at "
                           "character %1: %2. Correct it, or clear \"Use Regular Expressions\" "
                           "to find it as plain text.")
                .arg(problem.offset + 1)
                .arg(QString::fromUtf8(problem.reason.c_str())));
        break;
    case SearchProblem::UNKNOWN_GROUP:
        ShowMessageBox(this, QStringLiteral("Regular Expression Error"),
            QStringLiteral("The replacement names group %1 at character %2, which the regular "
                           "expression does not have. Write $$ for a dollar sign.")
                .arg(QString::fromUtf8(problem.reason.c_str()))
                .arg(problem.offset + 1));
        break;
    default:
        // The rest are a row's: its box shows over the row. The lists offer no index that
        // another problem could come from.
        if (problem.row >= 0 && problem.row < m_conditionRows.GetSize())
            m_conditionRows.GetAt(problem.row)->ShowProblem(problem);
        break;
    }
    return 0;
}

void CMainSearchDlg::FillSearchJob()
{
    FillSearchJob(*m_pJob);
}

void CMainSearchDlg::FillSearchJob(SearchJob &job)
{
    job.m_nIgnoreWhitespace = m_ignoreWhitespaceBox->isChecked() ? 1 : 0;
    job.m_nMatchCase = m_matchCaseBox->isChecked() ? 1 : 0;
    job.m_nRegex = m_regexBox->isChecked() ? 1 : 0;
    job.m_nPreserveCase = m_preserveCaseBox->isChecked() ? 1 : 0;
    job.m_bBackup = m_bBackup;
    job.m_bBackupPrefix = m_bBackupPrefix;
    job.m_bHtmlRules = m_bHtmlRules;
    job.m_bNoConditions = m_conditionRows.NoConditions();
    job.m_resumePositions.RemoveAll();
    for (int position : m_resumePositions)
        job.m_resumePositions.Add(position);
    job.m_files = m_files;
    job.m_rows.RemoveAll();
    for (const ConditionRow &row : m_conditionRows.Values())
        job.m_rows.Add(row);
    job.m_strDirectory = m_strDirectory;
    job.m_strPattern = m_strPattern;
    job.m_excludes = m_excludes;
    job.m_nIgnoreFiles = m_nIgnoreFiles;
    job.m_strFind = ToCString(m_findBox->Text());
    job.m_strReplace = ToCString(m_replaceBox->Text());
    job.m_strActionName = ToCString(m_actionNameField->text());
    job.m_strActionValue = ToCString(m_actionValueField->text());
    job.m_strTagName = ToCString(m_tagBox->currentText());
    job.m_nFindIn = m_findInList->currentIndex();
    job.m_nFindWhat = m_findWhatList->currentIndex();
    job.m_nTextOption = m_textOptionList->currentIndex();
    job.m_nAction = m_actionList->currentIndex();
}

void CMainSearchDlg::OnFindNext()
{
    RunCommand(0, 0);
}

void CMainSearchDlg::OnFindAll()
{
    RunCommand(1, 0);
}

void CMainSearchDlg::OnReplace()
{
    RunCommand(0, 1);
}

void CMainSearchDlg::OnReplaceAll()
{
    if (LoadReviewPreference())
        OnReview();
    else
        RunCommand(1, 1);
}

void CMainSearchDlg::OnReview()
{
    RunCommand(1, 1, true);
}

void CMainSearchDlg::RunCommand(int bFindAll, int bReplace, bool review)
{
    // The buttons are disabled while a pass or an undo runs; this also covers a second press
    // that was queued before they were.
    if (m_bPassRunning || m_bUndoRunning)
        return;
    if (!ValidateSearch(bReplace))
        return;
    RememberEntries(bReplace);
    if (bFindAll) {
        m_resultList->Clear();
        for (int &position : m_resumePositions)
            position = 0;
    }
    // A command after the stop button gets a new host: nothing the worker let go of still
    // reports reaches the window.
    if (!m_pHost)
        m_pHost = std::make_shared<WindowPassHost>(this, static_cast<PassView *>(this));
    FillSearchJob();
    ShowBackupMode(); // the mode the command runs in, however it was set
    m_pJob->m_bFindAll = bFindAll;
    m_pJob->m_bReplace = bReplace;
    // Every replace is recorded before it writes a page, so that it can be undone; a review
    // writes none until its Apply.
    m_pRecorder.reset();
    if (bReplace && !review)
        m_pRecorder = std::make_shared<RunRecorder>(
            LoadJournalSettings(m_strRunsFolder), QueryOfJob(*m_pJob));
    OfferUndo(false);
    // The title told the last outcome; it tells this one when it ends.
    setWindowTitle(TitleBase());
    if (bFindAll && !m_bResultsShown)
        ToggleResultsPane();
    m_outcome = PassOutcome();
    m_outcome.firstRow = m_resultList->RowCount();
    m_bPassRunning = 1;
    m_nSkippedFiles = 0;
    m_nRemovedLeftovers = 0;
    EnableCommands(false);
    PassSettings settings;
    settings.m_pJournal = m_pRecorder;
    settings.m_nMaxFileBytes = (long long)m_nMaxFileMegabytes * 1024 * 1024;
    settings.m_pFallbackEncoding = FindEncoding(LoadEncodingPreference().toStdString());
    settings.m_bReview = review;
    m_bReviewPass = review;
    if (review) {
        // The pane opens at once and fills as the pass finds the changes.
        if (m_pReview)
            m_pReview->deleteLater();
        m_pReview = new ReviewPane(this);
        m_pReview->setAttribute(Qt::WA_DeleteOnClose);
        m_pReview->setWindowModality(Qt::WindowModal);
        connect(m_pReview, &ReviewPane::ApplyRequested, this, &CMainSearchDlg::OnReviewApply);
        connect(m_pReview, &ReviewPane::Cancelled, this, &CMainSearchDlg::OnReviewCancel);
        m_pReview->show();
    }
    m_pWorker->Start(*m_pJob, settings, m_pHost);
}

void CMainSearchDlg::AddReviewPages(std::vector<ReviewPage> pages)
{
    if (m_pReview && m_bReviewPass)
        m_pReview->AddPages(std::move(pages));
}

void CMainSearchDlg::OnReviewCancel()
{
    if (m_bPassRunning && m_bReviewPass)
        OnStopSearch();
    m_pReview = nullptr; // it closes itself
}

void CMainSearchDlg::OnReviewApply()
{
    if (!m_pReview || m_bPassRunning)
        return;
    const std::shared_ptr<ReviewedChanges> chosen = m_pReview->Chosen();
    ReviewPane *pane = m_pReview;
    m_pReview = nullptr;
    pane->accept();
    pane->deleteLater();
    if (!m_pHost)
        m_pHost = std::make_shared<WindowPassHost>(this, static_cast<PassView *>(this));
    m_pJob->m_bFindAll = m_pJob->m_bReplace = 1;
    m_pRecorder =
        std::make_shared<RunRecorder>(LoadJournalSettings(m_strRunsFolder), QueryOfJob(*m_pJob));
    OfferUndo(false);
    setWindowTitle(TitleBase());
    // The outcome tells the changes taken: the rows of the review name every change found.
    m_outcome = PassOutcome();
    m_outcome.firstRow = m_resultList->RowCount();
    for (std::size_t page = 0; page < chosen->pages.size(); ++page) {
        std::set<int> hits;
        for (std::size_t edit = 0; edit < chosen->pages[page].edits.size(); ++edit)
            if (chosen->accepted[page][edit])
                hits.insert(chosen->pages[page].edits[edit].hits.begin(),
                    chosen->pages[page].edits[edit].hits.end());
        m_outcome.rows += int(hits.size());
    }
    m_outcome.files = int(chosen->pages.size());
    m_bPassRunning = 1;
    m_bReviewPass = false;
    m_nSkippedFiles = 0;
    m_nRemovedLeftovers = 0;
    EnableCommands(false);
    PassSettings settings;
    settings.m_pJournal = m_pRecorder;
    settings.m_pApply = chosen;
    m_pWorker->Start(*m_pJob, settings, m_pHost);
}

void CMainSearchDlg::EnableCommands(bool enable)
{
    for (QPushButton *button : { m_findNextButton, m_findAllButton, m_replaceButton,
             m_replaceAllButton, m_reviewButton, m_preferencesButton })
        button->setEnabled(enable);
}

void CMainSearchDlg::OnPassStarted()
{
    EnableCommands(false);
}

void CMainSearchDlg::OnPassEnded()
{
    if (m_bReviewPass) {
        // A review wrote nothing: its pane takes over, and the outcome waits for its Apply.
        m_bReviewPass = false;
        m_bPassRunning = 0;
        m_stopButton->hide();
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(0);
        ShowTargetText();
        EnableCommands(true);
        if (m_pReview)
            m_pReview->SearchEnded(!m_outcome.bStopped);
        return;
    }
    // A replace that recorded a page can be taken back, a stopped one too (while its worker
    // still finishes the page in hand, the undo says so and changes nothing).
    if (m_pJob->m_bReplace && m_pRecorder) {
        m_strLastRunId = m_pRecorder->RunId();
        m_outcome.runId = m_strLastRunId;
        OfferUndo(!m_strLastRunId.empty());
    }
    setWindowTitle(OutcomeTitle());
    m_stopButton->hide();
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    ShowTargetText();
    m_bPassRunning = 0;
    EnableCommands(true);
    if (m_pJob->m_bFindAll) {
        const bool stopped = m_outcome.bStopped || !m_outcome.notSaved.isEmpty();
        const QString caption = m_pJob->m_bReplace
            ? (stopped ? QStringLiteral("Replace Stopped") : QStringLiteral("Replace Complete"))
            : (stopped ? QStringLiteral("Search Stopped") : QStringLiteral("Search Complete"));
        ShowMessageBox(this, caption, OutcomeText(), MsgButtons::Ok, MsgIcon::Information);
    }
}

QString CMainSearchDlg::OutcomeText() const
{
    const int rows = m_outcome.rows;
    const bool stopped = m_outcome.bStopped;
    QString text;
    if (!m_pJob->m_bReplace) {
        text = stopped ? QStringLiteral("Search stopped. %1 item(s) found before the stop.")
                       : QStringLiteral("Search complete. %1 item(s) found.");
        text = text.arg(rows);
    } else {
        const bool ended = stopped || !m_outcome.notSaved.isEmpty();
        text = ended ? QStringLiteral("Replace stopped. ") : QStringLiteral("Replace complete. ");
        const QString beforeStop = stopped ? QStringLiteral(" before the stop") : QString();
        if (rows == 0)
            text += QStringLiteral("0 item(s) changed.");
        else if (m_pJob->m_bBackup)
            // With backups on the pages stay as they were: say where the changes went, since
            // a user who did not choose this mode looks for them in the pages.
            text += QStringLiteral(
                "%1 item(s) changed, written to %2 %3 file(s)%4; the pages are unchanged.")
                        .arg(rows)
                        .arg(m_outcome.files)
                        .arg(BackupFormText(), beforeStop);
        else
            text +=
                QStringLiteral("%1 item(s) changed in %2 page(s)%3.")
                    .arg(rows)
                    .arg(m_outcome.files)
                    .arg(stopped ? beforeStop + QStringLiteral("; the other pages are unchanged")
                                 : QString());
        if (!m_outcome.notSaved.isEmpty())
            text += QStringLiteral(" %1 could not be saved and keeps its text; the pages after "
                                   "it were not searched.")
                        .arg(QFileInfo(m_outcome.notSaved).fileName());
    }
    if (m_nSkippedFiles > 0)
        text += QStringLiteral(" %1 file(s) skipped.").arg(m_nSkippedFiles);
    // What the filters left out is told, so that no file goes missing unseen.
    const QString leftOut =
        LeftOutText(m_outcome.leftOut, m_outcome.overLimit, m_nMaxFileMegabytes);
    if (!leftOut.isEmpty())
        text += QStringLiteral(" Left out: %1.").arg(leftOut);
    if (m_nRemovedLeftovers > 0)
        text += QStringLiteral(" %1 temporary file(s) left by a stopped run removed.")
                    .arg(m_nRemovedLeftovers);
    // The classic reading looks for an element's end tag, which img or br never has.
    if (rows == 0 && m_pJob->m_nFindWhat == FIND_TAG && !m_pJob->m_bHtmlRules
        && IsVoidElementName(m_pJob->m_strTagName))
        text += QStringLiteral("\n\n<%1> has no end tag, so the classic reading finds no such "
                               "element. Turn on \"Read pages by HTML rules\" in the "
                               "Preferences to find it.")
                    .arg(ToQString(m_pJob->m_strTagName));
    return text;
}

QString CMainSearchDlg::BackupFormText() const
{
    if (!m_pJob->m_bBackupPrefix)
        return QStringLiteral(".bak");
    // The second file is named by the find text; a long one is cut, as a name shows it.
    const QString find = ToQString(m_pJob->m_strFind);
    return QStringLiteral("\"(%1)\"").arg(find.size() > 20 ? find.left(19) + QChar(0x2026) : find);
}

void CMainSearchDlg::CountSkippedFile()
{
    ++m_nSkippedFiles;
}

void CMainSearchDlg::CountOverLimitFile()
{
    ++m_outcome.overLimit;
}

void CMainSearchDlg::CountLeftOut(IgnoreSource rule, long long files, long long folders)
{
    LeftOutCount &count = m_outcome.leftOut[std::size_t(rule)];
    count.files += files;
    count.folders += folders;
}

void CMainSearchDlg::CountRemovedLeftovers(int count)
{
    m_nRemovedLeftovers += count;
}

void CMainSearchDlg::OnPassStopped()
{
    // A replace that could not save its page: the rows of that page name no change.
    if (m_pJob->m_bReplace && !m_outcome.fileInHand.isEmpty()) {
        const int removed = m_resultList->RemoveFileRows(m_outcome.firstRow, m_outcome.fileInHand);
        if (removed > 0) {
            m_outcome.rows -= removed;
            m_outcome.files -= 1;
        }
        m_outcome.notSaved = m_outcome.fileInHand;
    }
    OnPassEnded();
}

void CMainSearchDlg::OnStopSearch()
{
    // The pass ends at its next poll and still writes the page in hand, so the window waits a
    // moment for the worker and takes the rows of that page: every change written keeps its
    // row. A worker that does not end in time (one very long search) is let go of, as before.
    m_outcome.bStopped = true;
    if (m_pHost)
        m_pHost->Stop();
    const std::shared_ptr<WorkerChannel> channel = m_pWorker->Channel();
    const bool passRunning = m_pWorker->IsPassRunning();
    m_pWorker->Stop();
    // The ended event is raised again for whoever else waits for the end.
    if (channel && passRunning && !channel->m_bEnded
        && channel->m_hEndedEvent.WaitFor(std::chrono::milliseconds(STOP_WAIT_MS)))
        channel->m_hEndedEvent.Set();
    if (m_pHost)
        m_pHost->Flush();
    DropWorker(false);
    OnPassEnded();
}

void CMainSearchDlg::DropWorker(bool closing)
{
    // The host lets go of the window first, so that a worker waiting for an answer is free
    // before anybody waits for it.
    if (m_pHost)
        m_pHost->Detach(closing);
    m_pHost.reset();
    // Closing waits, under one limit, for the held worker and for those the stop button let
    // go of: one of them may still be writing a file back.
    if (closing)
        m_pWorker->Close(CLOSE_WAIT_MS);
    else
        m_pWorker->Stop();
}

void CMainSearchDlg::ShowStopButton()
{
    m_stopButton->show();
}

void CMainSearchDlg::AddResultRows(std::vector<ResultRow> rows)
{
    // The rows of one target come together, so each new target starts a run of its own.
    for (const ResultRow &row : rows)
        if (row.file != m_outcome.lastFile) {
            m_outcome.lastFile = row.file;
            ++m_outcome.files;
        }
    // A pass of millions of rows keeps the texts of the first ones only: nobody reads further,
    // and each costs a line's worth of memory.
    constexpr int ROWS_WITH_TEXT = 100000;
    int index = m_outcome.rows;
    m_outcome.rows += int(rows.size());
    const QString folder = WalkedFolder();
    for (ResultRow &row : rows) {
        row.folderLength = BelowFolder(row.file, folder);
        if (index++ >= ROWS_WITH_TEXT)
            row.hit = QString();
    }
    m_resultList->AddRows(std::move(rows));
}

QString CMainSearchDlg::WalkedFolder() const
{
    // Rows of a search through subfolders name their files below the chosen folder, where the
    // names of the folders are what tells the files apart.
    if (!m_pJob || m_pJob->m_nFindIn == FIND_IN_FILES || !IncludesSubfolders(m_pJob->m_strPattern))
        return {};
    return ToQString(m_pJob->m_strDirectory);
}

int CMainSearchDlg::BelowFolder(const QString &file, const QString &folder)
{
    return !folder.isEmpty() && file.startsWith(folder) ? int(folder.size()) : 0;
}

void CMainSearchDlg::ShowPassProgress(const PassProgress &progress)
{
    m_progressBar->setRange(0, qMax(progress.length, 1));
    m_progressBar->setValue(qBound(0, progress.position, qMax(progress.length, 1)));
    if (progress.index < 0)
        return;
    m_outcome.fileInHand = progress.file;
    // The bar tells the progress inside one file; the target label tells which file and how
    // far through the targets the search is.
    const QString count = QStringLiteral("%1 of %2: ").arg(progress.index + 1).arg(progress.count);
    const int room = m_targetLabel->width() - m_targetLabel->fontMetrics().horizontalAdvance(count);
    const QString below = progress.file.mid(BelowFolder(progress.file, WalkedFolder()));
    m_targetLabel->setText(
        count + m_targetLabel->fontMetrics().elidedText(below, Qt::ElideMiddle, room));
    m_targetLabel->setToolTip(progress.file);
}

void CMainSearchDlg::TakeResumePositions(const CArray<int, int> &positions)
{
    // Targets chosen anew during the pass start from their beginnings, not where the pass left
    // the old ones.
    const int findIn = m_pJob->m_nFindIn ? FIND_IN_DIRECTORY : FIND_IN_FILES;
    if (m_files != m_pJob->m_files || m_findInList->currentIndex() != findIn)
        return;
    m_resumePositions.RemoveAll();
    for (int position : positions)
        m_resumePositions.Add(position);
}

QString CMainSearchDlg::TargetFiltersText() const
{
    if (m_findInList->currentIndex() == FIND_IN_FILES)
        return FiltersText({}, false, m_nMaxFileMegabytes);
    return FiltersText(
        m_excludes, m_nIgnoreFiles != 0 && IncludesSubfolders(m_strPattern), m_nMaxFileMegabytes);
}

QString CMainSearchDlg::TargetText() const
{
    QString text;
    if (m_findInList->currentIndex() == FIND_IN_FILES)
        text = QString::number(m_files.GetSize()) + QStringLiteral(" file(s) selected.");
    else if (m_strDirectory == NO_DIRECTORY_SELECTED)
        return ToQString(m_strDirectory);
    else
        text = ToQString(m_strDirectory) + TARGET_PATTERN_GAP + ToQString(m_strPattern);
    const QString filters = TargetFiltersText();
    return filters.isEmpty() ? text : text + TARGET_PATTERN_GAP + filters;
}

void CMainSearchDlg::ShowTargetText()
{
    const QString full = TargetText();
    const bool directory = m_findInList->currentIndex() == FIND_IN_DIRECTORY
        && m_strDirectory != NO_DIRECTORY_SELECTED;
    if (!directory) {
        m_targetLabel->setText(full);
        m_targetLabel->setToolTip(QString());
        return;
    }
    // A long folder is cut in the middle, where folders in one site differ least; the pattern
    // behind it always shows. The filters after it are cut at their end, sharing the room with
    // the folder half and half when both are long; the tooltip holds them whole.
    const QFontMetrics metrics = m_targetLabel->fontMetrics();
    const QString pattern = TARGET_PATTERN_GAP + ToQString(m_strPattern);
    QString filters = TargetFiltersText();
    if (!filters.isEmpty()) {
        filters.prepend(TARGET_PATTERN_GAP);
        const int rest = m_targetLabel->width() - metrics.horizontalAdvance(pattern);
        const int folder = metrics.horizontalAdvance(ToQString(m_strDirectory));
        const int filterRoom = rest - qMin(folder, rest / 2);
        if (metrics.horizontalAdvance(filters) > filterRoom)
            filters = metrics.elidedText(filters, Qt::ElideRight, qMax(0, filterRoom));
    }
    const int room = m_targetLabel->width() - metrics.horizontalAdvance(pattern + filters);
    m_targetLabel->setText(
        metrics.elidedText(ToQString(m_strDirectory), Qt::ElideMiddle, room) + pattern + filters);
    m_targetLabel->setToolTip(full);
}

QString CMainSearchDlg::OutcomeTitle() const
{
    const auto files = [](int count) {
        return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    };
    QString outcome;
    if (m_outcome.rows == 0)
        outcome = m_pJob->m_bReplace ? QStringLiteral("nothing changed")
                                     : QStringLiteral("nothing found");
    else
        outcome = QStringLiteral("%1 %2 in %3")
                      .arg(m_outcome.rows)
                      .arg(m_pJob->m_bReplace ? QStringLiteral("changed") : QStringLiteral("found"))
                      .arg(files(m_outcome.files));
    // With backups on the pages stay as they were: the changes are in the second files.
    if (m_outcome.rows > 0 && m_pJob->m_bReplace && m_pJob->m_bBackup)
        outcome += QStringLiteral(", written to %1 files").arg(BackupFormText());
    if (!m_outcome.notSaved.isEmpty())
        outcome += QStringLiteral(", %1 not saved").arg(QFileInfo(m_outcome.notSaved).fileName());
    if (m_outcome.bStopped)
        outcome += QStringLiteral(" (stopped)");
    return TitleBase() + QStringLiteral(" - ") + outcome;
}

} // namespace sorvex
