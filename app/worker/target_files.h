// Finding the targets of a pass and reading them. Paths and names are bytes: a name that is not
// valid UTF-8 is listed, read and written like any other.
#pragma once

#include "cstring.h"
#include "ignore_rules.h"
#include "page_encoding.h"
#include "search_job.h"
#include "sorvexscan.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace sorvex {

/// True when name matches pattern: '*' stands for any run of bytes (also none), '?' for one
/// byte; letters A to Z and a to z compare without regard to case.
bool MatchesPattern(std::string_view pattern, std::string_view name);

/// True when name is a backup that a replace pass writes beside a page of the same folder:
/// "page.bak" beside "page", or "(text)page" beside "page". hasFile tells whether the folder
/// holds an entry of the given name.
bool IsOwnBackup(std::string_view name, const std::function<bool(std::string_view)> &hasFile);

/// A subfolder the walk could not read; error is the errno of opening or reading it.
struct UnreadableFolder
{
    CString path; ///< full path, ending with '/'
    int error = 0;
    bool operator==(const UnreadableFolder &) const = default;
};

/// What a directory search takes and what it leaves out, beside its folder.
struct WalkFilter
{
    /// Name patterns separated by PATTERN_SEPARATOR (any case), with SUBFOLDERS_PREFIX in
    /// front to take in the subfolders.
    CString pattern;
    /// Globs of names, or of paths below the folder, to leave out; see IgnoreList::AddExclusion.
    std::vector<CString> excludes;
    /// With subfolders: leave out what the ignore files leave out (IgnoreContext: .gitignore,
    /// .ignore and .sorvexignore in the folders walked, and in a work tree those of the folders
    /// above up to its top, its info/exclude and the user's global excludes file). A folder
    /// left out is not read, so nothing below it can be taken back in.
    bool bIgnoreFiles = false;
};

/// How many files and folders one rule left out of a directory search. Files count only when
/// the name patterns take them; a folder left out counts once, whatever it holds, since it is
/// never read.
struct LeftOutCount
{
    long long files = 0;
    long long folders = 0;
    bool operator==(const LeftOutCount &) const = default;
};

/// What a directory search found.
struct DirectoryListing
{
    /// Full paths (directory + the path below it), in walk order.
    std::vector<CString> paths;
    /// Subfolders that could not be read, in walk order; the walk went on without them.
    std::vector<UnreadableFolder> unreadable;
    /// The program's own backups (IsOwnBackup) that the pattern took, left out of paths; in
    /// walk order.
    std::vector<CString> skippedBackups;
    /// What each rule left out, by IgnoreSource.
    std::array<LeftOutCount, std::size_t(IgnoreSource::COUNT)> leftOut {};
};

/// The regular files of directory (which ends with '/') whose names match the name part of
/// pattern; with SUBFOLDERS_PREFIX also those of every subfolder, depth first. Each folder's
/// entries come in the order of their name bytes, a subfolder's files taking its place among
/// them. FIFOs, devices and sockets are left out; a symbolic link to a regular file is taken, a
/// link to a folder is not followed (so no loop), and folders whose names begin with '.' (.git)
/// are not entered. A missing or unreadable directory gives none. threads: how many threads
/// read the subfolders at once; the listing is the same whatever the number.
DirectoryListing ListDirectoryTargets(
    const CString &directory, const CString &pattern, int threads = 1);
/// The same, leaving out what the filter's rules leave out: a file or folder an exclusion
/// matches is neither listed nor, for a folder, read.
DirectoryListing ListDirectoryTargets(
    const CString &directory, const WalkFilter &filter, int threads = 1);

/// Why a target was not read.
enum class ReadFault {
    NONE,
    CANNOT_OPEN, ///< missing, no permission, not a regular file, a failed read: see error
    TOO_LARGE, ///< longer than MAX_DOCUMENT_BYTES; told before a byte is read
    OUT_OF_MEMORY, ///< the memory to hold it could not be had
    LINK_OWNER, ///< a symbolic link whose owner is not the owner of the file it names
    OVER_LIMIT, ///< larger than the limit the user set for the run; told before a byte is read
};

/// One target as read.
struct TargetText
{
    CString document; ///< the bytes, each CR LF pair folded to one LF
    CString original; ///< the bytes as on disk; kept only when asked for, see below
    /// original is left empty because document holds the bytes as on disk (no CR LF was
    /// folded); whoever changes document first moves the old bytes to original and clears this.
    bool bOriginalIsDocument = false;
    bool bHadCrLf = false; ///< the file held at least one CR LF pair
    /// With bHadCrLf, the changes a replace made to document, so that the line ends outside
    /// them are written back as they were read (a page may mix LF and CR LF)
    EditLog edits;
    bool bBinary = false; ///< the file holds a zero byte somewhere (UTF-16 text aside)
    /// How the page was read: with a mark, or decoded from another encoding than UTF-8, its
    /// document is its text in UTF-8 and original its bytes as on disk (PageCodec)
    PageEncoding encoding;
    /// Whether a replace logs its changes in edits: the line ends outside them, or bytes in
    /// another encoding, are written back as they were
    bool LogsEdits() const { return bHadCrLf || encoding.IsDecoded(); }
    ReadFault fault = ReadFault::NONE; ///< why the read failed
    int nError = 0; ///< with CANNOT_OPEN: why, as an errno; 0 when it was read
    struct stat info
    { }; ///< the file as opened: device, inode, owner, mode, size, times
};

/// The folder of the last target a reader opened, held open: the next target of the same
/// folder is opened by its name within it, so that the path to the folder is not walked again
/// for each of its files. One per reading thread.
class FolderHandle
{
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    /// A descriptor of the folder path lies in, with in name the rest of path (a suffix of it);
    /// -1 when path names no folder or the folder cannot be opened (the caller then opens path
    /// itself, and learns why it fails).
    int For(std::string_view path, std::string_view &name);

private:
    std::string m_strFolder; // with its '/'
    int m_fd = -1;
};

/// Reads whole files. Stateless.
class CFileReader
{
public:
    /// Reads size bytes (to its end when size is 0, but no further than a document can hold)
    /// of the open file fd into bytes, reusing its buffer. False on a read error; bytes then
    /// holds nothing useful. Throws std::bad_alloc when the memory runs out.
    static bool ReadAll(int fd, long long size, CString &bytes);
    /// Opens and reads path into target, reusing its buffers. False when it cannot be opened or
    /// read, or is not a regular file (reading a FIFO would hang the pass), with the reason in
    /// target.fault and, when it could not be opened or read, the cause in target.nError: the errno
    /// of the call that failed, EINVAL for a file that is not regular. A symbolic link is followed
    /// only when it and the file it names have the same owner, so that a link planted by another
    /// user never hands his reader somebody else's file. keepOriginal: also keep the bytes as on
    /// disk. folder: a handle that the reader keeps from target to target, or none.
    /// maxFileBytes: a file larger than this on disk is not read (OVER_LIMIT); 0 for no limit.
    /// codec: reads each page in its encoding (PageCodec::Decode); none keeps the bytes as
    /// they are, a page in UTF-16 being binary.
    static bool ReadTarget(const CString &path, bool keepOriginal, TargetText &target,
        FolderHandle *folder = nullptr, long long maxFileBytes = 0, PageCodec *codec = nullptr);
};

/// Folds each CR LF pair of text to one LF, in place, in the same pass telling in hasZero
/// (when given) whether text holds a zero byte. Returns true when it found a pair.
bool FoldCrLf(CString &text, bool *hasZero = nullptr);

/// Turns each LF of text into a CR LF pair.
CString ExpandLf(const CString &text);

/// The bytes to write for document, the page original (as on disk) with its CR LF pairs
/// folded and then changed as edits tells: outside the changes, original's own bytes, each line
/// end as it was; inside them, document's bytes, each LF made a CR LF pair when the line the
/// change begins on ended so in original. A change edits does not tell (no edit logged, or edits
/// that do not lead from original to document) is taken to span from the first byte that
/// differs to the last.
/// spans, when given, receives the changes as written: at and removed in original, added in the
/// bytes returned.
CString WithLineEnds(const CString &original, const CString &document, const EditLog &edits,
    std::vector<EditLog::Change> *spans = nullptr);

} // namespace sorvex
