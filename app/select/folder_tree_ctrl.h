// The folder tree of the directory dialog. Its top level holds the folders that the folder
// source calls its roots ("/" and the home folder); every other node is one folder, named as
// the file system names it. A folder is read only when its node is opened, and again at every
// opening, so folders made or removed in the meantime show.
#pragma once

#include "select_seams.h"

#include <QIcon>
#include <QTreeWidget>

namespace sorvex {

class CFolderTreeCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    /// The tree reads the file system through folders, which must outlive it.
    explicit CFolderTreeCtrl(FolderSource &folders, QWidget *parent = nullptr);

    /// Empties the tree and adds one node per root, with an expand button when the root holds
    /// a subfolder. False when the folder source gives no roots (the tree stays empty).
    bool ShowDrives();
    /// Appends the node of the folder at path as the last child of parent, or as the last
    /// top-level node when parent is null. A top-level node is named by its whole path, any
    /// other by the path's last segment. Returns the new node.
    QTreeWidgetItem *AddNode(QTreeWidgetItem *parent, const CString &path);
    /// Whether the folder holds at least one subfolder, hidden ones included; false when it
    /// cannot be read.
    bool HasSubfolders(const CString &path);
    /// Adds the subfolders of path as children of node, in ascending order without regard to
    /// case; each one that holds a subfolder gets a placeholder child for its expand button.
    void ListSubfolders(QTreeWidgetItem *node, const CString &path);
    /// The full path of node, without a final '/' (except the root "/" itself).
    CString NodePath(const QTreeWidgetItem *node) const;
    /// The first child of parent (the first top-level node when parent is null) named exactly
    /// name; failing that, the first named so without regard to case; else null.
    QTreeWidgetItem *FindChildNode(QTreeWidgetItem *parent, const CString &name) const;
    /// Whether path lies in one of the tree's roots and is a folder that can be read.
    bool ProbeDirectory(const CString &path);
    /// Opens the tree down to the folder at path, each folder on the way read afresh, and
    /// selects it. False, with nothing selected, when the folder fails ProbeDirectory or the
    /// walk meets a folder that the tree does not list (the nodes opened so far stay open).
    bool SelectPath(const CString &path);

    /// The selected node, or null.
    QTreeWidgetItem *SelectedNode() const;
    /// Whether node is a placeholder, the stand-in child that gives an unread node its expand
    /// button.
    static bool IsPlaceholder(const QTreeWidgetItem *node);

private:
    void OnItemExpanded(QTreeWidgetItem *node);
    void OnItemCollapsed(QTreeWidgetItem *node);
    void OnSelectionChanged();
    void RemoveChildren(QTreeWidgetItem *node);
    void AddPlaceholder(QTreeWidgetItem *node);
    void ExpandFresh(QTreeWidgetItem *node);
    QTreeWidgetItem *RootNodeFor(const CString &path, CString &rest) const;

    FolderSource &m_folders;
    QIcon m_folderIcon;
    QIcon m_rootIcon;
    QIcon m_homeIcon;
    // The node selected last, for the single-expand rule; cleared whenever it is deleted.
    QTreeWidgetItem *m_pLastSelected = nullptr;
    // Set while the tree moves its own selection, so that the move opens nothing.
    bool m_bQuietSelect = false;
};

} // namespace sorvex
