#include "preferences_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace sorvex {

namespace {

    constexpr const char *HTML_RULES_KEY = "ReadPagesByHtmlRules";

    // The program's own settings file, beside those of other programs in the user's
    // configuration folder.
    QSettings ProgramSettings()
    {
        return QSettings(QStringLiteral("Sorvex"), QStringLiteral("sorvex"));
    }

} // namespace

bool LoadHtmlRulesPreference()
{
    return ProgramSettings().value(QLatin1String(HTML_RULES_KEY), false).toBool();
}

void SaveHtmlRulesPreference(bool on)
{
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(HTML_RULES_KEY), on);
    settings.sync();
}

CPreferencesDlg::CPreferencesDlg(int &bBackup, int &bBackupPrefix, int &bHtmlRules, QWidget *parent)
    : QDialog(parent)
    , m_backupBox(nullptr)
    , m_nameFormList(nullptr)
    , m_htmlRulesBox(nullptr)
    , m_okButton(new QPushButton(QStringLiteral("OK"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , m_bBackup(bBackup)
    , m_bBackupPrefix(bBackupPrefix)
    , m_bHtmlRules(bHtmlRules)
{
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Pixel places of a 210 x 58 unit template at 1.5 x 1.625 pixels per unit, made 25
    // pixels wider so that the name form list shows its longer item whole.
    setFixedSize(340, 122);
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
    m_htmlRulesBox = new QCheckBox(QStringLiteral("Read pages by HTML rules"), this);
    m_htmlRulesBox->setGeometry(18, 90, 229, 23);

    m_okButton->setGeometry(254, 15, 75, 23);
    m_cancelButton->setGeometry(254, 44, 75, 23);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_backupBox->setChecked(m_bBackup != 0);
    m_htmlRulesBox->setChecked(m_bHtmlRules != 0);
    m_nameFormList->setCurrentIndex(m_nameFormList->findText(
        QString::fromLatin1(m_bBackupPrefix == 0 ? BACKUP_SUFFIX_ITEM : BACKUP_PREFIX_ITEM)));
}

void CPreferencesDlg::accept()
{
    m_bBackup = m_backupBox->isChecked() ? 1 : 0;
    m_bBackupPrefix =
        m_nameFormList->currentText() == QString::fromLatin1(BACKUP_PREFIX_ITEM) ? 1 : 0;
    m_bHtmlRules = m_htmlRulesBox->isChecked() ? 1 : 0;
    QDialog::accept();
}

} // namespace sorvex
