#include "folder_tree_ctrl.h"

#include "path_text.h"

#include <QFileIconProvider>
#include <QGuiApplication>
#include <QHeaderView>
#include <algorithm>
#include <filesystem>

namespace sorvex {

namespace {

    // A node's own part of its path: the name of a folder, the whole path of a root.
    // A placeholder has none.
    constexpr int PATH_ROLE = Qt::UserRole;

    CString nodeBytes(const QTreeWidgetItem *node)
    {
        return FromBytes(node->data(0, PATH_ROLE).toByteArray());
    }

    bool isAncestor(const QTreeWidgetItem *ancestor, const QTreeWidgetItem *node)
    {
        for (const QTreeWidgetItem *up = node->parent(); up; up = up->parent())
            if (up == ancestor)
                return true;
        return false;
    }

    // Drops every final '/', but "/" stays itself.
    CString withoutFinalSlash(CString path)
    {
        while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/')
            path.Delete(path.GetLength() - 1);
        return path;
    }

    // "." and ".." and doubled separators are resolved by text, so that a start path written
    // by hand walks the same nodes as the folder it names.
    CString normalised(const CString &path)
    {
        if (path.IsEmpty() || path[0] != '/')
            return path;
        return withoutFinalSlash(
            CString(std::filesystem::path(path.str()).lexically_normal().string()));
    }

    // The normal picture with the open folder for the selected state, as far as the desktop's
    // icon theme has one.
    QIcon withOpenState(const QIcon &normal)
    {
        QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"));
        if (open.isNull() || normal.isNull())
            return normal;
        QIcon icon;
        for (int size : { 16, 22, 32 }) {
            icon.addPixmap(normal.pixmap(size), QIcon::Normal);
            icon.addPixmap(normal.pixmap(size), QIcon::Active);
            icon.addPixmap(open.pixmap(size), QIcon::Selected);
        }
        return icon;
    }

} // namespace

CFolderTreeCtrl::CFolderTreeCtrl(FolderSource &folders, QWidget *parent)
    : QTreeWidget(parent)
    , m_folders(folders)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setAnimated(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);

    QFileIconProvider provider;
    m_folderIcon = withOpenState(provider.icon(QFileIconProvider::Folder));
    m_rootIcon = provider.icon(QFileIconProvider::Drive);
    m_homeIcon = QIcon::fromTheme(QStringLiteral("user-home"), m_folderIcon);

    connect(this, &QTreeWidget::itemExpanded, this, &CFolderTreeCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CFolderTreeCtrl::OnItemCollapsed);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CFolderTreeCtrl::OnSelectionChanged);
}

bool CFolderTreeCtrl::ShowDrives()
{
    m_pLastSelected = nullptr;
    clear();
    std::vector<CString> roots = m_folders.Roots();
    if (roots.empty())
        return false;
    for (const CString &root : roots) {
        QTreeWidgetItem *node = AddNode(nullptr, root);
        if (node && HasSubfolders(root))
            AddPlaceholder(node);
    }
    return true;
}

QTreeWidgetItem *CFolderTreeCtrl::AddNode(QTreeWidgetItem *parent, const CString &path)
{
    CString own = withoutFinalSlash(path);
    if (parent)
        own = own.Mid(own.ReverseFind('/') + 1);
    if (own.IsEmpty())
        return nullptr;

    auto *node = new QTreeWidgetItem;
    node->setText(0, ToDisplay(own));
    node->setData(0, PATH_ROLE, ToBytes(own));
    if (parent) {
        node->setIcon(0, m_folderIcon);
        parent->addChild(node);
    } else {
        node->setIcon(0, own == "/" ? m_rootIcon : m_homeIcon);
        addTopLevelItem(node);
    }
    return node;
}

bool CFolderTreeCtrl::HasSubfolders(const CString &path)
{
    return !m_folders.Subfolders(path, true).empty();
}

void CFolderTreeCtrl::ListSubfolders(QTreeWidgetItem *node, const CString &path)
{
    struct Entry
    {
        QString shown;
        CString name;
    };
    std::vector<Entry> entries;
    for (CString &name : m_folders.Subfolders(path, false))
        entries.push_back({ ToDisplay(name), std::move(name) });
    if (entries.empty())
        return;
    // Names equal without regard to case ("Web" and "web" may both exist here) fall back to
    // byte order, so the order does not depend on how the file system hands them out.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name.Compare(b.name) < 0;
    });

    CString prefix = withoutFinalSlash(path);
    if (prefix != "/")
        prefix += '/';
    const bool painting = updatesEnabled();
    setUpdatesEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (const Entry &entry : entries) {
        CString childPath = prefix + entry.name;
        QTreeWidgetItem *child = AddNode(node, childPath);
        if (child && HasSubfolders(childPath))
            AddPlaceholder(child);
    }
    QGuiApplication::restoreOverrideCursor();
    setUpdatesEnabled(painting);
}

CString CFolderTreeCtrl::NodePath(const QTreeWidgetItem *node) const
{
    std::vector<const QTreeWidgetItem *> chain;
    for (; node; node = node->parent())
        chain.push_back(node);
    if (chain.empty())
        return CString();
    CString path = nodeBytes(chain.back());
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        if (path.IsEmpty() || path[path.GetLength() - 1] != '/')
            path += '/';
        path += nodeBytes(*it);
    }
    return withoutFinalSlash(path);
}

QTreeWidgetItem *CFolderTreeCtrl::FindChildNode(QTreeWidgetItem *parent, const CString &name) const
{
    const int count = parent ? parent->childCount() : topLevelItemCount();
    auto childAt = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
    for (int i = 0; i < count; ++i)
        if (!IsPlaceholder(childAt(i)) && nodeBytes(childAt(i)) == name)
            return childAt(i);
    // A folder typed in another case still finds its node, as on file systems that ignore
    // case; where case matters the exact name above has already won.
    const QString shown = ToDisplay(name);
    for (int i = 0; i < count; ++i)
        if (!IsPlaceholder(childAt(i))
            && childAt(i)->text(0).compare(shown, Qt::CaseInsensitive) == 0)
            return childAt(i);
    return nullptr;
}

QTreeWidgetItem *CFolderTreeCtrl::RootNodeFor(const CString &path, CString &rest) const
{
    // Roots are tried in order and the first that holds the path wins, so "/" takes every
    // path and the home folder is a shortcut for the user only.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = topLevelItem(i);
        CString rootPath = nodeBytes(root);
        if (rootPath == "/" && path.GetLength() > 0 && path[0] == '/') {
            rest = path.Mid(1);
            return root;
        }
        if (path == rootPath) {
            rest = CString();
            return root;
        }
        if (path.Left(rootPath.GetLength() + 1) == rootPath + '/') {
            rest = path.Mid(rootPath.GetLength() + 1);
            return root;
        }
    }
    return nullptr;
}

bool CFolderTreeCtrl::ProbeDirectory(const CString &path)
{
    CString folder = normalised(path);
    CString rest;
    return RootNodeFor(folder, rest) && m_folders.CanRead(folder);
}

bool CFolderTreeCtrl::SelectPath(const CString &path)
{
    if (!ProbeDirectory(path))
        return false;
    CString rest;
    QTreeWidgetItem *node = RootNodeFor(normalised(path), rest);

    const bool painting = updatesEnabled();
    setUpdatesEnabled(false);
    bool found = true;
    ExpandFresh(node);
    int start = 0;
    while (start < rest.GetLength()) {
        int end = rest.Find('/', start);
        if (end < 0)
            end = rest.GetLength();
        CString segment = rest.Mid(start, end - start);
        start = end + 1;
        if (segment.IsEmpty())
            continue;
        QTreeWidgetItem *child = FindChildNode(node, segment);
        if (!child) {
            found = false;
            break;
        }
        ExpandFresh(child);
        node = child;
    }
    if (found)
        setCurrentItem(node);
    setUpdatesEnabled(painting);
    if (found)
        scrollToItem(node, QAbstractItemView::PositionAtCenter);
    return found;
}

QTreeWidgetItem *CFolderTreeCtrl::SelectedNode() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

bool CFolderTreeCtrl::IsPlaceholder(const QTreeWidgetItem *node)
{
    return !node->data(0, PATH_ROLE).isValid();
}

void CFolderTreeCtrl::OnItemExpanded(QTreeWidgetItem *node)
{
    RemoveChildren(node);
    ListSubfolders(node, NodePath(node));
}

void CFolderTreeCtrl::OnItemCollapsed(QTreeWidgetItem *node)
{
    // The selection must not vanish with the children; it moves up to the collapsed node.
    QTreeWidgetItem *selected = SelectedNode();
    if (selected && isAncestor(node, selected)) {
        m_bQuietSelect = true;
        setCurrentItem(node);
        m_bQuietSelect = false;
    }
    RemoveChildren(node);
    AddPlaceholder(node);
}

void CFolderTreeCtrl::OnSelectionChanged()
{
    QTreeWidgetItem *selected = SelectedNode();
    QTreeWidgetItem *previous = m_pLastSelected;
    m_pLastSelected = selected;
    if (m_bQuietSelect || !selected)
        return;
    // One open branch at a time: the node chosen opens, the one chosen before closes unless
    // the new one lies inside it.
    if (previous && previous != selected && !isAncestor(previous, selected)
        && previous->isExpanded())
        collapseItem(previous);
    if (!selected->isExpanded())
        expandItem(selected);
}

void CFolderTreeCtrl::RemoveChildren(QTreeWidgetItem *node)
{
    if (m_pLastSelected && isAncestor(node, m_pLastSelected))
        m_pLastSelected = nullptr;
    const QList<QTreeWidgetItem *> children = node->takeChildren();
    qDeleteAll(children);
}

void CFolderTreeCtrl::AddPlaceholder(QTreeWidgetItem *node)
{
    auto *placeholder = new QTreeWidgetItem;
    placeholder->setFlags(Qt::NoItemFlags);
    node->addChild(placeholder);
}

void CFolderTreeCtrl::ExpandFresh(QTreeWidgetItem *node)
{
    // A node opened before may show stale children: closing it first makes the opening below
    // read the folder again.
    if (node->isExpanded())
        collapseItem(node);
    if (node->childCount() == 0)
        AddPlaceholder(node);
    expandItem(node);
}

} // namespace sorvex
