/*
 * Keeps each history box's recent entries as a string list under its own settings key, newest
 * first and at most HISTORY_ENTRIES long. RememberEntry reads the list through RecentEntries, puts
 * the text first and writes the list back; ForgetEntries removes the whole History group.
 * OfferHistory attaches helpers parented to the box: a HistoryArrow tool button for a
 * MultiLineEdit, and a FieldHistory completer with an Alt+Down filter for a QLineEdit. Both drop
 * the list through DropEntries' menu, which reads the settings afresh each time.
 */
#include "entry_history.h"

#include "controls.h"
#include "preferences_dlg.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStringListModel>
#include <QToolButton>

namespace sorvex {

namespace {

    // A query's texts are short; a page pasted into the find box is not worth keeping.
    constexpr int LONGEST_KEPT = 4096;
    // The width kept free at the edit's right edge for the arrow.
    constexpr int ARROW_WIDTH = 14;

    // Every key lies under "History/", which is why removing the "History" group in ForgetEntries
    // clears all boxes. A value outside the enum gets an empty key.
    QString KeyOf(HistoryBox box)
    {
        switch (box) {
        case HistoryBox::FIND:
            return QStringLiteral("History/Find");
        case HistoryBox::REPLACE:
            return QStringLiteral("History/Replace");
        case HistoryBox::TAG:
            return QStringLiteral("History/Tag");
        case HistoryBox::ACTION_NAME:
            return QStringLiteral("History/ActionName");
        case HistoryBox::ACTION_VALUE:
            return QStringLiteral("History/ActionValue");
        }
        return {};
    }

    // An entry on one line of a menu: its line breaks shown, a long one cut.
    QString MenuText(const QString &entry)
    {
        QString text = entry;
        // Line breaks become one visible character, and "&" is doubled so the menu does not take
        // it as a shortcut mark.
        text.replace(QLatin1Char('\n'), QChar(0x23CE));
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        constexpr int SHOWN = 60;
        // A long entry keeps 59 characters plus one marker character, 60 in all. For example, an
        // 80-character entry is shown in 60.
        return text.size() > SHOWN ? text.left(SHOWN - 1) + QChar(0x2026) : text;
    }

    // Drops the box's entries below widget; choose gets the one picked.
    template <class Choose> void DropEntries(QWidget *widget, HistoryBox box, Choose choose)
    {
        // menu.exec blocks until the menu closes, so choose runs before this returns. An empty
        // history shows one disabled line.
        const QStringList entries = RecentEntries(box);
        QMenu menu(widget);
        if (entries.isEmpty())
            menu.addAction(QStringLiteral("(no recent entries)"))->setEnabled(false);
        for (const QString &entry : entries)
            QObject::connect(menu.addAction(MenuText(entry)), &QAction::triggered, widget,
                [choose, entry] { choose(entry); });
        // The menu is at least as wide as the box and opens at its bottom-left corner.
        menu.setMinimumWidth(widget->width());
        menu.exec(widget->mapToGlobal(QPoint(0, widget->height())));
    }

    // The arrow of a multi-line box, kept at the right edge of the text, inside the frame and
    // left of the scroll bar when there is one.
    class HistoryArrow : public QToolButton
    {
    public:
        HistoryArrow(MultiLineEdit *edit, HistoryBox box)
            : QToolButton(edit)
            , m_pEdit(edit)
            , m_box(box)
        {
            setArrowType(Qt::DownArrow);
            setAutoRaise(true);
            // Without focus, clicking the arrow leaves the caret and focus in the edit.
            setFocusPolicy(Qt::NoFocus);
            setCursor(Qt::ArrowCursor);
            setToolTip(QStringLiteral("Recent entries (Alt+Down)"));
            setAccessibleName(QStringLiteral("Recent entries"));
            // The edit is asked for ARROW_WIDTH pixels at its right edge, where Place puts the
            // arrow.
            edit->ReserveRightEdge(ARROW_WIDTH);
            // The viewport's moves and resizes re-place the arrow; the edit itself is watched for
            // Alt+Down.
            edit->viewport()->installEventFilter(this);
            edit->installEventFilter(this);
            connect(this, &QToolButton::clicked, this, &HistoryArrow::Drop);
        }

        void Drop()
        {
            DropEntries(m_pEdit, m_box, [edit = m_pEdit](const QString &entry) {
                edit->SetText(entry);
                edit->selectAll();
                edit->setFocus();
            });
        }

    protected:
        // Resize and move events are not consumed, so the viewport still gets them.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
                Place();
            if (watched == m_pEdit && event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                // The modifiers must be exactly Alt, so Alt+Shift+Down goes on to the edit.
                if (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) {
                    Drop();
                    return true;
                }
            }
            return QToolButton::eventFilter(watched, event);
        }

    private:
        void Place()
        {
            const QRect text = m_pEdit->viewport()->geometry();
            // For example, a viewport with right edge 300, top 2 and height 40 puts the arrow at x
            // 301, y 2, 14 wide and 22 high.
            setGeometry(text.right() + 1, text.top(), ARROW_WIDTH, qMin(text.height(), 22));
        }

        MultiLineEdit *m_pEdit;
        HistoryBox m_box;
    };

    // Alt+Down in a single-line field drops every entry, whatever was typed.
    class FieldHistory : public QObject
    {
    public:
        // The helper, its model and its completer are owned by the field through the parent chain,
        // so they go away with it.
        FieldHistory(QLineEdit *field, HistoryBox box)
            : QObject(field)
            , m_pField(field)
            , m_box(box)
            , m_model(new QStringListModel(this))
        {
            auto *completer = new QCompleter(m_model, this);
            // The completion popup offers entries that begin with the typed text in the same
            // letter case.
            completer->setCaseSensitivity(Qt::CaseSensitive);
            completer->setCompletionMode(QCompleter::PopupCompletion);
            field->setCompleter(completer);
            field->installEventFilter(this);
            Reload();
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn)
                Reload(); // another box of the window may have added entries
            if (event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                if (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) {
                    // The cursor goes to 0 so that the start of a long entry is in view.
                    DropEntries(m_pField, m_box, [field = m_pField](const QString &entry) {
                        field->setText(entry);
                        field->setCursorPosition(0);
                    });
                    return true;
                }
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        void Reload() { m_model->setStringList(RecentEntries(m_box)); }

        QLineEdit *m_pField;
        HistoryBox m_box;
        QStringListModel *m_model;
    };

} // namespace

QStringList RecentEntries(HistoryBox box)
{
    // Empty strings are dropped and the list is cut to HISTORY_ENTRIES. For example, 25 stored
    // entries give the first 20.
    QStringList entries = ProgramSettings().value(KeyOf(box)).toStringList();
    entries.removeAll(QString());
    if (entries.size() > HISTORY_ENTRIES)
        entries.erase(entries.begin() + HISTORY_ENTRIES, entries.end());
    return entries;
}

void RememberEntry(HistoryBox box, const QString &text)
{
    // An empty text, or one over LONGEST_KEPT characters, leaves the history untouched.
    if (text.isEmpty() || text.size() > LONGEST_KEPT)
        return;
    QStringList entries = RecentEntries(box);
    // A text that is already first causes no write at all.
    if (!entries.isEmpty() && entries.front() == text)
        return;
    // A text already present moves to the front and is not duplicated. For example, "b" in [a, b,
    // c] gives [b, a, c].
    entries.removeAll(text);
    entries.prepend(text);
    if (entries.size() > HISTORY_ENTRIES)
        entries.erase(entries.begin() + HISTORY_ENTRIES, entries.end());
    // The settings object is a local copy and writes when it goes out of scope.
    QSettings settings = ProgramSettings();
    settings.setValue(KeyOf(box), entries);
}

void ForgetEntries()
{
    QSettings settings = ProgramSettings();
    settings.remove(QStringLiteral("History"));
    // sync writes the removal at once, before the next test reads the history.
    settings.sync();
}

void OfferHistory(MultiLineEdit *edit, HistoryBox box)
{
    // The arrow is parented to the edit, which owns it; no pointer is kept.
    new HistoryArrow(edit, box);
}

void OfferHistory(QLineEdit *field, HistoryBox box)
{
    // Likewise, the helper is parented to the field, which owns it.
    new FieldHistory(field, box);
}

} // namespace sorvex
