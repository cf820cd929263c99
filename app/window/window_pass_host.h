// The window's side of a search pass: carries every request of the worker over to the window's
// thread, and lets the window cut a worker off when it stops or closes.
#pragma once

#include "carray.h"
#include "message_box.h"
#include "pass_host.h"
#include "result_list.h"
#include "review_pane.h"

#include <QPointer>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QMessageBox;
class QObject;

namespace sorvex {

/// Where a pass stands: the target in hand and the progress through it.
struct PassProgress
{
    QString file; ///< path of the target in hand, as held in the target list
    int index = -1; ///< 0-based index of that target; -1 before the first
    int count = 0; ///< number of targets of the pass
    int position = 0; ///< 0-based byte offset reached in the target
    int length = 0; ///< the target's length in bytes
};

/// What a pass changes in the window. Called on the window's thread only, and only while the
/// host that calls it is attached.
class PassView
{
public:
    virtual ~PassView() = default;
    /// A pass is about to begin.
    virtual void OnPassStarted() = 0;
    /// A pass ran to its end; every row it found has been added before.
    virtual void OnPassEnded() = 0;
    /// A pass stopped by itself (a page that could not be saved) and its worker ended; every
    /// row it found has been added before, and the target in hand was not written.
    virtual void OnPassStopped() = 0;
    virtual void ShowStopButton() = 0;
    /// Rows found since the last call, in the order found.
    virtual void AddResultRows(std::vector<ResultRow> rows) = 0;
    virtual void ShowPassProgress(const PassProgress &progress) = 0;
    /// The resume positions the pass left, one per target.
    virtual void TakeResumePositions(const CArray<int, int> &positions) = 0;
    /// The pass left one more file alone.
    virtual void CountSkippedFile() { }
    /// The pass left one more file unread, as larger than the size limit of the run.
    virtual void CountOverLimitFile() { }
    /// A rule left files and folders out of the pass's directory (PassHost::TargetsLeftOut).
    virtual void CountLeftOut(IgnoreSource rule, long long files, long long folders)
    {
        (void)rule, (void)files, (void)folders;
    }
    /// The pass removed count new files that stopped runs had left.
    virtual void CountRemovedLeftovers(int count) { (void)count; }
    /// A review pass found the changes of more pages, in target order; their rows have been
    /// added before.
    virtual void AddReviewPages(std::vector<ReviewPage> pages) { (void)pages; }
};

/// The PassHost of one worker of the window. The worker's requests are queued to the window's
/// thread; the worker waits only for those that need an answer (the message boxes, the stop
/// button and the resume positions), while rows and progress are gathered and shown in batches
/// a few times a second, so that a search with many hits does not wait for the screen. Once
/// detached (the stop button, the window's close) nothing more of this host reaches the window
/// and no request waits any longer, so the window may wait for its worker without a deadlock
/// and may go away while the worker still runs.
class WindowPassHost : public PassHost, public std::enable_shared_from_this<WindowPassHost>
{
public:
    /// context: an object of the window's thread that stays alive until Detach(); requests
    /// are queued to it. view: what the host changes, also alive until Detach().
    WindowPassHost(QObject *context, PassView *view);
    ~WindowPassHost() override;

    // PassHost, called on the worker thread.
    void PassStarted() override;
    void PassEnded() override;
    void PassStopped() override;
    void ShowStopButton() override;
    void FileStarted(const CString &path, int index, int count) override;
    void ProgressChanged(int position, int length) override;
    void AppendResultRow(const CString &path, int line, int column, std::string_view hit) override;
    void FolderUnreadable(const CString &path, int error) override;
    bool TargetUnreadable(const CString &path, int error) override;
    void EmptyDirectory(const CString &directory, const CString &pattern) override;
    void SaveFailed(const CString &destination, int error) override;
    void RecordFailed(const CString &destination, int error, const CString &record) override;
    void ResumePositionsChanged(const CArray<int, int> &positions) override;
    void FileSkipped(const CString &path, SkipReason why) override;
    void TargetsLeftOut(IgnoreSource rule, long long files, long long folders) override;
    void LeftoversRemoved(const CString &folder, int count) override;
    void PageNotEncodable(
        const CString &target, std::string_view encoding, char32_t character) override;
    /// Hands the page's changes to the window, with a little of each change's line.
    void ChangesFound(const PageChanges &changes, std::string_view original) override;
    /// Writes, after a pause.
    bool ReviewWrite(const CString &destination, const CString &target, std::string_view oldBytes,
        std::string_view newBytes) override;

    /// Window thread: shows at once the rows and progress gathered so far.
    void Flush();
    /// Window thread: the stop button. From now on the host only gathers the rows that the
    /// worker still reports for the search in hand, so that the window can take them when the
    /// worker has ended: a change the worker writes keeps its row. Every request returns at
    /// once as if cancelled (its open OK/Cancel boxes are closed), and notices and progress are
    /// dropped.
    void Stop();
    /// Window thread: while paused, the worker waits at its next report (a row, its progress,
    /// the next target, a page about to be written) until the pause ends or the host is
    /// stopped or detached, so that no page the pass has not written yet is written meanwhile.
    /// A search in hand runs on until it reports.
    void Pause(bool paused);
    /// Window thread: cuts the worker off. A request it waits for returns at once as if
    /// cancelled (the OK/Cancel box as Cancel), and so does every later one; gathered rows are
    /// dropped. Its open OK/Cancel boxes are closed, since their answer no longer matters, and
    /// with closeEveryBox its other boxes too.
    void Detach(bool closeEveryBox);
    bool IsDetached() const;

private:
    using Reply = std::function<void(bool)>;
    /// Runs onWindow on the window's thread and waits until it replies or the host is detached.
    /// Returns the reply, or false when detached.
    bool Request(std::function<void(Reply)> onWindow);
    /// Queues work to the window's thread, to run only while the host is still attached.
    void Post(std::function<void()> work);
    /// Worker thread, with m_mutex held: returns once no pause holds the worker.
    void WaitWhilePausedLocked(std::unique_lock<std::mutex> &lock);
    /// Worker thread, with m_mutex held: makes sure a flush is on its way.
    void ScheduleFlushLocked();
    /// Window thread: closes the open boxes of the worker; the OK/Cancel ones only, unless
    /// every is set.
    void CloseBoxes(bool every);
    /// Window thread: shows a box of the worker and replies when it is closed.
    void OpenBox(const QString &caption, const QString &text, bool question, Reply reply);
    /// Worker thread: an OK box, waited for until dismissed or detached.
    void ShowMessage(const QString &caption, const QString &text);

    QObject *m_pContext; // null once detached; guarded by m_mutex
    PassView *m_pView; // used on the window thread while attached

    mutable std::mutex m_mutex;
    std::condition_variable m_answered; // a request was answered, or the host was detached
    bool m_bDetached = false; // guarded by m_mutex
    bool m_bStopping = false; // guarded by m_mutex
    bool m_bPaused = false; // guarded by m_mutex
    bool m_bFlushScheduled = false; // guarded by m_mutex
    bool m_bProgressChanged = false; // guarded by m_mutex
    std::vector<ResultRow> m_pendingRows; // guarded by m_mutex
    std::vector<ReviewPage> m_pendingReview; // guarded by m_mutex
    PassProgress m_progress; // guarded by m_mutex

    // Worker thread only: a page of this pass was told not written for its encoding; the
    // others are counted as skipped rather than each shown in a box.
    bool m_bToldNotEncodable = false;
    // Worker thread only: the last path converted, so that the rows of one file share it.
    CString m_lastPath;
    QString m_lastPathText;

    struct OpenMessageBox
    {
        QPointer<QMessageBox> box;
        bool question;
    };
    std::vector<OpenMessageBox> m_boxes; // window thread only
};

} // namespace sorvex
