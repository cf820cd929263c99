// The worker thread that runs search passes for one front end, and the handle the front end
// keeps of it.
#pragma once

#include "event.h"
#include "pass_settings.h"
#include "search_job.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sorvex {

class PassHost;

/// How long closing the window waits for its worker.
constexpr int CLOSE_WAIT_MS = 3000;
/// A thread's exit code while it runs.
constexpr int STILL_ACTIVE = 259;

/// One command handed to a worker: the job to run as one pass, how it runs, and the host it
/// reports to.
struct WorkerCommand
{
    SearchJob job;
    PassSettings settings;
    std::shared_ptr<PassHost> host;
};

/// What one worker thread shares with the front end that started it: the four events and the
/// commands handed over, each with its host. Shared by both sides (std::shared_ptr), so a
/// worker that outlives its front end never touches anything freed. A new worker gets a new
/// channel, so no signal left over from an earlier worker can start or stop it.
class WorkerChannel
{
public:
    /// Raised by a command after it handed over its job, by the stop button and by close;
    /// waited on by the worker at the top of its loop.
    Event m_hStartEvent { Event::AUTO_RESET };
    /// Clear exactly while a pass runs.
    Event m_hIdleEvent { Event::MANUAL_RESET, true };
    /// Raised by the stop button and by close; polled by the worker.
    Event m_hStopEvent { Event::AUTO_RESET };
    /// Raised by the worker when its loop ends.
    Event m_hEndedEvent { Event::AUTO_RESET };

    /// True once the worker's loop has ended; set before m_hEndedEvent is raised.
    std::atomic<bool> m_bEnded { false };
    /// The thread's exit code: STILL_ACTIVE until it ends, then -1.
    std::atomic<int> m_nExitCode { STILL_ACTIVE };

    /// Hands one command to the worker, to be run as one pass. Any thread.
    void PostCommand(WorkerCommand command);
    /// The oldest command not yet run, if any. Worker thread.
    std::optional<WorkerCommand> TakeCommand();
    bool HasCommand() const;

private:
    mutable std::mutex m_mutex;
    std::deque<WorkerCommand> m_commands; // guarded by m_mutex
};

/// The worker thread's procedure: waits for commands and runs one pass per command handed
/// over, until a stop request or a pass that ended stopped. Returns the thread's exit code,
/// always -1.
int SearchThreadProc(std::shared_ptr<WorkerChannel> channel);

/// A front end's handle on its worker thread; all members are called on the front end's own
/// thread. The window keeps one for its life, and the workers it lets go of with it; a command
/// line may keep one or call RunSearchPass directly.
class SearchWorker
{
public:
    SearchWorker() = default;
    /// host: what the passes of Start(job) report to; shared with the worker threads.
    explicit SearchWorker(std::shared_ptr<PassHost> host)
        : m_pHost(std::move(host))
    { }
    /// Closes as Close() does.
    ~SearchWorker();
    SearchWorker(const SearchWorker &) = delete;
    SearchWorker &operator=(const SearchWorker &) = delete;

    /// A search command: starts a worker when none is held or the held one has ended, hands it
    /// a copy of job and wakes it. Each call leads to exactly one pass on this job, run after
    /// the passes of earlier calls, with the usual settings. Never waits for a pass.
    void Start(const SearchJob &job) { Start(job, PassSettings(), m_pHost); }
    /// The same, the pass running as settings say and reporting to host (never null; shared
    /// with the worker thread), so that a front end can give each worker a host of its own and
    /// cut off the one of a worker it let go of.
    void Start(const SearchJob &job, const PassSettings &settings, std::shared_ptr<PassHost> host);

    /// The stop button: asks the worker to end (a waiting worker at once, a pass after the
    /// search in hand) and lets go of it without waiting; the next Start() starts a new one.
    /// The dropped worker may still call the host until it ends. Commands not yet run are
    /// dropped with it.
    void Stop();

    /// Closing the front end: asks a held worker to end and waits at most timeoutMs, in all,
    /// for it and for workers dropped by Stop() that are still finishing their search.
    /// Returns true when no worker is left running; false when one missed the limit (it is
    /// then let go and never touches this object).
    bool Close(int timeoutMs = CLOSE_WAIT_MS);

    /// True while a worker is held and its loop has not ended (a worker ended by a failed save
    /// is held but not running).
    bool IsRunning() const;
    /// True while a pass of the held worker runs.
    bool IsPassRunning() const;
    /// The held worker's channel, null when none; for tests and for waiting on its events.
    std::shared_ptr<WorkerChannel> Channel() const { return m_pChannel; }

private:
    struct Worker
    {
        std::shared_ptr<WorkerChannel> channel;
        std::thread thread;
    };
    void JoinEndedDropped();

    std::shared_ptr<PassHost> m_pHost; // of Start(job); may be null
    std::shared_ptr<WorkerChannel> m_pChannel; // null while no worker is held
    std::thread m_thread;
    std::vector<Worker> m_dropped; // let go by Stop(), joined once they have ended
};

} // namespace sorvex
