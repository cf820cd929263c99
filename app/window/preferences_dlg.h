// The backup preferences: whether a replacement leaves each file untouched and writes the
// changed text beside it, and under which of two names.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

namespace sorvex {

/// Item texts of the name form list; the list maps them to m_bBackupPrefix by text.
inline constexpr const char *BACKUP_SUFFIX_ITEM = "Filename.extension.bak"; // 0
inline constexpr const char *BACKUP_PREFIX_ITEM = "(search)Filename.extension"; // 1

class CPreferencesDlg : public QDialog
{
    Q_OBJECT
public:
    /// Shows the two values and writes them back only when closed with OK.
    CPreferencesDlg(int &bBackup, int &bBackupPrefix, QWidget *parent);

    QCheckBox *m_backupBox;
    QComboBox *m_nameFormList;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;

public slots:
    void accept() override;

private:
    int &m_bBackup;
    int &m_bBackupPrefix;
};

} // namespace sorvex
