// Queries saved from the window and loaded back into it, and the start-up query.
#include "preferences_dlg.h"
#include "query_file.h"
#include "search_app.h"
#include "search_window_test.h"

#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex::test {
namespace {

    // The fixture adds helpers over SearchWindowTest: the i-th condition row of a window, reading
    // and writing query files in the temporary tree, and loading through the window's button with
    // the fixture answering the file chooser.
    class QueryWindowTest : public SearchWindowTest
    {
    protected:
        CConditionRowDlg *Row(CMainSearchDlg &w, int i) { return w.m_conditionRows.GetAt(i); }
        CQueryFile Stored(const std::string &name)
        {
            // A read result tests true on success and then holds the query. Otherwise it holds an
            // error string, which is printed with the failed expectation.
            QueryReadResult read = ReadQueryFile(tree.PathString(name));
            EXPECT_TRUE(read) << read.error;
            // On failure an empty query is returned, so the test goes on with the failure already
            // recorded.
            return read ? *read.query : CQueryFile();
        }
        void Store(const std::string &name, const CQueryFile &query)
        {
            // ASSERT inside a void helper ends only the helper; the calling test keeps running.
            ASSERT_TRUE(WriteQueryFile(query, tree.PathString(name)));
        }
        void LoadThroughButton(CMainSearchDlg &w, const std::string &name)
        {
            // chosenPath is what the fixture's file chooser returns for the next request.
            chosenPath = QString::fromStdString(tree.PathString(name));
            // A window built inside a test needs the fixture set as its desktop to get chosenPath
            // and have its request recorded.
            w.m_pDesktop = this;
            Click(w.m_loadQueryButton);
        }
    };

    TEST_F(QueryWindowTest, ATagQueryWithTwoConditionsComesBackAsItWasSaved)
    {
        Choose(window.m_findWhatList, FIND_TAG);
        window.m_tagBox->setCurrentText("a");
        Row(window, 0)->m_nameField->SetText("href");
        Row(window, 0)->m_valueField->SetText("x.htm");
        // Comparison 1 is saved as 1 and shown back as "!=".
        Choose(Row(window, 0)->m_comparisonList, 1);
        window.AddConditionRow();
        // Condition 2 shows as "Containing" and hides the row's value field, as the loaded
        // window's checks show.
        Choose(Row(window, 1)->m_conditionList, 2);
        Row(window, 1)->m_nameField->SetText("Home");
        Choose(window.m_actionList, ACTION_SET_ATTRIBUTE);
        window.m_actionNameField->setText("class");
        // The value is longer than its field, so the cursor check after loading means something.
        window.m_actionValueField->setText("a-value-longer-than-its-field.html");
        window.m_matchCaseBox->setChecked(true);
        window.m_ignoreWhitespaceBox->setChecked(false);
        window.m_bBackup = 1;
        window.m_bBackupPrefix = 1;
        window.m_strDirectory = tree.Dir();
        window.m_strPattern = "*.htm*";
        Choose(window.m_findInList, FIND_IN_DIRECTORY);

        chosenPath = QString::fromStdString(tree.PathString("tag.sqf"));
        Click(window.m_saveQueryButton);
        // Exactly one chooser request is expected: a save with the sqf filter and suffix and no
        // proposed name.
        ASSERT_EQ(fileRequests.size(), 1u);
        EXPECT_TRUE(fileRequests[0].bSave);
        EXPECT_EQ(fileRequests[0].filter, QString("Search Query Files (*.sqf)"));
        EXPECT_EQ(fileRequests[0].defaultSuffix, QString("sqf"));
        EXPECT_TRUE(fileRequests[0].proposedName.isEmpty());
        // No box means the save went through without a message.
        EXPECT_TRUE(boxes.boxes.empty());

        const CQueryFile stored = Stored("tag.sqf");
        EXPECT_EQ(stored.m_nFindWhat, FIND_TAG);
        EXPECT_EQ(stored.m_nAction, ACTION_SET_ATTRIBUTE);
        EXPECT_EQ(stored.m_strTagName, "a");
        EXPECT_EQ(Items(stored.m_conditions), (std::vector<int> { 0, 2 }));
        // Row 1's comparison was never changed, so it is saved as 0.
        EXPECT_EQ(Items(stored.m_comparisons), (std::vector<int> { 1, 0 }));
        EXPECT_EQ(Items(stored.m_attributes), (std::vector<CString> { "href", "Home" }));
        EXPECT_EQ(stored.m_nMatchCase, 1);
        EXPECT_EQ(stored.m_nIgnoreWhitespace, 0);
        EXPECT_EQ(stored.m_strDirectory, tree.Dir());

        // A fresh window, loaded from the file, must show everything the first one saved.
        CMainSearchDlg loaded;
        loaded.show();
        LoadThroughButton(loaded, "tag.sqf");
        EXPECT_FALSE(fileRequests.empty());
        EXPECT_EQ(loaded.m_findWhatList->currentIndex(), FIND_TAG);
        EXPECT_EQ(loaded.m_tagBox->currentText(), QString("a"));
        ASSERT_EQ(loaded.m_conditionRows.GetSize(), 2);
        // NoConditions 0 means both rows are real conditions, not the single hidden placeholder.
        EXPECT_EQ(loaded.m_conditionRows.NoConditions(), 0);
        EXPECT_TRUE(Shown(Row(loaded, 0)->m_conditionList));
        EXPECT_EQ(Row(loaded, 0)->m_nameField->Text(), QString("href"));
        EXPECT_EQ(Row(loaded, 0)->m_valueField->Text(), QString("x.htm"));
        EXPECT_EQ(Row(loaded, 0)->m_comparisonList->currentText(), QString("!="));
        EXPECT_EQ(Row(loaded, 1)->m_conditionList->currentText(), QString("Containing"));
        EXPECT_EQ(Row(loaded, 1)->m_nameField->Text(), QString("Home"));
        EXPECT_FALSE(Shown(Row(loaded, 1)->m_valueField));
        EXPECT_EQ(loaded.m_actionList->currentText(), QString("Set Attribute"));
        EXPECT_TRUE(Shown(loaded.m_actionNameField));
        EXPECT_EQ(loaded.m_actionNameField->text(), QString("class"));
        EXPECT_TRUE(Shown(loaded.m_connectorLabel));
        EXPECT_EQ(loaded.m_connectorLabel->text(), QString("To:"));
        EXPECT_EQ(loaded.m_actionValueField->text(), QString("a-value-longer-than-its-field.html"));
        // Shown from its start, not scrolled to its tail.
        EXPECT_EQ(loaded.m_actionValueField->cursorPosition(), 0);
        EXPECT_TRUE(loaded.m_matchCaseBox->isChecked());
        EXPECT_FALSE(loaded.m_ignoreWhitespaceBox->isChecked());
        EXPECT_EQ(loaded.m_bBackup, 1);
        EXPECT_EQ(loaded.m_bBackupPrefix, 1);
        EXPECT_EQ(loaded.m_strPattern, "*.htm*");
        // The tooltip holds the full folder path, then two spaces, then the pattern.
        EXPECT_EQ(loaded.m_targetLabel->toolTip(),
            QString::fromStdString(tree.PathString("") + "  *.htm*"));
        // After loading, the window's last query equals the stored file as a whole.
        EXPECT_EQ(*loaded.m_pLastQuery, stored);
    }

    // A regex query that came back as plain text would search for something else: the two
    // boxes go into the file (schema 2) and come back with it.
    TEST_F(QueryWindowTest, ARegexQueryComesBackWithItsBoxes)
    {
        window.m_findBox->SetText("http://([^/]+)");
        window.m_replaceBox->SetText("https://$1");
        window.m_regexBox->setChecked(true);
        window.m_preserveCaseBox->setChecked(true);
        chosenPath = QString::fromStdString(tree.PathString("regex.sqf"));
        Click(window.m_saveQueryButton);
        EXPECT_TRUE(boxes.boxes.empty());
        const CQueryFile stored = Stored("regex.sqf");
        EXPECT_EQ(stored.m_nRegex, 1);
        EXPECT_EQ(stored.m_nPreserveCase, 1);
        // The two bytes after the first two carry schema 2, low byte first, as the file the reader
        // expects.
        EXPECT_EQ(tree.Read("regex.sqf").substr(2, 2), std::string("\x02\x00", 2));

        CMainSearchDlg loaded;
        loaded.show();
        LoadThroughButton(loaded, "regex.sqf");
        EXPECT_TRUE(loaded.m_regexBox->isChecked());
        EXPECT_TRUE(loaded.m_preserveCaseBox->isChecked());
        // With regex on, the ignore-whitespace box is disabled.
        EXPECT_FALSE(loaded.m_ignoreWhitespaceBox->isEnabled());
        EXPECT_EQ(loaded.m_findBox->Text(), QString("http://([^/]+)"));
    }

    TEST_F(QueryWindowTest, AHiddenRowIsSavedAndComesBackAsACondition)
    {
        Choose(window.m_findWhatList, FIND_TAG);
        Row(window, 0)->m_nameField->SetText("id");
        Row(window, 0)->m_valueField->SetText("7");
        // Removing the only row leaves it hidden with NoConditions 1, but its filled-in name is
        // still saved.
        window.RemoveConditionRow();
        ASSERT_EQ(window.m_conditionRows.NoConditions(), 1);
        window.SaveQuery(QString::fromStdString(tree.PathString("hidden.sqf")));
        EXPECT_EQ(Items(Stored("hidden.sqf").m_attributes), std::vector<CString> { "id" });

        CMainSearchDlg loaded;
        loaded.show();
        // Loaded back, the saved attribute makes the row a shown, real condition again.
        loaded.LoadQuery(QString::fromStdString(tree.PathString("hidden.sqf")));
        ASSERT_EQ(loaded.m_conditionRows.GetSize(), 1);
        EXPECT_EQ(loaded.m_conditionRows.NoConditions(), 0);
        EXPECT_TRUE(Shown(Row(loaded, 0)->m_nameField));
        EXPECT_EQ(Row(loaded, 0)->m_nameField->Text(), QString("id"));
        EXPECT_EQ(Row(loaded, 0)->m_valueField->Text(), QString("7"));
        // The search takes it as a condition.
        loaded.FillSearchJob();
        EXPECT_EQ(loaded.m_pJob->m_bNoConditions, 0);
        ASSERT_EQ(loaded.m_pJob->m_rows.GetSize(), 1);
        EXPECT_EQ(loaded.m_pJob->m_rows[0].attribute, "id");
    }

    TEST_F(QueryWindowTest, ATagQueryWithoutConditionsLeavesTheSingleHiddenRow)
    {
        // A tag query with no attributes at all.
        CQueryFile query;
        query.m_nFindWhat = FIND_TAG;
        query.m_strTagName = "img";
        Store("bare.sqf", query);
        // Start from a window with two rows, to see them go.
        Choose(window.m_findWhatList, FIND_TAG);
        window.AddConditionRow();
        window.LoadQuery(QString::fromStdString(tree.PathString("bare.sqf")));
        // Loading collapses the two rows to the single hidden placeholder row.
        ASSERT_EQ(window.m_conditionRows.GetSize(), 1);
        EXPECT_EQ(window.m_conditionRows.NoConditions(), 1);
        EXPECT_FALSE(Shown(Row(window, 0)->m_nameField));
    }

    TEST_F(QueryWindowTest, SelectedFilesShowTheirCountAndStartFromTheTop)
    {
        CQueryFile query;
        query.m_nFindIn = FIND_IN_FILES;
        for (const char *file : { "/x/a.htm", "/x/b.htm", "/x/c.htm" })
            query.m_files.Add(file);
        query.m_strFind = "old";
        Store("files.sqf", query);
        // A stale result row and a chosen size let the checks below see that loading clears
        // results and keeps the size.
        window.m_resultList->AddRow("/x/a.htm", 1, 1);
        window.resize(700, window.height());
        const QSize size = window.size();

        window.LoadQuery(QString::fromStdString(tree.PathString("files.sqf")));
        EXPECT_EQ(window.m_targetLabel->text(), QString("3 file(s) selected."));
        EXPECT_EQ(
            Items(window.m_files), (std::vector<CString> { "/x/a.htm", "/x/b.htm", "/x/c.htm" }));
        // Each loaded file gets a resume position of 0, so every search starts from the top of the
        // file.
        EXPECT_EQ(Items(window.m_resumePositions), (std::vector<int> { 0, 0, 0 }));
        EXPECT_EQ(window.m_findBox->Text(), QString("old"));
        // The rows of the last query would seem to answer this one: they go. Not part of a
        // query: the window's size.
        EXPECT_EQ(window.m_resultList->RowCount(), 0);
        EXPECT_EQ(window.size(), size);
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // A query brings its backup mode along unasked: the window shows it under the commands,
    // and the replace's end box says where the changes went.
    TEST_F(QueryWindowTest, ABackupModeALoadedQueryBringsIsShownAndTold)
    {
        // Backup mode is off at first, so the label is hidden.
        EXPECT_FALSE(Shown(window.m_backupLabel));
        // "old" appears twice, inside a tag and after it, and both count in the two changed items
        // reported below.
        tree.Write("a.htm", "<p>old</p> old");
        CQueryFile query;
        query.m_bBackup = 1;
        query.m_nFindIn = FIND_IN_FILES;
        query.m_files.Add(tree.Path("a.htm"));
        query.m_strFind = "old";
        query.m_strReplace = "new";
        Store("backup.sqf", query);
        // The query's m_bBackup reaches the window through loading, without the preferences
        // dialog.
        LoadThroughButton(window, "backup.sqf");

        EXPECT_TRUE(Shown(window.m_backupLabel));
        EXPECT_TRUE(window.m_backupLabel->text().contains("Backup mode on"));
        EXPECT_TRUE(window.m_backupLabel->text().contains(".bak files"));
        EXPECT_TRUE(window.m_replaceAllButton->toolTip().contains("leave the pages as they are"));
        // Beside the replace commands, clear of every other control.
        EXPECT_EQ(window.m_backupLabel->x(), window.m_replaceAllButton->x());
        EXPECT_GT(window.m_backupLabel->y(), window.m_preferencesButton->geometry().bottom());
        EXPECT_LT(window.m_backupLabel->geometry().bottom(), window.m_resultsToggle->y());

        RunToEnd(window.m_replaceAllButton);
        // In backup mode the page keeps its old text and the replaced text goes to the .bak file
        // beside it.
        EXPECT_EQ(tree.Read("a.htm"), "<p>old</p> old");
        EXPECT_EQ(tree.Read("a.htm.bak"), "<p>new</p> new");
        // Captions lists the captions of the recorded boxes in order.
        ASSERT_EQ(Captions(), std::vector<QString> { "Replace Complete" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("Replace complete. 2 item(s) changed, written to 1 .bak file(s); the pages are "
                    "unchanged."));
        EXPECT_EQ(
            window.windowTitle(), QString("Sorvex - 2 changed in 1 file, written to .bak files"));

        // Off again in the preferences, the label goes.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<CPreferencesDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->m_backupBox->setChecked(false);
            // Accepting writes backup 0 into the window, which hides the label and empties the
            // tooltip.
            dialog->accept();
        });
        Click(window.m_preferencesButton);
        EXPECT_EQ(window.m_bBackup, 0);
        EXPECT_FALSE(Shown(window.m_backupLabel));
        EXPECT_TRUE(window.m_replaceAllButton->toolTip().isEmpty());
    }

    // The rows and the title of the last search would seem to answer a query just loaded.
    TEST_F(QueryWindowTest, ALoadedQueryClearsTheLastOutcome)
    {
        tree.Write("a.htm", "<p>old</p>");
        // A completed search gives the window a title count and result rows, which the load must
        // then clear.
        SelectFiles({ "a.htm" });
        SetFind("old");
        RunToEnd(window.m_findAllButton);
        ASSERT_EQ(window.windowTitle(), QString("Sorvex - 1 found in 1 file"));
        CQueryFile query;
        query.m_strFind = "other";
        Store("other.sqf", query);
        LoadThroughButton(window, "other.sqf");
        EXPECT_EQ(window.windowTitle(), QString("Sorvex"));
        EXPECT_EQ(window.m_resultList->RowCount(), 0);
    }

    TEST_F(QueryWindowTest, ARefusedFileIsToldAndChangesNothing)
    {
        // The reader refuses these bytes. The expected message takes its reason from ReadQueryFile
        // rather than a fixed string.
        tree.Write("bad.sqf", std::string("\xff\xff\x01\x00\x0a\x00NotAQuery", 15));
        const std::string why = ReadQueryFile(tree.PathString("bad.sqf")).error;
        ASSERT_FALSE(why.empty());
        SetFind("keep");
        // The last query is saved so it can be compared after the refused load.
        const CQueryFile before = *window.m_pLastQuery;

        window.LoadQuery(QString::fromStdString(tree.PathString("bad.sqf")));
        ASSERT_EQ(Captions(), std::vector<QString> { "Query File Error" });
        // The message gives the path, a colon and newline, the reader's reason, then a line of
        // advice, with no icon.
        EXPECT_EQ(boxes.boxes[0].text,
            QString::fromStdString("Sorvex encountered the following error while trying to load "
                + tree.PathString("bad.sqf") + ":\n" + why
                + "\nMake sure that the file exists and is not corrupt and try again."));
        EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::None);
        EXPECT_EQ(window.m_findBox->Text(), QString("keep"));
        // A refused load leaves both the form and the last query as they were.
        EXPECT_EQ(*window.m_pLastQuery, before);
    }

    TEST_F(QueryWindowTest, SavingOverAFileReplacesItAndAFailedSaveIsTold)
    {
        // The old file is not a query, and saving over it must still succeed and replace it.
        tree.Write("old.sqf", "something else");
        SetFind("new");
        window.SaveQuery(QString::fromStdString(tree.PathString("old.sqf")));
        EXPECT_EQ(Stored("old.sqf").m_strFind, "new");
        EXPECT_TRUE(boxes.boxes.empty());

        // The parent folder does not exist, so the save must fail with a box.
        const std::string nowhere = tree.PathString("missing/q.sqf");
        window.SaveQuery(QString::fromStdString(nowhere));
        ASSERT_EQ(Captions(), std::vector<QString> { "Query File Error" });
        const QString text = boxes.boxes[0].text;
        EXPECT_TRUE(text.startsWith(QString::fromStdString(
            "Sorvex encountered the following error while trying to save " + nowhere + ":\n")))
            << text.toStdString();
        EXPECT_TRUE(
            text.endsWith("\nMake sure that the file exists and is not corrupt and try again."));
        // The failed save does not create the missing folder.
        EXPECT_FALSE(tree.Exists("missing"));
    }

    TEST_F(QueryWindowTest, CancelledChoosersDoNothing)
    {
        // An empty chosenPath stands for a cancelled chooser.
        chosenPath.clear();
        Click(window.m_saveQueryButton);
        Click(window.m_loadQueryButton);
        // Both buttons ask: the second request is a load, with the same filter and no default
        // suffix.
        ASSERT_EQ(fileRequests.size(), 2u);
        EXPECT_FALSE(fileRequests[1].bSave);
        EXPECT_EQ(fileRequests[1].filter, QString("Search Query Files (*.sqf)"));
        EXPECT_TRUE(fileRequests[1].defaultSuffix.isEmpty());
        EXPECT_TRUE(boxes.boxes.empty());
        // Nothing was written into the tree.
        EXPECT_EQ(tree.EntryCount(), 0);
    }

    // The window loads "default.sqf" from the working folder when it opens.
    class StartUpQueryTest : public QueryWindowTest
    {
    protected:
        // The working folder is moved into the tree, so the start-up lookup of default.sqf sees
        // only the test's files. TearDown moves it back.
        void SetUp() override
        {
            QueryWindowTest::SetUp();
            char here[4096];
            // getcwd returns null if the path does not fit the 4096-byte buffer.
            ASSERT_NE(getcwd(here, sizeof here), nullptr);
            m_previous = here;
            ASSERT_EQ(chdir(tree.PathString("").c_str()), 0);
        }
        void TearDown() override { ASSERT_EQ(chdir(m_previous.c_str()), 0); }

    private:
        std::string m_previous;
    };

    TEST_F(StartUpQueryTest, ADefaultQueryInTheWorkingFolderIsLoaded)
    {
        CQueryFile query;
        query.m_nFindWhat = FIND_TEXT;
        query.m_strFind = "hello";
        Store("default.sqf", query);
        // The recorder is made before the window because the start-up query is loaded while the
        // window is being built.
        RecordedMessageBoxes seen;
        CMainSearchDlg w;
        EXPECT_TRUE(seen.boxes.empty());
        EXPECT_EQ(w.m_findWhatList->currentText(), QString("Text"));
        EXPECT_EQ(w.m_findBox->Text(), QString("hello"));
        // The window's last query is the stored default, field for field.
        EXPECT_EQ(*w.m_pLastQuery, query);
    }

    // Started from the desktop's menu the working folder is the home folder, with no
    // default.sqf: the window opens with its defaults and no message.
    TEST_F(StartUpQueryTest, WithoutADefaultQueryTheWindowOpensQuietlyWithItsDefaults)
    {
        RecordedMessageBoxes seen;
        CMainSearchDlg w;
        EXPECT_TRUE(seen.boxes.empty());
        // With no default query, each list shows its first-run choice and the last query is empty.
        EXPECT_EQ(w.m_findInList->currentText(), QString("Selected Files"));
        EXPECT_EQ(w.m_findWhatList->currentText(), QString("Any Instance"));
        EXPECT_EQ(w.m_tagBox->currentText(), QString("[any tag]"));
        EXPECT_TRUE(w.m_findBox->Text().isEmpty());
        EXPECT_EQ(*w.m_pLastQuery, CQueryFile());
    }

    // The user's own start-up query serves where the working folder has none; the working
    // folder's comes first.
    TEST_F(StartUpQueryTest, TheUsersDefaultQueryServesWhereTheWorkingFolderHasNone)
    {
        const std::string own = UserDefaultQueryPath().toStdString();
        // The user's query path must end with the 19 characters "/Sorvex/default.sqf".
        ASSERT_EQ(own.substr(own.size() - 19), "/Sorvex/default.sqf");
        CQueryFile mine;
        mine.m_nFindWhat = FIND_TEXT;
        mine.m_strFind = "mine";
        // The configuration folder may not exist yet, so it is created before writing.
        std::filesystem::create_directories(std::filesystem::path(own).parent_path());
        ASSERT_TRUE(WriteQueryFile(mine, own));
        {
            RecordedMessageBoxes seen;
            CMainSearchDlg w;
            EXPECT_TRUE(seen.boxes.empty());
            EXPECT_EQ(w.m_findBox->Text(), QString("mine"));
        }
        CQueryFile here;
        here.m_strFind = "here";
        // Once the working folder has its own default.sqf, that one is loaded instead of the
        // user's.
        Store("default.sqf", here);
        {
            RecordedMessageBoxes seen;
            CMainSearchDlg w;
            EXPECT_EQ(w.m_findBox->Text(), QString("here"));
        }
        // The user's file is removed so later windows do not load it.
        std::filesystem::remove(own);
    }

    // A start-up query that is there but cannot be read is told, wherever it is.
    TEST_F(StartUpQueryTest, ADamagedOrUnreadableDefaultQueryIsTold)
    {
        const std::string own = UserDefaultQueryPath().toStdString();
        std::filesystem::create_directories(std::filesystem::path(own).parent_path());
        const struct
        {
            const char *name;
            std::string path;
            std::string bytes; // empty: a link to nothing
        } cases[] = {
            { "damaged in the working folder", tree.PathString("default.sqf"), "\xff\xffnot" },
            { "a dangling link in the working folder", tree.PathString("default.sqf"), "" },
            { "damaged in the configuration folder", own, "\xff\xffnot" },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // The link makes a file named default.sqf that cannot be opened.
            if (c.bytes.empty())
                std::filesystem::create_symlink(tree.PathString("gone.sqf"), c.path);
            else
                std::ofstream(c.path, std::ios::binary) << c.bytes;
            RecordedMessageBoxes seen;
            CMainSearchDlg w;
            // Each case must give exactly one error box, while the window is built.
            ASSERT_EQ(seen.boxes.size(), 1u);
            EXPECT_EQ(seen.boxes[0].caption, QString("Query File Error"));
            EXPECT_TRUE(seen.boxes[0].text.contains("default.sqf:\n"))
                << seen.boxes[0].text.toStdString();
            EXPECT_FALSE(w.isVisible()); // told before the window shows
            EXPECT_EQ(*w.m_pLastQuery, CQueryFile());
            // Each case's file is removed before the next case, so only one default query is
            // present at a time.
            std::filesystem::remove(c.path);
        }
    }

    TEST(StartArguments, EveryWordNotAnOptionIsATarget)
    {
        const struct
        {
            std::vector<const char *> words; // after the program's name
            std::vector<std::string> targets;
            bool help;
            bool error;
        } cases[] = {
            { { "a.htm", "site" }, { "a.htm", "site" }, false, false },
            { { "--help", "a.htm" }, { "a.htm" }, true, false },
            { { "-x" }, {}, false, true },
            { { "--", "-x.htm", "--help" }, { "-x.htm", "--help" }, false, false },
            { { "-" }, { "-" }, false, false },
        };
        for (const auto &c : cases) {
            // argv starts with the program's name, as main receives it.
            std::vector<const char *> argv { "sorvex" };
            argv.insert(argv.end(), c.words.begin(), c.words.end());
            // The trace names a case by its first word, or an empty string if it has none.
            SCOPED_TRACE(c.words.empty() ? "" : c.words.front());
            // The cases cover these rules: "--help" sets bHelp and other words are still
            // collected, an unknown option such as "-x" sets an error, words after "--" are
            // targets even when they start with a dash, and a lone "-" is a target.
            const StartArguments start = ReadStartArguments(int(argv.size()), argv.data());
            EXPECT_EQ(start.targets, c.targets);
            EXPECT_EQ(start.bHelp, c.help);
            // An error is reported as a non-empty message.
            EXPECT_EQ(!start.error.empty(), c.error);
        }
    }

    // `sorvex FILE...` and the desktop's "Open with": files become the selected files, a
    // folder the directory with its subfolders, made absolute from the working folder.
    TEST_F(StartUpQueryTest, TargetsGivenAtStartAreTheWindowsTargets)
    {
        tree.Write("a.htm", "old");
        std::filesystem::create_directory(tree.PathString("sub"));
        tree.Write("sub/b.htm", "old");
        std::filesystem::create_directory(tree.PathString("sub/deeper"));
        tree.Write("sub/deeper/c.htm", "old");
        // Relative paths are made absolute from the working folder, which is the tree here, and
        // kept in the order given.
        window.OpenTargets({ "sub/b.htm", "a.htm" });
        EXPECT_EQ(window.m_findInList->currentIndex(), FIND_IN_FILES);
        EXPECT_EQ(Items(window.m_files),
            (std::vector<CString> { tree.Path("sub/b.htm"), tree.Path("a.htm") }));
        EXPECT_EQ(Items(window.m_resumePositions), (std::vector<int> { 0, 0 }));
        EXPECT_EQ(window.m_targetLabel->text(), QString("2 file(s) selected."));

        window.OpenTargets({ "sub" });
        EXPECT_EQ(window.m_findInList->currentIndex(), FIND_IN_DIRECTORY);
        // A folder becomes the directory with a trailing slash, and the pattern is set to include
        // subfolders.
        EXPECT_EQ(window.m_strDirectory, CString(tree.PathString("sub/")));
        EXPECT_TRUE(IncludesSubfolders(window.m_strPattern));
        EXPECT_TRUE(boxes.boxes.empty());
        SetFind("old");
        RunToEnd(window.m_findAllButton);
        // The search reaches the file in sub and the one in its deeper folder, but not a.htm
        // outside it.
        EXPECT_EQ(Rows(),
            (std::vector<SearchWindowTest::Row> {
                At("sub/b.htm", 1, 1), At("sub/deeper/c.htm", 1, 1) }));

        // One folder or a list of files: the files win, and what is left out is told.
        boxes.boxes.clear();
        // Given a folder, a file and a missing path, the files are kept. The folder and the
        // missing path are reported.
        window.OpenTargets({ "sub", "a.htm", "missing.htm" });
        EXPECT_EQ(window.m_findInList->currentIndex(), FIND_IN_FILES);
        EXPECT_EQ(Items(window.m_files), std::vector<CString> { tree.Path("a.htm") });
        ASSERT_EQ(Captions(), std::vector<QString> { "Targets Left Out" });
        // The message lists left-out folders by full path and missing targets as given, under
        // separate headings.
        EXPECT_EQ(boxes.boxes[0].text,
            QString::fromStdString("Sorvex searches a list of files or one folder. Left out:\n"
                + tree.PathString("sub") + "\n\nNot found:\nmissing.htm"));
    }

    TEST_F(StartUpQueryTest, AFifoNamedLikeTheDefaultQueryIsRefusedAtOnce)
    {
        // Opening it to read would wait for a writer for ever, before the window ever shows.
        ASSERT_EQ(mkfifo(tree.PathString("default.sqf").c_str(), 0600), 0);
        RecordedMessageBoxes seen;
        CMainSearchDlg w;
        ASSERT_EQ(seen.boxes.size(), 1u);
        EXPECT_EQ(seen.boxes[0].caption, QString("Query File Error"));
        // The reason given is that default.sqf is not a regular file.
        EXPECT_TRUE(seen.boxes[0].text.contains("not a regular file"))
            << seen.boxes[0].text.toStdString();
        // Nothing is loaded, so the last query stays empty.
        EXPECT_EQ(*w.m_pLastQuery, CQueryFile());
    }

} // namespace
} // namespace sorvex::test
