// A shown main window with a folder of pages to search, its file choosers and editor answered
// by the test, and every message box recorded.
#pragma once

#include "message_box.h"
#include "result_list.h"
#include "search_worker.h"
#include "temp_tree.h"
#include "window_test.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sorvex::test {

/// The elements of an array, for comparing.
template <class T, class ARG> std::vector<T> Items(const CArray<T, ARG> &array)
{
    return std::vector<T>(array.begin(), array.end());
}

/// Long enough for any pass of these tests on a slow, sanitized build; a pass that takes this
/// long has hung.
constexpr int PASS_TIMEOUT_MS = 20000;
// How long a check that nothing arrives waits for it.
constexpr int QUIET_MS = 200;

// The fixture stands in for the desktop: it records the file choosers and the programs the
// window starts, and answers them.
class SearchWindowTest : public ::testing::Test, protected WindowDesktop
{
protected:
    void SetUp() override
    {
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.m_pDesktop = this;
    }

    void ChooseTargets(CMainSearchDlg &, int) override { ADD_FAILURE() << "no target dialog"; }
    QString ChooseFile(QWidget *, const FileDialogRequest &request) override
    {
        fileRequests.push_back(request);
        return chosenPath;
    }
    bool StartProgram(const QString &program, const QStringList &arguments) override
    {
        started.push_back({ program, arguments });
        return program == installedEditor;
    }
    EditorSettings ReadEditorSettings(const QString &) override { return editorSettings; }

    /// Makes the named files of the tree the selected files, in this order.
    void SelectFiles(std::initializer_list<std::string> names)
    {
        window.m_files.RemoveAll();
        for (const std::string &name : names)
            window.m_files.Add(tree.Path(name));
        Choose(window.m_findInList, FIND_IN_FILES);
        window.OnFindInChanged();
    }
    void SelectDirectory(const char *pattern)
    {
        window.m_strDirectory = tree.Dir();
        window.m_strPattern = pattern;
        Choose(window.m_findInList, FIND_IN_DIRECTORY);
    }
    void SetFind(const QString &text) { window.m_findBox->SetText(text); }
    void SetReplace(const QString &text) { window.m_replaceBox->SetText(text); }

    /// Presses a command button and waits until its pass has ended.
    void RunToEnd(QPushButton *command)
    {
        Click(command);
        WaitForPassEnd();
    }
    void WaitForPassEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.m_bPassRunning; }, PASS_TIMEOUT_MS));
    }

    struct Row
    {
        std::string file;
        int line;
        int column;
        friend bool operator==(const Row &, const Row &) = default;
        friend void PrintTo(const Row &r, std::ostream *os)
        {
            *os << r.file << ":" << r.line << ":" << r.column;
        }
    };
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        for (int i = 0; i < window.m_resultList->RowCount(); ++i) {
            const ResultRow &row = window.m_resultList->Row(i);
            rows.push_back({ row.file.toStdString(), row.line, row.column });
        }
        return rows;
    }
    /// Whether a row reaches the list within QUIET_MS: "nothing arrives" waits on the list's
    /// signal with a deadline instead of sleeping.
    bool RowArrives()
    {
        QSignalSpy inserted(window.m_resultList->model(), &QAbstractItemModel::rowsInserted);
        return inserted.wait(QUIET_MS);
    }
    Row At(const std::string &name, int line, int column) const
    {
        return { tree.PathString(name), line, column };
    }

    /// The captions of the recorded boxes, in order.
    std::vector<QString> Captions() const
    {
        std::vector<QString> captions;
        for (const MessageBoxRequest &box : boxes.boxes)
            captions.push_back(box.caption);
        return captions;
    }

    bool CommandsEnabled() const
    {
        for (const QPushButton *button : { window.m_findNextButton, window.m_findAllButton,
                 window.m_replaceButton, window.m_replaceAllButton, window.m_preferencesButton })
            if (!button->isEnabled())
                return false;
        return true;
    }

    /// An open, visible box of the worker with the caption, or null.
    static QMessageBox *OpenBox(const QString &caption)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                if (box->isVisible() && box->windowTitle() == caption)
                    return box;
        return nullptr;
    }

    /// A FIFO among the targets: the pass cannot read it and asks whether to go on.
    void MakeFifo(const std::string &name) const
    {
        ASSERT_EQ(mkfifo(tree.PathString(name).c_str(), 0600), 0);
    }

    // The folder outlives the window, whose worker may still be reading it.
    TempTree tree;
    FreshEntries fresh;
    CMainSearchDlg window;
    RecordedMessageBoxes boxes;
    std::vector<FileDialogRequest> fileRequests;
    QString chosenPath;
    std::vector<std::pair<QString, QStringList>> started;
    QString installedEditor;
    EditorSettings editorSettings; // none: the known editors only
};

} // namespace sorvex::test
