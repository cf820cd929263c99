/*
 * Keeps the user's preferences in the program's own QSettings file and shows them in a fixed-size
 * dialog. Each Save function writes one key and syncs at once. Each Load function gives a default
 * when the key is unset, and for the encoding and the file size it also falls back when the stored
 * value is not acceptable. The dialog shows values it receives by reference or pointer and writes
 * them back only in accept, where the review and encoding choices go straight to the settings
 * instead. The file-size row and the undo-history group are placed only when their pointers are
 * given, and each one makes the dialog taller.
 */
#include "preferences_dlg.h"

#include "page_encoding.h"
#include "run_journal.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace sorvex {

namespace {

    // These strings are the keys in the settings file; a value stored under a different spelling
    // is not found and reads as the default.
    constexpr const char *HTML_RULES_KEY = "ReadPagesByHtmlRules";
    constexpr const char *MAX_FILE_SIZE_KEY = "MaxFileSizeMegabytes";
    constexpr const char *REVIEW_KEY = "ReviewBeforeReplaceAll";
    constexpr const char *ENCODING_KEY = "EncodingOfPagesThatNameNone";
    // Serves both as the value of an unset key and as the fallback for a stored name that is
    // unknown or not ASCII-compatible.
    constexpr const char *DEFAULT_ENCODING = "windows-1252";

} // namespace

// A new QSettings object on each call; the fixed organization and application names make every
// caller read and write the same file.
QSettings ProgramSettings()
{
    return QSettings(QStringLiteral("Sorvex"), QStringLiteral("sorvex"));
}

QString UserDefaultQueryPath()
{
    // default.sqf sits in the folder that holds the settings file, whatever the platform puts that
    // folder.
    return QFileInfo(ProgramSettings().fileName()).absolutePath() + QStringLiteral("/default.sqf");
}

bool LoadHtmlRulesPreference()
{
    return ProgramSettings().value(QLatin1String(HTML_RULES_KEY), false).toBool();
}

void SaveHtmlRulesPreference(bool on)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(HTML_RULES_KEY), on);
    // Synced at once, so the value is on disk even if the program ends before the QSettings
    // destructor would write it.
    settings.sync();
}

QString LoadEncodingPreference()
{
    const QString name =
        ProgramSettings().value(QLatin1String(ENCODING_KEY), DEFAULT_ENCODING).toString();
    // A stored name that FindEncoding does not know, or one that names an encoding ASCII is not
    // read the same in, returns windows-1252.
    const Encoding *encoding = FindEncoding(name.toStdString());
    if (!encoding || !encoding->bAsciiCompatible)
        return QString::fromLatin1(DEFAULT_ENCODING);
    // Returns the encoding's own spelling of its name rather than the stored text, so the dialog's
    // setCurrentText finds the matching list item.
    return QString::fromLatin1(encoding->name.data(), qsizetype(encoding->name.size()));
}

void SaveEncodingPreference(const QString &name)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(ENCODING_KEY), name);
    settings.sync();
}

bool LoadReviewPreference()
{
    return ProgramSettings().value(QLatin1String(REVIEW_KEY), true).toBool();
}

void SaveReviewPreference(bool on)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(REVIEW_KEY), on);
    settings.sync();
}

int LoadMaxFileSizePreference()
{
    // A value edited by hand out of reach means no limit rather than a search that skips all.
    bool ok = false;
    const int megabytes = ProgramSettings().value(QLatin1String(MAX_FILE_SIZE_KEY), 0).toInt(&ok);
    // For example, a stored 512 returns 512, while 3000 (above 2047), 0, a negative number or
    // non-numeric text all return 0.
    return ok && megabytes > 0 && megabytes <= MAX_FILE_SIZE_MEGABYTES ? megabytes : 0;
}

void SaveMaxFileSizePreference(int megabytes)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(MAX_FILE_SIZE_KEY), megabytes);
    // No range check here; LoadMaxFileSizePreference drops any value outside 1 to
    // MAX_FILE_SIZE_MEGABYTES when it reads it back.
    settings.sync();
}

CPreferencesDlg::CPreferencesDlg(int &bBackup, int &bBackupPrefix, int &bHtmlRules, QWidget *parent,
    JournalSettings *runLimits, int *maxFileMegabytes)
    : QDialog(parent)
    , m_backupBox(nullptr)
    , m_nameFormList(nullptr)
    , m_htmlRulesBox(nullptr)
    , m_okButton(new QPushButton(QStringLiteral("OK"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , m_bBackup(bBackup)
    , m_bBackupPrefix(bBackupPrefix)
    , m_bHtmlRules(bHtmlRules)
    , m_pRunLimits(runLimits)
    , m_pMaxFileMegabytes(maxFileMegabytes)
{
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Pixel places of a 210 x 58 unit template at 1.5 x 1.625 pixels per unit, made 25
    // pixels wider so that the name form list shows its longer item whole.
    setFixedSize(340, 145);
    auto *group = new QGroupBox(QStringLiteral("Backup"), this);
    group->setGeometry(11, 10, 236, 73);
    auto *caption = new QLabel(QStringLiteral("&Save As:"), group);
    caption->setGeometry(7, 16, 54, 20);
    m_nameFormList = new QComboBox(group);
    m_nameFormList->addItem(QString::fromLatin1(BACKUP_SUFFIX_ITEM));
    m_nameFormList->addItem(QString::fromLatin1(BACKUP_PREFIX_ITEM));
    m_nameFormList->model()->sort(0); // a sorted list: "(search)..." stands first
    m_nameFormList->setGeometry(63, 14, 166, m_nameFormList->sizeHint().height());
    caption->setBuddy(m_nameFormList);
    m_backupBox = new QCheckBox(QStringLiteral("&Backup Files"), group);
    m_backupBox->setGeometry(7, 41, 105, 23);
    m_htmlRulesBox = new QCheckBox(QStringLiteral("Read pages by &HTML rules"), this);
    m_htmlRulesBox->setGeometry(18, 90, 229, 23);
    m_reviewBox = new QCheckBox(QStringLiteral("Re&view before Replace All"), this);
    m_reviewBox->setGeometry(18, 113, 229, 23);
    // Read from the settings rather than from the caller, unlike the other check boxes.
    m_reviewBox->setChecked(LoadReviewPreference());

    m_okButton->setGeometry(254, 15, 75, 23);
    m_cancelButton->setGeometry(254, 44, 75, 23);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_backupBox->setChecked(m_bBackup != 0);
    m_htmlRulesBox->setChecked(m_bHtmlRules != 0);
    // Chosen by text because the sort above moves the prefix item to index 0, so the list index no
    // longer matches the 0/1 of m_bBackupPrefix.
    m_nameFormList->setCurrentIndex(m_nameFormList->findText(
        QString::fromLatin1(m_bBackupPrefix == 0 ? BACKUP_SUFFIX_ITEM : BACKUP_PREFIX_ITEM)));

    // Each optional row below takes 28 pixels, and the dialog's height is reset to bottom + 4
    // after each row is placed.
    int bottom = 141; // of what is placed so far
    auto *encodingCaption = new QLabel(QStringLiteral("&Encoding of pages that name none:"), this);
    encodingCaption->setGeometry(18, bottom, 190, 22);
    m_encodingList = new QComboBox(this);
    // Only ASCII-compatible encodings are offered, the same test LoadEncodingPreference applies.
    for (const std::string_view name : EncodingNames())
        if (FindEncoding(name)->bAsciiCompatible)
            m_encodingList->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));
    m_encodingList->setCurrentText(LoadEncodingPreference());
    m_encodingList->setToolTip(QStringLiteral(
        "Pages without a byte order mark that are no UTF-8 and declare no encoding are read, "
        "and written back, in this one."));
    m_encodingList->setGeometry(210, bottom, 119, 22);
    encodingCaption->setBuddy(m_encodingList);
    bottom += 28;
    setFixedSize(340, bottom + 4);
    if (m_pMaxFileMegabytes) {
        auto *sizeCaption = new QLabel(QStringLiteral("Skip files &larger than:"), this);
        sizeCaption->setGeometry(18, bottom, 150, 22);
        m_maxFileSizeBox = new QSpinBox(this);
        m_maxFileSizeBox->setRange(0, MAX_FILE_SIZE_MEGABYTES);
        m_maxFileSizeBox->setSpecialValueText(QStringLiteral("No limit"));
        m_maxFileSizeBox->setSuffix(QStringLiteral(" MB"));
        // A value outside 0 to 2047 is clamped for display; 0 shows as "No limit" through the
        // special value text.
        m_maxFileSizeBox->setValue(qBound(0, *m_pMaxFileMegabytes, MAX_FILE_SIZE_MEGABYTES));
        m_maxFileSizeBox->setToolTip(
            QStringLiteral("A search leaves larger files unread and counts them at its end."));
        m_maxFileSizeBox->setGeometry(170, bottom, 100, 22);
        sizeCaption->setBuddy(m_maxFileSizeBox);
        bottom += 28;
        setFixedSize(340, bottom + 4);
    }
    if (m_pRunLimits) {
        auto *history = new QGroupBox(QStringLiteral("Undo History"), this);
        history->setGeometry(11, bottom + 2, 318, 78);
        auto *intro = new QLabel(QStringLiteral("Keep replace runs for undo, whichever is fewest "
                                                "(the newest is always kept):"),
            history);
        intro->setWordWrap(true);
        intro->setGeometry(7, 16, 304, 30);
        // Builds one spin box in the group's second line, with a range of 1 to most and the
        // caller's value clamped into that range.
        const auto spin = [history](int x, int width, int most, int value, const QString &suffix,
                              const QString &name) {
            auto *box = new QSpinBox(history);
            box->setRange(1, most);
            box->setValue(qBound(1, value, most));
            box->setSuffix(suffix);
            box->setAccessibleName(name);
            box->setGeometry(x, 48, width, 22);
            return box;
        };
        m_maxRunsBox = spin(7, 90, 10000, m_pRunLimits->maxRuns, QStringLiteral(" runs"),
            QStringLiteral("Runs kept"));
        m_maxDaysBox = spin(104, 90, 36500, m_pRunLimits->maxDays, QStringLiteral(" days"),
            QStringLiteral("Days runs are kept"));
        // Shows whole MiB, truncated: 1572864 bytes (1.5 MiB) shows as 1 MB, and accepting then
        // stores 1048576.
        m_maxMegabytesBox = spin(201, 110, 1000000, int(m_pRunLimits->maxBytes / (1024 * 1024)),
            QStringLiteral(" MB"), QStringLiteral("Megabytes of runs kept"));
        // The group starts at bottom + 2 and is 78 pixels tall, so bottom + 90 leaves a 10-pixel
        // margin under it.
        setFixedSize(340, bottom + 90);
    }
}

void CPreferencesDlg::accept()
{
    m_bBackup = m_backupBox->isChecked() ? 1 : 0;
    // Compared by text because of the sort; any other text maps to the suffix form, 0.
    m_bBackupPrefix =
        m_nameFormList->currentText() == QString::fromLatin1(BACKUP_PREFIX_ITEM) ? 1 : 0;
    m_bHtmlRules = m_htmlRulesBox->isChecked() ? 1 : 0;
    if (m_pRunLimits) {
        m_pRunLimits->maxRuns = m_maxRunsBox->value();
        m_pRunLimits->maxDays = m_maxDaysBox->value();
        // Cast to long long before multiplying, since 1000000 × 1048576 would overflow an int.
        m_pRunLimits->maxBytes = (long long)m_maxMegabytesBox->value() * 1024 * 1024;
    }
    if (m_pMaxFileMegabytes)
        *m_pMaxFileMegabytes = m_maxFileSizeBox->value();
    // Saved on every OK even when the caller passes no pointers, so this choice never reaches the
    // caller's variables.
    SaveReviewPreference(m_reviewBox->isChecked());
    SaveEncodingPreference(m_encodingList->currentText());
    // Called last so the dialog closes as Accepted only after every value has been written back.
    QDialog::accept();
}

} // namespace sorvex
