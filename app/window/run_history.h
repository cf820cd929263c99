// The replace runs kept for undo, as the window shows them: a table of the runs, newest first,
// from which one is undone, looked into or deleted.
#pragma once

#include "run_journal.h"

#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace sorvex {

/// The plan of an undo as the window asks about it: what the run did and what undoing it now
/// would do, "409 restored, 3 changed since (kept)".
QString UndoQuestion(const RunRecord &run, const UndoPlan &plan);

/// What undoing a run did, for the box that tells it: the pages restored and each page kept
/// with the reason.
QString UndoOutcomeText(const std::string &id, const UndoOutcome &outcome);

/// The pages of a run, each with the places changed and what an undo would do with it now.
QString RunChangesText(const RunRecord &run, const UndoPlan &plan);

/// One line of what a run searched: "'old' -> 'new' in /site/ *.html".
QString RunQueryText(const RunSummary &run);

class RunHistoryDlg : public QDialog
{
    Q_OBJECT
public:
    /// Lists the runs kept in folder.
    RunHistoryDlg(std::string folder, QWidget *parent);

    /// The run the user chose to undo; the dialog closes with it. Empty when none was.
    std::string m_strUndoRun;

    QTableWidget *m_table;
    QPushButton *m_undoButton;
    QPushButton *m_showChangesButton;
    QPushButton *m_deleteButton;
    QPushButton *m_closeButton;
    /// What Show Changes found for the selected run.
    QPlainTextEdit *m_changes;

    /// The runs the table shows, in its order.
    const std::vector<RunSummary> &Runs() const { return m_runs; }

public slots:
    void OnUndo();
    void OnShowChanges();
    void OnDelete();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Reload();
    void OnSelectionChanged();
    /// The run of the selected row, or null.
    const RunSummary *Selected() const;

    std::string m_strFolder;
    std::vector<RunSummary> m_runs;
};

} // namespace sorvex
