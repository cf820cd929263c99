// A PassHost that writes down every call, answers whether to skip an unreadable target from a
// script, and lets a
// thread test wait for a notice with a bounded wait.
#pragma once

#include "event.h"
#include "pass_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace sorvex {

class RecordingHost : public PassHost
{
public:
    // One result row. The defaulted == lets EXPECT_EQ compare Rows() directly, and << prints a row
    // as path:line:column when an expectation fails.
    struct Row
    {
        std::string path;
        int line;
        int column;
        bool operator==(const Row &) const = default;
        friend std::ostream &operator<<(std::ostream &out, const Row &row)
        {
            return out << row.path << ":" << row.line << ":" << row.column;
        }
    };

    void PassStarted() override { Log("started"); }
    void PassEnded() override { Log("ended"); }
    // The hook runs before "stopped" is logged, so a test waiting for "stopped" also sees what the
    // hook did.
    void PassStopped() override
    {
        if (m_onStopped)
            m_onStopped();
        Log("stopped");
    }
    void ShowStopButton() override { Log("stop button"); }
    // Logged as, for example, "file 2/5 /w/a.htm"; the hook runs after the log entry.
    void FileStarted(const CString &path, int index, int count) override
    {
        Log("file " + std::to_string(index) + "/" + std::to_string(count) + " " + path.str());
        if (m_onFileStarted)
            m_onFileStarted(index);
    }
    // Row and hit are added under one lock, so Rows() and Hits() always have the same length and
    // matching indexes. Log is called only after that lock is released, because Log takes the same
    // mutex and std::mutex cannot be locked twice by one thread.
    void AppendResultRow(const CString &path, int line, int column, std::string_view hit) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_rows.push_back({ path.str(), line, column });
            m_hits.emplace_back(hit);
        }
        Log("row " + path.str());
        if (m_onRow)
            m_onRow();
    }
    void EmptyDirectory(const CString &directory, const CString &pattern) override
    {
        Log("empty directory " + directory.str() + " " + pattern.str());
    }
    void SaveFailed(const CString &destination, int error) override
    {
        Log("save failed " + destination.str() + " " + std::to_string(error));
    }
    void RecordFailed(const CString &destination, int error, const CString &) override
    {
        Log("record failed " + destination.str() + " " + std::to_string(error));
    }
    // The names table is indexed by int(rule), so its order has to follow IgnoreSource's values.
    void TargetsLeftOut(IgnoreSource rule, long long files, long long folders) override
    {
        const char *const names[] = { "exclusion", ".sorvexignore", ".ignore", ".gitignore",
            "info/exclude", "global excludes" };
        Log(std::string("left out by ") + names[int(rule)] + " " + std::to_string(files) + " "
            + std::to_string(folders));
    }
    // Indexed by int(why), like the table above; each name starts with a space so it can follow
    // the path directly.
    void FileSkipped(const CString &path, SkipReason why) override
    {
        const char *const names[] = { " empty", " binary", " backup", " too large",
            " out of memory", " would grow too large", " same file", " link owner", " changed",
            " regex limit", " regex not for page", " over size limit", " changed since review",
            " split group", " not encodable" };
        Log("skipped " + path.str() + names[int(why)]);
    }
    void PageNotEncodable(
        const CString &target, std::string_view encoding, char32_t character) override
    {
        Log("not encodable " + target.str() + " " + std::string(encoding) + " "
            + std::to_string(unsigned(character)));
    }
    void LeftoversRemoved(const CString &folder, int count) override
    {
        Log("leftovers removed " + folder.str() + " " + std::to_string(count));
    }
    // Logs before answering. Each call takes the next scripted answer from the front of m_answers.
    bool TargetUnreadable(const CString &path, int error) override
    {
        Log("unreadable " + path.str() + " " + std::to_string(error));
        std::lock_guard lock(m_mutex);
        if (m_answers.empty())
            return true;
        bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // Replaces, under the lock, whatever an earlier call stored.
    void ResumePositionsChanged(const CArray<int, int> &positions) override
    {
        std::lock_guard lock(m_mutex);
        m_resume.assign(positions.begin(), positions.end());
    }
    // Logs, runs the hook, keeps the old and new bytes for the test to compare, and returns
    // m_bWrite to allow or refuse the write.
    bool ReviewWrite(const CString &destination, const CString &, std::string_view oldBytes,
        std::string_view newBytes) override
    {
        Log("write " + destination.str());
        if (m_onReviewWrite)
            m_onReviewWrite();
        std::lock_guard lock(m_mutex);
        m_reviewed.push_back({ std::string(oldBytes), std::string(newBytes) });
        return m_bWrite;
    }

    void FileSaved(const CString &destination) override { Log("saved " + destination.str()); }

    // Returns a copy taken under the lock, so a test can go through it while the pass's thread
    // keeps logging.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Row> Rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    /// Each row's line and column, for comparing with a plain loop's places.
    std::vector<std::pair<int, int>> Places() const
    {
        std::vector<std::pair<int, int>> places;
        for (const Row &row : Rows())
            places.push_back({ row.line, row.column });
        return places;
    }
    /// Calls whose text begins with prefix.
    std::vector<std::string> CallsStarting(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &call : Calls())
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
    /// Waits at most timeout until call has been made count times in all.
    bool WaitForCalls(const std::string &call, int count, std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_logged.wait_for(lock, timeout,
            [&] { return std::count(m_calls.begin(), m_calls.end(), call) >= count; });
    }
    void ClearRows()
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        m_hits.clear();
    }
    /// The hit text of each row, in row order.
    std::vector<std::string> Hits() const
    {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

    std::deque<bool> m_answers; // answers of TargetUnreadable, skip when none is left
    bool m_bWrite = true; // answer of ReviewWrite
    std::function<void(int)> m_onFileStarted; // called on the pass's thread
    std::function<void()> m_onRow; // called on the pass's thread
    std::function<void()> m_onReviewWrite; // called on the pass's thread
    std::function<void()> m_onStopped; // called on the worker thread
    std::vector<int> m_resume;
    std::vector<std::pair<std::string, std::string>> m_reviewed;

private:
    // Notifies after the lock is released, so a woken waiter can take the mutex at once.
    void Log(std::string call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_logged.notify_all();
    }

    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<std::string> m_calls;
    std::vector<Row> m_rows;
    std::vector<std::string> m_hits; // each row's hit text
};

} // namespace sorvex
