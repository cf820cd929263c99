// What a replace pass asks of the record that lets its run be undone. The pass knows only this;
// the run journal (app/journal) implements it, and a front end that wants its runs recorded
// hands one to the pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvex {

/// The record of one replace pass, page by page. Called on the thread that runs the pass.
class PassRecorder
{
public:
    virtual ~PassRecorder() = default;

    /// The pass searches count targets (for the run's history).
    virtual void SetTargetCount(int count) = 0;
    /// Records what is needed to undo writing after at path (or removing the file, when after is
    /// empty). before: the bytes path holds now, or empty to have them read by the record (a
    /// missing file counts as none). target: the page searched; second: path is the second file
    /// a backup mode writes. With sync false the record waits for Sync, which must come before
    /// the page is written. False when the record could not be made: the page must then not be
    /// written, and ErrorPath and ErrorNumber say why.
    virtual bool RecordPage(const std::string &path, const std::string &target, bool second,
        std::optional<std::string_view> before, std::optional<std::string_view> after,
        bool sync) = 0;
    /// Flushes the records made without a sync. False when that failed: no page recorded since
    /// the last flush may then be written.
    virtual bool Sync() = 0;
    /// Pages recorded so far; the last one is number PagesRecorded() - 1, counted from 0.
    virtual int PagesRecorded() const = 0;
    /// Where the page recorded last is, as the record names it (links followed).
    virtual const std::string &LastPagePath() const = 0;
    /// Page n (counted from 0 in the order recorded) was written, at path as recorded.
    virtual void PageWritten(int n, const std::string &path) = 0;
    /// The file or folder of the record that could not be written, and the errno.
    virtual const std::string &ErrorPath() const = 0;
    virtual int ErrorNumber() const = 0;
    /// Ends the run: completed, or stopped.
    virtual void Finish(bool completed) = 0;
};

} // namespace sorvex
