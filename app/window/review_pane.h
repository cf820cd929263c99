// The review of a Replace All: every change the pass would make, page by page, to be taken or
// left before anything is written. The changes stream in while the pass runs.
#pragma once

#include "change_set.h"

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorvex {

/// One page as the review holds it: its changes, and a little of each change's line around it
/// (the page itself is not kept: memory goes with the changes, not the pages).
struct ReviewPage
{
    PageChanges changes;
    struct Context
    {
        std::string before, after; ///< of the change's line, at most some dozens of bytes
        bool bCutBefore = false, bCutAfter = false; ///< the line goes on beyond them
    };
    std::vector<Context> context; ///< one per edit
};

/// The page as a review holds it, from its changes and its bytes. Any thread.
ReviewPage MakeReviewPage(const PageChanges &changes, std::string_view original);

/// The review pane: on one side the pages and their changes with check boxes (per change, per
/// page, all), the counts and a filter; on the other the selected page's changes in their
/// lines, only the changed characters marked. Space toggles the item in hand; N and P move to
/// the next and previous change, Ctrl+Down and Ctrl+Up to the next and previous page. Changes
/// that depend on each other form one item, taken or left together.
class ReviewPane : public QDialog
{
    Q_OBJECT
public:
    explicit ReviewPane(QWidget *parent);
    ~ReviewPane() override;

    /// A page's changes, as they come from the pass.
    void AddPage(ReviewPage page);
    /// Several pages at once, drawn once.
    void AddPages(std::vector<ReviewPage> pages);
    /// The pass ended (completed: it reached every page); until then nothing can be applied.
    void SearchEnded(bool completed);
    /// Changes taken and in all.
    long long TakenCount() const;
    long long ChangeCount() const;
    /// The pages and, for each, which of its changes are taken.
    std::shared_ptr<ReviewedChanges> Chosen() const;

    QLabel *m_counts;
    QLineEdit *m_filter;
    QCheckBox *m_allBox;
    QTreeWidget *m_tree;
    QTextEdit *m_view;
    QPushButton *m_applyButton;
    QPushButton *m_cancelButton;

signals:
    /// Apply was pressed: write the changes taken.
    void ApplyRequested();
    /// Cancel was pressed, or the pane closed: write nothing.
    void Cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    struct Page;
    void OnItemChanged(QTreeWidgetItem *item, int column);
    void OnCurrentChanged(QTreeWidgetItem *current);
    void OnFilterChanged(const QString &text);
    void OnAllToggled(bool on);
    void FillChildren(QTreeWidgetItem *pageItem);
    void SetGroup(int page, int group, bool taken);
    void ShowStates(int page);
    void ShowCounts();
    void ShowPage(int page, int group);
    void MoveToChange(int step);
    void MoveToPage(int step);
    int PageOf(const QTreeWidgetItem *item) const;

    std::vector<Page> m_pages;
    long long m_nChanges = 0;
    long long m_nTaken = 0;
    bool m_bSearching = true;
    bool m_bUpdating = false; // check states are being set by the pane itself
    bool m_bBatch = false; // pages are being added together: the counts are drawn once
};

} // namespace sorvex
