/*
 * Carries a worker's reports over to the window's thread and brings back its answers. Notices go
 * through Post as queued calls on m_pContext. Questions go through Request, which blocks the
 * worker on m_answered until the window replies. Rows, review pages and progress pile up under
 * m_mutex, and one scheduled Flush hands them to the view. Pause blocks the worker at its next
 * report. Stop and Detach wake every waiting worker, and after Detach no further call is queued.
 */
#include "window_pass_host.h"

#include "page_encoding.h"
#include "qt_strings.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

namespace sorvex {

namespace {

    // Rows and progress reach the screen at most this often; a person cannot read faster, and
    // a list that redraws for every hit would slow the search down.
    constexpr int FLUSH_INTERVAL_MS = 40;

    // The worker that asked and the reply closure share this through a shared_ptr, so it stays
    // valid if the reply comes after Request has returned. Both fields are written under m_mutex
    // only.
    struct Pending
    {
        bool done = false;
        bool answer = false;
    };

} // namespace

// Keeps both pointers without owning them. shared_from_this in the queued calls requires that the
// host itself be held by a shared_ptr.
WindowPassHost::WindowPassHost(QObject *context, PassView *view)
    : m_pContext(context)
    , m_pView(view)
{ }

WindowPassHost::~WindowPassHost() = default;

// The queued lambdas call this on the window's thread. A Detach may fall between the queuing of a
// call and its run.
bool WindowPassHost::IsDetached() const
{
    std::lock_guard lock(m_mutex);
    return m_bDetached;
}

// Once stopping, every notice is dropped here, PassEnded and PassStopped among them. The captured
// shared_ptr keeps the host alive until the queued lambda has run.
void WindowPassHost::Post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    if (m_bDetached || m_bStopping)
        return;
    // The context cannot go away while the lock is held: it outlives Detach(), which takes it.
    QMetaObject::invokeMethod(
        m_pContext,
        [self = shared_from_this(), work = std::move(work)] {
            if (!self->IsDetached())
                work();
        },
        Qt::QueuedConnection);
}

// Returns true only when the window replied true. A Stop or Detach before the reply makes it
// return false without waiting any longer.
bool WindowPassHost::Request(std::function<void(Reply)> onWindow)
{
    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(m_mutex);
    if (m_bDetached || m_bStopping)
        return false;
    QMetaObject::invokeMethod(
        m_pContext,
        [self = shared_from_this(), pending, onWindow = std::move(onWindow)] {
            if (self->IsDetached())
                return;
            // What the pass reported before it asked shows first.
            self->Flush();
            // The reply holds only a weak_ptr, so a box left open does not keep the host alive. A
            // reply that arrives after the host is gone does nothing.
            onWindow([weakSelf = std::weak_ptr<WindowPassHost>(self), pending](bool answer) {
                if (auto host = weakSelf.lock()) {
                    std::lock_guard answerLock(host->m_mutex);
                    pending->done = true;
                    pending->answer = answer;
                    host->m_answered.notify_all();
                }
            });
        },
        Qt::QueuedConnection);
    // The wait releases m_mutex, which lets the queued lambda and the window's Stop or Detach take
    // it. A Request released by Stop or Detach finds done false and returns false.
    m_answered.wait(lock, [&] { return pending->done || m_bDetached || m_bStopping; });
    return pending->done && pending->answer;
}

// m_bFlushScheduled lets only one flush be pending at a time, and Flush clears it under the lock.
// Reports within the same 40 ms window therefore share a single redraw. The timer is started from
// inside the queued call because it must run on the context's thread.
void WindowPassHost::ScheduleFlushLocked()
{
    if (m_bFlushScheduled || m_bDetached || m_bStopping)
        return;
    m_bFlushScheduled = true;
    QObject *context = m_pContext;
    QMetaObject::invokeMethod(
        context,
        [self = shared_from_this(), context] {
            QTimer::singleShot(FLUSH_INTERVAL_MS, context, [self] { self->Flush(); });
        },
        Qt::QueuedConnection);
}

// Moves the pending data out under the lock, then calls the view without the lock. A slow redraw
// therefore never blocks the worker's next report.
void WindowPassHost::Flush()
{
    std::vector<ResultRow> rows;
    std::vector<ReviewPage> review;
    PassProgress progress;
    bool progressChanged = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_bDetached)
            return;
        rows.swap(m_pendingRows);
        // While stopping, review pages stay pending and are not shown.
        if (!m_bStopping)
            review.swap(m_pendingReview);
        progress = m_progress;
        // The flag is cleared even when stopping, so progress gathered after Stop is never shown.
        progressChanged = std::exchange(m_bProgressChanged, false) && !m_bStopping;
        m_bFlushScheduled = false;
    }
    if (!rows.empty())
        m_pView->AddResultRows(std::move(rows));
    if (!review.empty())
        m_pView->AddReviewPages(std::move(review));
    if (progressChanged)
        m_pView->ShowPassProgress(progress);
}

void WindowPassHost::PassStarted()
{
    // Reset on the worker thread at each start, so each pass shows at most one encoding box.
    m_bToldNotEncodable = false;
    Post([this] { m_pView->OnPassStarted(); });
}

void WindowPassHost::PassEnded()
{
    Post([this] {
        Flush();
        m_pView->OnPassEnded();
    });
}

void WindowPassHost::PassStopped()
{
    Post([this] {
        Flush();
        m_pView->OnPassStopped();
    });
}

void WindowPassHost::ShowStopButton()
{
    // A Request rather than a Post: the worker waits until the button is on screen.
    Request([this](const Reply &reply) {
        m_pView->ShowStopButton();
        reply(true);
    });
}

void WindowPassHost::Pause(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_bPaused = paused;
    // Uses the same condition variable as the answers, so ending the pause wakes a worker waiting
    // in WaitWhilePausedLocked.
    m_answered.notify_all();
}

void WindowPassHost::WaitWhilePausedLocked(std::unique_lock<std::mutex> &lock)
{
    // Requires m_mutex held through lock. The wait releases it while blocked.
    m_answered.wait(lock, [this] { return !m_bPaused || m_bDetached || m_bStopping; });
}

bool WindowPassHost::ReviewWrite(
    const CString &, const CString &, std::string_view, std::string_view)
{
    std::unique_lock lock(m_mutex);
    WaitWhilePausedLocked(lock);
    // Always returns true, even when stopped or detached. Its only effect is to hold the write
    // back during a pause.
    return true;
}

void WindowPassHost::FileStarted(const CString &path, int index, int count)
{
    // Converted before the lock is taken, so the mutex is not held during the conversion.
    QString file = ToQString(path);
    std::unique_lock lock(m_mutex);
    WaitWhilePausedLocked(lock);
    // Position and length start at 0 for the new target until ProgressChanged reports.
    m_progress = PassProgress { std::move(file), index, count, 0, 0 };
    m_bProgressChanged = true;
    ScheduleFlushLocked();
}

void WindowPassHost::ProgressChanged(int position, int length)
{
    std::unique_lock lock(m_mutex);
    WaitWhilePausedLocked(lock);
    m_progress.position = position;
    m_progress.length = length;
    m_bProgressChanged = true;
    ScheduleFlushLocked();
}

void WindowPassHost::AppendResultRow(
    const CString &path, int line, int column, std::string_view hit)
{
    // The isNull test makes the first call convert even if path equals the default m_lastPath.
    if (path != m_lastPath || m_lastPathText.isNull()) {
        m_lastPath = path;
        m_lastPathText = ToQString(path);
    }
    std::unique_lock lock(m_mutex);
    WaitWhilePausedLocked(lock);
    if (m_bDetached)
        return;
    // The indent of a line tells nothing of its hit and takes the room of the text.
    hit.remove_prefix(std::min(hit.find_first_not_of(" \t"), hit.size()));
    // The trim above cuts leading blanks: "  \tx = 1" loses three characters. For a hit of blanks
    // only, find_first_not_of gives npos, clamped to the size, so the text is empty.
    m_pendingRows.push_back(ResultRow {
        m_lastPathText, line, column, 0, QString::fromUtf8(hit.data(), qsizetype(hit.size())) });
    ScheduleFlushLocked();
}

void WindowPassHost::OpenBox(
    const QString &caption, const QString &text, bool question, Reply reply)
{
    // The callback maps OK to true and anything else to false. Dead pointers are erased before the
    // new box is added, so m_boxes does not keep growing.
    QPointer<QMessageBox> box =
        ShowUnownedMessageBox(caption, text, question ? MsgButtons::OkCancel : MsgButtons::Ok,
            MsgIcon::None, [reply](MsgResult pressed) { reply(pressed == MsgResult::Ok); });
    std::erase_if(m_boxes, [](const OpenMessageBox &open) { return open.box.isNull(); });
    if (box)
        m_boxes.push_back(OpenMessageBox { box, question });
}

void WindowPassHost::ShowMessage(const QString &caption, const QString &text)
{
    // Even a plain OK box blocks the worker until it is dismissed, or until Stop or Detach
    // releases it.
    Request(
        [this, caption, text](Reply reply) { OpenBox(caption, text, false, std::move(reply)); });
}

bool WindowPassHost::TargetUnreadable(const CString &path, int error)
{
    (void)error; // the box says what it always said; the command line names the cause
    const QString text = QStringLiteral("There was an error while openning ") + ToQString(path)
        + QStringLiteral(".\n Skip this file and continue the search?");
    // True only for OK; a Stop or Detach answers false.
    return Request([this, text](Reply reply) {
        OpenBox(QStringLiteral("Proceed With Search"), text, true, std::move(reply));
    });
}

void WindowPassHost::EmptyDirectory(const CString &directory, const CString &pattern)
{
    (void)directory;
    ShowMessage(QStringLiteral("Empty Directory"),
        QStringLiteral("The selected directory does not contain any files with the ")
            + ToQString(pattern) + QStringLiteral(" extension."));
}

void WindowPassHost::FolderUnreadable(const CString &path, int error)
{
    ShowMessage(QStringLiteral("Folder Skipped"),
        QStringLiteral("The folder ") + ToQString(path) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(error))
            + QStringLiteral("), so its files were not searched. Check its permissions and search "
                             "again."));
}

void WindowPassHost::SaveFailed(const CString &destination, int error)
{
    (void)error;
    ShowMessage(QStringLiteral("Error Saving Changes"),
        QStringLiteral("There was an error openning ") + ToQString(destination)
            + QStringLiteral(". The changes were not saved."));
}

void WindowPassHost::RecordFailed(const CString &destination, int error, const CString &record)
{
    ShowMessage(QStringLiteral("Error Saving Changes"),
        QStringLiteral("The changes to ") + ToQString(destination)
            + QStringLiteral(" were not saved: the record needed to undo them could not be "
                             "written in ")
            + ToQString(record) + QStringLiteral(" (")
            + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")."));
}

void WindowPassHost::ResumePositionsChanged(const CArray<int, int> &positions)
{
    // The worker waits until the view has taken the positions.
    Request([this, positions](const Reply &reply) {
        m_pView->TakeResumePositions(positions);
        reply(true);
    });
}

void WindowPassHost::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_answered.notify_all();
    }
    // Only the OK/Cancel boxes are closed here; plain message boxes stay open and stay in m_boxes.
    CloseBoxes(false);
}

void WindowPassHost::FileSkipped(const CString &, SkipReason why)
{
    // An empty file is passed over without a word, as it always was; one over the size limit
    // the user set is counted apart, as asked for rather than gone wrong.
    if (why == SkipReason::OVER_SIZE_LIMIT)
        Post([this] { m_pView->CountOverLimitFile(); });
    else if (why != SkipReason::EMPTY)
        Post([this] { m_pView->CountSkippedFile(); });
}

void WindowPassHost::TargetsLeftOut(IgnoreSource rule, long long files, long long folders)
{
    Post([this, rule, files, folders] { m_pView->CountLeftOut(rule, files, folders); });
}

void WindowPassHost::PageNotEncodable(
    const CString &target, std::string_view encoding, char32_t character)
{
    // After the first box of a pass, later pages go through FileSkipped with NOT_ENCODABLE and are
    // only counted.
    if (m_bToldNotEncodable) {
        FileSkipped(target, SkipReason::NOT_ENCODABLE);
        return;
    }
    m_bToldNotEncodable = true;
    Post([this] { m_pView->CountSkippedFile(); });
    const QString name = QString::fromLatin1(encoding.data(), qsizetype(encoding.size()));
    // A character of 0 chooses the second wording, which names only the encoding.
    const QString why = character
        ? QStringLiteral("its encoding, %1, has no character %2 that the replacement puts in")
              .arg(name, QString::fromStdString(CharacterName(character)))
        : QStringLiteral("the change cannot be written in its encoding, %1, so that the page "
                         "reads back as changed")
              .arg(name);
    ShowMessage(QStringLiteral("Page Not Changed"),
        ToQString(target) + QStringLiteral(" was left as it was: ") + why
            + QStringLiteral(". Other pages like it are counted as skipped."));
}

void WindowPassHost::LeftoversRemoved(const CString &, int count)
{
    Post([this, count] { m_pView->CountRemovedLeftovers(count); });
}

void WindowPassHost::Detach(bool closeEveryBox)
{
    {
        std::lock_guard lock(m_mutex);
        m_bDetached = true;
        // Nulled under the lock, so Post and Request, which check m_bDetached first, never use a
        // context that is gone.
        m_pContext = nullptr;
        // Review pages are not cleared, but Flush returns early once detached, so they never reach
        // the view.
        m_pendingRows.clear();
        m_answered.notify_all();
    }
    CloseBoxes(closeEveryBox);
}

void WindowPassHost::CloseBoxes(bool every)
{
    std::vector<OpenMessageBox> boxes;
    // Swapped out first, so the boxes kept are pushed back into an empty m_boxes.
    boxes.swap(m_boxes);
    for (const OpenMessageBox &open : boxes) {
        if (!open.box)
            continue;
        if (open.question || every) {
            open.box->close();
            // deleteLater rather than delete, since the box may still be inside its own event
            // handling.
            open.box->deleteLater();
        } else {
            m_boxes.push_back(open); // still closed by a later Detach(true)
        }
    }
}

} // namespace sorvex

namespace sorvex {

void WindowPassHost::ChangesFound(const PageChanges &changes, std::string_view original)
{
    {
        std::unique_lock lock(m_mutex);
        // The pause is waited out in its own scope, so the lock is free while MakeReviewPage
        // builds the page. It is taken again only to queue the result.
        WaitWhilePausedLocked(lock);
    }
    // Gathered and shown with the rows, a few times a second: a pane that took each page of a
    // large site as it came would fall behind the events of its window.
    ReviewPage page = MakeReviewPage(changes, original);
    std::lock_guard lock(m_mutex);
    m_pendingReview.push_back(std::move(page));
    ScheduleFlushLocked();
}

} // namespace sorvex
