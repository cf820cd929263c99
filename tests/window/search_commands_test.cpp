// The four commands end to end: the window, its worker thread and real files.
#include "search_window_test.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <chrono>
#include <fstream>
#include <unistd.h>

namespace sorvex::test {
namespace {

    const char *const TWO_LINES = "old one\nold two\n"; // hits at 1:1 and 2:1
    const char *const ONE_HIT = "<p>old</p>"; // hit at 1:4
    // Each 'a' of a page of this many is one hit, and replacing it by "ba" adds one byte, so after
    // a stopped pass the page's size minus this count is the number of changes written.
    constexpr std::size_t LONG_PAGE_HITS = 2000000;

    class SearchCommandsTest : public SearchWindowTest
    {
    protected:
        // Each test starts from a.htm with two hits and b.htm with one, so a Find All over both
        // gives three rows.
        void SetUp() override
        {
            SearchWindowTest::SetUp();
            tree.Write("a.htm", TWO_LINES);
            tree.Write("b.htm", ONE_HIT);
        }

        /// Starts a replace that runs for seconds, far longer than a test waits for it: a page of
        /// LONG_PAGE_HITS hits, each "a" made "ba". Returns once its first rows show.
        void StartLongPass()
        {
            // The page is rewritten on each call, so a repeated StartLongPass starts again from
            // LONG_PAGE_HITS unchanged 'a's.
            tree.Write("loop.htm", std::string(LONG_PAGE_HITS, 'a'));
            SelectFiles({ "loop.htm" });
            SetFind("a");
            SetReplace("ba");
            // Click returns while the pass runs; only the wait below decides when StartLongPass
            // returns.
            Click(window.m_replaceAllButton);
            // Waiting for a first row means a test that stops the pass afterwards has at least one
            // change in the list and on the page.
            ASSERT_TRUE(QTest::qWaitFor(
                [this] { return window.m_resultList->RowCount() > 0; }, PASS_TIMEOUT_MS));
        }
    };

    TEST_F(SearchCommandsTest, FindAllAddsEveryHitInOrderAndTellsTheCount)
    {
        SelectFiles({ "a.htm", "b.htm" });
        SetFind("old");
        RunToEnd(window.m_findAllButton);

        // Rows come in selection order, then line order; b.htm's hit is at column 4 because "<p>"
        // takes columns 1 to 3.
        EXPECT_EQ(
            Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("a.htm", 2, 1), At("b.htm", 1, 4) }));
        // The last row added is the one selected: index 2 of the three.
        EXPECT_EQ(window.m_resultList->SelectedRows(), std::vector<int> { 2 });
        ASSERT_EQ(Captions(), std::vector<QString> { "Search Complete" });
        EXPECT_EQ(boxes.boxes[0].text, QString("Search complete. 3 item(s) found."));
        EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Information);
        // The end box of the pass is owned by the window, unlike the boxes the worker raises
        // itself.
        EXPECT_EQ(boxes.boxes[0].owner, &window);

        // Find All shows the list; the end of the pass gives the buttons back.
        EXPECT_EQ(window.m_bResultsShown, 1);
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_FALSE(Shown(window.m_stopButton));
        // A maximum of 1 and a value of 0 is the bar at rest once the pass is over.
        EXPECT_EQ(window.m_progressBar->maximum(), 1);
        EXPECT_EQ(window.m_progressBar->value(), 0);
        // During a pass the label names the file in hand; at the end it goes back to the size of
        // the selection.
        EXPECT_EQ(window.m_targetLabel->text(), QString("2 file(s) selected."));

        // A second Find All empties the list first.
        RunToEnd(window.m_findAllButton);
        // Three rows and not six: the second pass starts from an empty list.
        EXPECT_EQ(Rows().size(), 3u);
    }

    // The Text column shows each hit in its line: the found text, or after a replace the new.
    TEST_F(SearchCommandsTest, EachRowShowsItsHitInItsLine)
    {
        // The second line begins with a tab and two blanks, which the Text column does not show.
        tree.Write("t.htm", "<p>an old tune</p>\n\t  <i>old</i>");
        SelectFiles({ "t.htm" });
        SetFind("old");
        SetReplace("new");
        // Column 3 is the Text column; each row's text is read through the list's model.
        const auto texts = [this] {
            QStringList shown;
            for (int i = 0; i < window.m_resultList->RowCount(); ++i)
                shown << window.m_resultList->model()->index(i, 3).data().toString();
            return shown;
        };
        RunToEnd(window.m_findAllButton);
        EXPECT_EQ(texts(), QStringList({ "<p>an old tune</p>", "<i>old</i>" }));
        RunToEnd(window.m_replaceAllButton);
        // After the replace the same rows show the line as it now reads.
        EXPECT_EQ(texts(), QStringList({ "<p>an new tune</p>", "<i>new</i>" }));
    }

    TEST_F(SearchCommandsTest, FilesLeftAloneAreCountedInTheClosingMessage)
    {
        // The six bytes hold zero bytes, so this page is left alone and counted as skipped.
        tree.Write("utf16.htm", std::string("o\0l\0d\0", 6));
        // alias.htm is a second name for a.htm; a.htm is changed once, as the check of its text
        // below shows.
        ASSERT_EQ(
            symlink(tree.PathString("a.htm").c_str(), tree.PathString("alias.htm").c_str()), 0);
        SelectFiles({ "a.htm", "utf16.htm", "alias.htm", "b.htm" });
        SetFind("old");
        SetReplace("new");
        // Worked count: a.htm's 2 hits plus b.htm's 1 make 3 items in 2 pages, while utf16.htm and
        // alias.htm make 2 skipped.
        RunToEnd(window.m_replaceAllButton);

        // The zero byte and the second name of a.htm are skipped; the count is of this pass.
        ASSERT_EQ(Captions(), std::vector<QString> { "Replace Complete" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("Replace complete. 3 item(s) changed in 2 page(s). 2 file(s) skipped."));
        EXPECT_EQ(tree.Read("a.htm"), "new one\nnew two\n");

        // What a killed run left beside the pages goes, and is counted too.
        tree.Write(".sorvex-k1ll3d", "old one");
        boxes.boxes.clear();
        // b.htm now reads "<p>new</p>" from the first pass, so "new" has one hit there.
        SelectFiles({ "b.htm" });
        SetFind("new");
        SetReplace("newer");
        RunToEnd(window.m_replaceAllButton);
        EXPECT_EQ(boxes.boxes.back().text,
            QString("Replace complete. 1 item(s) changed in 1 page(s). 1 temporary file(s) left by "
                    "a stopped run removed."));
        // The leftover is gone once the pass has counted it.
        EXPECT_FALSE(tree.Exists(".sorvex-k1ll3d"));

        boxes.boxes.clear();
        // Nothing is left over now, so this end box carries no count of removed files.
        RunToEnd(window.m_findAllButton);
        EXPECT_EQ(boxes.boxes.back().text, QString("Search complete. 1 item(s) found."));
    }

    TEST_F(SearchCommandsTest, FindNextTakesOneHitPerFileAndPressThenStartsAgain)
    {
        // c.htm is a copy of a.htm, so both files reach their end on the same press.
        tree.Write("c.htm", TWO_LINES);
        SelectFiles({ "a.htm", "c.htm" });
        SetFind("old");
        // The height is kept to show that Find Next does not open the result list.
        const int height = window.height();

        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("c.htm", 1, 1) }));
        // Of the two rows added, the last one, index 1, is selected.
        EXPECT_EQ(window.m_resultList->SelectedRows(), std::vector<int> { 1 });
        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(Rows().size(), 4u);
        EXPECT_EQ(Rows()[2], At("a.htm", 2, 1));
        EXPECT_EQ(Rows()[3], At("c.htm", 2, 1));
        // Both files passed their last hit: nothing is added and both start again.
        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(Rows().size(), 4u);
        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(Rows().size(), 6u);
        EXPECT_EQ(Rows()[4], At("a.htm", 1, 1));
        EXPECT_EQ(Rows()[5], At("c.htm", 1, 1));

        EXPECT_TRUE(boxes.boxes.empty()); // no "Search Complete" after Find Next
        EXPECT_EQ(window.height(), height);
        EXPECT_EQ(window.m_bResultsShown, 0);
    }

    TEST_F(SearchCommandsTest, ClearResultsKeepsWhereFindNextGoesOn)
    {
        SelectFiles({ "a.htm" });
        SetFind("old");
        RunToEnd(window.m_findNextButton);
        window.OnClearResults();
        EXPECT_EQ(window.m_resultList->RowCount(), 0);
        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(Rows(), std::vector<Row> { At("a.htm", 2, 1) });
    }

    TEST_F(SearchCommandsTest, TagSearchInADirectoryWithAConditionRow)
    {
        // The first and third anchors have href="x"; the third has id before href, so the
        // attribute's place in the tag does not matter.
        tree.Write(
            "links.html", "<a href=\"x\">1</a>\n<a href=\"y\">2</a>\n<a id=\"k\" href=\"x\">3</a>");
        // A folder named old.htm matches the pattern, yet adds no row and no box.
        ASSERT_EQ(mkdir(tree.PathString("old.htm").c_str(), 0700), 0);
        // skip.txt holds a matching anchor, but its name does not fit "*.htm*", so it gives no
        // row.
        tree.Write("skip.txt", "<a href=\"x\">");
        // The trailing '*' lets the pattern take links.html as well as .htm pages.
        SelectDirectory("*.htm*");
        Choose(window.m_findWhatList, FIND_TAG);
        window.m_tagBox->setCurrentText("a");
        // The window has a first condition row before any is added; it is filled in here.
        CConditionRowDlg *row = window.m_conditionRows.GetAt(0);
        row->m_nameField->SetText("href");
        row->m_valueField->SetText("x");
        RunToEnd(window.m_findAllButton);

        // A tag's hit is its name, just after the '<'.
        EXPECT_EQ(Rows(), (std::vector<Row> { At("links.html", 1, 2), At("links.html", 3, 2) }));
        ASSERT_EQ(Captions(), std::vector<QString> { "Search Complete" });
        EXPECT_EQ(boxes.boxes[0].text, QString("Search complete. 2 item(s) found."));
    }

    TEST_F(SearchCommandsTest, SubfoldersAreSearchedAndShownBelowTheChosenFolder)
    {
        ASSERT_EQ(mkdir(tree.PathString("sub").c_str(), 0700), 0);
        tree.Write("sub/c.htm", ONE_HIT);
        SelectDirectory("**/*.htm*");
        SetFind("old");
        RunToEnd(window.m_findAllButton);

        EXPECT_EQ(Rows(),
            (std::vector<Row> {
                At("a.htm", 1, 1), At("a.htm", 2, 1), At("b.htm", 1, 4), At("sub/c.htm", 1, 4) }));
        const QAbstractItemModel *model = window.m_resultList->model();
        // Column 0 shows the path below the chosen folder, the tooltip the full path.
        EXPECT_EQ(model->index(3, 0).data().toString(), QString("sub/c.htm"));
        EXPECT_EQ(model->index(3, 0).data(Qt::ToolTipRole).toString(),
            QString::fromStdString(tree.PathString("sub/c.htm")));
    }

    TEST_F(SearchCommandsTest, ReplaceAllWritesTheFilesOrTheirBackups)
    {
        // Each case sets the two backup flags and says which file must take the changed text and
        // what the end box says.
        const struct
        {
            const char *name;
            int backup;
            int prefix;
            const char *written; // the file that takes the changed text
            const char *told; // the end box
        } cases[] = {
            { "in place", 0, 0, "a.htm", "Replace complete. 2 item(s) changed in 1 page(s)." },
            { "backup with suffix", 1, 0, "a.htm.bak",
                "Replace complete. 2 item(s) changed, written to 1 .bak file(s); the pages are "
                "unchanged." },
            { "backup with prefix", 1, 1, "(old)a.htm",
                "Replace complete. 2 item(s) changed, written to 1 \"(old)\" file(s); the pages "
                "are unchanged." },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // a.htm is rewritten for each case, since the in-place case changes it.
            tree.Write("a.htm", TWO_LINES);
            // The flags are set straight on the window before the replace reads them.
            window.m_bBackup = c.backup;
            window.m_bBackupPrefix = c.prefix;
            SelectFiles({ "a.htm" });
            SetFind("old");
            SetReplace("new");
            RunToEnd(window.m_replaceAllButton);

            EXPECT_EQ(tree.Read(c.written), "new one\nnew two\n");
            if (c.backup) {
                // With a backup the changed text goes to the other file and the page keeps its
                // text.
                EXPECT_EQ(tree.Read("a.htm"), TWO_LINES);
            }
            // Each pass starts from an empty list, so each case ends with just a.htm's two rows.
            EXPECT_EQ(Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("a.htm", 2, 1) }));
            ASSERT_FALSE(boxes.boxes.empty());
            EXPECT_EQ(boxes.boxes.back().caption, QString("Replace Complete"));
            EXPECT_EQ(boxes.boxes.back().text, QString(c.told));
        }
    }

    TEST_F(SearchCommandsTest, ReplaceChangesOneHitPerPress)
    {
        SelectFiles({ "a.htm" });
        SetFind("old");
        SetReplace("new");
        RunToEnd(window.m_replaceButton);
        EXPECT_EQ(tree.Read("a.htm"), "new one\nold two\n");
        RunToEnd(window.m_replaceButton);
        EXPECT_EQ(tree.Read("a.htm"), "new one\nnew two\n");
        // Like Find Next, Replace raises no end box.
        EXPECT_TRUE(boxes.boxes.empty());
    }

    TEST_F(SearchCommandsTest, EachFailedCheckTellsWhyAndStartsNothing)
    {
        // The three texts are shared because several cases reach the same check from other
        // settings.
        const char *emptyFind =
            "The find field is empty. Please enter a string to find and start the search again";
        const char *noTargets = "No directory or files have been selected. Please select a "
                                "directory or files and start the search again";
        const char *emptyTag =
            "The tag name field is empty. Please enter a tag name and start the search again";
        const struct
        {
            const char *name;
            // mode is the Find What entry; textOption only counts when mode is FIND_TEXT_OPTION.
            int mode;
            int textOption;
            const char *find;
            const char *tag;
            // files says whether a.htm is put in the selection.
            bool files;
            const char *attribute; // name field of the first condition row, Tag only
            const char *caption;
            const char *text;
        } cases[] = {
            { "empty find text", FIND_ANY_INSTANCE, 0, "", "", true, "", "Empty Field", emptyFind },
            { "empty find text in Text", FIND_TEXT, 0, "", "", true, "", "Empty Field", emptyFind },
            { "nothing to search", FIND_ANY_INSTANCE, 0, "old", "", false, "", "No Files Selected",
                noTargets },
            { "empty find passes in Tag", FIND_TAG, 0, "", "p", false, "x", "No Files Selected",
                noTargets },
            { "empty tag name in Tag", FIND_TAG, 0, "", "", true, "x", "Empty Field", emptyTag },
            { "empty tag name within a tag", FIND_TEXT_OPTION, WITHIN_TAG, "old", "", true, "",
                "Empty Field", emptyTag },
            { "empty tag name not within a tag", FIND_TEXT_OPTION, NOT_WITHIN_TAG, "old", "", true,
                "", "Empty Field", emptyTag },
            { "condition row without a name", FIND_TAG, 0, "", "p", true, "", "Empty Field",
                "One of the attribute name fields is empty. Enter the name of a tag attribute." },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Each case uses a new window of its own, so nothing carries over from the fixture's
            // window or from the case before.
            CMainSearchDlg w;
            w.show();
            // seen holds the boxes this case raises, checked below.
            RecordedMessageBoxes seen;
            Choose(w.m_findWhatList, c.mode);
            w.m_textOptionList->setCurrentIndex(c.textOption);
            w.OnTextOptionChanged();
            w.m_findBox->SetText(c.find);
            w.m_tagBox->setCurrentText(c.tag);
            if (c.files) {
                w.m_files.Add(tree.Path("a.htm"));
                // The file goes straight into m_files, then the handler of the Find In choice is
                // called, as in the destruction test at the end.
                w.OnFindInChanged();
            }
            // Only Tag mode has its condition rows checked, so only there is the first row's name
            // set.
            if (c.mode == FIND_TAG)
                w.m_conditionRows.GetAt(0)->m_nameField->SetText(c.attribute);
            Click(w.m_findAllButton);

            // One box per case: the check that fails tells the user and nothing else is shown.
            ASSERT_EQ(seen.boxes.size(), 1u);
            EXPECT_EQ(seen.boxes[0].caption, QString(c.caption));
            EXPECT_EQ(seen.boxes[0].text, QString(c.text));
            EXPECT_EQ(seen.boxes[0].icon, MsgIcon::None);
            // No channel and no running pass show that no worker was started.
            EXPECT_EQ(w.m_pWorker->Channel(), nullptr);
            EXPECT_EQ(w.m_bPassRunning, 0);
            // m_bResultsShown stays 0: a failed check does not even open the list.
            EXPECT_EQ(w.m_bResultsShown, 0); // nothing happened, not even the expansion
        }
    }

    TEST_F(SearchCommandsTest, AReplaceRefusesANameThatWouldChangeTheMarkup)
    {
        // Each case gives a tag action a name that a replace would write into the page.
        const struct
        {
            const char *name;
            int action;
            const char *actionName;
            const char *text;
        } cases[] = {
            { "a tag name holding markup", ACTION_CHANGE_TAG, "x><script>",
                "The tag name \"x><script>\" holds '>', which would change the page's markup. "
                "Enter a name that begins with a letter and holds only letters, digits, '-', "
                "'_', '.' or ':'." },
            { "an attribute name holding a quote", ACTION_SET_ATTRIBUTE, "x\" onload=\"y",
                "The attribute name \"x\" onload=\"y\" holds '\"', which would change the page's "
                "markup. Enter a name without blanks, quotes, '<', '>', '/' or '='." },
            { "no attribute name", ACTION_REMOVE_ATTRIBUTE, "",
                "The attribute name field is empty. Enter a name without blanks, quotes, '<', "
                "'>', '/' or '='." },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            boxes.boxes.clear();
            SelectFiles({ "a.htm" });
            Choose(window.m_findWhatList, FIND_TAG);
            window.m_tagBox->setCurrentText("p");
            // The query itself is valid, so only the action name can stop the replace.
            window.m_conditionRows.GetAt(0)->m_conditionList->setCurrentIndex(CONTAINING);
            window.m_conditionRows.GetAt(0)->m_nameField->SetText("p");
            window.m_actionList->setCurrentIndex(c.action);
            window.m_actionNameField->setText(c.actionName);
            const std::string before = tree.Read("a.htm");
            // The name is checked before anything runs: one box, no pass, and the page as it was.
            Click(window.m_replaceAllButton);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, QString("Invalid Name"));
            EXPECT_EQ(boxes.boxes[0].text, QString(c.text));
            EXPECT_EQ(window.m_bPassRunning, 0);
            EXPECT_EQ(tree.Read("a.htm"), before);
            // Finding writes no name: the same query searches.
            boxes.boxes.clear();
            // The same query with Find All runs to its end, since a search writes no name.
            RunToEnd(window.m_findAllButton);
            EXPECT_EQ(Captions(), std::vector<QString> { "Search Complete" });
        }
    }

    TEST_F(SearchCommandsTest, ChecksThatPassLetTheSearchRun)
    {
        // Each case is set up so that a check could wrongly fire, and the search must still start.
        const struct
        {
            const char *name;
            int mode;
            int textOption;
            const char *tag;
            int findIn;
        } cases[] = {
            { "comment option needs no tag", FIND_TEXT_OPTION, INSIDE_COMMENT, "", FIND_IN_FILES },
            { "files chosen before Directory", FIND_TEXT, 0, "", FIND_IN_DIRECTORY },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            boxes.boxes.clear();
            SelectFiles({ "a.htm" });
            Choose(window.m_findWhatList, c.mode);
            window.m_textOptionList->setCurrentIndex(c.textOption);
            window.OnTextOptionChanged();
            window.m_tagBox->setCurrentText(c.tag);
            Choose(window.m_findInList, c.findIn);
            SetFind("old");
            RunToEnd(window.m_findNextButton);
            // Boxes from the pass itself are allowed; an "Empty Field" box is not.
            for (const MessageBoxRequest &box : boxes.boxes)
                EXPECT_NE(box.caption, QString("Empty Field"));
            // A channel shows that a worker was started for the search.
            EXPECT_NE(window.m_pWorker->Channel(), nullptr);
        }
    }

    TEST_F(SearchCommandsTest, ACommandDisablesTheButtonsAtOnceAndLaterOnesWaitForIt)
    {
        SelectFiles({ "a.htm", "b.htm" });
        SetFind("old");
        Click(window.m_findAllButton);
        // Before the worker has said anything.
        EXPECT_FALSE(window.m_findNextButton->isEnabled());
        EXPECT_FALSE(window.m_preferencesButton->isEnabled());
        // A second command while the pass runs changes nothing.
        window.OnFindNext();
        WaitForPassEnd();
        EXPECT_EQ(Rows().size(), 3u);
        EXPECT_EQ(Captions(), std::vector<QString> { "Search Complete" });
    }

    TEST_F(SearchCommandsTest, LaterCommandsKeepTheWorker)
    {
        SelectFiles({ "a.htm" });
        SetFind("old");
        RunToEnd(window.m_findNextButton);
        ASSERT_NE(window.m_pWorker, nullptr);
        // The first command's channel is kept to compare with the one after the second command.
        const std::shared_ptr<WorkerChannel> first = window.m_pWorker->Channel();
        RunToEnd(window.m_findNextButton);
        EXPECT_EQ(window.m_pWorker->Channel(), first);
        // The worker thread is still alive between commands.
        EXPECT_TRUE(window.m_pWorker->IsRunning());
    }

    TEST_F(SearchCommandsTest, WorkerBoxesHaveNoOwner)
    {
        // "*.none" matches no file in the folder, so the worker raises its own box before the end
        // box.
        SelectDirectory("*.none");
        SetFind("old");
        RunToEnd(window.m_findAllButton);
        ASSERT_EQ(Captions(), (std::vector<QString> { "Empty Directory", "Search Complete" }));
        // The worker's box has no owner, unlike the end box of the pass, which is owned by the
        // window.
        EXPECT_EQ(boxes.boxes[0].owner, nullptr);
        EXPECT_EQ(boxes.boxes[0].text,
            QString("The selected directory does not contain any files with the *.none "
                    "extension."));
        EXPECT_EQ(boxes.boxes[1].text, QString("Search complete. 0 item(s) found."));
    }

    // A project folder's search leaves out what its .gitignore names and what is over the size
    // limit, says so beside the folder before the search and counts each at its end.
    TEST_F(SearchCommandsTest, FiltersShowBesideTheFolderAndTheEndCountsWhatTheyLeftOut)
    {
        // The ignore file names a folder and a page; both are counted in the end box.
        tree.Write(".gitignore", "node_modules/\nb.htm\n");
        ASSERT_EQ(mkdir(tree.PathString("node_modules").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(tree.PathString("node_modules/lib").c_str(), 0700), 0);
        tree.Write("node_modules/lib/c.htm", ONE_HIT);
        // Four bytes of "old\n" plus 1024 * 1024 'x' make 1048580 bytes, just over the limit of 1
        // MB set below.
        tree.Write("big.htm", "old\n" + std::string(1024 * 1024, 'x'));
        window.m_nMaxFileMegabytes = 1;
        SelectDirectory("**/*.htm");
        EXPECT_EQ(window.m_targetLabel->toolTip().toStdString(),
            tree.PathString("") + "  **/*.htm  (except ignored files, files over 1 MB)");
        SetFind("old");
        RunToEnd(window.m_findAllButton);

        // Only a.htm's hits are found: b.htm and node_modules are ignored and big.htm is too
        // large.
        EXPECT_EQ(Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("a.htm", 2, 1) }));
        ASSERT_EQ(Captions(), std::vector<QString> { "Search Complete" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("Search complete. 2 item(s) found. Left out: 1 file and 1 folder ignored by "
                    ".gitignore, 1 file over 1 MB."));

        // Without the ignore files and the limit everything is searched, and nothing is told.
        window.m_nIgnoreFiles = 0;
        window.m_nMaxFileMegabytes = 0;
        SelectDirectory("**/*.htm");
        EXPECT_EQ(
            window.m_targetLabel->toolTip().toStdString(), tree.PathString("") + "  **/*.htm");
        RunToEnd(window.m_findAllButton);
        // Worked count: a.htm 2 + b.htm 1 + node_modules/lib/c.htm 1 + big.htm 1 = 5.
        EXPECT_EQ(Rows().size(), 5u);
        EXPECT_EQ(boxes.boxes.back().text, QString("Search complete. 5 item(s) found."));
    }

    // The pass stops at a target it cannot read and asks, in a real box of its own, whether to
    // go on; meanwhile it waits for the window.
    class WorkerWaitsInABoxTest : public SearchCommandsTest
    {
    protected:
        void SetUp() override
        {
            SearchCommandsTest::SetUp();
            // pipe.htm is between a.htm and b.htm, so a.htm's rows are in before the question and
            // b.htm's come after it.
            MakeFifo("pipe.htm");
            SelectFiles({ "a.htm", "pipe.htm", "b.htm" });
            SetFind("old");
            // The recording handler is kept, and the empty one makes the pass raise a real box.
            m_recorder = SetMessageBoxHandler({}); // real boxes
            Click(window.m_findAllButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return OpenBox("Proceed With Search") != nullptr; }, PASS_TIMEOUT_MS));
            // A QPointer reads null once the box is deleted, which the close checks below allow
            // for.
            question = OpenBox("Proceed With Search");
            // The channel is kept so the test can still see this worker end after the window has
            // let go of it.
            channel = window.m_pWorker->Channel();
            // From here on the boxes of the window are recorded again.
            boxes.boxes.clear();
            // The recorder is back for the window's own boxes, while the real question stays open.
            SetMessageBoxHandler(m_recorder);
        }

        QPointer<QMessageBox> question;
        std::shared_ptr<WorkerChannel> channel;

    private:
        MessageBoxHandler m_recorder; // the one `boxes` installed
    };

    TEST_F(WorkerWaitsInABoxTest, TheBoxLeavesTheWindowUsable)
    {
        EXPECT_EQ(question->text(),
            QString::fromStdString("There was an error while openning "
                + tree.PathString("pipe.htm") + ".\n Skip this file and continue the search?"));
        // No parent and no modality: the box blocks neither the window nor the other tests'
        // checks.
        EXPECT_EQ(question->parent(), nullptr);
        EXPECT_EQ(question->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The stop button stays shown while the worker waits for the answer.
        EXPECT_TRUE(Shown(window.m_stopButton));
        // The rows of the first file are there while the box is open.
        EXPECT_EQ(Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("a.htm", 2, 1) }));

        // OK skips the file and the pass goes on to the last one.
        question->button(QMessageBox::Ok)->click();
        WaitForPassEnd();
        // Worked count: a.htm's 2 rows plus b.htm's 1 after the pipe is skipped.
        EXPECT_EQ(Rows().size(), 3u);
        EXPECT_EQ(Captions(), std::vector<QString> { "Search Complete" });
    }

    TEST_F(WorkerWaitsInABoxTest, StopEndsThePassWithTheCountSoFarAndTheNextCommandGetsANewWorker)
    {
        Click(window.m_stopButton);

        ASSERT_EQ(Captions(), std::vector<QString> { "Search Stopped" });
        // The 2 items are a.htm's rows, found before the pass reached the pipe.
        EXPECT_EQ(boxes.boxes[0].text, QString("Search stopped. 2 item(s) found before the stop."));
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_FALSE(Shown(window.m_stopButton));
        // The window no longer holds the worker that waits on the question.
        EXPECT_EQ(window.m_pWorker->Channel(), nullptr);
        // The question no longer matters: it is closed, and the worker it held ends.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !question || !question->isVisible(); }));
        // The old worker ends within the pass timeout, even though the question was never
        // answered.
        EXPECT_TRUE(channel->m_hEndedEvent.WaitFor(std::chrono::milliseconds(PASS_TIMEOUT_MS)));
        // Whatever the dropped worker still sends adds no row.
        EXPECT_FALSE(RowArrives()); // nothing of the dropped worker arrives
        EXPECT_EQ(Rows().size(), 2u);

        // The recorder answers OK this time: the pipe is skipped.
        RunToEnd(window.m_findAllButton);
        ASSERT_NE(window.m_pWorker, nullptr);
        // A different channel shows that a new worker took this pass.
        EXPECT_NE(window.m_pWorker->Channel(), channel);
        EXPECT_EQ(Rows().size(), 3u);
        EXPECT_EQ(boxes.boxes.back().text, QString("Search complete. 3 item(s) found."));
    }

    TEST_F(WorkerWaitsInABoxTest, ClosingTheWindowEndsTheWorkerThatWaitsForIt)
    {
        window.close();
        // The worker has ended by the time close returns.
        EXPECT_TRUE(channel->m_bEnded);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !question || !question->isVisible(); }));
        // Closing raises no end box of the pass.
        EXPECT_TRUE(boxes.boxes.empty()); // no "Search Complete" at close
    }

    TEST_F(SearchCommandsTest, StopDuringABusyPassKeepsWhatWasFoundSoFar)
    {
        StartLongPass();
        // The bar tells the progress in the file, the target label which file of how many.
        EXPECT_TRUE(QTest::qWaitFor([this] {
            // The label reads "1 of 1: " and ends with the file's name while the pass is in
            // loop.htm.
            return window.m_targetLabel->text().startsWith("1 of 1: ")
                && window.m_targetLabel->text().endsWith("loop.htm");
        }));
        // A maximum above 1 shows that the bar measures progress within the file.
        EXPECT_GT(window.m_progressBar->maximum(), 1);
        const std::shared_ptr<WorkerChannel> channel = window.m_pWorker->Channel();
        Click(window.m_stopButton);

        // The count is taken right after the stop; the checks below show no row comes after it.
        const int found = window.m_resultList->RowCount();
        ASSERT_EQ(Captions(), std::vector<QString> { "Replace Stopped" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("Replace stopped. %1 item(s) changed in 1 page(s) before the stop; the other "
                    "pages are unchanged.")
                .arg(found));
        // The label goes back to the size of the selection once the pass has stopped.
        EXPECT_EQ(window.m_targetLabel->text(), QString("1 file(s) selected."));
        EXPECT_TRUE(channel->m_hEndedEvent.WaitFor(std::chrono::milliseconds(PASS_TIMEOUT_MS)));
        EXPECT_FALSE(RowArrives());
        EXPECT_EQ(window.m_resultList->RowCount(), found);
        // Every change written has its row, the one in hand at the stop included: each "a"
        // replaced by "ba" made the page one byte longer.
        EXPECT_EQ(tree.Read("loop.htm").size(), LONG_PAGE_HITS + std::size_t(found));
        // Fewer rows than hits prove the stop came before the end of the page.
        EXPECT_LT(std::size_t(found), LONG_PAGE_HITS);
        EXPECT_EQ(
            window.windowTitle(), QString("Sorvex - %1 changed in 1 file (stopped)").arg(found));
    }

    TEST_F(SearchCommandsTest, StopKeepsTheRowOfEveryChangeWritten)
    {
        // Stops at many moments of the pass: the list and the page agree each time.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            StartLongPass();
            // The waits cycle through 0, 1, 2, 3 and 4 ms, so the stop lands at different moments
            // of the pass.
            QTest::qWait(round % 5);
            Click(window.m_stopButton);
            // Each round checks again that the page's extra bytes match the number of rows.
            EXPECT_EQ(tree.Read("loop.htm").size(), LONG_PAGE_HITS + Rows().size());
            // The boxes are cleared so each round starts with none recorded.
            boxes.boxes.clear();
        }
    }

    TEST_F(SearchCommandsTest, AFailedSaveEndsThePassAndDropsTheRowsOfThePageNotSaved)
    {
        tree.Write("c.htm", TWO_LINES);
        // b.htm is made read-only, so saving it fails.
        ASSERT_EQ(chmod(tree.PathString("b.htm").c_str(), 0444), 0);
        SelectFiles({ "a.htm", "b.htm", "c.htm" });
        SetFind("old");
        SetReplace("new");
        Click(window.m_replaceAllButton);
        // No stop button needed: the window gives its commands back by itself.
        WaitForPassEnd();

        EXPECT_TRUE(CommandsEnabled());
        EXPECT_FALSE(Shown(window.m_stopButton));
        // Two boxes: the save error first, then the end box.
        ASSERT_EQ(Captions(), (std::vector<QString> { "Error Saving Changes", "Replace Stopped" }));
        EXPECT_EQ(boxes.boxes[1].text,
            QString("Replace stopped. 2 item(s) changed in 1 page(s). b.htm could not be saved and "
                    "keeps its text; the pages after it were not searched."));
        // The list names only the changes that reached a page; c.htm was never searched.
        EXPECT_EQ(Rows(), (std::vector<Row> { At("a.htm", 1, 1), At("a.htm", 2, 1) }));
        EXPECT_EQ(tree.Read("a.htm"), "new one\nnew two\n");
        EXPECT_EQ(tree.Read("b.htm"), ONE_HIT);
        EXPECT_EQ(tree.Read("c.htm"), TWO_LINES);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 2 changed in 1 file, b.htm not saved"));

        // The next command runs on a new worker.
        ASSERT_EQ(chmod(tree.PathString("b.htm").c_str(), 0644), 0);
        boxes.boxes.clear();
        // a.htm has no "old" left, so this pass changes b.htm's 1 and c.htm's 2: 3 changes in 2
        // files.
        RunToEnd(window.m_replaceAllButton);
        EXPECT_EQ(tree.Read("b.htm"), "<p>new</p>");
        EXPECT_EQ(
            Rows(), (std::vector<Row> { At("b.htm", 1, 4), At("c.htm", 1, 1), At("c.htm", 2, 1) }));
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 3 changed in 2 files"));
    }

    TEST_F(SearchCommandsTest, TheTitleTellsTheOutcomeOfEveryCommand)
    {
        SelectFiles({ "a.htm", "b.htm" });
        SetFind("old");
        // Before any command the title is just the name.
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        // Find Next in the collapsed window: its rows go to the hidden list, so the title is
        // where the user sees that something was found.
        RunToEnd(window.m_findNextButton);
        ASSERT_EQ(window.m_bResultsShown, 0);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 2 found in 2 files"));
        RunToEnd(window.m_findNextButton); // counts this press only, not the whole list
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 1 found in 1 file"));
        RunToEnd(window.m_findAllButton);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 3 found in 2 files"));
        SetFind("absent");
        RunToEnd(window.m_findAllButton);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - nothing found"));
        // Replace with a find that matches nothing says so in the title.
        RunToEnd(window.m_replaceButton);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - nothing changed"));
        SetFind("old");
        SetReplace("new");
        RunToEnd(window.m_replaceButton);
        EXPECT_EQ(window.windowTitle(), QString("Sorvex - 2 changed in 2 files"));
        window.m_bBackup = 1;
        // Only a.htm's "old two" is left, so Replace All changes 1 in 1 file, written to a .bak
        // file.
        RunToEnd(window.m_replaceAllButton);
        EXPECT_EQ(
            window.windowTitle(), QString("Sorvex - 1 changed in 1 file, written to .bak files"));
    }

    // The classic reading looks for an element's end tag, so it finds no img: the end box says
    // which reading does.
    TEST_F(SearchCommandsTest, ATagSearchForAVoidElementSaysHowToFindIt)
    {
        // IMG and br have no end tag in the page, while p has one.
        tree.Write("p.htm", "<p>a<IMG src=x.png><br>b</p>");
        SelectFiles({ "p.htm" });
        Choose(window.m_findWhatList, FIND_TAG);
        // The only condition row is removed, so the search is by tag name alone.
        window.m_conditionRows.GetAt(0)->m_removeButton->click(); // no conditions
        for (const char *tag : { "IMG", "br", "p" }) {
            SCOPED_TRACE(tag);
            boxes.boxes.clear();
            window.m_tagBox->setCurrentText(tag);
            RunToEnd(window.m_findAllButton);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            // Only p is expected to be found; the other two get the hint in their end box.
            const bool found = std::string(tag) == "p";
            EXPECT_EQ(boxes.boxes[0].text.contains("Read pages by HTML rules"), !found)
                << boxes.boxes[0].text.toStdString();
            if (!found) {
                EXPECT_TRUE(boxes.boxes[0].text.startsWith(
                    QString("Search complete. 0 item(s) found.\n\n<%1> has no end tag").arg(tag)));
            }
        }
        // Read by HTML rules, the element is found and no hint is needed.
        window.m_bHtmlRules = 1;
        boxes.boxes.clear();
        window.m_tagBox->setCurrentText("img");
        RunToEnd(window.m_findAllButton);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QString("Search complete. 1 item(s) found."));
    }

    // A new command's pass tells its own outcome; until it ends the title tells none.
    TEST_F(SearchCommandsTest, ANewCommandTakesTheLastOutcomeFromTheTitle)
    {
        SelectFiles({ "a.htm" });
        SetFind("old");
        RunToEnd(window.m_findAllButton);
        // The outcome of this Find All is in the title before the long pass starts.
        ASSERT_EQ(window.windowTitle(), QString("Sorvex - 2 found in 1 file"));
        StartLongPass();
        // The title has gone back to the plain name while the new pass runs.
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        Click(window.m_stopButton);
        EXPECT_TRUE(window.windowTitle().endsWith(" (stopped)"));
    }

    TEST_F(SearchCommandsTest, ClosingDuringAReplaceAsksFirst)
    {
        StartLongPass();
        // The spy counts finished signals, to tell whether the dialog really closed.
        QSignalSpy finished(&window, &QDialog::finished);
        // Cancel must keep the window open and the replace running.
        boxes.answer = MsgResult::Cancel;
        window.close();
        ASSERT_EQ(Captions(), std::vector<QString> { "Replace Running" });
        EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::OkCancel);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(window.m_bPassRunning);

        boxes.answer = MsgResult::Ok;
        // The channel is kept before the close drops it, to check afterwards that the worker
        // ended.
        const std::shared_ptr<WorkerChannel> channel = window.m_pWorker->Channel();
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(finished.count(), 1);
        // Once the close is accepted the worker has ended by the time close returns.
        EXPECT_TRUE(channel->m_bEnded);
    }

    // The question is no moment for the replace to go on changing pages the user may be about
    // to keep from it.
    TEST_F(SearchCommandsTest, TheCloseQuestionHoldsTheReplaceWhileItIsOpen)
    {
        StartLongPass();
        // Both flags are set inside the handler, which runs while the question is open.
        bool settled = false;
        bool heldStill = false;
        const MessageBoxHandler recorder =
            SetMessageBoxHandler([&](const MessageBoxRequest &request) {
                EXPECT_EQ(request.caption, QString("Replace Running"));
                // What the pass reported before the question still reaches the list; after
                // that nothing arrives.
                for (int i = 0; i < 50 && !settled; ++i)
                    settled = !RowArrives();
                // A further check while the question is still open shows that the pass is held.
                heldStill = !RowArrives();
                return MsgResult::Cancel;
            });
        window.close();
        SetMessageBoxHandler(recorder);
        EXPECT_TRUE(settled);
        EXPECT_TRUE(heldStill);
        // Kept open, the window lets the replace go on.
        EXPECT_TRUE(window.isVisible());
        // After Cancel the pass goes on and rows come again.
        EXPECT_TRUE(RowArrives());
        // The stop ends the long pass before the test is over.
        Click(window.m_stopButton);
    }

    TEST_F(SearchCommandsTest, ClosingDuringABusyPassEndsTheWorker)
    {
        StartLongPass();
        const std::shared_ptr<WorkerChannel> channel = window.m_pWorker->Channel();
        window.close();
        EXPECT_TRUE(channel->m_bEnded);
        // The window no longer holds a channel after the close.
        EXPECT_EQ(window.m_pWorker->Channel(), nullptr);
    }

    TEST_F(SearchCommandsTest, ClosingWaitsForAWorkerThatStopLetGoOf)
    {
        StartLongPass();
        const std::shared_ptr<WorkerChannel> channel = window.m_pWorker->Channel();
        // The stop lets go of the worker, yet the close below still waits for it to end.
        Click(window.m_stopButton);
        window.close();
        EXPECT_TRUE(channel->m_bEnded);
    }

    TEST_F(SearchCommandsTest, AWindowDestroyedDuringAPassLeavesNothingBehind)
    {
        // The window is built in the inner block, so its destructor runs while the replace is
        // under way.
        tree.Write("loop.htm", std::string(LONG_PAGE_HITS, 'a'));
        std::shared_ptr<WorkerChannel> channel;
        {
            CMainSearchDlg w;
            w.show();
            w.m_files.Add(tree.Path("loop.htm"));
            w.OnFindInChanged();
            w.m_findBox->SetText("a");
            w.m_replaceBox->SetText("ba");
            // The handler is called directly, not through its button.
            w.OnReplaceAll();
            channel = w.m_pWorker->Channel();
            // 50 ms give the worker time to be busy in the page before the window is destroyed.
            QTest::qWait(50);
        }
        // The worker has ended once the window is gone.
        EXPECT_TRUE(channel->m_bEnded);
        QTest::qWait(100); // anything the worker queued for the window is dropped with it
    }

    // The regex box is alive: its groups reach the replacement, Preserve case the letter case,
    // and Ignore Whitespace, which a regular expression does not read, is greyed out meanwhile.
    TEST_F(SearchCommandsTest, RegexReplacesWithGroupsAndPreservedCase)
    {
        // The first line has a capital first letter, the second is all capitals, to test both
        // kinds of Preserve case.
        tree.Write("r.htm", "Old one\nOLD TWO\n");
        SelectFiles({ "r.htm" });
        window.m_regexBox->setChecked(true);
        // Ignore Whitespace is greyed out as soon as the regex box is checked.
        EXPECT_FALSE(window.m_ignoreWhitespaceBox->isEnabled());
        window.m_preserveCaseBox->setChecked(true);
        // Group 1 takes the word after "old ".
        SetFind("old (\\w+)");
        SetReplace("new $1!");
        RunToEnd(window.m_replaceAllButton);
        // "Old" becomes "New" and "OLD" becomes "NEW"; $1 keeps "one" and "TWO" as found, and "!"
        // follows each.
        EXPECT_EQ(tree.Read("r.htm"), "New one!\nNEW TWO!\n");
        window.m_regexBox->setChecked(false);
        EXPECT_TRUE(window.m_ignoreWhitespaceBox->isEnabled());
    }

    TEST_F(SearchCommandsTest, ABadRegexIsToldWithItsPlaceAndStartsNothing)
    {
        SelectFiles({ "a.htm" });
        window.m_regexBox->setChecked(true);
        // The pattern has eight characters, so character 9 in the box is the place just after its
        // end, where the ")" is missing.
        SetFind("old (one");
        Click(window.m_findAllButton);
        ASSERT_EQ(Captions(), std::vector<QString> { "Regular Expression Error" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("The regular expression in the find field does not compile at character 9: "
                    "missing closing parenthesis. Correct it, or clear \"Use Regular "
                    "Expressions\" to find it as plain text."));
        EXPECT_EQ(window.m_bPassRunning, 0);

        boxes.boxes.clear();
        SetFind("old (one)");
        // The pattern has one group, so "$2" names a group it does not have.
        SetReplace("$2");
        Click(window.m_replaceAllButton);
        ASSERT_EQ(Captions(), std::vector<QString> { "Regular Expression Error" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("The replacement names group 2 at character 1, which the regular expression "
                    "does not have. Write $$ for a dollar sign."));
        // Refused before any pass, the replace leaves a.htm as it was.
        EXPECT_EQ(tree.Read("a.htm"), TWO_LINES);
    }

} // namespace
} // namespace sorvex::test
