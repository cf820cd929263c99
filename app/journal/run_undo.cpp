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
    for (UndoAction action :
        { UndoAction::CHANGED_SINCE, UndoAction::LATER_RUN, UndoAction::MISSING,
            UndoAction::NOW_LINK, UndoAction::OWNER_CHANGED, UndoAction::DAMAGED })
        if (int count = plan.Count(action))
            text += ", " + std::to_string(count) + " " + UndoActionText(action) + " (kept)";
    if (int count = plan.Count(UndoAction::NOT_WRITTEN))
        text += ", " + std::to_string(count) + " not written by the run";
    return text;
}

namespace {

    // The page at path as it is now: its state (exists false when missing) and bytes. False
    // when it is there but is no regular file or cannot be read; link tells a symbolic link.
    // seen, when given: the page as read (its stat), for the write to check it is still that.
    bool LookAtPage(const std::string &path, PageState &state, std::string &bytes, bool &link,
        struct stat *seen = nullptr)
    {
        state = PageState();
        link = false;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        link = S_ISLNK(st.st_mode);
        if (!S_ISREG(st.st_mode))
            return false;
        struct stat opened;
        if (!ReadWhole(path, bytes, O_NOFOLLOW | O_NONBLOCK, &opened))
            return false;
        // Another file put at the name between the look and the open is not the page looked at.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return false;
        FillState(opened, state);
        if (seen)
            *seen = opened;
        state.sha256 = Sha256Hex(bytes);
        return true;
    }

    // What undoing entry would do with the page in the state given.
    UndoAction Decide(const RunRecord &run, const JournalEntry &entry, const PageState &now,
        std::string_view bytes)
    {
        if (!now.exists) {
            if (entry.after.exists)
                return entry.before.exists ? UndoAction::MISSING : UndoAction::NOT_WRITTEN;
            return entry.before.exists ? UndoAction::RECREATE : UndoAction::NOT_WRITTEN;
        }
        if (entry.after.exists && now.sha256 == entry.after.sha256) {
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

    // A later run, not undone, that changed entry's page from what this run left: it must be
    // undone first. Empty when there is none.
    std::string LaterRun(const std::string &folder, const RunRecord &run, const JournalEntry &entry,
        std::vector<RunRecord> &later, bool &laterRead)
    {
        if (!laterRead) {
            laterRead = true;
            std::vector<RunSummary> runs = ListRuns(folder);
            for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                if (it->id > run.summary.id && it->state != RunState::UNDONE)
                    if (std::optional<RunRecord> record = ReadRun(folder, it->id))
                        later.push_back(std::move(*record));
        }
        for (const RunRecord &record : later)
            for (const JournalEntry &other : record.entries)
                if (other.path == entry.path && other.before.exists
                    && other.before.sha256 == entry.after.sha256)
                    return record.summary.id;
        return {};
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
    std::vector<RunRecord> later;
    bool laterRead = false;
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
        const JournalEntry &entry = *it;
        UndoItem item;
        item.entry = entry.index;
        PageState now;
        std::string bytes;
        bool link = false;
        auto known = planned.find(entry.path);
        if (known != planned.end()) {
            now = known->second;
            // The bytes are not there yet to try the record on; the write checks it.
            item.action = Decide(run, entry, now, {});
            if (item.action == UndoAction::DAMAGED)
                item.action = UndoAction::RESTORE;
        } else if (!LookAtPage(entry.path, now, bytes, link)) {
            item.action = link ? UndoAction::NOW_LINK : UndoAction::CHANGED_SINCE;
        } else {
            item.action = Decide(run, entry, now, bytes);
        }
        if (item.action == UndoAction::CHANGED_SINCE) {
            item.laterRun = LaterRun(folder, run, entry, later, laterRead);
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

    // A page as an undo finds it just before writing: its state (exists false when missing),
    // its bytes, and the file as read, which must still stand at the name when it is written.
    struct PageNow
    {
        PageState state;
        std::string bytes;
        struct stat seen
        { };
    };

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
        if (action == UndoAction::REMOVE)
            return RemoveFile(CString(entry.path), ops, rules);
        // A file made there since the check is the user's.
        rules.mustBeNew = !page.state.exists;
        struct stat before
        { };
        before.st_mode = entry.before.mode;
        before.st_uid = entry.before.uid;
        before.st_gid = entry.before.gid;
        rules.metadataFrom = &before;
        rules.metadataPath = page.state.exists ? entry.path.c_str() : nullptr;
        return ReplaceFile(CString(entry.path), restored, ops, rules);
    }

    // Carries out one item of plan for run, recording it in recorder first. False when the
    // undo must end here: its record could not be written (outcome.error says why).
    bool UndoPage(const RunRecord &run, const UndoItem &item, RunRecorder &recorder, FileOps *ops,
        UndoOutcome &outcome)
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
        if (!LookAtPage(entry.path, page.state, page.bytes, link, &page.seen))
            return keep(UndoActionText(link ? UndoAction::NOW_LINK : UndoAction::CHANGED_SINCE));
        const UndoAction action = Decide(run, entry, page.state, page.bytes);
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
    for (const UndoItem &item : plan.items)
        if (!UndoPage(run, item, recorder, ops, outcome))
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
