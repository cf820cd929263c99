// The recent entries of the window's boxes, kept between runs in the program's settings, and
// the drop-downs that offer them.
#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;

namespace sorvex {

class MultiLineEdit;

/// The boxes that remember what was searched with them.
enum class HistoryBox { FIND, REPLACE, TAG, ACTION_NAME, ACTION_VALUE };

/// How many entries a box keeps.
constexpr int HISTORY_ENTRIES = 20;

/// The box's entries, newest first.
QStringList RecentEntries(HistoryBox box);
/// Puts text first among the box's entries (once), dropping the oldest beyond
/// HISTORY_ENTRIES. An empty text, and one too long to be worth keeping, is not kept.
void RememberEntry(HistoryBox box, const QString &text);
/// Forgets every box's entries; for tests, which must not see each other's.
void ForgetEntries();

/// Gives box a drop-down of box's entries: a small arrow at its right edge, and Alt+Down in
/// it. An entry chosen replaces the box's text.
void OfferHistory(MultiLineEdit *edit, HistoryBox box);
/// Gives a single-line field the entries as completions while typing, and the whole list on
/// Alt+Down.
void OfferHistory(QLineEdit *field, HistoryBox box);

} // namespace sorvex
