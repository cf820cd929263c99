// Replacing a file on disk so that it is either untouched or fully new. Pages, their backups,
// query files and saved result lists all go through ReplaceFile; no Qt.
#pragma once

#include "cstring.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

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
    /// Gives from the name to only when nothing has it (RENAME_NOREPLACE; EEXIST otherwise).
    virtual int RenameNoReplace(const char *from, const char *to);
    virtual int Remove(const char *path);
    /// Flushes the whole file system that holds fd (Linux's syncfs).
    virtual int SyncFs(int fd);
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
    CHANGED, ///< the destination is no longer the file expected: another program changed it
    REMOVE, ///< removing the file failed (RemoveFile)
};

/// What became of a replacement.
struct ReplaceResult
{
    ReplaceStep step = ReplaceStep::NONE;
    int error = 0; ///< the errno of the failed step; 0 on success
    explicit operator bool() const { return step == ReplaceStep::NONE; }
};

/// What a caller asks of ReplaceFile beyond the bytes.
struct ReplaceRules
{
    /// A symbolic link at destination has the file it names replaced and stays a link. When
    /// false, a link there is replaced as a name, never written through (a backup's name).
    bool followLink = true;
    /// The owner, group and mode (special bits included) the new file gets, and the file whose
    /// extended attributes (access lists among them) it copies; null: the destination's own,
    /// or a new file's usual ones when there is none. A backup takes its page's.
    const struct stat *metadataFrom = nullptr;
    /// Where metadataFrom's extended attributes are read (a path; followed if a link).
    const char *metadataPath = nullptr;
    /// The destination as it was read: when set, the destination must still be this file
    /// (device, inode, size and modification time) just before the rename, or nothing is
    /// replaced (CHANGED).
    const struct stat *expected = nullptr;
    /// Nothing may stand at the destination: a file that appears there before the new one takes
    /// the name is kept, and nothing is replaced (CHANGED).
    bool mustBeNew = false;
    /// A new file is made readable by its user only (0600), whatever the umask.
    bool privateFile = false;
};

/// Writes all of bytes to fd through ops, again after an interruption; 0, or the errno of the
/// failure (also left in errno; ENOSPC for a write that takes nothing and says nothing).
int WriteAll(FileOps &ops, int fd, std::string_view bytes);

/// Flushes the folder's entries (a rename in it) to disk; false with errno when that failed.
bool SyncFolder(const std::string &folder);

/// True for the name of ReplaceFile's new file (".sorvex-" and six letters or digits), and for
/// the longer names of earlier versions ("." + a name + ".sorvex-" + six letters or digits, or
/// digits alone), so that one left behind by a kill is never taken for a page.
bool IsReplaceTempName(std::string_view name);

/// Removes from folder (a path that ends with '/'; empty for the current folder) the new files
/// that stopped runs left behind: entries whose names IsReplaceTempName takes that are regular
/// files of this process's user with one link, last modified before olderThan, that no process
/// this user can see holds open or locked, and that no replacement of this process is writing.
/// A new file is held locked by its writer until it is in place or removed. Returns how many
/// it removed; a folder that cannot be read gives 0.
int RemoveLeftoverTemps(const std::string &folder, std::chrono::system_clock::time_point olderThan);

/// Removes every new file that a ReplaceFile or ReplaceBatch of this process has made and not
/// yet put in place, and makes every later one fail (ECANCELED): for a program that must end at
/// once. Callable from any thread (not from a signal handler); waits for a file being made.
void RemoveAllNewFilesForExit();

/// Replaces the file at destination with bytes, or makes it when there is none: writes a new
/// file beside it (its name starts with a dot), checks every write, flushes and closes it,
/// renames it over the destination and flushes the folder. An existing destination keeps its
/// owner and group (as root; a member of the group keeps the group), then its mode with the
/// special bits, then every extended attribute; when destination is a symbolic link the
/// file it points to is replaced and the link stays. A destination whose permission bits do
/// not let its user write it is refused, also for root. A destination with several hard links
/// is replaced by a new file, whose other names keep the old bytes. On failure the
/// destination is exactly as it was and no new file is left. ops null: the real system calls.
ReplaceResult ReplaceFile(const CString &destination, std::string_view bytes, FileOps *ops);
/// The same, with the caller's rules.
ReplaceResult ReplaceFile(
    const CString &destination, std::string_view bytes, FileOps *ops, const ReplaceRules &rules);

/// Removes the file at path through ops (a link there is removed as a name, never followed),
/// and flushes its folder. With rules.expected, only while path is still that file (device,
/// inode, size and modification time): one changed or put there since is kept (CHANGED). The
/// other rules have nothing to do with a removal. ops null: the real system calls.
ReplaceResult RemoveFile(const CString &path, FileOps *ops, const ReplaceRules &rules);

/// Replaces many files for a fraction of the flushes: Add writes each new file beside its
/// destination as ReplaceFile does, and Commit makes all of them durable with one flush of each
/// file system, then puts them in their places in the order added, and flushes again. No new
/// file takes its place before every new file of the batch is on disk, so after a crash each
/// destination is old or new, as with ReplaceFile. Each destination holds one open file until
/// the commit: keep batches small. What is not committed is removed when the batch goes.
class ReplaceBatch
{
public:
    explicit ReplaceBatch(FileOps *ops);
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch &) = delete;
    ReplaceBatch &operator=(const ReplaceBatch &) = delete;

    /// Writes the new file of destination. A failure is that file's alone (nothing of it is
    /// left) and leaves the batch as it was. rules.expected is copied, checked now and again
    /// at the commit.
    ReplaceResult Add(
        const CString &destination, std::string_view bytes, const ReplaceRules &rules);
    std::size_t Count() const;
    std::size_t Bytes() const { return m_nBytes; }
    /// The folders the batch has made new files in since it was made (ending with '/', or
    /// empty for the current folder).
    const std::vector<std::string> &Folders() const { return m_folders; }
    /// Whether a new file waits for this path, as it was given to Add or with links followed.
    bool Holds(const CString &path) const;
    /// Puts every waiting file in its place; one result per Add that succeeded, in order. A
    /// failed flush leaves every destination of its file system old (SYNC).
    std::vector<ReplaceResult> Commit();
    /// Removes every waiting file; their destinations stay as they are.
    void Abandon();

private:
    struct Item;
    FileOps *m_pOps;
    std::vector<Item> m_items;
    std::size_t m_nBytes = 0;
    std::vector<std::string> m_folders;
};

} // namespace sorvex
