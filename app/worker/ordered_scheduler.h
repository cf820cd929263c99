// The order-keeping parallel scheduler of a find-all or replace-all pass: search threads read and
// search the targets ahead, and the pass's own thread hands what they found to the host in file
// order, so that the host sees exactly what a pass on one thread shows.
#pragma once

#include "target_search.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sorvex {

class PageWriter;
class PassHost;
struct PassSettings;

/// A step's result that lets the pass go on to the next target; any other is the pass's result
/// (PASS_COMPLETED or PASS_STOPPED).
constexpr int GO_ON = 1;

/// Searches the targets of one pass ahead on threads threads (the pass's own among them) and
/// hands each target over in turn. Search threads read and search the targets ahead, each into
/// a slot of notes; the pass's thread hands each target's notes to the host in file order,
/// polling for a stop at each checkpoint as a pass on one thread does, and makes the questions
/// and the writes itself. So the host sees exactly the calls of a pass on one thread that saw
/// the stop at the same checkpoint: where the recorded search and the single-thread one could
/// part (a stop inside a replace, a file this pass already wrote, a search thread that failed),
/// the target is searched again on the pass's thread, passing by the notes already handed over,
/// which the search, being deterministic, makes again in the same order.
class OrderedScheduler
{
public:
    /// What the scheduler asks of the pass it serves. Called on the pass's thread.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /// The path of target index, as the host names it.
        virtual const CString &Target(int index) const = 0;
        /// Whether a stop was asked for; once true, true for the rest of the pass.
        virtual bool StopRequested() = 0;
        /// Whether a replace pass may take the file read: not when it took it already under
        /// another name.
        virtual bool Take(const FileIdentity &identity) = 0;
        /// Gives back a file Take took, before its target is searched again.
        virtual void GiveBack(const FileIdentity &identity) = 0;
        /// Searches target index on the pass's own thread, as a pass on one thread does,
        /// passing by the first skip notes. Returns GO_ON or the pass's result.
        virtual int SearchHere(int index, std::size_t skip) = 0;
        /// What follows the search of target index: its skip, its question or its write.
        /// Returns GO_ON or the pass's result.
        virtual int Finish(int index, TargetOutcome &outcome) = 0;
    };

    /// Starts the search threads over count targets of job, whose resume positions are those
    /// the searches begin at. own: the search of the pass's thread, which searches ahead too.
    /// writer: the pass's write-back, which notes each file it is about to replace here.
    OrderedScheduler(SearchJob &job, const PassSettings &settings, PassHost &host, Owner &owner,
        TargetSearch &own, PageWriter &writer, int count, int threads);
    /// Ends the search threads: every way out of the pass does.
    ~OrderedScheduler();
    OrderedScheduler(const OrderedScheduler &) = delete;
    OrderedScheduler &operator=(const OrderedScheduler &) = delete;

    /// Hands the notes of target index to the host as they come, and what follows its search.
    /// Targets are handed over in order, each once. Returns GO_ON or the pass's result.
    int HandOver(int index);

private:
    struct Note;
    struct Slot;
    class RecordingSink;

    struct Taken; // what HandOver learnt of a slot while it waited
    void SearchThread();
    bool ClaimNext(int &index);
    void SearchAhead(TargetSearch &search, std::vector<Note> &batch, int index,
        const std::function<bool()> *stop);
    int ReplaySlot(int index, Slot &slot);
    bool WaitForSlot(int index, Slot &slot, Taken &taken);
    int ReplayNotes(int index, const std::vector<Note> &notes, std::size_t &replayed);
    bool StillAt(const CString &path, const FileIdentity &identity) const;
    void Release(int index);
    void EndSearchThreads();

    SearchJob &m_job;
    const PassSettings &m_settings;
    PassHost &m_host;
    Owner &m_owner;
    TargetSearch &m_own; // the pass's thread's
    PageWriter &m_writer;
    const int m_nCount;

    // Written before the search threads start, read-only after.
    std::vector<int> m_firstResume;
    int m_nWindow = 0; // targets in flight at most: bounds the memory a pass holds
    std::vector<std::unique_ptr<Slot>> m_slots; // target i in m_slots[i % m_nWindow]
    bool m_bTrackWrites = false;

    // The files this pass's writes replace, noted by the writer before each write: a search
    // thread that read one of them may have read it before the write took effect, where one
    // thread would have read it after. A write takes effect by a new file taking the name, so
    // a read is also checked against the file at the name when the pass reaches it (which
    // catches a page written twice). Pass's thread only.
    std::set<FileIdentity> m_written;

    std::vector<std::thread> m_pool;
    std::mutex m_mutex;
    std::condition_variable m_claimable;
    int m_nNext = 0; // guarded by m_mutex: the next target a search thread takes
    int m_nReleased = 0; // guarded by m_mutex: targets before it are handed over
    std::atomic<bool> m_bAbandon { false }; // the pass has ended: search threads quit
    const std::function<bool()> m_stopPoll { [this] { return m_owner.StopRequested(); } };
    // The pass's thread's notes: of the slot it hands over, and of a search ahead. Their
    // room stays from target to target.
    std::vector<Note> m_replayBatch;
    std::vector<Note> m_aheadBatch;
};

} // namespace sorvex
