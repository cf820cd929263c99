// Replacing a file on disk so that it is either untouched or fully new. Pages, their backups,
// query files and saved result lists all go through ReplaceFile; no Qt.
#pragma once

#include "cstring.h"

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace sorvex {

/// The system calls ReplaceFile makes, so that a test can make any of them fail. Each behaves
/// as the POSIX call of its name, errno included.
class FileOps
{
public:
    virtual ~FileOps() = default;
    /// Creates a file that must not exist yet, for writing, with the permission bits mode less
    /// the umask; returns its descriptor.
    virtual int CreateNew(const char *path, mode_t mode);
    virtual ssize_t Write(int fd, const void *data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char *from, const char *to);
    virtual int Remove(const char *path);
};

/// The step at which a replacement failed.
enum class ReplaceStep {
    NONE, ///< the file was replaced
    INSPECT, ///< the destination could not be looked at, is no regular file, or is read-only
    CREATE, ///< the new file beside the destination could not be made
    WRITE, ///< writing the bytes, or giving the new file the old one's mode and owner, failed
    SYNC, ///< flushing the new file to disk failed
    CLOSE, ///< closing the new file failed
    RENAME, ///< putting the new file in the destination's place failed
};

/// What became of a replacement.
struct ReplaceResult
{
    ReplaceStep step = ReplaceStep::NONE;
    int error = 0; ///< the errno of the failed step; 0 on success
    explicit operator bool() const { return step == ReplaceStep::NONE; }
};

/// Replaces the file at destination with bytes, or makes it when there is none: writes a new
/// file beside it (its name starts with a dot), checks every write, flushes and closes it,
/// renames it over the destination and flushes the folder. An existing destination's
/// permission bits are kept (and its owner, as root); when destination is a symbolic link the
/// file it points to is replaced and the link stays. A destination whose permission bits do
/// not let its user write it is refused, also for root. A destination with several hard links
/// is replaced by a new file, whose other names keep the old bytes. On failure the
/// destination is exactly as it was and no new file is left. ops null: the real system calls.
ReplaceResult ReplaceFile(const CString &destination, std::string_view bytes, FileOps *ops);

} // namespace sorvex
