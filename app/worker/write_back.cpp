#include "write_back.h"

#include "change_set.h"
#include "pass_host.h"
#include "pass_recorder.h"
#include "pass_settings.h"
#include "replace_file.h"
#include "search_job.h"
#include "target_files.h"

#include <algorithm>
#include <sys/stat.h>

namespace sorvex {

namespace {

    // The bytes that never go into the "(find)" prefix of a backup name.
    constexpr std::string_view NAME_UNSAFE = "\t\n&\\/*?:<>\"|";

} // namespace

CString BackupName(const CString &target, const CString &findText, int backup, int prefix)
{
    if (!backup)
        return target;
    if (!prefix)
        return target + ".bak";
    CString cleaned = findText;
    for (char c : NAME_UNSAFE)
        cleaned.Remove(c);
    CString name = target;
    name.Insert(target.ReverseFind('/') + 1, "(" + cleaned + ")");
    return name;
}

namespace {

    // A batch is put in place when it holds this many pages or bytes: enough to share one
    // flush among many pages, few enough open files and little enough held back at a crash.
    constexpr std::size_t BATCH_PAGES = 64;
    constexpr std::size_t BATCH_BYTES = std::size_t(32) << 20;

} // namespace

struct PageWriter::Waiting
{
    CString destination, target;
    int nRecord = -1; // the page's entry in the undo record; -1: none
    std::string recordedPath;
};

PageWriter::PageWriter(const SearchJob &job, const PassSettings &settings, PassHost &host,
    std::set<std::pair<dev_t, ino_t>> &taken)
    : m_job(job)
    , m_pJournal(settings.m_pJournal.get())
    , m_host(host)
    , m_bReview(settings.m_bReview)
    , m_taken(taken)
    , m_batch(settings.m_pFileOps.get())
    , m_codec(settings.m_pFallbackEncoding)
{ }

PageWriter::~PageWriter() = default;

bool PageWriter::Write(const CString &target, const TargetText &text, const HitTrace *trace)
{
    if (!m_job.m_bReplace)
        return true;
    CString destination =
        BackupName(target, m_job.m_strFind, m_job.m_bBackup, m_job.m_bBackupPrefix);
    // Only a page read with CR LF pairs, with a mark or in another encoding needs a second copy
    // to write: its line ends and its bytes outside the changes go back as they were.
    const CString &original = text.bOriginalIsDocument ? text.document : text.original;
    CString expanded;
    const bool encoded = m_codec.Takes(text);
    if (encoded) {
        PageBytes page = m_codec.Encode(text);
        if (page.fault != EncodeFault::NONE) {
            m_host.PageNotEncodable(
                target, page.encoding ? page.encoding->name : "utf-8", page.character);
            return true;
        }
        expanded = std::move(page.bytes);
    } else if (text.bHadCrLf) {
        expanded = WithLineEnds(original, text.document, text.edits);
    }
    const CString &bytes = encoded || text.bHadCrLf ? expanded : text.document;
    // A file the pass did not change is left alone; only a backup is written whatever the
    // change, since the user asked for a second file.
    if (!m_job.m_bBackup && bytes.view() == original.view())
        return true;
    if (m_bReview) {
        TellChanges(target, destination, text, original.view(), bytes.view(), trace);
        return true;
    }
    if (!m_host.ReviewWrite(destination, target, original.view(), bytes.view()))
        return true;
    return WriteBytes(target, destination, text.info, original.view(), bytes.view());
}

// A review pass's page: its changes go to the host, with what tells the page as read.
void PageWriter::TellChanges(const CString &target, const CString &destination,
    const TargetText &text, std::string_view original, std::string_view bytes,
    const HitTrace *trace)
{
    static const HitTrace unknown;
    const HitTrace &hits = trace ? *trace : unknown;
    std::vector<ChangeSpan> spans;
    for (const EditLog::Change &change : text.edits.Changes())
        spans.push_back({ change.at, change.removed, change.added });
    PageChanges changes;
    changes.target = target;
    changes.destination = destination;
    const long long mtime =
        (long long)text.info.st_mtim.tv_sec * 1000000000LL + text.info.st_mtim.tv_nsec;
    changes.identity = IdentityOf((long long)text.info.st_size, mtime, original);
    changes.hitCount = int(hits.hits.size());
    changes.edits = EditsOfPage(
        original, bytes, text.document.view(), text.bHadCrLf, spans, hits, changes.hitCount);
    for (const PageEdit &edit : changes.edits)
        changes.groupCount = std::max(changes.groupCount, edit.group + 1);
    if (!changes.edits.empty())
        m_host.ChangesFound(changes, original);
}

bool PageWriter::WriteBytes(const CString &target, const CString &destination,
    const struct stat &info, std::string_view original, std::string_view bytes)
{
    // A second file of the same name must not overtake one that waits.
    if (!Before(destination))
        return false;
    // Noted before the write is even staged: whoever asks can tell a read that came before it.
    // A page that is left as it was, or that the host declined, replaces nothing.
    struct stat replaced;
    if (m_pReplaced && stat(destination.GetString(), &replaced) == 0)
        m_pReplaced->emplace(replaced.st_dev, replaced.st_ino);
    ReplaceRules rules;
    if (m_job.m_bBackup) {
        // A backup holds the page's text: it gets the page's owner, group, mode and access
        // list, whatever stood at its name before, and a link there is replaced, not followed.
        rules.followLink = false;
        rules.metadataFrom = &info;
        rules.metadataPath = target.GetString();
    } else {
        rules.expected = &info;
    }
    Waiting waiting { destination, target, -1, {} };
    // No page is written that its run could not undo. The record is flushed with the batch,
    // before any page of it takes its place.
    if (m_pJournal) {
        const bool second = destination != target;
        std::optional<std::string_view> before;
        if (!second)
            before = original;
        if (!m_pJournal->RecordPage(
                destination.str(), target.str(), second, before, bytes, false)) {
            Commit();
            m_host.RecordFailed(
                destination, m_pJournal->ErrorNumber(), CString(m_pJournal->ErrorPath()));
            return false;
        }
        waiting.nRecord = m_pJournal->PagesRecorded() - 1;
        waiting.recordedPath = m_pJournal->LastPagePath();
    }
    const ReplaceResult staged = m_batch.Add(destination, bytes, rules);
    if (!staged) {
        // The pages before it go in first, as they would have one by one.
        const bool committed = Commit();
        if (staged.step == ReplaceStep::CHANGED) {
            m_host.FileSkipped(target, PassHost::SkipReason::CHANGED);
            return committed;
        }
        m_host.SaveFailed(destination, staged.error);
        return false;
    }
    m_waiting.push_back(std::move(waiting));
    if (m_batch.Count() >= BATCH_PAGES || m_batch.Bytes() >= BATCH_BYTES)
        return Commit();
    return true;
}

bool PageWriter::Before(const CString &path)
{
    return !m_batch.Holds(path) || Commit();
}

bool PageWriter::Finish()
{
    const bool saved = Commit();
    for (const std::string &folder : m_batch.Folders()) {
        if (const int removed = RemoveLeftoverTemps(folder, m_started))
            m_host.LeftoversRemoved(CString(folder.empty() ? std::string("./") : folder), removed);
    }
    return saved;
}

bool PageWriter::Commit()
{
    if (m_waiting.empty())
        return true;
    if (m_pJournal && !m_pJournal->Sync()) {
        m_batch.Abandon();
        m_host.RecordFailed(m_waiting.front().destination, m_pJournal->ErrorNumber(),
            CString(m_pJournal->ErrorPath()));
        m_waiting.clear();
        return false;
    }
    const std::vector<ReplaceResult> results = m_batch.Commit();
    std::vector<Waiting> waiting;
    waiting.swap(m_waiting);
    bool saved = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Waiting &page = waiting[i];
        if (results[i]) {
            if (m_pJournal)
                m_pJournal->PageWritten(page.nRecord, page.recordedPath);
            // A rewritten page is a new file: a later name of it must still find it taken.
            struct stat now;
            if (!m_job.m_bBackup && stat(page.destination.GetString(), &now) == 0)
                m_taken.emplace(now.st_dev, now.st_ino);
            m_host.FileSaved(page.destination);
        } else if (results[i].step == ReplaceStep::CHANGED) {
            m_host.FileSkipped(page.target, PassHost::SkipReason::CHANGED);
        } else {
            m_host.SaveFailed(page.destination, results[i].error);
            saved = false;
        }
    }
    return saved;
}

} // namespace sorvex
