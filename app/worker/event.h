// A signal between the window's thread and the worker, with the two kinds of reset that the
// worker's loop relies on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvex {

class Event
{
public:
    enum Kind {
        AUTO_RESET, ///< the wait or poll that finds it raised also clears it
        MANUAL_RESET, ///< stays as it was last set, whoever waits
    };

    /// Any thread. initiallySet: whether the event starts raised.
    explicit Event(Kind kind, bool initiallySet = false)
        : m_kind(kind)
        , m_bSet(initiallySet)
    { }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    /// Raises the event and wakes every waiter (an auto-reset event lets exactly one through).
    /// Any thread; never blocks beyond the event's own lock.
    void Set();
    /// Clears the event. Any thread; never blocks beyond the event's own lock.
    void Reset();
    /// Waits without limit until the event is raised; an auto-reset event is cleared on the way
    /// out.
    void Wait();
    /// Waits at most timeout. Returns true when the event was raised (and, auto-reset, clears it);
    /// false when the time ran out.
    bool WaitFor(std::chrono::milliseconds timeout);
    /// Waits not at all: true when the event was raised, which clears an auto-reset event.
    bool Poll() { return WaitFor(std::chrono::milliseconds(0)); }
    /// Looks without clearing, for a manual-reset event that nobody waits on (the idle event).
    bool IsSet() const;

private:
    const Kind m_kind;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet; // guarded by m_mutex
};

} // namespace sorvex
