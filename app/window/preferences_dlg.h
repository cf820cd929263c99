// The preferences: whether a replacement leaves each file untouched and writes the changed text
// beside it, and under which of two names; whether pages are read by HTML rules; whether Replace
// All shows its changes for review first; how large a file a search reads; and how many replace
// runs are kept for undo.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QSettings>
#include <QSpinBox>

namespace sorvex {

struct JournalSettings;

/// Item texts of the name form list; the list maps them to m_bBackupPrefix by text.
inline constexpr const char *BACKUP_SUFFIX_ITEM = "Filename.extension.bak"; // 0
inline constexpr const char *BACKUP_PREFIX_ITEM = "(search)Filename.extension"; // 1

class CPreferencesDlg : public QDialog
{
    Q_OBJECT
public:
    /// Shows the values and writes them back only when closed with OK. runLimits: the limits
    /// of the run history, shown and written back when given. maxFileMegabytes: the size limit
    /// of a search's files in MiB (0: none), shown and written back when given.
    CPreferencesDlg(int &bBackup, int &bBackupPrefix, int &bHtmlRules, QWidget *parent,
        JournalSettings *runLimits = nullptr, int *maxFileMegabytes = nullptr);

    QCheckBox *m_backupBox;
    QComboBox *m_nameFormList;
    QCheckBox *m_htmlRulesBox;
    /// Replace All shows the changes to be chosen first; kept in the program's settings.
    QCheckBox *m_reviewBox = nullptr;
    /// The run history's limits: runs, days and megabytes; null without runLimits.
    QSpinBox *m_maxRunsBox = nullptr;
    QSpinBox *m_maxDaysBox = nullptr;
    QSpinBox *m_maxMegabytesBox = nullptr;
    /// "Skip files larger than": MiB, 0 for no limit; null without maxFileMegabytes.
    QSpinBox *m_maxFileSizeBox = nullptr;
    /// "Encoding of pages that name none": the names of the encodings ASCII reads the same in;
    /// kept by LoadEncodingPreference.
    QComboBox *m_encodingList = nullptr;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;

public slots:
    void accept() override;

private:
    int &m_bBackup;
    int &m_bBackupPrefix;
    int &m_bHtmlRules;
    JournalSettings *m_pRunLimits;
    int *m_pMaxFileMegabytes;
};

/// The program's own settings file, beside those of other programs in the user's
/// configuration folder ($XDG_CONFIG_HOME/Sorvex/sorvex.conf).
QSettings ProgramSettings();

/// The user's own start-up query, beside the settings ($XDG_CONFIG_HOME/Sorvex/default.sqf):
/// the window loads it when the folder it starts in has no default.sqf.
QString UserDefaultQueryPath();

/// Whether pages are read by HTML rules, as the user left it: kept between runs in the
/// program's settings, not in query files. Off when never set.
bool LoadHtmlRulesPreference();
void SaveHtmlRulesPreference(bool on);

/// Whether Replace All opens the review of its changes instead of writing them at once. On
/// when never set.
bool LoadReviewPreference();
void SaveReviewPreference(bool on);

/// The encoding of pages that have no byte order mark, are no UTF-8 and declare none, by the
/// web's name for it, as the user left it: kept between runs in the program's settings, not in
/// query files. windows-1252 when never set, or set to one that is not known.
QString LoadEncodingPreference();
void SaveEncodingPreference(const QString &name);

/// The largest file a search reads, in MiB, as the user left it (0, the default: no limit but
/// the largest a page may be); a larger one is skipped unread and counted. Kept in the
/// program's settings: it is how this user's runs go about a search, not part of a query.
int LoadMaxFileSizePreference();
void SaveMaxFileSizePreference(int megabytes);
/// The most the preference may say: a page is at most 2 GiB.
constexpr int MAX_FILE_SIZE_MEGABYTES = 2047;

} // namespace sorvex
