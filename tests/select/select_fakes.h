// Stand-ins for the desktop that the target dialogs' tests answer (message boxes are
// answered through the program's RecordedMessageBoxes), a temporary folder tree,
// and the one application object that every widget test needs.
#pragma once

#include "message_box.h"
#include "select_seams.h"

#include <QApplication>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>

namespace sorvex::test {

/// A fresh temporary folder holding the given folders (relative paths, parents made too).
class TempTree
{
public:
    explicit TempTree(std::initializer_list<const char *> folders = {})
    {
        for (const char *folder : folders)
            Make(folder);
    }
    /// The tree's own folder, without a final '/'.
    CString Root() const { return CString(m_dir.path().toStdString()); }
    CString Path(const char *relative) const { return Root() + "/" + relative; }
    void Make(const char *relative) const
    {
        std::filesystem::create_directories(std::string(Path(relative).str()));
    }
    void Remove(const char *relative) const
    {
        std::filesystem::remove_all(std::string(Path(relative).str()));
    }

private:
    QTemporaryDir m_dir;
};

/// The real file system, with the roots and working directory a test chooses, and folders it
/// can make unreadable (the tests run as root, for whom permissions do not bar reading).
class FakeFolders : public SystemFolderSource
{
public:
    std::vector<CString> roots;
    CString currentDirectory;
    std::set<std::string> unreadable;
    int listings = 0;

    std::vector<CString> Roots() override { return roots; }
    std::vector<CString> Subfolders(const CString &path, bool firstOnly) override
    {
        if (!firstOnly)
            ++listings;
        if (unreadable.count(path.str()))
            return {};
        return SystemFolderSource::Subfolders(path, firstOnly);
    }
    bool CanRead(const CString &path) override
    {
        return !unreadable.count(path.str()) && SystemFolderSource::CanRead(path);
    }
    CString CurrentDirectory() override { return currentDirectory; }
};

/// Hands out the queued choices (an empty one is a cancelled chooser) and keeps the filters
/// it was given.
class FakeChooser : public FileChooser
{
public:
    std::deque<std::vector<CString>> choices;
    std::vector<FileFilter> lastFilters;
    int opened = 0;

    std::vector<CString> ChooseFiles(QWidget *, const std::vector<FileFilter> &filters) override
    {
        ++opened;
        lastFilters = filters;
        if (choices.empty())
            return {};
        std::vector<CString> choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

/// Makes the QApplication before the first test and keeps it for the whole run.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "select_tests";
        static char *argv[] = { name, nullptr };
        if (!QApplication::instance())
            m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

} // namespace sorvex::test
