/*
 * Tests for the files dialog, which press its buttons by object name ("add", "remove", "moveUp",
 * "moveDown", "done") and check both the list on screen and the files and positions arrays it was
 * built from. The fixture owns those two arrays, a FakeChooser that hands out queued file choices,
 * and a RecordedMessageBoxes that records and answers message boxes. SetFiles has to run before
 * Open, because the dialog reads the arrays when it is made. Stored then reads the arrays back,
 * which shows whether "done" wrote its list into them or closing left them untouched.
 */
#include "files_dlg.h"
#include "select_fakes.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace sorvex;
using namespace sorvex::test;

namespace {

using Paths = std::vector<std::string>;

class FilesDlgTest : public ::testing::Test
{
protected:
    // Builds the dialog over the fixture's own arrays and chooser, with no parent, and shows it so
    // that mouse clicks, key presses and isVisible behave as on screen.
    std::unique_ptr<CFilesDlg> Open()
    {
        auto dialog = std::make_unique<CFilesDlg>(files, positions, nullptr, &chooser);
        dialog->show();
        return dialog;
    }
    // Every entry gets position 7 as a nonzero marker: after "done" the positions read 0, while a
    // dialog closed any other way leaves the 7 in place.
    void SetFiles(const Paths &paths)
    {
        files.RemoveAll();
        positions.RemoveAll();
        for (const std::string &path : paths) {
            files.Add(CString(path));
            positions.Add(7);
        }
    }
    // The row texts from top to bottom, which is the order "done" is expected to store.
    static Paths Shown(CFilesDlg &dialog)
    {
        Paths paths;
        for (int row = 0; row < dialog.List()->count(); ++row)
            paths.push_back(dialog.List()->item(row)->text().toStdString());
        return paths;
    }
    // Indexes of the selected rows, in ascending order.
    static std::vector<int> Selected(CFilesDlg &dialog)
    {
        std::vector<int> rows;
        for (int row = 0; row < dialog.List()->count(); ++row)
            if (dialog.List()->item(row)->isSelected())
                rows.push_back(row);
        return rows;
    }
    // Clears the selection first, so the result is exactly the given rows however the list was
    // selected before.
    static void Select(CFilesDlg &dialog, const std::vector<int> &rows)
    {
        dialog.List()->clearSelection();
        for (int row : rows)
            dialog.List()->item(row)->setSelected(true);
    }
    // A real left click on the named button, so the dialog reacts as it does to a person.
    static void Press(CFilesDlg &dialog, const char *button)
    {
        QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    }
    Paths Stored() const
    {
        Paths paths;
        for (const CString &path : files)
            paths.push_back(path.str());
        return paths;
    }

    // Filled by SetFiles and handed to the dialog by reference, so the tests can read what "done"
    // wrote.
    CArray<CString> files;
    CArray<int> positions;
    FakeChooser chooser;
    // Keeps every box the dialog shows; its answers queue supplies the replies in order.
    RecordedMessageBoxes messages;
};

// Case-insensitive sorting: "b" and "B" compare equal, and "b", which came first in the input,
// stays ahead of "B"; "/W/z.htm" sorts after "/w/C.htm" because "w" matches "W" and then "z" beats
// "c".
TEST_F(FilesDlgTest, OpensSortedWithoutRegardToCaseAndDoneStoresThatOrder)
{
    SetFiles({ "/w/b.htm", "/w/C.htm", "/w/a.htm", "/W/z.htm", "/w/B.htm" });
    auto dialog = Open();
    EXPECT_EQ(
        Shown(*dialog), (Paths { "/w/a.htm", "/w/b.htm", "/w/B.htm", "/w/C.htm", "/W/z.htm" }));
    EXPECT_TRUE(Selected(*dialog).empty());
    EXPECT_EQ(dialog->List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Each of the four edit buttons must carry an icon and a tooltip.
    for (const char *button : { "add", "remove", "moveUp", "moveDown" }) {
        SCOPED_TRACE(button);
        EXPECT_FALSE(dialog->findChild<QPushButton *>(button)->icon().isNull());
        EXPECT_FALSE(dialog->findChild<QPushButton *>(button)->toolTip().isEmpty());
    }

    Press(*dialog, "done");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), (Paths { "/w/a.htm", "/w/b.htm", "/w/B.htm", "/w/C.htm", "/W/z.htm" }));
    EXPECT_EQ(positions.GetSize(), 5);
    for (int position : positions)
        EXPECT_EQ(position, 0);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(FilesDlgTest, AddPutsEachChosenFileInItsPlaceDuplicatesIncluded)
{
    SetFiles({ "/w/b.htm", "/w/d.htm" });
    // Two queued choices: the first adds three paths, the second is empty, which stands for a
    // cancelled chooser.
    chooser.choices = { { "/w/c.htm", "/w/A.htm", "/w/b.htm" }, {} };
    auto dialog = Open();

    Press(*dialog, "add");
    // Added paths go into their sorted places, and the second "/w/b.htm" is kept next to the first
    // rather than dropped.
    EXPECT_EQ(
        Shown(*dialog), (Paths { "/w/A.htm", "/w/b.htm", "/w/b.htm", "/w/c.htm", "/w/d.htm" }));
    // A cancelled chooser adds nothing.
    Press(*dialog, "add");
    EXPECT_EQ(chooser.opened, 2);
    EXPECT_EQ(dialog->List()->count(), 5);

    // Each filter's shown text and its pattern differ: "*.htm*", for example, covers both .htm and
    // .html.
    const Paths texts { "HTML Files (*.htm, *.html)", "SHTML Files (*.shtml, *.shtm, *.stm)",
        "Xml Files (*.xml)", "Active Server Pages (*.asp)", "Cold Fusion Files (*.cfml, *.cfm)",
        "Text Files (*.txt)", "Javascript Files (*.jsp, *.js)", "All Files (*.*)" };
    const Paths patterns { "*.htm*", "*.shtm*", "*.xml", "*.asp", "*.cfm*", "*.txt", "*.js*",
        "*.*" };
    ASSERT_EQ(chooser.lastFilters.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(chooser.lastFilters[i].text.str(), texts[i]);
        EXPECT_EQ(chooser.lastFilters[i].pattern.str(), patterns[i]);
    }

    Press(*dialog, "done");
    EXPECT_EQ(Stored(), (Paths { "/w/A.htm", "/w/b.htm", "/w/b.htm", "/w/c.htm", "/w/d.htm" }));
    EXPECT_EQ(positions.GetSize(), 5);
}

// Whatever was selected is removed, and no row is left selected afterwards.
TEST_F(FilesDlgTest, RemoveDeletesExactlyTheSelectedEntries)
{
    struct Case
    {
        const char *name;
        std::vector<int> selected;
        Paths left;
    };
    const std::vector<Case> cases {
        { "nothing selected", {}, { "a", "b", "c", "d", "e" } },
        { "one", { 2 }, { "a", "b", "d", "e" } },
        { "a run", { 1, 2, 3 }, { "a", "e" } },
        { "scattered", { 0, 2, 4 }, { "b", "d" } },
        { "all", { 0, 1, 2, 3, 4 }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetFiles({ "a", "b", "c", "d", "e" });
        auto dialog = Open();
        Select(*dialog, c.selected);
        Press(*dialog, "remove");
        EXPECT_EQ(Shown(*dialog), c.left);
        EXPECT_TRUE(Selected(*dialog).empty());
    }
}

// Each unbroken run of selected rows moves one place as a block, and the selection moves with it.
// "up, scattered" {1,3,4}: run [1] swaps with a, giving b a c d e, then run [3,4] moves above c,
// giving b a d e c, selected {0,2,3}. If any selected row already sits at the edge it is moving
// toward, nothing moves: in "down, last selected" row 2 stays put because row 4 is selected.
TEST_F(FilesDlgTest, MovesShiftEachRunOfSelectedEntriesByOnePlace)
{
    struct Case
    {
        const char *name;
        const char *button;
        std::vector<int> selected;
        Paths after;
        std::vector<int> selectedAfter;
    };
    const std::vector<Case> cases {
        { "up, nothing selected", "moveUp", {}, { "a", "b", "c", "d", "e" }, {} },
        { "up, first selected", "moveUp", { 0, 1 }, { "a", "b", "c", "d", "e" }, { 0, 1 } },
        { "up, one", "moveUp", { 3 }, { "a", "b", "d", "c", "e" }, { 2 } },
        { "up, a run", "moveUp", { 2, 3 }, { "a", "c", "d", "b", "e" }, { 1, 2 } },
        { "up, scattered", "moveUp", { 1, 3, 4 }, { "b", "a", "d", "e", "c" }, { 0, 2, 3 } },
        { "down, nothing selected", "moveDown", {}, { "a", "b", "c", "d", "e" }, {} },
        { "down, last selected", "moveDown", { 2, 4 }, { "a", "b", "c", "d", "e" }, { 2, 4 } },
        { "down, one", "moveDown", { 0 }, { "b", "a", "c", "d", "e" }, { 1 } },
        { "down, a run", "moveDown", { 1, 2 }, { "a", "d", "b", "c", "e" }, { 2, 3 } },
        { "down, scattered", "moveDown", { 0, 1, 3 }, { "c", "a", "b", "e", "d" }, { 1, 2, 4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetFiles({ "a", "b", "c", "d", "e" });
        auto dialog = Open();
        Select(*dialog, c.selected);
        Press(*dialog, c.button);
        EXPECT_EQ(Shown(*dialog), c.after);
        EXPECT_EQ(Selected(*dialog), c.selectedAfter);
    }
}

// Moving "c" up twice gives a hand-made order that "done" must keep. The added "bb" lands after
// "b" at the end, and "c" stays selected through the add.
TEST_F(FilesDlgTest, HandMadeOrderReachesTheWindowAndNewEntriesStillSortIn)
{
    SetFiles({ "a", "b", "c" });
    chooser.choices = { { "bb" } };
    auto dialog = Open();
    // Click, then Ctrl-click: the selection a person makes.
    QListWidget *list = dialog->List();
    // Clicks the centre of row 2's rectangle on the viewport, selecting "c" as a person would.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    Press(*dialog, "moveUp");
    Press(*dialog, "moveUp");
    EXPECT_EQ(Shown(*dialog), (Paths { "c", "a", "b" }));
    Press(*dialog, "add");
    EXPECT_EQ(Shown(*dialog), (Paths { "c", "a", "b", "bb" }));
    // Ctrl-click adds row 2 ("b") to the selection, which still holds "c" at row 0.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
        list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(Selected(*dialog), (std::vector<int> { 0, 2 }));

    Press(*dialog, "done");
    EXPECT_EQ(Stored(), (Paths { "c", "a", "b", "bb" }));
}

// "done" on an empty list asks with OK/Cancel. Cancel keeps the dialog open and leaves both arrays
// as they were; OK accepts and empties them.
TEST_F(FilesDlgTest, DoneWithAnEmptyListAsksAndOnlyOkEmptiesTheFiles)
{
    SetFiles({ "/w/a.htm" });
    auto dialog = Open();
    Select(*dialog, { 0 });
    Press(*dialog, "remove");

    // Answers are used in order: Cancel for the first press of "done", OK for the second.
    messages.answers = { MsgResult::Cancel, MsgResult::Ok };
    Press(*dialog, "done");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].caption, "No Files Selected");
    EXPECT_EQ(messages.boxes[0].text,
        "You have not selected any files. Click OK to continue without selecting any files or\n"
        "Cancel to continue and add more files.");
    EXPECT_EQ(messages.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Stored(), (Paths { "/w/a.htm" }));
    EXPECT_EQ(positions.GetSize(), 1);

    Press(*dialog, "done");
    EXPECT_EQ(messages.boxes.size(), 2u);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(files.IsEmpty());
    EXPECT_TRUE(positions.IsEmpty());
}

TEST_F(FilesDlgTest, ClosingWithoutDoneChangesNothing)
{
    // Key 0 stands for closing through close(); Escape and Return are pressed with the focus on
    // the list.
    for (int key : { int(Qt::Key_Escape), int(Qt::Key_Return), 0 }) {
        SCOPED_TRACE(key);
        SetFiles({ "/w/b.htm", "/w/a.htm" });
        chooser.choices = { { "/w/c.htm" } };
        auto dialog = Open();
        Press(*dialog, "add");
        Select(*dialog, { 0 });
        Press(*dialog, "remove");
        if (key) {
            dialog->List()->setFocus();
            QTest::keyClick(dialog->List(), Qt::Key(key));
        } else {
            dialog->close();
        }
        EXPECT_FALSE(dialog->isVisible());
        // The earlier add and remove are thrown away, and positions keep their marker 7.
        EXPECT_EQ(Stored(), (Paths { "/w/b.htm", "/w/a.htm" }));
        EXPECT_EQ(positions.GetSize(), 2);
        EXPECT_EQ(positions[0], 7);
    }
}

// "done" is not the default button, so Return only presses it when it has the focus; it then
// stores the sorted order.
TEST_F(FilesDlgTest, EnterPressesTheButtonThatHasTheFocus)
{
    SetFiles({ "/w/b.htm", "/w/a.htm" });
    auto dialog = Open();
    auto *done = dialog->findChild<QPushButton *>("done");
    EXPECT_FALSE(done->isDefault());
    done->setFocus();
    QTest::keyClick(done, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), (Paths { "/w/a.htm", "/w/b.htm" }));
}

} // namespace
