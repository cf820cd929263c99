// The one seam between a search pass and whoever shows it: the window, the command line and
// the tests' recorder each implement it.
#pragma once

#include "carray.h"
#include "change_set.h"
#include "cstring.h"
#include "ignore_rules.h"

#include <string_view>

namespace sorvex {

/// What a search pass asks of whoever shows it.
///
/// Every member is called on the thread that runs the pass: the worker thread when the pass
/// runs under SearchThreadProc or SearchWorker, the caller's own thread when RunSearchPass is
/// called directly. The two notices are fire-and-forget: the host must queue them and return
/// at once, since the worker never waits for the window to handle them. Every other member is
/// a request: the pass waits until it returns, so a window must keep its own thread serving
/// such requests while a pass runs, and must not wait for the worker while one is pending.
///
/// A worker that a front end dropped with the stop button finishes the search in hand and may
/// still call its host until it ends; the host is shared with the worker (std::shared_ptr), so
/// it must stay safe to call after the front end has let go of it.
class PassHost
{
public:
    virtual ~PassHost() = default;

    /// Notice: a pass is about to begin (the window disables its command buttons). Posted.
    virtual void PassStarted() = 0;

    /// Notice: a pass ran to its end. Never sent after a pass that ended stopped (the stop
    /// button, or a failed save). Posted.
    virtual void PassEnded() = 0;

    /// Notice: a pass ended stopped and the worker ended with it; sent after the worker's
    /// loop has ended, so the next command starts a new worker. When no stop was asked for,
    /// the pass stopped by itself (a page that could not be saved, or a failure of the pass)
    /// and the target in hand was not written: the front end returns to idle and treats the
    /// rows of that target as unsaved. Posted.
    virtual void PassStopped() { }

    /// Request: show the stop button. Blocks until shown.
    virtual void ShowStopButton() { }

    /// Request: the pass is about to open target index (0-based) of count, path as held in the
    /// target list. Sent for each target before it is read, also for one that turns out
    /// unreadable or empty. Blocks until taken.
    virtual void FileStarted(const CString &path, int index, int count)
    {
        (void)path, (void)index, (void)count;
    }

    /// Request: a subfolder of a directory search could not be read (error: its errno) and is
    /// left out; path is the folder's full path, ending with '/'. Sent while the targets are
    /// listed, before the first FileStarted. Blocks until taken (a window shows a box).
    virtual void FolderUnreadable(const CString &path, int error) { (void)path, (void)error; }

    /// Notice: the rule left files and folders of a directory search out (files counts those
    /// the name patterns took; a folder left out counts once, unread). Sent once per rule that
    /// left something out, in IgnoreSource order, while the targets are listed, before the
    /// first FileStarted. A front end tells it, so that nothing is left out unseen. Blocks
    /// until taken.
    virtual void TargetsLeftOut(IgnoreSource rule, long long files, long long folders)
    {
        (void)rule, (void)files, (void)folders;
    }

    /// Request: move the progress through the current target to position, a 0-based byte
    /// offset into its document of length bytes (0 <= position <= length). Sent with position 0
    /// when a target has been read, at every match, and with position == length when a target
    /// has no further match. Blocks until taken.
    virtual void ProgressChanged(int position, int length) { (void)position, (void)length; }

    /// Notice: destination (the target, or its backup name) was written and is in place. Sent
    /// only for a file actually on disk, never for one that a review declined or a failed save.
    virtual void FileSaved(const CString &destination) { (void)destination; }

    /// Request: append one result row, given the selected state: the target's path as held in
    /// the target list, its 1-based line and 1-based column, and hit: the bytes of its line
    /// from a little before the hit to a little after it (after the change, in a replace),
    /// never a line break among them; empty past the first ten thousand rows of a page. Blocks
    /// until the row is in the list (a host may buffer rows for display, as long as it keeps their
    /// order).
    virtual void AppendResultRow(
        const CString &path, int line, int column, std::string_view hit) = 0;

    /// Request: the target at path (as held in the target list) could not be opened or read;
    /// error says why, as an errno (EINVAL: it is no regular file; EFBIG: too long to search).
    /// Blocks until answered: true skips it and goes on with the next target, false ends the
    /// pass there (as completed).
    virtual bool TargetUnreadable(const CString &path, int error) = 0;

    /// Request: a "Directory" pass found no file in directory whose name matches pattern; the
    /// pass ends completed. Blocks until taken (the window's box is dismissed).
    virtual void EmptyDirectory(const CString &directory, const CString &pattern) = 0;

    /// Request: the changed document of a replace pass could not be written to destination
    /// (the target, or its backup name); error says why, as an errno. The destination is as it
    /// was, and the pass ends stopped. Blocks until taken.
    virtual void SaveFailed(const CString &destination, int error) = 0;

    /// Request: the undo record of a replace pass could not be written at record (a file or
    /// folder of the run), so destination was not written; error says why, as an errno. The
    /// pass ends stopped. Blocks until taken. A host that words it no other way tells it as a
    /// failed save.
    virtual void RecordFailed(const CString &destination, int error, const CString &record)
    {
        (void)record;
        SaveFailed(destination, error);
    }

    /// Why a target is left alone.
    enum class SkipReason {
        EMPTY, ///< it holds no byte
        BINARY, ///< it holds a zero byte (a binary file, or text in UTF-16 without a byte
                ///< order mark), so it is no page: it is never searched nor written
        BACKUP, ///< a backup written by an earlier replace beside its page; never read
        TOO_LARGE, ///< longer than a document can be (2 GiB); nothing of it was read
        OUT_OF_MEMORY, ///< the memory to read or search it ran out; it was left as it was
        WOULD_GROW_TOO_LARGE, ///< the replacement would grow it past 2 GiB; left as it was
        SAME_FILE, ///< a replace pass already took this file under another name
        LINK_OWNER, ///< a symbolic link whose owner does not own the file it names
        CHANGED, ///< another program changed it during the pass; its change was kept, ours
                 ///< dropped
        REGEX_LIMIT, ///< the regular expression reached its match limit on it (a runaway
                     ///< pattern); rows found before stay, nothing of it was changed
        REGEX_NOT_FOR_PAGE, ///< the regular expression compiles only for UTF-8 pages, and this
                            ///< one is not; it was not searched
        OVER_SIZE_LIMIT, ///< larger than the size limit set for the run; nothing of it was read
        CHANGED_SINCE_REVIEW, ///< its bytes are not those its reviewed changes were found in;
                              ///< it was left as it is
        SPLIT_GROUP, ///< some changes were chosen without others they depend on; it was left
                     ///< as it is
        NOT_ENCODABLE, ///< its change cannot be written in its encoding; it was left as it was
    };
    /// Notice: the target at path is left alone, and the pass goes on with the next. Sent at
    /// most once per target; a BACKUP, before the first target, is not among the targets at
    /// all. Blocks until taken.
    virtual void FileSkipped(const CString &path, SkipReason why) { (void)path, (void)why; }

    /// Request: the changed page at target is left as it was, its change dropped, since it
    /// cannot be written in its encoding (encoding: its name in the web's encoding standard, as
    /// "euc-kr"). character: a character (a Unicode code point) that the change puts in and
    /// the encoding has no bytes for; 0 when the encoding is one the program only searches
    /// (iso-2022-jp) or the changed bytes would not read back as the changed text. Rows of the
    /// page stay. Blocks until taken. A host that words it no other way counts it as a skip.
    virtual void PageNotEncodable(
        const CString &target, std::string_view encoding, char32_t character)
    {
        (void)encoding, (void)character;
        FileSkipped(target, SkipReason::NOT_ENCODABLE);
    }

    /// Notice: count new files that stopped runs of this program had left in folder (as the
    /// paths of the pages written there name it, ending with '/') were removed; the pass wrote
    /// pages there. Sent at the end of a replace pass, once per such folder. Blocks until taken.
    virtual void LeftoversRemoved(const CString &folder, int count) { (void)folder, (void)count; }

    /// Request, threaded passes only: the resume positions (one per target, 0-based byte
    /// offsets, 0 = start of file) that the pass left, sent once when a pass ends, completed or
    /// stopped, before PassEnded. A front end stores them for its next "Find Next" or
    /// "Replace". When RunSearchPass is called directly it updates the job it was given
    /// instead. Blocks until taken.
    virtual void ResumePositionsChanged(const CArray<int, int> &positions) { (void)positions; }

    /// Notice, review passes only (PassSettings::m_bReview): what a replace would change in
    /// a page, in place of writing it. original: the page's bytes as read, valid during the
    /// call. Sent once per changed page, in target order, after its rows. Blocks until taken.
    virtual void ChangesFound(const PageChanges &changes, std::string_view original)
    {
        (void)changes, (void)original;
    }

    /// Policy: asked once per changed target of a replace pass, just before destination is
    /// written. target is the searched file; destination is the same path, or the backup name
    /// when backups are on. oldBytes are the target's bytes as read, newBytes the bytes that
    /// would be written (line ends as they will be on disk). Return true to write; false to
    /// leave destination alone (a dry run prints a diff here), which the pass counts as a
    /// successful save. Never asked for a target whose new bytes equal its old ones with
    /// backups off, since such a target is not rewritten. Blocks until answered.
    virtual bool ReviewWrite(const CString &destination, const CString &target,
        std::string_view oldBytes, std::string_view newBytes)
    {
        (void)destination, (void)target, (void)oldBytes, (void)newBytes;
        return true;
    }
};

} // namespace sorvex
