#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>

namespace sorvex {

namespace {

    // Icons and type names from a file's name and the system's stat, never from its bytes.
    class NameOnlyIconProvider : public QFileIconProvider
    {
    public:
        QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
        QIcon icon(const QFileInfo &info) const override
        {
            if (info.isRoot())
                return icon(Drive);
            if (info.isDir())
                return icon(Folder);
            const QMimeType kind = KindByName(info);
            return QIcon::fromTheme(
                kind.iconName(), QIcon::fromTheme(kind.genericIconName(), icon(File)));
        }
        QString type(const QFileInfo &info) const override
        {
            if (info.isDir())
                return QFileIconProvider::type(info); // a folder's type reads nothing
            return KindByName(info).comment();
        }

    private:
        static QMimeType KindByName(const QFileInfo &info)
        {
            return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        }
    };

} // namespace

void ReadNoFileInChooser(QFileDialog &chooser)
{
    // One for the program's life: the chooser does not own what it is given.
    static NameOnlyIconProvider provider;
    chooser.setIconProvider(&provider);
}

} // namespace sorvex
