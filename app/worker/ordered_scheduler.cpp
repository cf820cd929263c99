#include "ordered_scheduler.h"

#include "pass_host.h"
#include "pass_settings.h"
#include "write_back.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace sorvex {

namespace {

    // A result of handing notes over: only a search on the pass's own thread can go on from
    // here.
    constexpr int SEARCH_AGAIN = 2;

} // namespace

// One note of a target's search, kept until the pass hands it to the host in file order.
struct OrderedScheduler::Note
{
    enum Kind : int { CHECKPOINT, PROGRESS, ROW };
    Kind kind;
    int a; // CHECKPOINT: the resume position; PROGRESS: the position; ROW: the line
    int b; // PROGRESS: the length; ROW: the column
    // ROW: the hit with its line around it; null when it has none. A pointer keeps the notes
    // of a pass that shows no texts as small as they were.
    std::unique_ptr<std::string> hit = {};
};

// One target in flight: a search thread fills it, the pass empties it in file order.
struct OrderedScheduler::Slot
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Note> notes; // published and not yet taken
    bool bRead = false; // identity is known
    FileIdentity identity {};
    bool bDone = false; // outcome is complete
    bool bFailed = false; // the search thread failed (out of memory): the pass redoes it
    TargetOutcome outcome;
    // A replace pass's changed page, until the pass has written it. Its buffers pass from
    // slot to search thread and back, so that reading a page seldom needs a new one.
    TargetText text;
    // Set by the pass while it waits for this slot: the search thread then publishes each
    // note at once, so a stop is seen within the page in hand as on one thread.
    std::atomic<bool> bWaiting { false };

    void Reset()
    {
        notes.clear();
        bRead = bDone = bFailed = false;
        outcome = TargetOutcome();
    }
};

// The sink of a search made ahead of the pass: notes are batched and published to the
// target's slot. stop: when the pass's own thread makes the search, a stop it sees ends the
// search at once; the pass reaches that checkpoint later and sees the stop there too.
class OrderedScheduler::RecordingSink : public TargetSink
{
public:
    // batch: the searching thread's own, kept from target to target so that its room
    // stays; publishRead: the pass waits for the file's identity (a replace pass).
    RecordingSink(Slot &slot, std::vector<Note> &batch, bool publishRead,
        const std::atomic<bool> &abandon, const std::function<bool()> *stop = nullptr)
        : m_slot(slot)
        , m_batch(batch)
        , m_bPublishRead(publishRead)
        , m_abandon(abandon)
        , m_pStop(stop)
    {
        m_batch.clear();
    }

    bool Checkpoint(int resume) override
    {
        Add({ Note::CHECKPOINT, resume, 0 });
        return m_abandon.load(std::memory_order_relaxed) || (m_pStop && (*m_pStop)());
    }
    void Progress(int position, int length) override { Add({ Note::PROGRESS, position, length }); }
    void Row(int line, int column, std::string_view hit) override
    {
        Add({ Note::ROW, line, column,
            hit.empty() ? nullptr : std::make_unique<std::string>(hit) });
    }
    // Whether the pass took the file already is known only in file order: the pass asks
    // itself before it hands over the first note.
    bool Read(const TargetText &text) override
    {
        if (!m_bPublishRead)
            return true;
        std::lock_guard lock(m_slot.mutex);
        m_slot.bRead = true;
        m_slot.identity = { text.info.st_dev, text.info.st_ino };
        m_slot.changed.notify_one();
        return true;
    }
    void Flush()
    {
        if (m_batch.empty())
            return;
        std::lock_guard lock(m_slot.mutex);
        FlushLocked();
        m_slot.changed.notify_one();
    }
    // Publishes the notes not yet published; the caller holds the slot's lock.
    void FlushLocked()
    {
        if (m_slot.notes.empty())
            std::swap(m_slot.notes, m_batch);
        else
            m_slot.notes.insert(m_slot.notes.end(), std::make_move_iterator(m_batch.begin()),
                std::make_move_iterator(m_batch.end()));
        m_batch.clear();
    }

private:
    static constexpr std::size_t BATCH = 1024;
    // While the pass waits for the slot: enough notes to be worth waking it for, few enough
    // that it sees a stop soon. (A small page is handed over whole, with one wake-up.)
    static constexpr std::size_t AWAITED_BATCH = 16;

    void Add(Note note)
    {
        m_batch.push_back(std::move(note));
        if (m_batch.size() >= BATCH
            || (m_batch.size() >= AWAITED_BATCH && m_slot.bWaiting.load(std::memory_order_relaxed)))
            Flush();
    }

    Slot &m_slot;
    std::vector<Note> &m_batch;
    const bool m_bPublishRead;
    const std::atomic<bool> &m_abandon;
    const std::function<bool()> *m_pStop;
};

// What the pass's thread learnt of the slot it hands over, kept from one wake-up to the next.
struct OrderedScheduler::Taken
{
    bool bChecked = false; // whether the read was made as one thread would make it
    std::optional<FileIdentity> identity; // the file this target took, once checked
    bool bDone = false; // the search is complete, and no note of it is left
    bool bFailed = false; // the target must be searched again on the pass's thread
    bool bSameFile = false; // the pass took the file already under another name
};

OrderedScheduler::OrderedScheduler(SearchJob &job, const PassSettings &settings, PassHost &host,
    Owner &owner, TargetSearch &own, PageWriter &writer, int count, int threads)
    : m_job(job)
    , m_settings(settings)
    , m_host(host)
    , m_owner(owner)
    , m_own(own)
    , m_writer(writer)
    , m_nCount(count)
{
    // The pass's own thread searches ahead whenever it would otherwise wait, so it counts
    // as one of the threads. A find's slot keeps no page, only its notes: a deeper window
    // costs little there, and keeps the other threads busy while this one searches a large
    // page ahead.
    m_nWindow = (m_job.m_bReplace ? 8 : 64) * threads;
    m_bTrackWrites = m_job.m_bReplace != 0;
    if (m_bTrackWrites)
        m_writer.TrackReplaced(&m_written);
    m_firstResume.assign(m_job.m_resumePositions.begin(), m_job.m_resumePositions.end());
    for (int i = 0; i < m_nWindow; ++i)
        m_slots.push_back(std::make_unique<Slot>());
    try {
        for (int t = 1; t < threads; ++t)
            m_pool.emplace_back([this] { SearchThread(); });
    } catch (...) {
        EndSearchThreads();
        throw;
    }
}

OrderedScheduler::~OrderedScheduler()
{
    EndSearchThreads();
    m_writer.TrackReplaced(nullptr);
}

// The flag is set under the lock, so that no search thread that has just found nothing to
// claim misses the wake-up and waits on.
void OrderedScheduler::EndSearchThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_bAbandon = true;
    }
    m_claimable.notify_all();
    for (std::thread &thread : m_pool)
        thread.join();
    m_pool.clear();
}

int OrderedScheduler::HandOver(int index)
{
    const int step = ReplaySlot(index, *m_slots[std::size_t(index % m_nWindow)]);
    if (step == GO_ON)
        Release(index);
    return step;
}

// Gives the slot of target index to the target that comes window places later, once its
// search thread has let go of it (which a target searched again here may not have yet).
void OrderedScheduler::Release(int index)
{
    Slot &slot = *m_slots[std::size_t(index % m_nWindow)];
    {
        std::unique_lock lock(slot.mutex);
        slot.changed.wait(lock, [&] { return slot.bDone; });
        slot.Reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_nReleased = index + 1;
    }
    // Search threads that wait for room are woken once half the window is free, not once
    // per target. None waits for long: the pass reaches the target after those in flight
    // only by releasing a whole window, which passes a half-window mark.
    if ((index + 1) % (m_nWindow / 2) == 0)
        m_claimable.notify_all();
}

void OrderedScheduler::SearchThread()
{
    TargetSearch search(m_job, m_settings.m_nMaxDocumentBytes, m_settings.m_bHitTexts,
        m_settings.m_nMaxFileBytes, m_settings.m_bReview, m_settings.m_pFallbackEncoding);
    std::vector<Note> batch;
    for (;;) {
        int index;
        {
            std::unique_lock lock(m_mutex);
            m_claimable.wait(lock, [&] {
                return m_bAbandon || m_nNext >= m_nCount || m_nNext < m_nReleased + m_nWindow;
            });
            if (m_bAbandon || m_nNext >= m_nCount)
                return;
            index = m_nNext++;
        }
        SearchAhead(search, batch, index, nullptr);
    }
}

// Takes the next target that nobody searches yet, if the window has room for it.
bool OrderedScheduler::ClaimNext(int &index)
{
    std::lock_guard lock(m_mutex);
    if (m_nNext >= m_nCount || m_nNext >= m_nReleased + m_nWindow)
        return false;
    index = m_nNext++;
    return true;
}

// Searches target index into its slot, for the pass to hand over later.
void OrderedScheduler::SearchAhead(
    TargetSearch &search, std::vector<Note> &batch, int index, const std::function<bool()> *stop)
{
    Slot &slot = *m_slots[std::size_t(index % m_nWindow)];
    // No exception leaves here: the pass searches a target that failed here again on its
    // own thread, where a failure reaches the caller as on one thread.
    try {
        RecordingSink sink(slot, batch, m_bTrackWrites, m_bAbandon, stop);
        TargetOutcome outcome =
            search.Run(m_owner.Target(index), m_firstResume[std::size_t(index)], sink);
        // The pass reads the slot's page only once it is done.
        if (outcome.text) {
            std::swap(slot.text, *outcome.text);
            outcome.text = &slot.text;
        }
        std::lock_guard lock(slot.mutex);
        sink.FlushLocked();
        slot.outcome = std::move(outcome);
        slot.bDone = true;
        slot.changed.notify_one();
    } catch (...) {
        std::lock_guard lock(slot.mutex);
        slot.bFailed = slot.bDone = true;
        slot.changed.notify_one();
    }
}

// Hands the notes of target index to the host as they come. Returns GO_ON or the pass's
// result.
int OrderedScheduler::ReplaySlot(int index, Slot &slot)
{
    std::size_t replayed = 0;
    Taken taken;
    taken.bChecked = !m_bTrackWrites;
    // Searches the target again here; that search takes its file itself.
    auto again = [&] {
        if (taken.identity)
            m_owner.GiveBack(*taken.identity);
        return m_owner.SearchHere(index, replayed);
    };
    for (;;) {
        // The next notes, or the target's own search when nobody had taken it.
        if (!WaitForSlot(index, slot, taken))
            return m_owner.SearchHere(index, 0);
        if (taken.bFailed)
            return again();
        if (taken.bSameFile) {
            m_host.FileSkipped(m_owner.Target(index), PassHost::SkipReason::SAME_FILE);
            return GO_ON;
        }
        // The notes to the host, as a pass on one thread makes the calls.
        const int step = ReplayNotes(index, m_replayBatch, replayed);
        if (step == SEARCH_AGAIN)
            return again();
        if (step != GO_ON)
            return step;
        // Done was seen under the same lock as the last notes were taken: none are left.
        if (taken.bDone) {
            TargetOutcome outcome;
            {
                std::lock_guard lock(slot.mutex);
                outcome = std::move(slot.outcome);
            }
            return m_owner.Finish(index, outcome);
        }
    }
}

// Waits until the slot of target index holds notes or is done, or (while unchecked) has read
// its file; takes its notes into m_replayBatch, and checks the read the first time. Rather than
// sleep, this thread searches ahead too; only when every target the window holds is taken does
// it wait. False when nobody had taken the target: it is then the caller's to search.
bool OrderedScheduler::WaitForSlot(int index, Slot &slot, Taken &taken)
{
    std::unique_lock lock(slot.mutex);
    const auto ready = [&] {
        return !slot.notes.empty() || slot.bDone || (!taken.bChecked && slot.bRead);
    };
    while (!ready()) {
        lock.unlock();
        int ahead = 0;
        if (ClaimNext(ahead)) {
            if (ahead == index) {
                std::lock_guard mark(slot.mutex);
                slot.bDone = true;
                return false;
            }
            SearchAhead(m_own, m_aheadBatch, ahead, &m_stopPoll);
            lock.lock();
            continue;
        }
        lock.lock();
        if (ready())
            break;
        slot.bWaiting = true;
        slot.changed.wait(lock);
    }
    slot.bWaiting = false;
    m_replayBatch.clear();
    std::swap(m_replayBatch, slot.notes);
    taken.bDone = slot.bDone;
    taken.bFailed = slot.bFailed;
    if (!taken.bChecked && (slot.bRead || slot.bDone)) {
        taken.bChecked = true;
        // A file that could not be read may have been written since; one that was read must
        // still be the file at its name, and not one a write replaced.
        if (!slot.bRead || !StillAt(m_owner.Target(index), slot.identity))
            taken.bFailed = true;
        else if (m_owner.Take(slot.identity))
            taken.identity = slot.identity;
        else
            taken.bSameFile = true;
    }
    return true;
}

// Hands notes of target index to the host, counting them in replayed. Returns GO_ON, the
// pass's result, or SEARCH_AGAIN when only a search on the pass's thread can go on.
int OrderedScheduler::ReplayNotes(int index, const std::vector<Note> &notes, std::size_t &replayed)
{
    for (const Note &note : notes) {
        switch (note.kind) {
        case Note::CHECKPOINT:
            if (m_owner.StopRequested()) {
                // A replace writes what was changed up to here, which only a search that
                // stops here can give.
                if (m_job.m_bReplace && !m_settings.m_bStopBetweenTargets)
                    return SEARCH_AGAIN;
                m_job.m_resumePositions[index] = note.a;
                return PASS_STOPPED;
            }
            break;
        case Note::PROGRESS:
            m_host.ProgressChanged(note.a, note.b);
            break;
        case Note::ROW:
            m_host.AppendResultRow(m_owner.Target(index), note.a, note.b,
                note.hit ? std::string_view(*note.hit) : std::string_view());
            break;
        }
        ++replayed;
    }
    return GO_ON;
}

// Whether the file read as identity is what one thread would read now.
bool OrderedScheduler::StillAt(const CString &path, const FileIdentity &identity) const
{
    struct stat st;
    return !m_written.count(identity) && stat(path.GetString(), &st) == 0
        && FileIdentity { st.st_dev, st.st_ino } == identity;
}

} // namespace sorvex
