// Putting a changed document back on disk so that the file is either untouched or fully new.
#pragma once

#include "cstring.h"
#include "page_encoding.h"
#include "replace_file.h"

#include <chrono>
#include <set>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace sorvex {

class PassHost;
class PassRecorder;
struct PassSettings;
struct SearchJob;
struct TargetText;
struct HitTrace;

/// The name the changed document of target goes to: target itself, target + ".bak", or target
/// with "(" + the cleaned find text + ")" put in front of its file name.
CString BackupName(const CString &target, const CString &findText, int backup, int prefix);

/// The write-back of the targets of one replace pass. Pages are written in batches: each new
/// page goes to a file beside it at once, and a batch takes its places together, after one
/// flush of the undo record and of each file system, so that after a crash every page is old
/// or new at a fraction of a flush per page. Every outcome (FileSaved, SaveFailed, a page
/// changed meanwhile) reaches the host in the order the pages came, by the end of Finish.
class PageWriter
{
public:
    /// taken: the files the pass has reached; a page put in its place joins it as the new
    /// file it now is.
    PageWriter(const SearchJob &job, const PassSettings &settings, PassHost &host,
        std::set<std::pair<dev_t, ino_t>> &taken);
    /// Without Finish, what waits is taken back: its pages stay as they were.
    ~PageWriter();
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;

    /// Writes target's changed document, or its backup; in a review pass tells the host its
    /// changes instead (trace: what its search told of its hits, or null). Returns false when
    /// the pass must end (a save or its undo record failed), after telling host.
    bool Write(const CString &target, const TargetText &text, const HitTrace *trace = nullptr);
    /// Writes bytes to destination, the page target read as original (info: the file as read),
    /// or a backup of it. Returns false as Write does.
    bool WriteBytes(const CString &target, const CString &destination, const struct stat &info,
        std::string_view original, std::string_view bytes);
    /// From now on each file that a write is about to replace joins replaced (null: none
    /// is noted), before the write takes effect.
    void TrackReplaced(std::set<std::pair<dev_t, ino_t>> *replaced) { m_pReplaced = replaced; }
    /// Before path is read: puts the waiting pages in their places when one of them is path.
    bool Before(const CString &path);
    /// Puts every waiting page in its place, then removes from each folder it wrote in the new
    /// files that earlier, stopped runs left there (RemoveLeftoverTemps: older than this
    /// writer), telling the host how many. False when a save failed.
    bool Finish();

private:
    struct Waiting;
    bool Commit();
    void TellChanges(const CString &target, const CString &destination, const TargetText &text,
        std::string_view original, std::string_view bytes, const HitTrace *trace);

    const SearchJob &m_job;
    PassRecorder *m_pJournal; // null: no record
    PassHost &m_host;
    const bool m_bReview;
    std::set<std::pair<dev_t, ino_t>> &m_taken;
    std::set<std::pair<dev_t, ino_t>> *m_pReplaced = nullptr;
    ReplaceBatch m_batch;
    PageCodec m_codec; // pages in other encodings than UTF-8, and marked ones
    std::vector<Waiting> m_waiting;
    // When the pass began: no new file of its own is older.
    std::chrono::system_clock::time_point m_started = std::chrono::system_clock::now();
};

} // namespace sorvex
