// The file choosers of the program, made so that looking at a folder never waits on a file.
#pragma once

class QFileDialog;

namespace sorvex {

/// Prepares a file chooser before it is shown: it tells the kind of each file it lists by its
/// name alone. The chooser's own way reads the first bytes of a file on the window's thread,
/// and a file such as /proc/kmsg gives none until the system writes to it, which hung the
/// whole program as soon as a user typed its folder's name.
void ReadNoFileInChooser(QFileDialog &chooser);

} // namespace sorvex
