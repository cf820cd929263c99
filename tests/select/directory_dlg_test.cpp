/*
 * Drives the folder-picking dialog with real mouse and key events, against a temporary folder tree
 * that a fake folder source serves. Message boxes are recorded, not shown. Each `Open` builds a
 * dialog over the fixture's directory, pattern, exclusions and ignore-files flag. Done writes its
 * results back into those fields, and every other way of closing leaves them as they were. Widgets
 * are found by object name. The tests cover how folders are listed, sorted, read again and
 * selected, and how the extension list, subfolder box, exclusions and ignore-files box turn into
 * the written values. The last test runs the system folder source on the real disk.
 */
#include "directory_dlg.h"
#include "folder_tree_ctrl.h"
#include "select_fakes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>

using namespace sorvex;
using namespace sorvex::test;

namespace {

// Names in tree order. A placeholder child shows as "<placeholder>", so the expand button of a
// folder not yet read appears in the expectations.
std::vector<std::string> childNames(const QTreeWidgetItem *node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->childCount(); ++i)
        names.push_back(CFolderTreeCtrl::IsPlaceholder(node->child(i))
                ? std::string("<placeholder>")
                : node->child(i)->text(0).toStdString());
    return names;
}

// First direct child whose text equals the name exactly, case included; nullptr when there is
// none, which callers assert against where it matters.
QTreeWidgetItem *child(const QTreeWidgetItem *node, const char *name)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == QString::fromUtf8(name))
            return node->child(i);
    return nullptr;
}

class DirectoryDlgTest : public ::testing::Test
{
protected:
    // The fake source offers only the temporary tree's root as a root and reports Web/Site as the
    // working directory.
    DirectoryDlgTest()
    {
        folders.roots = { tree.Root() };
        folders.currentDirectory = tree.Path("Web/Site");
    }

    // The dialog reads these fields on opening and writes into them on Done. It is shown so that
    // clicks, focus and visibility behave as they do for a user.
    std::unique_ptr<CDirectoryDlg> Open()
    {
        auto dialog = std::make_unique<CDirectoryDlg>(
            directory, pattern, excludes, ignoreFiles, nullptr, &folders);
        dialog->show();
        return dialog;
    }
    static QPushButton *Done(CDirectoryDlg &dialog)
    {
        // `findChild` gives nullptr for a missing name; `Label` dereferences its result without a
        // check.
        return dialog.findChild<QPushButton *>("done");
    }
    static QString Label(CDirectoryDlg &dialog)
    {
        return dialog.findChild<QLabel *>("pathLabel")->text();
    }
    static QComboBox *Extension(CDirectoryDlg &dialog)
    {
        return dialog.findChild<QComboBox *>("extension");
    }
    static QLineEdit *Exclude(CDirectoryDlg &dialog)
    {
        return dialog.findChild<QLineEdit *>("exclude");
    }
    static QCheckBox *IgnoreFiles(CDirectoryDlg &dialog)
    {
        return dialog.findChild<QCheckBox *>("ignoreFiles");
    }
    // A click on the box itself, at the left of its text.
    static void Tick(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    static void Click(CFolderTreeCtrl *tree, QTreeWidgetItem *node)
    {
        // Scrolling first keeps the node's rectangle inside the viewport, so the click at its
        // center lands on the node.
        tree->scrollToItem(node);
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }

    // Parent folders come along, so the root holds Web and data, and Web holds Site and alpha.
    TempTree tree { "Web/Site/pages", "Web/alpha", "data" };
    FakeFolders folders;
    RecordedMessageBoxes messages;
    // The same words the label shows when nothing is selected; with this value the dialog opens at
    // the working directory.
    CString directory = "No Directory Selected";
    // The pattern of extension item 0, so the list starts at index 0.
    CString pattern = "*.htm*";
    CArray<CString, const CString &> excludes;
    int ignoreFiles = 1;
};

TEST_F(DirectoryDlgTest, OpensDownToTheWorkingDirectoryWhenNoneIsChosen)
{
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    QTreeWidgetItem *selected = folderTree->SelectedNode();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(folderTree->NodePath(selected), tree.Path("Web/Site"));
    EXPECT_EQ(Label(*dialog), QString::fromStdString(tree.Path("Web/Site").str()));

    QTreeWidgetItem *root = folderTree->topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    // Sorting ignores case: byte order would put "Web" before "data".
    EXPECT_EQ(childNames(root), (std::vector<std::string> { "data", "Web" }));
    EXPECT_TRUE(child(root, "Web")->isExpanded());
    EXPECT_EQ(childNames(child(root, "Web")), (std::vector<std::string> { "alpha", "Site" }));
    // The selected folder is open too; its own subfolder is not read yet.
    EXPECT_TRUE(selected->isExpanded());
    EXPECT_EQ(childNames(selected), (std::vector<std::string> { "pages" }));
    EXPECT_EQ(childNames(child(selected, "pages")), std::vector<std::string> {});
    EXPECT_EQ(Extension(*dialog)->currentIndex(), 0);
}

TEST_F(DirectoryDlgTest, ListsSubfoldersWithoutRegardToCaseHiddenOnesIncludedFilesNever)
{
    // Expected order ignores case. Where two names differ only in case, "Web" comes before "web".
    // Hidden folders are listed.
    for (const char *folder : { "list/beta", "list/Alpha", "list/.hidden", "list/gamma",
             "list/Beta2", "list/web", "list/Web", "list/onlyHidden/.inner", "list/empty" })
        tree.Make(folder);
    // A file in the folder, which must not appear among the nodes.
    std::ofstream(tree.Path("list/a-file.htm").str()) << "<p>";
    folders.currentDirectory = tree.Path("list");

    auto dialog = Open();
    QTreeWidgetItem *list = dialog->Tree()->SelectedNode();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(childNames(list),
        (std::vector<std::string> {
            ".hidden", "Alpha", "beta", "Beta2", "empty", "gamma", "onlyHidden", "Web", "web" }));
    // A folder whose only subfolder is hidden still gets its expand button.
    EXPECT_EQ(
        childNames(child(list, "onlyHidden")), (std::vector<std::string> { "<placeholder>" }));
    // With no subfolders at all, the node gets no placeholder.
    EXPECT_EQ(child(list, "empty")->childCount(), 0);
}

TEST_F(DirectoryDlgTest, EachExpansionReadsTheFolderAgain)
{
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    QTreeWidgetItem *web = child(folderTree->topLevelItem(0), "Web");
    ASSERT_NE(web, nullptr);

    // Collapsing drops Site and pages and leaves a single placeholder.
    folderTree->collapseItem(web);
    EXPECT_EQ(childNames(web), (std::vector<std::string> { "<placeholder>" }));
    // Collapsing moved the selection out of the children it dropped.
    EXPECT_EQ(folderTree->SelectedNode(), web);
    EXPECT_EQ(Label(*dialog), QString::fromStdString(tree.Path("Web").str()));

    // Changes made after opening; the new expansion shows "made-later" and no longer shows alpha.
    tree.Make("Web/made-later");
    tree.Remove("Web/alpha");
    folderTree->expandItem(web);
    EXPECT_EQ(childNames(web), (std::vector<std::string> { "made-later", "Site" }));
}

TEST_F(DirectoryDlgTest, StartPathThatDoesNotExistSelectsNothingAndDoneRefuses)
{
    // The trailing slash is kept exactly in the check below.
    directory = tree.Path("gone") + "/";
    auto dialog = Open();
    EXPECT_EQ(dialog->Tree()->SelectedNode(), nullptr);
    EXPECT_EQ(Label(*dialog), "No Directory Selected");

    // Done with nothing selected shows one OK box, whose text is pinned as written. The dialog
    // stays open and leaves the fields unchanged.
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].caption, "No Directory Selected");
    EXPECT_EQ(messages.boxes[0].text,
        "No directory has been selected. Select a directory or\n"
        "click done if you do not want to select on at this time.");
    EXPECT_EQ(messages.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(directory, tree.Path("gone") + "/");
    EXPECT_EQ(pattern, "*.htm*");
}

TEST_F(DirectoryDlgTest, WalkStopsWhereTheTreeListsNoNodeAndKeepsWhatItOpened)
{
    // Web cannot be listed, so Site has no node although it can be read.
    folders.unreadable.insert(tree.Path("Web").str());
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    EXPECT_EQ(folderTree->SelectedNode(), nullptr);
    EXPECT_EQ(Label(*dialog), "No Directory Selected");
    QTreeWidgetItem *web = child(folderTree->topLevelItem(0), "Web");
    ASSERT_NE(web, nullptr);
    // The walk opened Web on its way down, but Web yielded no children, so the walk stopped there.
    EXPECT_TRUE(web->isExpanded());
    EXPECT_EQ(web->childCount(), 0);
}

TEST_F(DirectoryDlgTest, DoneWritesTheFolderWithAFinalSlashAndThePatternOfTheItem)
{
    ASSERT_EQ(EXTENSION_ITEMS.size(), 8u);
    // Each item's text and the pattern Done writes for it; for example item 2 gives "*.shtm*".
    const std::vector<std::pair<std::string, std::string>> expected {
        { "Html Page  (*.html *.htm)", "*.htm*" },
        { "Xml Page  (*.xml)", "*.xml" },
        { "Shtml Page (*.shtml *.shtm *.stm)", "*.shtm*" },
        { "Active Server Page (*.asp)", "*.asp" },
        { "Cold Fusion File (*.cfm *.cfml)", "*.cfm*" },
        { "Plain Text (*.txt *.wri *.rtf)", "*.txt" },
        { "Javascript (*.jsp *.js) ", "*.js*" },
        { "All Files (*.*)", "*.*" },
    };
    for (int item = 0; item < 8; ++item) {
        SCOPED_TRACE(expected[std::size_t(item)].first);
        // Reset, because the previous run's Done wrote these fields; each dialog then opens at
        // Web/Site on item 0 again.
        directory = "No Directory Selected";
        pattern = "*.htm*";
        auto dialog = Open();
        QComboBox *extension = Extension(*dialog);
        ASSERT_EQ(extension->count(), 8);
        EXPECT_EQ(extension->itemText(item).toStdString(), expected[std::size_t(item)].first);
        extension->setCurrentIndex(item);
        QTest::mouseClick(Done(*dialog), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        // A final slash is added to the chosen folder.
        EXPECT_EQ(directory, tree.Path("Web/Site") + "/");
        EXPECT_EQ(pattern.str(), expected[std::size_t(item)].second);
    }
    // None of the eight runs showed a box.
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(DirectoryDlgTest, ReopeningSelectsTheChosenFolderAndPatternAgain)
{
    {
        // The dialog is destroyed at the end of this block, before the reopening below.
        auto dialog = Open();
        Click(dialog->Tree(), child(dialog->Tree()->topLevelItem(0), "data"));
        Extension(*dialog)->setCurrentIndex(3);
        QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    }
    ASSERT_EQ(directory, tree.Path("data") + "/");
    ASSERT_EQ(pattern, "*.asp");

    // Opening with "data/" and "*.asp" selects data and finds item 3 by its pattern.
    auto dialog = Open();
    QTreeWidgetItem *selected = dialog->Tree()->SelectedNode();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(dialog->Tree()->NodePath(selected), tree.Path("data"));
    EXPECT_EQ(Extension(*dialog)->currentIndex(), 3);
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_EQ(directory, tree.Path("data") + "/");
    EXPECT_EQ(pattern, "*.asp");
}

TEST_F(DirectoryDlgTest, APatternOfNoItemGetsAnItemOfItsOwnAndDoneKeepsIt)
{
    // Not the pattern of any of the eight items, so a ninth item at index 8 carries the pattern as
    // its text.
    pattern = "*.php";
    auto dialog = Open();
    QComboBox *extension = Extension(*dialog);
    ASSERT_EQ(extension->count(), 9);
    EXPECT_EQ(extension->currentIndex(), 8);
    EXPECT_EQ(extension->currentText(), QString("*.php"));
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_EQ(pattern, "*.php");
}

TEST_F(DirectoryDlgTest, ARelativeFolderIsTakenFromTheWorkingDirectory)
{
    folders.currentDirectory = tree.Path("Web");
    // A relative folder is joined to the working directory Web, giving Web/Site/pages.
    directory = "Site/pages/";
    auto dialog = Open();
    QTreeWidgetItem *selected = dialog->Tree()->SelectedNode();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(dialog->Tree()->NodePath(selected), tree.Path("Web/Site/pages"));
}

TEST_F(DirectoryDlgTest, IncludeSubfoldersPutsThePrefixInThePatternAndReopensChecked)
{
    {
        auto dialog = Open();
        QCheckBox *subfolders = dialog->findChild<QCheckBox *>("subfolders");
        ASSERT_NE(subfolders, nullptr);
        EXPECT_EQ(subfolders->text(), "Include &subfolders");
        EXPECT_FALSE(subfolders->isChecked());
        Extension(*dialog)->setCurrentIndex(1);
        Tick(subfolders);
        QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    }
    EXPECT_EQ(pattern, "**/*.xml");

    auto dialog = Open();
    QCheckBox *subfolders = dialog->findChild<QCheckBox *>("subfolders");
    // On reopening, the prefix ticks the box and the rest still matches item 1; unticking removes
    // the prefix again.
    EXPECT_TRUE(subfolders->isChecked());
    EXPECT_EQ(Extension(*dialog)->currentIndex(), 1);
    Tick(subfolders);
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_EQ(pattern, "*.xml");
}

TEST_F(DirectoryDlgTest, ChoosingTheRootGivesTheRootWithOneSlash)
{
    // A single root "/" and an empty working directory, so nothing is selected until the click.
    folders.roots = { CString("/") };
    folders.currentDirectory = CString();
    auto dialog = Open();
    QTreeWidgetItem *root = dialog->Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "/");
    Click(dialog->Tree(), root);
    EXPECT_EQ(Label(*dialog), "/");
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    // Just "/", not "//": the root already ends in a slash.
    EXPECT_EQ(directory, "/");
}

TEST_F(DirectoryDlgTest, ClosingWithoutDoneWritesNothing)
{
    // Key 0 stands for the close box, which is closed through `close()`.
    const std::vector<std::pair<const char *, int>> ways {
        { "Escape", Qt::Key_Escape },
        { "Enter in the tree", Qt::Key_Return },
        { "close box", 0 },
    };
    for (const auto &[name, key] : ways) {
        SCOPED_TRACE(name);
        auto dialog = Open();
        Click(dialog->Tree(), child(dialog->Tree()->topLevelItem(0), "data"));
        Extension(*dialog)->setCurrentIndex(7);
        // Enter in the tree rejects the dialog rather than pressing Done.
        if (key)
            QTest::keyClick(dialog->Tree(), Qt::Key(key));
        else
            dialog->close();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // Untouched, even though data and item 7 had been chosen.
        EXPECT_EQ(directory, "No Directory Selected");
        EXPECT_EQ(pattern, "*.htm*");
    }

    // Nor what was typed in the Exclude box, nor the ignore files' choice.
    auto dialog = Open();
    // Ticking subfolders first enables the ignore-files box, so the next tick changes it.
    Tick(dialog->findChild<QCheckBox *>("subfolders"));
    Tick(IgnoreFiles(*dialog));
    QTest::keyClicks(Exclude(*dialog), "vendor/");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(excludes.IsEmpty());
    EXPECT_EQ(ignoreFiles, 1);
}

TEST_F(DirectoryDlgTest, ExcludeBoxShowsTheExclusionsOnOneLineAndDoneWritesThemBack)
{
    excludes.Add("node_modules/");
    excludes.Add("*.min.js");
    {
        auto dialog = Open();
        ASSERT_NE(Exclude(*dialog), nullptr);
        // Exclusions are shown joined by "; ".
        EXPECT_EQ(Exclude(*dialog)->text(), "node_modules/; *.min.js");
        Exclude(*dialog)->setFocus();
        Exclude(*dialog)->selectAll();
        // The text is split at ';', spaces are trimmed and empty pieces dropped, giving
        // "build/out" and "*.map".
        QTest::keyClicks(Exclude(*dialog), " build/out ;; *.map;");
        // Enter in the box keeps what was typed and goes on to Done; a second Enter presses it.
        QTest::keyClick(Exclude(*dialog), Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), Done(*dialog));
        QTest::keyClick(Done(*dialog), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(std::vector<CString>(excludes.begin(), excludes.end()),
        (std::vector<CString> { "build/out", "*.map" }));

    // An emptied box leaves nothing out.
    auto dialog = Open();
    // Clearing the box empties the exclusions on Done.
    Exclude(*dialog)->clear();
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_TRUE(excludes.IsEmpty());
}

TEST_F(DirectoryDlgTest, UseIgnoreFilesIsOnByDefaultAndCountsWithSubfoldersOnly)
{
    {
        auto dialog = Open();
        QCheckBox *box = IgnoreFiles(*dialog);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Use &ignore files");
        EXPECT_TRUE(box->isChecked());
        // A search of one folder reads no ignore files.
        EXPECT_FALSE(box->isEnabled());
        // Ticking subfolders enables the box.
        Tick(dialog->findChild<QCheckBox *>("subfolders"));
        EXPECT_TRUE(box->isEnabled());
        Tick(box);
        QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    }
    EXPECT_EQ(pattern, "**/*.htm*");
    EXPECT_EQ(ignoreFiles, 0);

    auto dialog = Open();
    // The prefix in the pattern ticks subfolders, so the box is enabled; it opens unchecked from
    // the 0 written before.
    EXPECT_FALSE(IgnoreFiles(*dialog)->isChecked());
    EXPECT_TRUE(IgnoreFiles(*dialog)->isEnabled());
    Tick(IgnoreFiles(*dialog));
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_EQ(ignoreFiles, 1);
}

TEST_F(DirectoryDlgTest, SelectingANodeOpensItAndClosesThePreviousOne)
{
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    QTreeWidgetItem *site = folderTree->SelectedNode();
    QTreeWidgetItem *web = site->parent();
    QTreeWidgetItem *data = child(folderTree->topLevelItem(0), "data");
    // Made after opening, so only the click on data can have read it.
    tree.Make("data/inside");

    Click(folderTree, data);
    EXPECT_EQ(folderTree->SelectedNode(), data);
    EXPECT_TRUE(data->isExpanded());
    EXPECT_EQ(childNames(data), (std::vector<std::string> { "inside" }));
    // The previously selected Site closes back to a placeholder, while its parent Web stays open.
    EXPECT_FALSE(site->isExpanded());
    EXPECT_EQ(childNames(site), (std::vector<std::string> { "<placeholder>" }));
    EXPECT_TRUE(web->isExpanded());

    // A node inside the one selected before leaves that one open.
    Click(folderTree, child(data, "inside"));
    EXPECT_TRUE(data->isExpanded());
}

TEST_F(DirectoryDlgTest, NamesKeepTheirCaseAndAnotherCaseIsOnlyAFallback)
{
    // Web/site beside Web/Site needs a file system that tells cases apart.
    tree.Make("Web/site");
    folders.currentDirectory = tree.Path("Web/site");
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    ASSERT_NE(folderTree->SelectedNode(), nullptr);
    EXPECT_EQ(folderTree->SelectedNode()->text(0), "site");
    QTest::mouseClick(Done(*dialog), Qt::LeftButton);
    EXPECT_EQ(directory, tree.Path("Web/site") + "/");

    QTreeWidgetItem *web = child(folderTree->topLevelItem(0), "Web");
    // An exact name is found first; another case is used only when no exact match exists, so
    // "ALPHA" finds alpha and "beta" finds nothing.
    EXPECT_EQ(folderTree->FindChildNode(web, "Site")->text(0), "Site");
    EXPECT_EQ(folderTree->FindChildNode(web, "ALPHA")->text(0), "alpha");
    EXPECT_EQ(folderTree->FindChildNode(web, "beta"), nullptr);
    // This file system tells the cases apart, so a path in another case names no folder.
    EXPECT_FALSE(folderTree->SelectPath(tree.Path("WEB/SITE")));
}

TEST_F(DirectoryDlgTest, ProbeAcceptsReadableFoldersInsideTheRootsOnly)
{
    // A file, to show that a path to a file is refused.
    std::ofstream(tree.Path("data/page.htm").str()) << "<p>";
    folders.unreadable.insert(tree.Path("Web/alpha").str());
    auto dialog = Open();
    CFolderTreeCtrl *folderTree = dialog->Tree();
    // A trailing slash and ".." steps still resolve to Web/Site. "/" lies outside the only root.
    // The root with "-other" added starts with the root's text but is a different folder. Relative
    // and empty paths are refused.
    const std::vector<std::pair<CString, bool>> cases {
        { tree.Root(), true },
        { tree.Path("Web/Site"), true },
        { tree.Path("Web/Site/"), true },
        { tree.Path("Web/Site/../alpha/../Site"), true },
        { tree.Path("gone"), false },
        { tree.Path("data/page.htm"), false },
        { tree.Path("Web/alpha"), false },
        { CString("/"), false },
        { tree.Root() + "-other", false },
        { CString("Web/Site"), false },
        { CString(), false },
    };
    for (const auto &[path, readable] : cases) {
        SCOPED_TRACE(path.str());
        EXPECT_EQ(folderTree->ProbeDirectory(path), readable);
    }
}

TEST(SystemFolderSource, ListsFoldersAndLinksToFoldersOnly)
{
    TempTree tree { "b", "a", ".hidden" };
    std::ofstream(tree.Path("file").str()) << "x";
    // The link to a folder is listed. The dangling link, which points at a missing path, is not
    // listed, and neither is the plain file.
    std::filesystem::create_directory_symlink(tree.Path("a").str(), tree.Path("link").str());
    std::filesystem::create_symlink(tree.Path("gone").str(), tree.Path("dangling").str());

    SystemFolderSource folders;
    std::vector<CString> names = folders.Subfolders(tree.Root(), false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<CString> { ".hidden", "a", "b", "link" }));
    // With true, only one of the four names comes back here.
    EXPECT_EQ(folders.Subfolders(tree.Root(), true).size(), 1u);
    EXPECT_TRUE(folders.Subfolders(tree.Path("a"), false).empty());
    // A missing folder gives an empty list.
    EXPECT_TRUE(folders.Subfolders(tree.Path("gone"), false).empty());

    EXPECT_TRUE(folders.CanRead(tree.Root()));
    EXPECT_FALSE(folders.CanRead(tree.Path("file")));
    EXPECT_FALSE(folders.CanRead(tree.Path("gone")));
    ASSERT_FALSE(folders.Roots().empty());
    EXPECT_EQ(folders.Roots().front(), "/");
}

} // namespace
