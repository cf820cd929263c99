// Taking replace runs back: the Undo button after a replace, "Undo Last Run...", the run
// history, and the runs a crash left unfinished. Reading and hashing every page of a run can
// take a while on a big site, so plans and undos run off the window's thread.
#include "main_search_dlg.h"
#include "message_box.h"
#include "result_list.h"
#include "run_history.h"
#include "run_journal.h"

#include <QPushButton>
#include <QtConcurrent>
#include <cstdlib>
#include <utility>

namespace sorvex {

struct CMainSearchDlg::UndoTask
{
    JournalSettings settings;
    std::string id; // empty: the newest run of scope, found off the window's thread
    RunScope scope; // its paths as the window holds them until they are resolved
    std::optional<RunRecord> run;
    UndoPlan plan;
    UndoOutcome outcome;
    std::string failure; // what went wrong off the window's thread
    std::string problem; // why the record was not read, when it was not
};

namespace {

    // Why the runs cannot be undone from where they are kept, for a box.
    QString RunsRefusalText(const std::string &problem)
    {
        return QStringLiteral("The records of runs are not trusted: %1. They are kept only in a "
                              "folder of your own (or root's) that no other user can write, with "
                              "no link on the way.")
            .arg(QString::fromStdString(problem));
    }

    // path made absolute with its links resolved, as the journal records pages; as it is when
    // it cannot be.
    std::string ResolvedPath(const std::string &path)
    {
        char *real = realpath(path.c_str(), nullptr);
        std::string resolved = real ? real : path;
        std::free(real);
        return resolved;
    }

} // namespace

void CMainSearchDlg::OnUndoLastRun()
{
    if (m_bPassRunning || m_bUndoRunning)
        return;
    if (const std::string untrusted = RunsTrustProblem(m_strRunsFolder); !untrusted.empty()) {
        ShowMessageBox(this, QStringLiteral("Undo Last Run"), RunsRefusalText(untrusted),
            MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    // The window's own targets only: the newest run of all may be one of the command line in a
    // folder this window never showed.
    RunScope scope;
    if (m_findInList->currentIndex() == FIND_IN_FILES) {
        for (const CString &file : m_files)
            scope.files.push_back(file.str());
    } else if (m_strDirectory != NO_DIRECTORY_SELECTED) {
        scope.folder = m_strDirectory.str();
        scope.subfolders = IncludesSubfolders(m_strPattern);
    }
    UndoRun({}, std::move(scope));
}

void CMainSearchDlg::OnUndoOffered()
{
    if (!m_strLastRunId.empty())
        UndoRun(m_strLastRunId);
}

void CMainSearchDlg::OnRunHistory()
{
    if (m_bPassRunning || m_bUndoRunning)
        return;
    RunHistoryDlg dialog(m_strRunsFolder, this);
    dialog.exec();
    if (!dialog.m_strUndoRun.empty())
        UndoRun(dialog.m_strUndoRun);
}

void CMainSearchDlg::UndoRun(const std::string &id)
{
    UndoRun(id, {});
}

void CMainSearchDlg::UndoRun(const std::string &id, RunScope scope)
{
    if (m_bPassRunning || m_bUndoRunning)
        return;
    auto task = std::make_shared<UndoTask>();
    task->settings = LoadJournalSettings(m_strRunsFolder);
    task->id = id;
    task->scope = std::move(scope);
    m_bUndoRunning = 1;
    EnableCommands(false);
    m_progressBar->setRange(0, 0); // busy, for as long as the pages are read
    StartUndoThread(
        [task] {
            try {
                if (task->id.empty()) {
                    RunScope &targets = task->scope;
                    for (std::string &file : targets.files)
                        file = ResolvedPath(file);
                    if (!targets.folder.empty()) {
                        targets.folder = ResolvedPath(targets.folder);
                        if (!targets.folder.ends_with('/'))
                            targets.folder += '/';
                    }
                    task->id = NewestRunToUndo(task->settings.folder, targets);
                    if (task->id.empty())
                        return;
                }
                task->run = ReadRun(task->settings.folder, task->id);
                if (!task->run)
                    task->problem = RunsTrustProblem(task->settings.folder, task->id);
                if (task->run)
                    task->plan = PlanUndo(task->settings.folder, *task->run);
            } catch (const std::bad_alloc &) {
                task->failure = "There is not enough memory to read the pages of run " + task->id
                    + ". Nothing was changed.";
            }
        },
        [this, task] { OnUndoPlanned(task); });
}

void CMainSearchDlg::OnUndoPlanned(const std::shared_ptr<UndoTask> &task)
{
    const QString caption = QStringLiteral("Undo Run");
    if (task->id.empty() && task->failure.empty()) {
        EndUndo();
        const RunScope &scope = task->scope;
        const QString targets = !scope.folder.empty() ? QString::fromStdString(scope.folder)
            : scope.files.empty()
            ? QStringLiteral("this window's targets, none being chosen,")
            : QStringLiteral("the %1 selected file(s)").arg(scope.files.size());
        ShowMessageBox(this, QStringLiteral("Undo Last Run"),
            QStringLiteral("There is no replace run to undo in %1. Run History shows the runs of "
                           "every folder; they are kept in %2.")
                .arg(targets, QString::fromStdString(m_strRunsFolder)),
            MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    if (!task->failure.empty() || !task->run) {
        EndUndo();
        if (task->failure.empty() && !task->problem.empty()) {
            ShowMessageBox(
                this, caption, RunsRefusalText(task->problem), MsgButtons::Ok, MsgIcon::Warning);
            return;
        }
        ShowMessageBox(this, caption,
            task->failure.empty() ? QStringLiteral("The record of run %1 cannot be read in %2.")
                                        .arg(QString::fromStdString(task->id),
                                            QString::fromStdString(task->settings.folder))
                                  : QString::fromStdString(task->failure),
            MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (!task->plan.refusal.empty()) {
        EndUndo();
        ShowMessageBox(this, caption, QString::fromStdString(task->plan.refusal) + '.',
            MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    if (task->plan.Restored() == 0) {
        EndUndo();
        ShowMessageBox(this, caption,
            QStringLiteral("Run %1 (%2) has nothing to put back: %3.")
                .arg(QString::fromStdString(task->id), RunQueryText(task->run->summary),
                    QString::fromStdString(DescribePlan(task->plan))),
            MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    QString question = UndoQuestion(*task->run, task->plan);
    if (task->run->damaged)
        question +=
            QStringLiteral("\n\nThe record is damaged at its end; the pages it names are undone.");
    if (ShowMessageBox(this, caption, question, MsgButtons::OkCancel, MsgIcon::Question)
        != MsgResult::Ok) {
        EndUndo();
        return;
    }
    StartUndoThread(
        [task] {
            try {
                task->outcome = ExecuteUndo(task->settings, *task->run, task->plan, nullptr);
            } catch (const std::bad_alloc &) {
                // Each page is written whole or not at all, and the undo is recorded page by
                // page: what it did so far is in the run history.
                task->failure = "There was not enough memory to finish the undo of run " + task->id
                    + ". The run history shows what was put back.";
            }
        },
        [this, task] { OnUndoDone(task); });
}

void CMainSearchDlg::OnUndoDone(const std::shared_ptr<UndoTask> &task)
{
    EndUndo();
    if (task->id == m_strLastRunId)
        OfferUndo(false);
    const UndoOutcome &outcome = task->outcome;
    ShowUndoOutcome(task->id, outcome);
    if (!task->failure.empty() || !outcome.error.empty()) {
        QString text =
            QString::fromStdString(task->failure.empty() ? outcome.error : task->failure);
        if (outcome.restored > 0 || outcome.kept > 0)
            text += QStringLiteral("\n\n") + UndoOutcomeText(task->id, outcome);
        ShowMessageBox(this, QStringLiteral("Undo Run"), text, MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    QString text = UndoOutcomeText(task->id, outcome);
    if (!outcome.undoRunId.empty())
        text += QStringLiteral("\n\nThe undo is run %1 in the run history, where it can be "
                               "undone in turn.")
                    .arg(QString::fromStdString(outcome.undoRunId));
    ShowMessageBox(this, QStringLiteral("Undo Complete"), text, MsgButtons::Ok,
        outcome.kept > 0 ? MsgIcon::Warning : MsgIcon::Information);
}

void CMainSearchDlg::ShowUndoOutcome(const std::string &id, const UndoOutcome &outcome)
{
    if (outcome.restored == 0)
        return;
    // The rows of the run taken back name changes the pages no longer hold.
    if (!m_outcome.runId.empty() && id == m_outcome.runId) {
        m_resultList->RemoveRowsFrom(m_outcome.firstRow);
        m_outcome = PassOutcome();
        m_outcome.firstRow = m_resultList->RowCount();
    }
    QString title =
        TitleBase() + QStringLiteral(" - run undone, %1 page(s) restored").arg(outcome.restored);
    if (outcome.kept > 0)
        title += QStringLiteral(", %1 kept").arg(outcome.kept);
    setWindowTitle(title);
}

void CMainSearchDlg::EndUndo()
{
    JoinUndoThread();
    m_bUndoRunning = 0;
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    if (!m_bPassRunning)
        EnableCommands(true);
}

void CMainSearchDlg::StartUndoThread(std::function<void()> work, std::function<void()> done)
{
    JoinUndoThread();
    m_undoDone = std::move(done);
    m_undoWatcher.setFuture(QtConcurrent::run(std::move(work)));
}

void CMainSearchDlg::OnUndoWorkFinished()
{
    // Taken first: done may start the next work, which sets a new one.
    if (std::function<void()> done = std::exchange(m_undoDone, nullptr))
        done();
}

void CMainSearchDlg::JoinUndoThread()
{
    m_undoWatcher.waitForFinished();
}

void CMainSearchDlg::OfferUndo(bool offer)
{
    if (!offer)
        m_strLastRunId.clear();
    m_undoButton->setVisible(offer);
    LayoutControls();
}

void CMainSearchDlg::OfferInterruptedRuns()
{
    for (const RunSummary &run : FindInterruptedRuns(m_strRunsFolder)) {
        const MsgResult answer = ShowMessageBox(this, QStringLiteral("Interrupted Run"),
            QStringLiteral("Interrupted run: %1 of %2 pages written\n\nRun %3 (%4) ended before "
                           "it finished, by a crash or a kill. Undo it now?\n\nIt stays in the "
                           "run history either way.")
                .arg(run.written)
                .arg(run.query.targets)
                .arg(QString::fromStdString(run.id), RunQueryText(run)),
            MsgButtons::YesNo, MsgIcon::Question);
        if (answer == MsgResult::Yes) {
            // One undo at a time; the others wait in the run history.
            UndoRun(run.id);
            return;
        }
    }
}

} // namespace sorvex
