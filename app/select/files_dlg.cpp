#include "files_dlg.h"

#include "controls.h"
#include "message_box.h"
#include "path_text.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sorvex {

namespace {

    // The full path as stored, byte for byte; the item's text is only its picture on screen.
    constexpr int PATH_ROLE = Qt::UserRole;

    PictureButton *pictureButton(
        QWidget *parent, const char *picture, const char *name, const char *tip)
    {
        auto *button =
            new PictureButton(QString::fromLatin1(picture), QString::fromLatin1(tip), parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(24, 22);
        return button;
    }

    int compareShown(const QListWidgetItem *item, const QString &shown)
    {
        return item->text().compare(shown, Qt::CaseInsensitive);
    }

} // namespace

CFilesDlg::CFilesDlg(
    CArray<CString> &files, CArray<int> &resumePositions, QWidget *parent, FileChooser *chooser)
    : SelectDialog(parent)
    , m_files(files)
    , m_resumePositions(resumePositions)
    , m_chooser(chooser ? *chooser : SystemChooser())
{
    setWindowTitle(QStringLiteral("Files"));

    auto *add = pictureButton(this, "plus", "add", "Add files");
    auto *remove = pictureButton(this, "minus", "remove", "Remove the selected files");
    auto *up = pictureButton(this, "move_up", "moveUp", "Move the selected files up");
    auto *down = pictureButton(this, "move_down", "moveDown", "Move the selected files down");

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("fileList"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pList->setUniformItemSizes(true);

    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    for (QPushButton *button : std::initializer_list<QPushButton *> { add, remove, up, down, done })
        NoDefault(button);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(up);
    buttons->addWidget(down);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_pList, 1);
    layout->addWidget(done);
    resize(420, 380);

    connect(add, &QPushButton::clicked, this, &CFilesDlg::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CFilesDlg::OnRemove);
    connect(up, &QPushButton::clicked, this, &CFilesDlg::OnMoveUp);
    connect(down, &QPushButton::clicked, this, &CFilesDlg::OnMoveDown);
    connect(done, &QPushButton::clicked, this, &CFilesDlg::OnDone);
    OnInitDialog();
}

void CFilesDlg::OnInitDialog()
{
    for (const CString &path : m_files)
        AddSorted(path);
    m_pList->clearSelection();
}

void CFilesDlg::AddSorted(const CString &path)
{
    // After the entries that sort before it or equal to it, so that equal paths keep the
    // order in which they came. Hand-made moves can leave the list unsorted; a new entry then
    // still goes where the search puts it, as in a sorted list box.
    const QString shown = ToDisplay(path);
    int low = 0, high = m_pList->count();
    while (low < high) {
        int middle = (low + high) / 2;
        if (compareShown(m_pList->item(middle), shown) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    auto *item = new QListWidgetItem(shown);
    item->setData(PATH_ROLE, ToBytes(path));
    m_pList->insertItem(low, item);
}

std::vector<int> CFilesDlg::SelectedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < m_pList->count(); ++row)
        if (m_pList->item(row)->isSelected())
            rows.push_back(row);
    return rows;
}

void CFilesDlg::SelectRows(const std::vector<int> &rows)
{
    m_pList->clearSelection();
    for (int row : rows)
        m_pList->item(row)->setSelected(true);
    if (!rows.empty())
        m_pList->setCurrentRow(rows.front(), QItemSelectionModel::NoUpdate);
}

void CFilesDlg::OnAdd()
{
    for (const CString &path : m_chooser.ChooseFiles(
             this, std::vector<FileFilter>(ChooserFilters().begin(), ChooserFilters().end())))
        AddSorted(path);
}

void CFilesDlg::OnRemove()
{
    // Exactly the selected entries go, adjacent or not.
    std::vector<int> rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        delete m_pList->takeItem(*it);
}

// Each run of adjacent selected entries moves by one place, the unselected entry next to it
// changing sides; for a single run that is the block moving as one. A run already at the edge
// blocks the move as a whole, so the spacing between runs never changes.
void CFilesDlg::OnMoveUp()
{
    std::vector<int> rows = SelectedRows();
    if (rows.empty() || rows.front() == 0)
        return;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        QListWidgetItem *above = m_pList->takeItem(rows[first] - 1);
        m_pList->insertItem(rows[last], above);
        first = last + 1;
    }
    for (int &row : rows)
        --row;
    SelectRows(rows);
}

void CFilesDlg::OnMoveDown()
{
    std::vector<int> rows = SelectedRows();
    if (rows.empty() || rows.back() == m_pList->count() - 1)
        return;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        QListWidgetItem *below = m_pList->takeItem(rows[last] + 1);
        m_pList->insertItem(rows[first], below);
        first = last + 1;
    }
    for (int &row : rows)
        ++row;
    SelectRows(rows);
}

void CFilesDlg::OnDone()
{
    if (m_pList->count() == 0
        && ShowMessageBox(this, QStringLiteral("No Files Selected"),
               QStringLiteral("You have not selected any files. Click OK to continue without "
                              "selecting any files or\nCancel to continue and add more files."),
               MsgButtons::OkCancel, MsgIcon::Warning)
            != MsgResult::Ok)
        return;
    m_files.RemoveAll();
    m_resumePositions.RemoveAll();
    for (int row = 0; row < m_pList->count(); ++row) {
        m_files.Add(FromBytes(m_pList->item(row)->data(PATH_ROLE).toByteArray()));
        m_resumePositions.Add(0);
    }
    accept();
}

} // namespace sorvex
