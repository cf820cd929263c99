#include "search_worker.h"

#include "pass_host.h"
#include "search_pass.h"

#include <algorithm>
#include <exception>

namespace sorvex {

void WorkerChannel::PostCommand(WorkerCommand command)
{
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
}

std::optional<WorkerCommand> WorkerChannel::TakeCommand()
{
    std::lock_guard lock(m_mutex);
    if (m_commands.empty())
        return std::nullopt;
    WorkerCommand command = std::move(m_commands.front());
    m_commands.pop_front();
    return command;
}

bool WorkerChannel::HasCommand() const
{
    std::lock_guard lock(m_mutex);
    return !m_commands.empty();
}

int SearchThreadProc(std::shared_ptr<WorkerChannel> channel)
{
    std::shared_ptr<PassHost> stoppedHost; // the host of a pass that ended stopped
    for (;;) {
        // Commands handed over while a pass ran are run without waiting: the start event
        // raised once for two of them would otherwise lose one.
        if (!channel->HasCommand())
            channel->m_hStartEvent.Wait();
        if (channel->m_hStopEvent.Poll())
            break;
        // A start raised for a command already run leaves nothing to take: no pass.
        std::optional<WorkerCommand> command = channel->TakeCommand();
        if (!command)
            continue;
        SearchJob &job = command->job;
        PassHost &host = *command->host;
        channel->m_hIdleEvent.Reset();
        int result = PASS_STOPPED;
        // Nothing may leave the thread: a host or an allocation that throws ends the worker
        // as a stop does.
        try {
            host.PassStarted();
            host.ShowStopButton();
            result = RunSearchPass(job, command->settings, host, &channel->m_hStopEvent);
            host.ResumePositionsChanged(job.m_resumePositions);
        } catch (...) {
            result = PASS_STOPPED;
        }
        channel->m_hIdleEvent.Set();
        if (result == PASS_STOPPED) {
            stoppedHost = command->host;
            break;
        }
        try {
            host.PassEnded();
        } catch (...) {
            break;
        }
    }
    channel->m_nExitCode = -1;
    channel->m_bEnded = true;
    channel->m_hEndedEvent.Set();
    // Told only now, so that a front end that answers with a new command finds this worker
    // ended and starts another, instead of handing the command to a loop that has left.
    if (stoppedHost) {
        try {
            stoppedHost->PassStopped();
        } catch (...) { }
    }
    return -1;
}

SearchWorker::~SearchWorker()
{
    Close();
}

void SearchWorker::Start(
    const SearchJob &job, const PassSettings &settings, std::shared_ptr<PassHost> host)
{
    JoinEndedDropped();
    if (m_pChannel && m_pChannel->m_bEnded) {
        m_thread.join(); // its loop has ended; only the last few instructions remain
        m_pChannel.reset();
    }
    if (!m_pChannel) {
        auto channel = std::make_shared<WorkerChannel>();
        m_thread = std::thread([channel] { SearchThreadProc(channel); });
        m_pChannel = std::move(channel);
    }
    m_pChannel->PostCommand(WorkerCommand { job, settings, std::move(host) });
    m_pChannel->m_hStopEvent.Reset();
    m_pChannel->m_hEndedEvent.Reset();
    m_pChannel->m_hStartEvent.Set();
}

void SearchWorker::Stop()
{
    JoinEndedDropped();
    if (!m_pChannel)
        return;
    m_pChannel->m_hStopEvent.Set();
    m_pChannel->m_hStartEvent.Set();
    // The thread holds its own share of the channel and the host and finishes on its own;
    // it is kept only so that it can be joined once it has ended.
    m_dropped.push_back({ std::move(m_pChannel), std::move(m_thread) });
}

bool SearchWorker::Close(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (m_pChannel) {
        m_pChannel->m_hStopEvent.Set();
        m_pChannel->m_hStartEvent.Set();
        m_dropped.push_back({ std::move(m_pChannel), std::move(m_thread) });
    }
    bool allEnded = true;
    for (Worker &worker : m_dropped) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        bool ended = worker.channel->m_bEnded
            || worker.channel->m_hEndedEvent.WaitFor(std::max(left, std::chrono::milliseconds(0)))
            || worker.channel->m_bEnded;
        if (ended)
            worker.thread.join();
        else
            worker.thread.detach(); // it never touches this object
        allEnded = allEnded && ended;
    }
    m_dropped.clear();
    return allEnded;
}

void SearchWorker::JoinEndedDropped()
{
    std::erase_if(m_dropped, [](Worker &worker) {
        if (!worker.channel->m_bEnded)
            return false;
        worker.thread.join();
        return true;
    });
}

bool SearchWorker::IsRunning() const
{
    return m_pChannel && !m_pChannel->m_bEnded;
}

bool SearchWorker::IsPassRunning() const
{
    return m_pChannel && !m_pChannel->m_hIdleEvent.IsSet();
}

} // namespace sorvex
