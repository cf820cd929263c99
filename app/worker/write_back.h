// Putting a changed document back on disk so that the file is either untouched or fully new.
#pragma once

#include "cstring.h"

namespace sorvex {

class PassHost;
struct SearchJob;
struct TargetText;

/// The name the changed document of target goes to: target itself, target + ".bak", or target
/// with "(" + the cleaned find text + ")" put in front of its file name.
CString BackupName(const CString &target, const CString &findText, int backup, int prefix);

/// The write-back of one target of a replace pass, through ReplaceFile. Returns false only when
/// the save failed, after telling host (SaveFailed); the pass then ends stopped.
bool WriteBack(const SearchJob &job, PassHost &host, const CString &target, const TargetText &text);

} // namespace sorvex
