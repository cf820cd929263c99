// The program's file choosers tell a file's kind by its name: reading its first bytes on the
// window's thread hung the window on a file that gives none (/proc/kmsg).
#include "file_dialogs.h"
#include "temp_tree.h"

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <filesystem>
#include <gtest/gtest.h>

namespace sorvex::test {
namespace {

    TEST(FileChooser, TellsAFileKindByItsNameWithoutReadingIt)
    {
        TempTree tree;
        const char *const PAGE = "<!DOCTYPE html><html><body>x</body></html>";
        tree.Write("page", PAGE);
        tree.Write("page.html", PAGE);
        std::filesystem::create_directory(tree.PathString("sub"));
        const QString unnamed = QString::fromStdString(tree.PathString("page"));
        // Its bytes say HTML: a chooser that reads them would say so too.
        ASSERT_EQ(QMimeDatabase().mimeTypeForFile(unnamed).name(), QString("text/html"));

        QFileDialog chooser;
        ReadNoFileInChooser(chooser);
        const QAbstractFileIconProvider *provider = chooser.iconProvider();
        ASSERT_NE(provider, nullptr);
        const QMimeDatabase kinds;
        EXPECT_EQ(provider->type(QFileInfo(unnamed)),
            kinds.mimeTypeForName("application/octet-stream").comment());
        EXPECT_EQ(provider->type(QFileInfo(QString::fromStdString(tree.PathString("page.html")))),
            kinds.mimeTypeForName("text/html").comment());
        EXPECT_FALSE(
            provider->type(QFileInfo(QString::fromStdString(tree.PathString("sub")))).isEmpty());
    }

} // namespace
} // namespace sorvex::test
