// The result list, its context menu, its export and the editor it opens.
#include "search_window_test.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>

namespace sorvex::test {
namespace {

    using ResultListTest = SearchWindowTest;

    TEST_F(ResultListTest, FourLeftAlignedColumnsThatDoNotSort)
    {
        ResultList *list = window.m_resultList;
        const char *headings[] = { "File", "Line", "Column", "Text" };
        ASSERT_EQ(list->model()->columnCount(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(headings[i]);
            EXPECT_EQ(
                list->model()->headerData(i, Qt::Horizontal).toString(), QString(headings[i]));
            EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt()
                    & Qt::AlignHorizontal_Mask,
                Qt::AlignLeft);
        }
        EXPECT_FALSE(list->header()->sectionsClickable());
        EXPECT_FALSE(list->isSortingEnabled());
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    }

    TEST_F(ResultListTest, FileAndTextShareTheWidthTheWindowGivesAndPathsAreCutInTheMiddle)
    {
        ResultList *list = window.m_resultList;
        for (const int width : { 517, 900 }) {
            SCOPED_TRACE(width);
            window.resize(width, window.height());
            EXPECT_EQ(list->columnWidth(1), 50);
            EXPECT_EQ(list->columnWidth(2), 50);
            EXPECT_EQ(list->columnWidth(0) + list->columnWidth(3) + 100, list->viewport()->width());
            EXPECT_GT(list->columnWidth(3), 100);
        }
        EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
        // The text is cut at its end, where it is furthest from the hit.
        QStyleOptionViewItem option;
        option.textElideMode = Qt::ElideMiddle;
        auto *textDelegate = qobject_cast<HitTextDelegate *>(list->itemDelegateForColumn(3));
        ASSERT_NE(textDelegate, nullptr);
        list->AddRow("/site/a.htm", 1, 1);
        textDelegate->initStyleOption(&option, list->model()->index(0, 3));
        EXPECT_EQ(option.textElideMode, Qt::ElideRight);
        list->Clear();
        const QString path = "/site/a-rather-long-folder-name/another-long-folder-name/page.htm";
        list->AddRow(path, 3, 9);
        EXPECT_EQ(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), path);
    }

    // The double-click opens the row under the pointer, and Enter opens the current row. Either
    // way the file path is the last argument the editor is started with.
    TEST_F(ResultListTest, DoubleClickOrEnterOnARowOpensItInTheEditor)
    {
        installedEditor = "gedit";
        tree.Write("page.htm", "x");
        ResultList *list = window.m_resultList;
        // The results pane is shown first so that the rows have a visible rectangle to click.
        // ToggleResultsPane flips the state, so it runs only when the pane is hidden.
        if (!window.m_bResultsShown)
            window.ToggleResultsPane();
        // other.htm is never written. Its row only needs a path to hand to the editor.
        list->AddRow(QString::fromStdString(tree.PathString("page.htm")), 1, 1);
        list->AddRow(QString::fromStdString(tree.PathString("other.htm")), 4, 2);
        // Counts presses of the Find Next button, to show that Enter in the list is taken by the
        // list and not passed on to that button.
        QSignalSpy pressed(window.m_findNextButton, &QPushButton::clicked);

        const QRect first = list->visualRect(list->model()->index(0, 0));
        // A double-click as the toolkit delivers it: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
        // started records each program the fixture launched, with its arguments. The opened path
        // is the last argument.
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(
            started.back().second.last(), QString::fromStdString(tree.PathString("page.htm")));

        // Cleared so that the Enter check below cannot pass on the launch the double-click made.
        started.clear();
        list->setFocus();
        // Row 1 is made current so that Enter opens other.htm and not the row the double-click
        // used.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(
            started.back().second.last(), QString::fromStdString(tree.PathString("other.htm")));
        EXPECT_EQ(pressed.count(), 0); // Enter on a row is not Find Next
    }

    TEST_F(ResultListTest, BatchesAppendInOrderWithTheNewestSelected)
    {
        std::vector<ResultRow> batch;
        for (int i = 1; i <= 1000; ++i)
            batch.push_back({ "/site/page.htm", i, 3 });
        for (int b = 0; b < 100; ++b)
            window.m_resultList->AddRows(batch);
        EXPECT_EQ(window.m_resultList->RowCount(), 100000);
        // Each batch selects its newest row, so after the last batch only row 99999 is selected.
        EXPECT_EQ(window.m_resultList->SelectedRows(), std::vector<int> { 99999 });
        // Row 1001 is the second row of the second batch, so its Line column reads 2. This shows
        // batches follow each other whole, not interleaved or reordered.
        const QModelIndex line = window.m_resultList->model()->index(1001, 1);
        EXPECT_EQ(line.data().toString(), QString("2"));
        window.OnClearResults();
        EXPECT_EQ(window.m_resultList->RowCount(), 0);
    }

    TEST_F(ResultListTest, TheMenuGreysOpenInEditorUnlessOneRowIsSelected)
    {
        QMenu *menu = window.m_resultList->m_pPopupMenu;
        QStringList items;
        // Separators are written as "-" so that the whole menu, mnemonics included, is compared as
        // one list.
        for (const QAction *action : menu->actions())
            items << (action->isSeparator() ? QString("-") : action->text());
        EXPECT_EQ(items,
            QStringList({ "&Clear Results", "Save &Results...", "-", "&Open In Editor...", "-",
                "&Undo Last Run...", "Run &History..." }));

        // On an empty list only Open In Editor is greyed; Clear and Save stay enabled with no
        // rows.
        window.OnResultsRightClick({});
        EXPECT_FALSE(window.m_resultList->m_openInEditor->isEnabled());
        EXPECT_TRUE(window.m_resultList->m_clearResults->isEnabled());
        EXPECT_TRUE(window.m_resultList->m_saveResults->isEnabled());
        // The menu is hidden after each check so that the next right-click opens it afresh.
        menu->hide();

        // Adding a row selects it, so one row is selected and Open In Editor becomes enabled.
        window.m_resultList->AddRow("/site/a.htm", 1, 1);
        window.OnResultsRightClick({});
        EXPECT_TRUE(window.m_resultList->m_openInEditor->isEnabled());
        menu->hide();
    }

    TEST_F(ResultListTest, SavedResultsHaveOneLinePerRowInListOrder)
    {
        // Output.txt already holds text, so the check below shows that a save replaces the file
        // rather than appending to it.
        tree.Write("Output.txt", "an older list that is replaced\n");
        window.m_resultList->AddRows(
            { { "/site/my page.htm", 12, 5, 0, "<b>%1\tbold</b>" }, { "/site/%2.htm", 3, 17 } });
        // chosenPath is what the fixture's file chooser returns.
        chosenPath = QString::fromStdString(tree.PathString("Output.txt"));
        window.OnSaveResults();

        // There is exactly one chooser request: a save dialog for text files that proposes
        // Output.txt and adds a txt suffix.
        ASSERT_EQ(fileRequests.size(), 1u);
        EXPECT_TRUE(fileRequests[0].bSave);
        EXPECT_EQ(fileRequests[0].filter, QString("Text Files (*.txt);;All Files (*)"));
        EXPECT_EQ(fileRequests[0].defaultSuffix, QString("txt"));
        EXPECT_EQ(fileRequests[0].proposedName, QString("Output.txt"));
        // Each row becomes one line of labelled fields, with two tabs after File. The tab inside
        // the text becomes a space, so fields stay split by tabs. %1 and %2 come out unchanged,
        // and an empty text still writes its label.
        EXPECT_EQ(tree.Read("Output.txt"),
            "File: /site/my page.htm\t\tLine: 12\tColumn: 5\tText: <b>%1 bold</b>\n"
            "File: /site/%2.htm\t\tLine: 3\tColumn: 17\tText: \n");
        EXPECT_TRUE(boxes.boxes.empty());

        // Saving an empty list still writes the file, leaving it empty.
        window.OnClearResults();
        window.OnSaveResults();
        EXPECT_EQ(tree.Read("Output.txt"), "");
    }

    TEST_F(ResultListTest, ResultsThatCannotBeWrittenAreTold)
    {
        window.m_resultList->AddRow("/site/a.htm", 1, 1);
        // The folder named missing does not exist, so the write fails.
        const std::string nowhere = tree.PathString("missing/Output.txt");
        chosenPath = QString::fromStdString(nowhere);
        window.OnSaveResults();
        // Captions lists the titles of the message boxes shown so far. The single error box names
        // the full chosen path.
        ASSERT_EQ(Captions(), std::vector<QString> { "Error Saving Output" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString::fromStdString("Sorvex encountered and error while writing to " + nowhere
                + ". Try saving again."));

        // A cancelled chooser writes nothing and says nothing.
        chosenPath.clear();
        window.OnSaveResults();
        // Still one box, the earlier error, so the cancelled chooser added nothing.
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }

    TEST_F(ResultListTest, TheEditorGetsThePathAsOneArgumentAndTheLine)
    {
        installedEditor = "gedit";
        // A path with spaces, a semicolon and a tilde must reach the editor unchanged as one
        // argument.
        window.m_resultList->AddRow("/site/my page; rm -rf ~.htm", 12, 5);
        window.m_resultList->AddRow("/site/other.htm", 7, 1);
        window.m_resultList->setCurrentIndex(window.m_resultList->model()->index(0, 0));
        window.OnOpenInEditor();

        // The editors are tried in order until one starts, those that take a line first.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].first, QString("gedit"));
        // This editor takes the line as +12 before the path; the column is not passed.
        EXPECT_EQ(started[0].second, QStringList({ "+12", "/site/my page; rm -rf ~.htm" }));
        EXPECT_TRUE(boxes.boxes.empty());
    }

    TEST_F(ResultListTest, EveryEditorPutsThePathLastAndMakesItAbsolute)
    {
        // EditorCommands builds every candidate command for a path and line. A name starting with
        // a dash, once made absolute, begins with a slash and cannot be read as an option.
        for (const EditorCommand &editor : EditorCommands("-n.htm", 4)) {
            SCOPED_TRACE(editor.program.toStdString());
            ASSERT_FALSE(editor.arguments.isEmpty());
            EXPECT_TRUE(editor.arguments.last().startsWith('/'));
            EXPECT_TRUE(editor.arguments.last().endsWith("/-n.htm"));
        }
    }

    TEST_F(ResultListTest, WithoutAnEditorTheWindowSaysWhichOnesItTried)
    {
        window.m_resultList->AddRow("/site/a.htm", 1, 1);
        // No editor is installed here, so every candidate is tried once and each attempt is
        // recorded in started.
        window.OnOpenInEditor();
        EXPECT_EQ(started.size(), EditorCommands("/site/a.htm", 1).size());
        ASSERT_EQ(Captions(), std::vector<QString> { "Error" });
        EXPECT_EQ(boxes.boxes[0].text,
            QString("Unable to launch a text editor. Tried: gedit, kate, kwrite, xed, pluma, "
                    "geany, leafpad, gnome-text-editor, mousepad, featherpad.\n\nPlease make "
                    "sure one of them is installed, or set $VISUAL to your editor."));
        // The box is shown with no icon.
        EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::None);
    }

    TEST_F(
        ResultListTest, TheUsersEditorComesFirstThenTheDesktopsEditorThenTheKnownOnesThenABrowser)
    {
        window.m_resultList->AddRow("/site/a.htm", 3, 1);
        window.m_resultList->setCurrentIndex(window.m_resultList->model()->index(0, 0));
        // EditorSettings is given as $VISUAL, $EDITOR and the desktop's default entry, with a
        // fourth flag in some cases. installed names the one program that will start; when the
        // preferred program is a terminal editor or a browser, it is moved behind the known
        // editors.
        const struct
        {
            const char *name;
            EditorSettings settings;
            QString installed;
            std::vector<QString> tried; // programs started, in order
            QStringList arguments; // of the one that started
        } cases[] = {
            { "VISUAL first, with its options and the line", { "code --wait", "gedit", "" }, "code",
                { "code" }, { "--wait", "--goto", "/site/a.htm:3" } },
            { "EDITOR when VISUAL fails", { "missing-editor", "gedit", "" }, "gedit",
                { "missing-editor", "gedit" }, { "+3", "/site/a.htm" } },
            { "an editor not known gets the file alone", { "my-editor -x", "", "" }, "my-editor",
                { "my-editor" }, { "-x", "/site/a.htm" } },
            { "terminal editors are passed over", { "vim", "nano -w", "" }, "kate",
                { "gedit", "kate" }, { "--line", "3", "/site/a.htm" } },
            { "a known editor the desktop prefers comes first, with the line",
                { "", "", "org.kde.kate.desktop", false }, "kate", { "kate" },
                { "--line", "3", "/site/a.htm" } },
            { "an editor the desktop prefers comes before the known ones",
                { "", "", "my-editor.desktop", true }, "xdg-open", { "xdg-open" },
                { "/site/a.htm" } },
            { "a browser the desktop prefers comes after every editor",
                { "", "", "firefox-esr.desktop", false }, "kate", { "gedit", "kate" },
                { "--line", "3", "/site/a.htm" } },
            { "and is tried last", { "", "", "firefox-esr.desktop", false }, "xdg-open",
                { "gedit", "kate", "kwrite", "xed", "pluma", "geany", "leafpad",
                    "gnome-text-editor", "mousepad", "featherpad", "xdg-open" },
                { "/site/a.htm" } },
        };
        // Each case starts with an empty record, so that tried lists only that run's programs.
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            started.clear();
            editorSettings = c.settings;
            installedEditor = c.installed;
            window.OnOpenInEditor();
            std::vector<QString> programs;
            for (const auto &run : started)
                programs.push_back(run.first);
            EXPECT_EQ(programs, c.tried);
            ASSERT_FALSE(started.empty());
            // Only the arguments of the last program started, the one that ran, are compared.
            EXPECT_EQ(started.back().second, c.arguments);
        }
        // No case ended in an error box, since each had a program that started.
        EXPECT_TRUE(boxes.boxes.empty());

        // Nothing starts: the message names every one, in the order tried.
        editorSettings = { "vim", "missing-editor", "org.gnome.TextEditor.desktop" };
        // With nothing installed every candidate fails. The message names $VISUAL as a terminal
        // editor, then $EDITOR and the desktop entry, before the known editors.
        installedEditor.clear();
        window.OnOpenInEditor();
        ASSERT_EQ(Captions(), std::vector<QString> { "Error" });
        // Only the start of the message is compared; the list of known editors was checked in full
        // above.
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(
            "Unable to launch a text editor. Tried: $VISUAL (vim), which runs in a terminal, "
            "$EDITOR (missing-editor), the desktop's default application "
            "(org.gnome.TextEditor.desktop), gedit, kate,"))
            << boxes.boxes[0].text.toStdString();
    }

} // namespace
} // namespace sorvex::test
