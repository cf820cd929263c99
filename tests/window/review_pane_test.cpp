// The review of a Replace All: the pane's check boxes and keys, and the window's Review, whose
// Apply writes only the changes taken and whose Cancel writes nothing.
#include "preferences_dlg.h"
#include "review_pane.h"
#include "run_journal.h"
#include "search_window_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

namespace sorvex::test {
namespace {

    // A page of edits, each its own group unless grouped says otherwise.
    ReviewPage Page(const std::string &path, const std::string &bytes,
        std::vector<std::pair<long long, std::string>> changes, std::vector<int> groups = {})
    {
        // Target and destination are the same path, so the page is written back to the file it
        // came from.
        PageChanges page;
        page.target = page.destination = CString(path);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            PageEdit edit;
            edit.offset = changes[i].first;
            // oldBytes is cut at the offset with the length of the given text; for example {8,
            // "three"} in "one two three" takes bytes 8 to 12. Every newBytes is the single byte
            // X.
            edit.oldBytes = bytes.substr(std::size_t(edit.offset), changes[i].second.size());
            edit.newBytes.assign(1, 'X');
            // Without groups each edit is its own group i. groupCount ends as one more than the
            // highest group, so groups {0, 0} give 1.
            edit.group = groups.empty() ? int(i) : groups[i];
            edit.hits = { int(i) };
            page.edits.push_back(edit);
            page.groupCount = std::max(page.groupCount, edit.group + 1);
        }
        return MakeReviewPage(page, bytes);
    }

    void Press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(widget, key, modifiers);
    }

    TEST(ReviewPane, KeysMoveBetweenChangesAndPagesAndSpaceTakesOrLeaves)
    {
        ReviewPane pane(nullptr);
        pane.show();
        pane.AddPage(Page("a.htm", "one two three", { { 0, "one" }, { 8, "three" } }));
        pane.AddPage(Page("b.htm", "four", { { 0, "four" } }));
        // The ellipsis suffix marks a search still running, and Apply stays off until
        // SearchEnded(true).
        EXPECT_EQ(pane.m_counts->text(), "3 changes in 2 pages (searching\u2026)");
        EXPECT_FALSE(pane.m_applyButton->isEnabled()) << "nothing is written before the end";
        pane.SearchEnded(true);
        EXPECT_EQ(pane.m_counts->text(), "3 changes in 2 pages");
        EXPECT_EQ(pane.m_applyButton->text(), "&Apply 3 of 3");
        EXPECT_TRUE(pane.m_applyButton->isEnabled());

        QTreeWidget *tree = pane.m_tree;
        // The page item is current at the start; N steps to the page's first change.
        ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0));
        Press(tree, Qt::Key_N); // the first change of a.htm
        ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));
        EXPECT_TRUE(pane.m_view->toPlainText().contains("one two three")) << "in its line";
        // Space leaves the change, so a.htm and the All box become partly checked and Apply counts
        // 2 of 3.
        Press(tree, Qt::Key_Space);
        EXPECT_EQ(pane.m_applyButton->text(), "&Apply 2 of 3");
        EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
        EXPECT_EQ(pane.m_allBox->checkState(), Qt::PartiallyChecked);
        Press(tree, Qt::Key_N);
        // N crosses from a page's last change to the next page's first change, and P crosses back.
        Press(tree, Qt::Key_N); // on to b.htm's change
        ASSERT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
        Press(tree, Qt::Key_P);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(1));
        Press(tree, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
        Press(tree, Qt::Key_Up, Qt::ControlModifier);
        ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0));
        // Space on a page item leaves every change of that page, so only b.htm's change remains.
        Press(tree, Qt::Key_Space); // the whole page
        EXPECT_EQ(pane.m_applyButton->text(), "&Apply 1 of 3");

        // Chosen holds only pages with a taken change, with one accepted flag per change.
        const std::shared_ptr<ReviewedChanges> chosen = pane.Chosen();
        ASSERT_EQ(chosen->pages.size(), 1u);
        EXPECT_EQ(chosen->pages[0].target.str(), "b.htm");
        EXPECT_EQ(chosen->accepted[0], std::vector<bool> { true });

        // All takes every change again; the filter hides what it does not name.
        pane.m_allBox->click();
        EXPECT_EQ(pane.m_applyButton->text(), "&Apply 3 of 3");
        pane.m_filter->setText("b.h");
        EXPECT_TRUE(tree->topLevelItem(0)->isHidden());
        EXPECT_FALSE(tree->topLevelItem(1)->isHidden());
    }

    TEST(ReviewPane, ChangesThatGoTogetherAreOneItemAndOnlyTheirCharactersAreMarked)
    {
        ReviewPane pane(nullptr);
        // A 1006-byte page with "colour" at 500, grouped with an edit at 0, so both show as one
        // item.
        std::string bytes(1006, 'x');
        bytes.replace(500, 6, "colour");
        pane.AddPage(Page("a.htm", bytes, { { 500, "colour" }, { 0, "x" } }, { 0, 0 }));
        pane.SearchEnded(true);
        QTreeWidgetItem *page = pane.m_tree->topLevelItem(0);
        page->setExpanded(true);
        ASSERT_EQ(page->childCount(), 1);
        EXPECT_TRUE(page->child(0)->text(0).contains("and 1 more that go with it"));
        pane.m_tree->setCurrentItem(page->child(0));
        // A long line is cut around the change.
        const QString shown = pane.m_view->toPlainText();
        // The long line is cut to under 400 characters around the change, and an ellipsis marks
        // the cut.
        EXPECT_LT(shown.size(), 400);
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
    }

    class ReviewWindowTest : public SearchWindowTest
    {
    protected:
        void SetUp() override
        {
            SearchWindowTest::SetUp();
            // Run journals go to a separate temporary tree, so they stay apart from the page files
            // being replaced.
            window.m_strRunsFolder = state.PathString("runs");
            tree.Write("a.htm", "old old");
            tree.Write("b.htm", "old");
            SelectFiles({ "a.htm", "b.htm" });
            SetFind("old");
            SetReplace("new");
        }
        // Turns the review preference off so that it does not carry into later tests.
        void TearDown() override { SaveReviewPreference(false); }
        ReviewPane *Review()
        {
            // Waits until the pane exists and the pass has finished; after the timeout the pane
            // may still be null.
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return window.m_pReview && !window.m_bPassRunning; }, PASS_TIMEOUT_MS));
            return window.m_pReview;
        }
        TempTree state;
    };

    TEST_F(ReviewWindowTest, ApplyWritesOnlyTheChangesTakenAndOffersUndo)
    {
        SaveReviewPreference(true);
        Click(window.m_replaceAllButton); // the preference asks for the review first
        ReviewPane *pane = Review();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->m_counts->text(), "3 changes in 2 pages");
        EXPECT_EQ(tree.Read("a.htm"), "old old") << "a review writes nothing";
        QTreeWidgetItem *a = pane->m_tree->topLevelItem(0);
        a->setExpanded(true);
        // Leaving a.htm's second change keeps its second "old" unchanged.
        a->child(1)->setCheckState(0, Qt::Unchecked);
        Click(pane->m_applyButton);
        WaitForPassEnd();
        EXPECT_EQ(tree.Read("a.htm"), "new old");
        EXPECT_EQ(tree.Read("b.htm"), "new");
        EXPECT_EQ(Captions(), std::vector<QString> { "Replace Complete" });
        EXPECT_TRUE(Shown(window.m_undoButton));
        // Undo restores a.htm from the run the Apply just recorded.
        Click(window.m_undoButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.m_bUndoRunning; }, PASS_TIMEOUT_MS));
        EXPECT_EQ(tree.Read("a.htm"), "old old");
    }

    TEST_F(ReviewWindowTest, CancelWritesNothing)
    {
        Click(window.m_reviewButton);
        ReviewPane *pane = Review();
        ASSERT_TRUE(pane);
        Click(pane->m_cancelButton);
        EXPECT_FALSE(window.m_pReview);
        EXPECT_EQ(tree.Read("a.htm"), "old old");
        EXPECT_EQ(tree.Read("b.htm"), "old");
        // Cancel leaves no run in the runs folder and enables the window's commands again.
        EXPECT_TRUE(ListRuns(window.m_strRunsFolder).empty());
        EXPECT_TRUE(CommandsEnabled());
    }

} // namespace
} // namespace sorvex::test
