#include "directory_dlg.h"

#include "folder_tree_ctrl.h"
#include "message_box.h"
#include "path_text.h"
#include "search_job.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvex {

CDirectoryDlg::CDirectoryDlg(CString &strDirectory, CString &strPattern,
    CArray<CString, const CString &> &excludes, int &nIgnoreFiles, QWidget *parent,
    FolderSource *folders)
    : SelectDialog(parent)
    , m_strDirectory(strDirectory)
    , m_strPattern(strPattern)
    , m_excludes(excludes)
    , m_nIgnoreFiles(nIgnoreFiles)
    , m_folders(folders ? *folders : SystemFolders())
{
    setWindowTitle(QStringLiteral("Directory"));

    auto *caption = new QLabel(QStringLiteral("E&xtention:"), this);
    m_pExtension = new QComboBox(this);
    m_pExtension->setObjectName(QStringLiteral("extension"));
    m_pExtension->setEditable(false);
    for (const ExtensionItem &item : EXTENSION_ITEMS)
        m_pExtension->addItem(QString::fromLatin1(item.text));
    m_pExtension->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pExtension->setMinimumContentsLength(16);
    caption->setBuddy(m_pExtension);

    m_pSubfolders = new QCheckBox(QStringLiteral("Include &subfolders"), this);
    m_pSubfolders->setObjectName(QStringLiteral("subfolders"));

    auto *excludeCaption = new QLabel(QStringLiteral("Ex&clude:"), this);
    m_pExclude = new QLineEdit(this);
    m_pExclude->setObjectName(QStringLiteral("exclude"));
    m_pExclude->setPlaceholderText(QStringLiteral("node_modules/; *.min.js"));
    m_pExclude->setToolTip(
        QStringLiteral("Names or paths below the folder to leave out, separated by ';'.\n"
                       "A name without '/' is left out in every folder; one ending with '/'\n"
                       "is a folder; '*' stands for any run of characters."));
    excludeCaption->setBuddy(m_pExclude);

    // Ignore files hold for the folders below; a search of one folder reads none.
    m_pIgnoreFiles = new QCheckBox(QStringLiteral("Use &ignore files"), this);
    m_pIgnoreFiles->setObjectName(QStringLiteral("ignoreFiles"));
    m_pIgnoreFiles->setToolTip(
        QStringLiteral("Leave out what .gitignore, .ignore and .sorvexignore leave out\n"
                       "(such as node_modules/ in most web projects)."));

    m_pTree = new CFolderTreeCtrl(m_folders, this);
    m_pTree->setObjectName(QStringLiteral("folderTree"));

    auto *done = m_pDone = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    NoDefault(done);

    m_pPathLabel = new QLabel(QString::fromLatin1(NO_DIRECTORY_SELECTED), this);
    m_pPathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_pPathLabel->setTextFormat(Qt::PlainText);
    m_pPathLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A long path must not widen the dialog; the whole of it shows in the tooltip.
    m_pPathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *extensionLine = new QHBoxLayout;
    extensionLine->addWidget(caption);
    extensionLine->addWidget(m_pExtension, 1);
    auto *excludeLine = new QHBoxLayout;
    excludeLine->addWidget(excludeCaption);
    excludeLine->addWidget(m_pExclude, 1);
    auto *subfoldersLine = new QHBoxLayout;
    subfoldersLine->addWidget(m_pSubfolders);
    subfoldersLine->addWidget(m_pIgnoreFiles);
    subfoldersLine->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(extensionLine);
    layout->addLayout(excludeLine);
    layout->addLayout(subfoldersLine);
    layout->addWidget(m_pTree, 1);
    layout->addWidget(done);
    layout->addWidget(m_pPathLabel);
    resize(300, 440);

    connect(done, &QPushButton::clicked, this, &CDirectoryDlg::OnDone);
    connect(m_pSubfolders, &QCheckBox::toggled, this, &CDirectoryDlg::OnSubfoldersChanged);
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CDirectoryDlg::OnSelectionChanged);
    OnInitDialog();
}

void CDirectoryDlg::OnInitDialog()
{
    // Without roots the tree stays empty and Done refuses, as nothing can be selected.
    m_pTree->ShowDrives();
    CString start =
        m_strDirectory == NO_DIRECTORY_SELECTED ? m_folders.CurrentDirectory() : m_strDirectory;
    // A folder from a query file may be relative; the searches take it from the working
    // directory, and so does the tree.
    if (!start.IsEmpty() && start[0] != '/')
        start = m_folders.CurrentDirectory() + "/" + start;
    m_pTree->SelectPath(start);

    // The list opens on the pattern in use. One that is none of the items (a query file may
    // hold any) gets an item of its own, so that Done keeps it.
    const CString name = NamePattern(m_strPattern);
    int item = 0;
    while (item < int(EXTENSION_ITEMS.size()) && name != EXTENSION_ITEMS[std::size_t(item)].pattern)
        ++item;
    if (item == int(EXTENSION_ITEMS.size()))
        m_pExtension->addItem(ToDisplay(name));
    m_pExtension->setCurrentIndex(item);
    m_pSubfolders->setChecked(IncludesSubfolders(m_strPattern));
    m_pIgnoreFiles->setChecked(m_nIgnoreFiles != 0);
    OnSubfoldersChanged();
    m_pExclude->setText(ToDisplay(JoinExclusions(m_excludes)));
    m_pTree->setFocus();
}

void CDirectoryDlg::keyPressEvent(QKeyEvent *event)
{
    // Enter elsewhere closes the dialog unwritten; after typing exclusions it would throw them
    // away, so there it goes on to "Done", which a second Enter presses.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && focusWidget() == m_pExclude) {
        m_pDone->setFocus();
        return;
    }
    SelectDialog::keyPressEvent(event);
}

void CDirectoryDlg::OnSubfoldersChanged()
{
    m_pIgnoreFiles->setEnabled(m_pSubfolders->isChecked());
}

void CDirectoryDlg::OnSelectionChanged()
{
    QTreeWidgetItem *node = m_pTree->SelectedNode();
    if (!node)
        return;
    // File names keep their case: folded, the path could name another folder, or none.
    QString path = ToDisplay(m_pTree->NodePath(node));
    m_pPathLabel->setText(path);
    m_pPathLabel->setToolTip(path);
}

void CDirectoryDlg::OnDone()
{
    QTreeWidgetItem *node = m_pTree->SelectedNode();
    if (!node) {
        ShowMessageBox(this, QString::fromLatin1(NO_DIRECTORY_SELECTED),
            QStringLiteral("No directory has been selected. Select a directory or\n"
                           "click done if you do not want to select on at this time."),
            MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    const int item = m_pExtension->currentIndex();
    CString directory = m_pTree->NodePath(node);
    if (directory.IsEmpty() || directory[directory.GetLength() - 1] != '/')
        directory += '/';
    m_strDirectory = directory;
    // Past the fixed items is only the item of the pattern in use, which stays as it is.
    const CString name = item >= 0 && item < int(EXTENSION_ITEMS.size())
        ? CString(EXTENSION_ITEMS[std::size_t(item)].pattern)
        : NamePattern(m_strPattern);
    m_strPattern = WithSubfolders(name, m_pSubfolders->isChecked());
    m_excludes.RemoveAll();
    for (const CString &exclude : SplitExclusions(FromDisplay(m_pExclude->text()).view()))
        m_excludes.Add(exclude);
    m_nIgnoreFiles = m_pIgnoreFiles->isChecked() ? 1 : 0;
    accept();
}

} // namespace sorvex
