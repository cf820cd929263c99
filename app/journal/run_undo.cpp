#include "record_format.h"
#include "replace_file.h"
#include "sha256.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

using namespace journal;

int UndoPlan::Count(UndoAction action) const
{
    return int(std::count_if(items.begin(), items.end(),
        [action](const UndoItem &item) { return item.action == action; }));
}

int UndoPlan::Restored() const
{
    return Count(UndoAction::RESTORE) + Count(UndoAction::REMOVE) + Count(UndoAction::RECREATE);
}

int UndoPlan::Kept() const
{
    return int(items.size()) - Restored() - Count(UndoAction::NOT_WRITTEN);
}

const char *UndoActionText(UndoAction action)
{
    switch (action) {
    case UndoAction::RESTORE:
        return "restored";
    case UndoAction::REMOVE:
        return "removed";
    case UndoAction::RECREATE:
        return "made again";
    case UndoAction::NOT_WRITTEN:
        return "not written";
    case UndoAction::CHANGED_SINCE:
        return "changed since";
    case UndoAction::LATER_RUN:
        return "changed by a later run";
    case UndoAction::MISSING:
        return "missing";
    case UndoAction::NOW_LINK:
        return "now a link";
    case UndoAction::OWNER_CHANGED:
        return "owner changed";
    case UndoAction::OTHER_FILE:
        return "another file since";
    case UndoAction::DAMAGED:
        return "record damaged";
    }
    return "";
}

std::string DescribePlan(const UndoPlan &plan)
{
    if (!plan.refusal.empty())
        return plan.refusal;
    std::string text = std::to_string(plan.Restored()) + " restored";
    for (UndoAction action : { UndoAction::CHANGED_SINCE, UndoAction::LATER_RUN,
             UndoAction::MISSING, UndoAction::NOW_LINK, UndoAction::OWNER_CHANGED,
             UndoAction::OTHER_FILE, UndoAction::DAMAGED })
        if (int count = plan.Count(action))
            text += ", " + std::to_string(count) + " " + UndoActionText(action) + " (kept)";
    if (int count = plan.Count(UndoAction::NOT_WRITTEN))
        text += ", " + std::to_string(count) + " not written by the run";
    return text;
}

namespace {

    // A page as an undo finds it: its state (exists false when missing), its bytes, the file as
    // read (which must still stand at the name when it is written), and its folder, held open.
    struct PageNow
    {
        PageState state;
        std::string bytes;
        struct stat seen
        { };
        Fd folder;
        std::string name;
        // The page's name through the folder held open: a write there cannot be led elsewhere
        // by a folder swapped for a link meanwhile.
        std::string Where() const
        {
            return "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + name;
        }
    };

    // Opens the folder of the absolute path one name at a time from '/', following no link: the
    // run recorded each page with its links resolved, so a link on the way is a folder swapped
    // since, and the undo must not reach through it (link tells so).
    Fd OpenFolderOf(const std::string &path, std::string &name, bool &link)
    {
        const std::size_t slash = path.rfind('/');
        if (path.empty() || path[0] != '/' || slash == std::string::npos)
            return Fd();
        name = path.substr(slash + 1);
        Fd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t at = 1; folder && at < slash;) {
            std::size_t end = path.find('/', at);
            const std::string part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty())
                continue;
            Fd next(::openat(
                folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            if (!next && ::fstatat(folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                link = true;
            folder = std::move(next);
        }
        return folder;
    }

    // Looks at the page at path as it is now. False when it is there but is no regular file
    // or cannot be read, or its folder cannot be reached without a link; link tells a link.
    bool LookAtPage(const std::string &path, PageNow &page, bool &link)
    {
        page.state = PageState();
        link = false;
        page.folder = OpenFolderOf(path, page.name, link);
        if (!page.folder)
            return false;
        const int dir = page.folder.Get();
        struct stat st;
        if (::fstatat(dir, page.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        link = S_ISLNK(st.st_mode);
        if (!S_ISREG(st.st_mode))
            return false;
        const Fd file(
            ::openat(dir, page.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!file || ::fstat(file.Get(), &opened) != 0 || !ReadWholeFd(file.Get(), page.bytes))
            return false;
        // Another file put at the name between the look and the open is not the page looked at.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return false;
        FillState(opened, page.state);
        page.seen = opened;
        page.state.sha256 = Sha256Hex(page.bytes);
        return true;
    }

    // The runs begun after run, read when first needed.
    class LaterRuns
    {
    public:
        LaterRuns(const std::string &folder, const RunRecord &run)
            : m_folder(folder)
            , m_run(run)
        { }

        // A later run, not undone, that changed entry's page from what this run left: it must
        // be undone first. Empty when there is none.
        std::string ChangedSince(const JournalEntry &entry)
        {
            for (const RunRecord &record : Get())
                if (record.summary.state != RunState::UNDONE)
                    for (const JournalEntry &other : record.entries)
                        if (other.path == entry.path && other.before.exists
                            && other.before.sha256 == entry.after.sha256)
                            return record.summary.id;
            return {};
        }

        // Whether a later run wrote the file now at entry's page (its device and inode, with
        // the bytes it holds): the undo of a later run puts this run's bytes back as a new file.
        bool WroteFile(const JournalEntry &entry, const PageState &now)
        {
            for (const RunRecord &record : Get())
                for (const JournalEntry &other : record.entries)
                    if (other.path == entry.path && other.written && other.after.exists
                        && other.after.device == now.device && other.after.inode == now.inode
                        && other.after.sha256 == now.sha256)
                        return true;
            return false;
        }

    private:
        const std::vector<RunRecord> &Get()
        {
            if (!m_bRead) {
                m_bRead = true;
                std::vector<RunSummary> runs = ListRuns(m_folder);
                for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                    if (it->id > m_run.summary.id)
                        if (std::optional<RunRecord> record = ReadRun(m_folder, it->id))
                            m_records.push_back(std::move(*record));
            }
            return m_records;
        }

        const std::string &m_folder;
        const RunRecord &m_run;
        std::vector<RunRecord> m_records;
        bool m_bRead = false;
    };

    // What undoing entry would do with the page in the state given.
    UndoAction Decide(const RunRecord &run, const JournalEntry &entry, const PageState &now,
        std::string_view bytes, LaterRuns &later)
    {
        if (!now.exists) {
            if (entry.after.exists)
                return entry.before.exists ? UndoAction::MISSING : UndoAction::NOT_WRITTEN;
            return entry.before.exists ? UndoAction::RECREATE : UndoAction::NOT_WRITTEN;
        }
        if (entry.after.exists && now.sha256 == entry.after.sha256) {
            // The mark says which file the run wrote (or a later run's does): the undo writes
            // over that file only, never over a copy of it that stands at the name since.
            if (entry.written && entry.after.inode != 0
                && (now.device != entry.after.device || now.inode != entry.after.inode)
                && !later.WroteFile(entry, now))
                return UndoAction::OTHER_FILE;
            // A rewritten page belongs to whoever wrote it; the mark says who that was.
            const PageState &owner = entry.written ? entry.after : entry.before;
            if ((entry.written || entry.before.exists)
                && (now.uid != owner.uid || now.gid != owner.gid))
                return UndoAction::OWNER_CHANGED;
            if (!entry.before.exists)
                return UndoAction::REMOVE;
            return RestoredBytes(run, entry, bytes) ? UndoAction::RESTORE : UndoAction::DAMAGED;
        }
        if (entry.before.exists && now.sha256 == entry.before.sha256)
            return UndoAction::NOT_WRITTEN;
        return UndoAction::CHANGED_SINCE;
    }

} // namespace

UndoPlan PlanUndo(const std::string &folder, const RunRecord &run)
{
    UndoPlan plan;
    plan.runId = run.summary.id;
    if (run.summary.state == RunState::UNDONE) {
        plan.refusal = "Run " + run.summary.id + " was undone already";
        return plan;
    }
    if (run.summary.state == RunState::WRITING && RunIsActive(run.dir)) {
        plan.refusal = "Run " + run.summary.id + " is still being written";
        return plan;
    }
    // A page recorded twice is undone last change first; the later steps see the page as
    // the earlier ones will leave it.
    std::map<std::string, PageState> planned;
    LaterRuns later(folder, run);
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
        const JournalEntry &entry = *it;
        UndoItem item;
        item.entry = entry.index;
        PageNow page;
        PageState &now = page.state;
        bool link = false;
        auto known = planned.find(entry.path);
        if (known != planned.end()) {
            now = known->second;
            // The bytes are not there yet to try the record on; the write checks it.
            item.action = Decide(run, entry, now, {}, later);
            if (item.action == UndoAction::DAMAGED || item.action == UndoAction::OTHER_FILE)
                item.action = UndoAction::RESTORE;
        } else if (!LookAtPage(entry.path, page, link)) {
            item.action = link ? UndoAction::NOW_LINK : UndoAction::CHANGED_SINCE;
        } else {
            item.action = Decide(run, entry, now, page.bytes, later);
        }
        if (item.action == UndoAction::CHANGED_SINCE) {
            item.laterRun = later.ChangedSince(entry);
            if (!item.laterRun.empty())
                item.action = UndoAction::LATER_RUN;
        }
        PageState next = now;
        if (item.action == UndoAction::RESTORE || item.action == UndoAction::RECREATE)
            next = entry.before;
        else if (item.action == UndoAction::REMOVE)
            next = PageState();
        planned[entry.path] = next;
        plan.items.push_back(item);
    }
    return plan;
}

namespace {

    bool PutsBack(UndoAction action)
    {
        return action == UndoAction::RESTORE || action == UndoAction::REMOVE
            || action == UndoAction::RECREATE;
    }

    // Puts entry's page back as action says: restored over the page looked at, made again
    // where nothing stands, or removed; each only while the name still holds what was looked
    // at, and through ops, as every write of a pass. A page put back gets the permission bits
    // (and, as root, the owner) it had before the run on the new file, before it takes the name.
    ReplaceResult PutBack(const JournalEntry &entry, UndoAction action, const PageNow &page,
        const std::string &restored, FileOps *ops)
    {
        ReplaceRules rules;
        if (page.state.exists)
            rules.expected = &page.seen;
        const CString where(page.Where());
        if (action == UndoAction::REMOVE)
            return RemoveFile(where, ops, rules);
        // A file made there since the check is the user's.
        rules.mustBeNew = !page.state.exists;
        struct stat before
        { };
        before.st_mode = entry.before.mode;
        before.st_uid = entry.before.uid;
        before.st_gid = entry.before.gid;
        rules.metadataFrom = &before;
        rules.metadataPath = page.state.exists ? where.GetString() : nullptr;
        rules.followLink = false;
        return ReplaceFile(where, restored, ops, rules);
    }

    // Carries out one item of plan for run, recording it in recorder first. False when the
    // undo must end here: its record could not be written (outcome.error says why).
    bool UndoPage(const RunRecord &run, const UndoItem &item, RunRecorder &recorder, FileOps *ops,
        LaterRuns &later, UndoOutcome &outcome)
    {
        if (item.entry < 0 || item.entry >= int(run.entries.size()))
            return true;
        const JournalEntry &entry = run.entries[std::size_t(item.entry)];
        const auto keep = [&](std::string why) {
            ++outcome.kept;
            outcome.keptPages.emplace_back(entry.path, std::move(why));
            return true;
        };

        // The plan's verdict: what it keeps is kept, a page the run left as it was is passed by.
        if (item.action == UndoAction::NOT_WRITTEN)
            return true;
        if (!PutsBack(item.action))
            return keep(item.action == UndoAction::LATER_RUN
                    ? "changed by a later run (" + item.laterRun + "); undo that run first"
                    : UndoActionText(item.action));

        // The page may have changed since the plan was made: decided again on what is there.
        PageNow page;
        bool link = false;
        if (!LookAtPage(entry.path, page, link))
            return keep(UndoActionText(link ? UndoAction::NOW_LINK : UndoAction::CHANGED_SINCE));
        const UndoAction action = Decide(run, entry, page.state, page.bytes, later);
        if (action == UndoAction::NOT_WRITTEN)
            return true;
        if (!PutsBack(action))
            return keep(UndoActionText(action));

        // The bytes to put back, from the record.
        std::optional<std::string> restored;
        if (action != UndoAction::REMOVE) {
            restored = RestoredBytes(run, entry, page.bytes);
            if (!restored)
                return keep(UndoActionText(UndoAction::DAMAGED));
        }

        // The undo's own record of the page, on disk before the page is written, so that the
        // undo can be undone in turn.
        if (!recorder.RecordPage(entry.path, entry.target, entry.second,
                page.state.exists ? std::optional<std::string_view>(page.bytes) : std::nullopt,
                restored ? std::optional<std::string_view>(*restored) : std::nullopt, true)) {
            outcome.error = "The undo could not be recorded, so no further page was written: "
                + recorder.Error();
            keep("not written");
            return false;
        }

        // The write itself.
        const ReplaceResult written = PutBack(entry, action, page, restored.value_or(""), ops);
        if (written.step == ReplaceStep::CHANGED)
            return keep(UndoActionText(UndoAction::CHANGED_SINCE));
        if (!written)
            return keep(std::string("could not be written: ") + ErrorText(written.error));
        recorder.PageWritten();
        ++outcome.restored;
        return true;
    }

} // namespace

UndoOutcome ExecuteUndo(
    const JournalSettings &settings, const RunRecord &run, const UndoPlan &plan, FileOps *ops)
{
    UndoOutcome outcome;
    if (!plan.refusal.empty()) {
        outcome.error = plan.refusal;
        return outcome;
    }
    RunQuery query = run.summary.query;
    query.targets = int(plan.items.size());
    RunRecorder recorder(settings, query, "undo", run.summary.id);
    LaterRuns later(settings.folder, run);
    for (const UndoItem &item : plan.items)
        if (!UndoPage(run, item, recorder, ops, later, outcome))
            break;

    // The undo is a run of its own; the run it undid is marked undone by it.
    recorder.Finish(outcome.error.empty());
    outcome.undoRunId = recorder.RunId();
    if (outcome.error.empty()) {
        SetRunState(
            settings.folder, run.summary.id, RunState::UNDONE, outcome.undoRunId, outcome.kept);
        // Undoing an undo puts the run it undid back in force, so that it can be undone again.
        if (run.summary.kind == "undo" && !run.summary.undoes.empty())
            SetRunState(settings.folder, run.summary.undoes, RunState::COMPLETE);
    }
    return outcome;
}

} // namespace sorvex
