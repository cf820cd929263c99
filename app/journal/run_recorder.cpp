#include "record_format.h"
#include "replace_file.h"
#include "search_job.h"
#include "sha256.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

using namespace journal;

namespace {

    // Ranges cost about this much each beside their old bytes; a whole copy is kept when it is
    // no larger.
    constexpr std::size_t RANGE_COST = 24;

    std::string CurrentFolder()
    {
        char buffer[PATH_MAX];
        return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }

    // The file a write to path replaces, as an absolute path: an existing file with its links
    // resolved (the page write-back replaces what a link points to), a new one in its folder.
    // followLink false: a link at path is itself what a write replaces (a backup's name).
    std::string ResolvedPath(const std::string &path, bool followLink = true)
    {
        if (char *real = followLink ? realpath(path.c_str(), nullptr) : nullptr) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
        std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (folder.empty())
            folder = "/";
        if (char *real = realpath(folder.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return (resolved == "/" ? "" : resolved) + "/" + base;
        }
        return path.starts_with('/') ? path : CurrentFolder() + "/" + path;
    }

    std::string NewRunId(std::time_t now, int attempt)
    {
        std::tm parts {};
        gmtime_r(&now, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
        if (attempt == 0)
            return text;
        // Three digits keep the ids of one second in order as text.
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%03d", attempt);
        return std::string(text) + suffix;
    }

} // namespace

RunRecorder::RunRecorder(
    JournalSettings settings, RunQuery query, std::string kind, std::string undoes)
    : m_settings(std::move(settings))
{
    m_summary.query = std::move(query);
    m_summary.kind = std::move(kind);
    m_summary.undoes = std::move(undoes);
}

RunRecorder::~RunRecorder()
{
    if (!m_bFinished)
        Finish(false);
}

void RunRecorder::Fail(const std::string &path, int error)
{
    m_strErrorPath = path;
    m_nError = error;
    m_strError = path + ": " + ErrorText(error);
}

bool RunRecorder::SaveSummary()
{
    FileOps systemOps;
    FileOps &ops = m_settings.ops ? *m_settings.ops : systemOps;
    m_summary.pages = m_nPages;
    m_summary.written = m_nWritten;
    return SaveSmallFile(ops, m_strDir, RUN_FILE, SummaryJson(m_summary).dump(1));
}

bool RunRecorder::Begin()
{
    const std::string &folder = m_settings.folder;
    if (folder.empty()) {
        Fail("$HOME/.local/state/sorvex/runs", ENOENT); // neither variable names a folder
        return false;
    }
    if (!MakeFolders(folder)) {
        Fail(folder, errno);
        return false;
    }
    // Another user who could write the runs folder could read the old bytes of every page and
    // forge runs: no run is recorded there, and so no page is written.
    std::string problem;
    const Fd runs = OpenTrusted(AT_FDCWD, folder, folder, true, problem);
    if (!runs) {
        Fail(folder, errno);
        m_strError = problem;
        return false;
    }
    std::time_t now = std::time(nullptr);
    // A run begun in the same second as others gets the next number after theirs, also when
    // the first of them has gone already, so that ids keep the order the runs began in.
    int first = 0;
    const std::string base = NewRunId(now, 0);
    const int listFd = ::fcntl(runs.Get(), F_DUPFD_CLOEXEC, 0);
    if (DIR *d = listFd >= 0 ? fdopendir(listFd) : nullptr) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == base)
                first = std::max(first, 1);
            else if (name.starts_with(base + "-") && name.size() == base.size() + 4)
                first = std::max(first, std::atoi(name.c_str() + base.size() + 1) + 1);
        }
        closedir(d);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    std::string id;
    for (int attempt = first;; ++attempt) {
        id = NewRunId(now, attempt);
        m_strDir = folder + "/" + id;
        if (mkdirat(runs.Get(), id.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt >= 999) {
            Fail(m_strDir, errno);
            return false;
        }
    }
    std::string pages = m_strDir + "/" + PAGES_FILE;
    const Fd run(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    m_nFd = run ? ::openat(run.Get(), PAGES_FILE,
                O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600)
                : -1;
    bool ok = m_nFd >= 0 && flock(m_nFd, LOCK_EX) == 0;
    m_summary.id = id;
    m_summary.state = RunState::WRITING;
    m_summary.started = now;
    ok = ok && SaveSummary() && SyncFolder(folder);
    if (!ok) {
        Fail(m_strDir, errno);
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
        unlink(pages.c_str());
        unlink((m_strDir + "/" + RUN_FILE).c_str());
        rmdir(m_strDir.c_str());
        return false;
    }
    std::lock_guard lock(m_idMutex);
    m_strId = id;
    return true;
}

bool RunRecorder::Append(int kind, const std::string &meta, std::string_view blob, bool sync)
{
    FileOps systemOps;
    FileOps &ops = m_settings.ops ? *m_settings.ops : systemOps;
    std::string head(FRAME_MAGIC, 4);
    PutU32(head, std::uint32_t(kind));
    PutU32(head, std::uint32_t(meta.size()));
    PutU32(head, 0);
    PutU64(head, blob.size());
    head += meta;
    std::string trailer = DigestBytes(head);
    off_t size = lseek(m_nFd, 0, SEEK_END);
    bool ok = WriteAll(ops, m_nFd, head) == 0 && WriteAll(ops, m_nFd, blob) == 0
        && WriteAll(ops, m_nFd, trailer) == 0 && (!sync || ops.Fsync(m_nFd) == 0);
    if (!ok) {
        int error = errno;
        // Leaves no half frame behind for a later frame to follow.
        if (size >= 0 && ftruncate(m_nFd, size) == 0)
            fsync(m_nFd);
        errno = error;
    }
    return ok;
}

bool RunRecorder::RecordPage(const std::string &path, const std::string &target, bool second,
    std::optional<std::string_view> before, std::optional<std::string_view> after, bool sync)
{
    if (m_bFailed || m_bFinished)
        return false;
    if (m_nFd < 0 && !Begin()) {
        m_bFailed = true;
        return false;
    }
    std::string real = ResolvedPath(path, !second);
    PageState was, will;
    std::string read;
    struct stat st;
    if (lstat(real.c_str(), &st) == 0) {
        FillState(st, was);
        if (!before) {
            if (!ReadWhole(real, read)) {
                Fail(real, errno);
                return false;
            }
            before = read;
        }
        was.sha256 = Sha256Hex(*before);
    } else if (errno != ENOENT) {
        Fail(real, errno);
        return false;
    }
    if (after) {
        will.exists = true;
        will.size = (long long)after->size();
        will.sha256 = Sha256Hex(*after);
    }

    json meta { { "format", FORMAT }, { "n", m_nPages }, { "path", NameJson(real) },
        { "target", NameJson(target) }, { "second", second }, { "before", StateJson(was) },
        { "after", StateJson(will) } };
    std::string blob;
    std::string_view kept;
    if (!was.exists) {
        meta["restore"] = "none";
    } else {
        std::vector<ChangedRange> ranges;
        if (after)
            ranges = ChangedRanges(*before, *after, blob);
        if (after && blob.size() + RANGE_COST * ranges.size() < before->size()) {
            json list = json::array();
            for (const ChangedRange &range : ranges)
                list.push_back({ range.offset, range.length, range.oldLength });
            meta["restore"] = "ranges";
            meta["ranges"] = std::move(list);
            kept = blob;
        } else {
            meta["restore"] = "copy";
            kept = *before;
        }
    }
    if (!Append(FRAME_PAGE, meta.dump(), kept, sync)) {
        Fail(m_strDir + "/" + PAGES_FILE, errno);
        m_bFailed = true;
        return false;
    }
    m_lastPath = real;
    ++m_nPages;
    return true;
}

bool RunRecorder::Sync()
{
    if (m_nFd < 0)
        return true;
    FileOps systemOps;
    FileOps &ops = m_settings.ops ? *m_settings.ops : systemOps;
    if (ops.Fsync(m_nFd) == 0)
        return true;
    Fail(m_strDir + "/" + PAGES_FILE, errno);
    m_bFailed = true;
    return false;
}

void RunRecorder::PageWritten()
{
    PageWritten(m_nPages - 1, m_lastPath);
}

void RunRecorder::PageWritten(int n, const std::string &path)
{
    if (m_nFd < 0 || n < 0 || n >= m_nPages)
        return;
    ++m_nWritten;
    PageState now;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        FillState(st, now);
    // Not synced: the page itself is, and an undo goes by the page's hash, not by this mark.
    Append(FRAME_WRITTEN, json { { "n", n }, { "after", StateJson(now) } }.dump(), {}, false);
}

void RunRecorder::Finish(bool completed)
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    if (m_nFd < 0)
        return;
    m_summary.state = completed && !m_bFailed ? RunState::COMPLETE : RunState::STOPPED;
    m_summary.ended = std::time(nullptr);
    SaveSummary();
    close(m_nFd);
    m_nFd = -1;
    // A run that wrote no page has nothing to undo: it leaves no record and is offered nowhere.
    if (m_nWritten == 0) {
        DeleteRun(m_settings.folder, m_summary.id);
        std::lock_guard lock(m_idMutex);
        m_strId.clear();
        return;
    }
    ApplyRetention(m_settings);
}

RunQuery QueryOfJob(const SearchJob &job)
{
    RunQuery query;
    query.find = job.m_strFind.str();
    query.replace = job.m_strReplace.str();
    query.change = DescribeChange(job);
    if (job.m_nFindIn != FIND_IN_FILES) {
        // The history is read from anywhere, so a folder named from the current one is kept
        // whole.
        query.folder = job.m_strDirectory.str();
        if (char *real = realpath(query.folder.c_str(), nullptr)) {
            query.folder = std::string(real) + (std::string_view(real) == "/" ? "" : "/");
            std::free(real);
        }
        query.pattern = job.m_strPattern.str();
    }
    query.targets = job.m_nFindIn != FIND_IN_FILES ? 0 : job.m_files.GetSize();
    return query;
}

} // namespace sorvex
