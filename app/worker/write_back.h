// Putting a changed document back on disk so that the file is either untouched or fully new.
#pragma once

#include "cstring.h"

#include <cstddef>
#include <sys/types.h>

namespace sorvex {

class PassHost;
struct SearchJob;
struct TargetText;

/// The system calls the write-back makes once its temporary file is open, so that a test can
/// make one of them fail. Each behaves as the POSIX call of its name, errno included.
class FileOps
{
public:
    virtual ~FileOps() = default;
    virtual ssize_t Write(int fd, const void *data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char *from, const char *to);
};

/// The name the changed document of target goes to: target itself, target + ".bak", or target
/// with "(" + the cleaned find text + ")" put in front of its file name.
CString BackupName(const CString &target, const CString &findText, int backup, int prefix);

/// Replaces the file at destination with bytes: writes a temporary file in the same folder,
/// checks every write, the flush and the close, then renames it over the destination. Keeps an
/// existing destination's permission bits (and owner, as root); when destination is a symbolic
/// link the file it points to is replaced and the link stays. Refuses a destination whose
/// user may not write it, root included. On failure the destination is exactly as it was, no
/// temporary file is left and false is returned. ops null: the real system calls.
bool ReplaceFileContents(const CString &destination, std::string_view bytes, FileOps *ops);

/// The write-back of one target of a replace pass. Returns false only when the save failed,
/// after showing "Error Saving Changes" through host; the pass then ends stopped.
bool WriteBack(const SearchJob &job, PassHost &host, const CString &target, const TargetText &text);

} // namespace sorvex
