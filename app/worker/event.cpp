#include "event.h"

namespace sorvex {

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_bSet = true;
    }
    if (m_kind == MANUAL_RESET)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_bSet = false;
}

void Event::Wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bSet; });
    if (m_kind == AUTO_RESET)
        m_bSet = false;
}

bool Event::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A poll only looks: a wait with a zero time-out still sleeps in the kernel, for tens of
    // microseconds, and the pass polls before every search of a find-all.
    if (timeout.count() <= 0) {
        if (!m_bSet)
            return false;
    } else if (!m_changed.wait_for(lock, timeout, [this] { return m_bSet; })) {
        return false;
    }
    if (m_kind == AUTO_RESET)
        m_bSet = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_bSet;
}

} // namespace sorvex
