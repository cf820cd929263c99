/*
 * Keeps a crash-safe record of every page a run replaces, so that the run can later be listed,
 * checked and undone. A RunRecorder creates the run's folder on its first RecordPage. It keeps
 * pages.dat locked and appends one frame per page, holding the old bytes, before the page is
 * replaced. A second frame follows once the write is done, and Finish stores the final state in
 * run.json and prunes old runs. ReadRun replays the frames and stops at the first one whose digest
 * or meta does not hold. PlanUndo decides for each entry, last first, what undoing it would do,
 * and ExecuteUndo checks each page again, records the undo as a run of its own, and writes the old
 * bytes back. The lock on pages.dat is how other processes tell a run still being written from one
 * cut short.
 */
#include "run_journal.h"

#include "replace_file.h"
#include "search_job.h"
#include "sha256.h"
#include "target_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

using nlohmann::json;

namespace {

    // pages.dat is a sequence of frames, appended as the run goes:
    //   "SVXJ", kind (u32), meta length (u32), 0 (u32), blob length (u64), all little-endian;
    //   meta (JSON); blob (old bytes); SHA-256 of header and meta (32 bytes).
    // A frame cut short by a crash can only be the last one, and its page was never written,
    // since each page's frame is synced before the page is replaced.
    constexpr char FRAME_MAGIC[4] = { 'S', 'V', 'X', 'J' };
    // 4 magic bytes, three u32 fields and one u64 field make 24; the trailer is one SHA-256
    // digest.
    constexpr std::size_t HEADER_SIZE = 24;
    constexpr std::size_t TRAILER_SIZE = 32;
    // A PAGE frame carries a page's states and what restores it; a WRITTEN frame names, by index,
    // a page frame whose replace went through.
    constexpr int FRAME_PAGE = 1;
    constexpr int FRAME_WRITTEN = 2;
    // Caps the meta length a reader accepts, so a garbled length field ends the read instead of
    // asking for a huge buffer.
    constexpr std::uint32_t MAX_META = 1 << 24;
    constexpr const char *PAGES_FILE = "pages.dat";
    constexpr const char *RUN_FILE = "run.json";
    constexpr const char *LIMITS_FILE = "limits.json";
    // ReadSummary turns away any other format value, so such runs are left out of every listing.
    constexpr int FORMAT = 1;
    // Ranges cost about this much each beside their old bytes; a whole copy is kept when it is
    // no larger.
    constexpr std::size_t RANGE_COST = 24;

    // Bytes that would not survive JSON (which wants UTF-8) or a line-based reader are written
    // %XX; everything else stays readable.
    std::string Encode(std::string_view bytes)
    {
        // Since '%' is itself escaped, Decode undoes this exactly: "a%b\n" becomes "a%25b%0A", and
        // a byte 0xC3 becomes "%C3".
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            if (c == '%' || c < 0x20 || c >= 0x7f) {
                out += '%';
                out += DIGITS[c >> 4];
                out += DIGITS[c & 15];
            } else {
                out += char(c);
            }
        }
        return out;
    }

    // Either case is taken on reading; -1 tells Decode the escape is bad.
    int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Throws on a bad escape, as the JSON reader does on a bad record; callers catch both.
    std::string Decode(const std::string &text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out += text[i];
                continue;
            }
            // Both digits must lie inside text: a trailing "%4" gives high -1 and throws rather
            // than reading past the end.
            int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw std::runtime_error("bad escape");
            out += char(high * 16 + low);
            i += 2;
        }
        return out;
    }

    // The order must match the RunState enumerators: StateFromName returns RunState(i), and
    // RunStateName indexes this array by the state's value.
    const char *const STATE_NAMES[] = { "writing", "complete", "stopped", "undone", "interrupted" };

    RunState StateFromName(const std::string &name)
    {
        // 5 is the number of entries in STATE_NAMES.
        for (int i = 0; i < 5; ++i)
            if (name == STATE_NAMES[i])
                return RunState(i);
        throw std::runtime_error("bad state");
    }

    std::string ErrorText(int error)
    {
        return std::strerror(error);
    }

    // seen: the file as opened, taken before its bytes are read, so that a write while they
    // are read shows as a change of it.
    bool ReadWhole(
        const std::string &path, std::string &bytes, int flags = 0, struct stat *seen = nullptr)
    {
        // flags adds to the read-only open; LookAtPage passes O_NOFOLLOW and O_NONBLOCK here.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0)
            return false;
        struct stat st;
        CString text;
        // Exactly st_size bytes are read, the size taken from the open descriptor.
        const bool ok =
            fstat(fd, &st) == 0 && CFileReader::ReadAll(fd, (long long)st.st_size, text);
        // errno is kept across close so that callers can pass it on to Fail.
        const int error = errno;
        close(fd);
        errno = error;
        if (!ok)
            return false;
        if (seen)
            *seen = st;
        bytes = std::move(text.str());
        return true;
    }

    // Replaces dir/name with text as a file of the user's own (0600).
    bool SaveSmallFile(
        FileOps &ops, const std::string &dir, const std::string &name, const std::string &text)
    {
        // The save's error is put into errno because callers report failures through errno.
        ReplaceRules rules;
        rules.privateFile = true;
        const ReplaceResult saved = ReplaceFile(CString(dir + "/" + name), text, &ops, rules);
        errno = saved.error;
        return bool(saved);
    }

    // Makes folder and the folders above it that are missing, each 0700.
    bool MakeFolders(const std::string &folder)
    {
        struct stat st;
        // An existing name that is not a folder fails with ENOTDIR rather than being taken as
        // done.
        if (stat(folder.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
        // "/a/b/c" first makes "/a/b", then "/a"; a slash at index 0 ends the recursion at the
        // root.
        std::size_t slash = folder.rfind('/');
        if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
            return false;
        // EEXIST counts as success, so a folder made by another process in the meantime does no
        // harm.
        return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    }

    std::string CurrentFolder()
    {
        char buffer[PATH_MAX];
        // Empty when the current folder cannot be named.
        return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }

    // The file a write to path replaces, as an absolute path: an existing file with its links
    // resolved (the page write-back replaces what a link points to), a new one in its folder.
    // followLink false: a link at path is itself what a write replaces (a backup's name).
    std::string ResolvedPath(const std::string &path, bool followLink = true)
    {
        // With followLink false, realpath is not run on the whole path, so only the folder part is
        // resolved below.
        if (char *real = followLink ? realpath(path.c_str(), nullptr) : nullptr) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
        std::size_t slash = path.rfind('/');
        // A bare "notes.txt" with the current folder at /home/u/docs resolves through "." to
        // "/home/u/docs/notes.txt".
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        // "/x" splits into an empty folder, which is the root.
        if (folder.empty())
            folder = "/";
        if (char *real = realpath(folder.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            // A file in the root folder gets "/x", not "//x".
            return (resolved == "/" ? "" : resolved) + "/" + base;
        }
        // The folder cannot be resolved either: an absolute path is kept as given, and a relative
        // one is put under the current folder.
        return path.starts_with('/') ? path : CurrentFolder() + "/" + path;
    }

    // The hash is left to the caller, which has the bytes to compute it from.
    void FillState(const struct stat &st, PageState &state)
    {
        state.exists = true;
        state.device = std::uint64_t(st.st_dev);
        state.inode = std::uint64_t(st.st_ino);
        state.mode = std::uint32_t(st.st_mode);
        state.uid = std::uint32_t(st.st_uid);
        state.gid = std::uint32_t(st.st_gid);
        state.size = (long long)st.st_size;
        state.mtimeSec = (long long)st.st_mtim.tv_sec;
        state.mtimeNsec = (long long)st.st_mtim.tv_nsec;
    }

    json StateJson(const PageState &state)
    {
        // A missing page is stored with only its exists flag.
        if (!state.exists)
            return json { { "exists", false } };
        return json { { "exists", true }, { "dev", state.device }, { "ino", state.inode },
            { "mode", state.mode }, { "uid", state.uid }, { "gid", state.gid },
            { "size", state.size }, { "mtime", { state.mtimeSec, state.mtimeNsec } },
            { "sha256", state.sha256 } };
    }

    PageState StateFromJson(const json &value)
    {
        // Absent fields read as zero or empty; mtime is a two-element array of seconds and
        // nanoseconds.
        PageState state;
        state.exists = value.at("exists").get<bool>();
        if (!state.exists)
            return state;
        state.device = value.value("dev", std::uint64_t(0));
        state.inode = value.value("ino", std::uint64_t(0));
        state.mode = value.value("mode", std::uint32_t(0));
        state.uid = value.value("uid", std::uint32_t(0));
        state.gid = value.value("gid", std::uint32_t(0));
        state.size = value.value("size", 0LL);
        if (value.contains("mtime")) {
            state.mtimeSec = value.at("mtime").at(0).get<long long>();
            state.mtimeNsec = value.at("mtime").at(1).get<long long>();
        }
        state.sha256 = value.value("sha256", std::string());
        return state;
    }

    json SummaryJson(const RunSummary &summary)
    {
        // The query strings go through Encode, so any bytes survive the JSON text.
        json value { { "format", FORMAT }, { "id", summary.id }, { "kind", summary.kind },
            { "state", RunStateName(summary.state) }, { "started", (long long)summary.started },
            { "ended", (long long)summary.ended },
            { "query",
                { { "find", Encode(summary.query.find) },
                    { "replace", Encode(summary.query.replace) },
                    { "folder", Encode(summary.query.folder) },
                    { "pattern", Encode(summary.query.pattern) },
                    { "targets", summary.query.targets } } },
            { "pages", summary.pages }, { "written", summary.written } };
        // undoes, undoneBy and kept are written only when they are set, and kept only for an
        // undone run.
        if (!summary.undoes.empty())
            value["undoes"] = summary.undoes;
        if (!summary.undoneBy.empty())
            value["undoneBy"] = summary.undoneBy;
        if (summary.state == RunState::UNDONE)
            value["kept"] = summary.kept;
        return value;
    }

    std::optional<RunSummary> ReadSummary(const std::string &dir)
    {
        // Any read, parse, field, state or escape error yields nullopt, so a broken run.json hides
        // the run from ListRuns.
        std::string text;
        if (!ReadWhole(dir + "/" + RUN_FILE, text))
            return std::nullopt;
        try {
            json value = json::parse(text);
            if (value.at("format").get<int>() != FORMAT)
                return std::nullopt;
            RunSummary summary;
            summary.id = value.at("id").get<std::string>();
            // A run.json without a kind is read as a replace run.
            summary.kind = value.value("kind", std::string("replace"));
            summary.undoes = value.value("undoes", std::string());
            summary.state = StateFromName(value.at("state").get<std::string>());
            summary.started = std::time_t(value.value("started", 0LL));
            summary.ended = std::time_t(value.value("ended", 0LL));
            const json &query = value.at("query");
            summary.query.find = Decode(query.value("find", std::string()));
            summary.query.replace = Decode(query.value("replace", std::string()));
            summary.query.folder = Decode(query.value("folder", std::string()));
            summary.query.pattern = Decode(query.value("pattern", std::string()));
            summary.query.targets = query.value("targets", 0);
            summary.pages = value.value("pages", 0);
            summary.written = value.value("written", 0);
            summary.undoneBy = value.value("undoneBy", std::string());
            summary.kept = value.value("kept", 0);
            return summary;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    void PutU32(std::string &out, std::uint32_t value)
    {
        // Lowest byte first, matching the little-endian frame header.
        for (int i = 0; i < 4; ++i)
            out += char(value >> (8 * i));
    }
    void PutU64(std::string &out, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            out += char(value >> (8 * i));
    }
    std::uint64_t GetLe(const unsigned char *p, int bytes)
    {
        // Built from the last byte down: bytes 01 02 00 00 give 0x0201, which is 513.
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | p[i];
        return value;
    }

    std::string DigestBytes(std::string_view bytes)
    {
        Sha256 hash;
        hash.Add(bytes);
        auto digest = hash.Finish();
        // This is the raw 32-byte digest, not hex, and it is compared byte for byte with a frame
        // trailer.
        return std::string(reinterpret_cast<const char *>(digest.data()), digest.size());
    }

    bool ReadAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
    {
        // Short reads are continued at the advanced offset, and EINTR is retried; end of file
        // before size bytes counts as failure.
        auto *p = static_cast<char *>(buffer);
        while (size > 0) {
            ssize_t got = pread(fd, p, size, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            size -= std::size_t(got);
            offset += std::uint64_t(got);
        }
        return true;
    }

    // Whether the program that writes run dir still runs: it holds pages.dat locked.
    bool RunIsActive(const std::string &dir)
    {
        // No pages.dat means the run is not being written.
        int fd = open((dir + "/" + PAGES_FILE).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Begin holds LOCK_EX on its own descriptor until Finish, so this try fails with
        // EWOULDBLOCK only while that descriptor is open; a lock taken here is dropped at close.
        bool active = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return active;
    }

    long long FolderBytes(const std::string &dir)
    {
        // Only regular files are counted, and links are not followed; a folder that cannot be
        // opened counts 0.
        long long total = 0;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                struct stat st;
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISREG(st.st_mode))
                    total += (long long)st.st_size;
            }
            closedir(d);
        }
        return total;
    }

    std::string NewRunId(std::time_t now, int attempt)
    {
        std::tm parts {};
        // The id is UTC time as "YYYYMMDD-HHMMSS", so ids of different seconds sort as text in the
        // order the runs began.
        gmtime_r(&now, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
        if (attempt == 0)
            return text;
        // Three digits keep the ids of one second in order as text.
        char suffix[8];
        // Attempt 3 gives "-003"; Begin stops at 999, so the suffix always fits.
        std::snprintf(suffix, sizeof suffix, "-%03d", attempt);
        return std::string(text) + suffix;
    }

} // namespace

const char *RunStateName(RunState state)
{
    // Indexes STATE_NAMES by the enumerator's value.
    return STATE_NAMES[int(state)];
}

std::string DefaultRunsFolder()
{
    // Only absolute paths are used; a relative XDG_STATE_HOME falls through to HOME.
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/sorvex/runs";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/sorvex/runs";
    // Empty when neither variable is usable; Begin reports that as ENOENT.
    return {};
}

RunRecorder::RunRecorder(
    JournalSettings settings, RunQuery query, std::string kind, std::string undoes)
    : m_settings(std::move(settings))
{
    // Nothing is made on disk here: the run folder appears only when the first page is recorded.
    m_summary.query = std::move(query);
    m_summary.kind = std::move(kind);
    m_summary.undoes = std::move(undoes);
}

RunRecorder::~RunRecorder()
{
    // A recorder dropped without Finish ends as STOPPED if it had begun.
    if (!m_bFinished)
        Finish(false);
}

void RunRecorder::Fail(const std::string &path, int error)
{
    // Kept for the recorder's error text, which callers show when recording fails.
    m_strErrorPath = path;
    m_nError = error;
    m_strError = path + ": " + ErrorText(error);
}

bool RunRecorder::SaveSummary()
{
    FileOps systemOps;
    // The injected FileOps is used when set, otherwise a default one.
    FileOps &ops = m_settings.ops ? *m_settings.ops : systemOps;
    // The counters are copied into the summary before each save, so run.json shows progress so
    // far.
    m_summary.pages = m_nPages;
    m_summary.written = m_nWritten;
    return SaveSmallFile(ops, m_strDir, RUN_FILE, SummaryJson(m_summary).dump(1));
}

bool RunRecorder::Begin()
{
    const std::string &folder = m_settings.folder;
    if (folder.empty()) {
        // The path is only for the message; the folder setting is empty because neither
        // environment variable gave one.
        Fail("$HOME/.local/state/sorvex/runs", ENOENT); // neither variable names a folder
        return false;
    }
    if (!MakeFolders(folder)) {
        Fail(folder, errno);
        return false;
    }
    std::time_t now = std::time(nullptr);
    // A run begun in the same second as others gets the next number after theirs, also when
    // the first of them has gone already, so that ids keep the order the runs began in.
    int first = 0;
    // Existing ids of this second set the first suffix: with base and base-002 present, first
    // becomes 3.
    const std::string base = NewRunId(now, 0);
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // base-NNN is matched by length, a dash and three digits, so other names that start
            // with base are ignored.
            if (name == base)
                first = std::max(first, 1);
            else if (name.starts_with(base + "-") && name.size() == base.size() + 4)
                first = std::max(first, std::atoi(name.c_str() + base.size() + 1) + 1);
        }
        closedir(d);
    }
    std::string id;
    for (int attempt = first;; ++attempt) {
        id = NewRunId(now, attempt);
        m_strDir = folder + "/" + id;
        if (mkdir(m_strDir.c_str(), 0700) == 0)
            break;
        // Only a name already taken moves on to the next suffix; any other error, or reaching 999,
        // fails.
        if (errno != EEXIST || attempt >= 999) {
            Fail(m_strDir, errno);
            return false;
        }
    }
    std::string pages = m_strDir + "/" + PAGES_FILE;
    // O_EXCL makes a fresh file, and O_APPEND puts every frame at the end.
    m_nFd = open(pages.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    // The lock is held until Finish closes the descriptor, and RunIsActive reads it as "still
    // being written".
    bool ok = m_nFd >= 0 && flock(m_nFd, LOCK_EX) == 0;
    m_summary.id = id;
    m_summary.state = RunState::WRITING;
    m_summary.started = now;
    // Syncing the runs folder makes the new run's folder entry last through a crash.
    ok = ok && SaveSummary() && SyncFolder(folder);
    if (!ok) {
        // A half-made run is taken apart so that no folder with WRITING and no lock holder is left
        // to look interrupted.
        Fail(m_strDir, errno);
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
        unlink(pages.c_str());
        unlink((m_strDir + "/" + RUN_FILE).c_str());
        rmdir(m_strDir.c_str());
        return false;
    }
    // m_strId is set last, under m_idMutex, once the folder, pages.dat and run.json all exist.
    std::lock_guard lock(m_idMutex);
    m_strId = id;
    return true;
}

bool RunRecorder::Append(int kind, const std::string &meta, std::string_view blob, bool sync)
{
    FileOps systemOps;
    FileOps &ops = m_settings.ops ? *m_settings.ops : systemOps;
    // The header holds the magic, kind, meta length, a zero field and the blob length, followed by
    // the meta.
    std::string head(FRAME_MAGIC, 4);
    PutU32(head, std::uint32_t(kind));
    PutU32(head, std::uint32_t(meta.size()));
    PutU32(head, 0);
    PutU64(head, blob.size());
    head += meta;
    // The digest covers the header and meta only; the blob is checked later, when RestoredBytes
    // compares the rebuilt page with its recorded hash.
    std::string trailer = DigestBytes(head);
    // The end offset before writing, so that a failed write can be cut back to it.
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
    // After one failure every later call refuses, so no page is recorded after a gap in the
    // journal.
    if (m_bFailed || m_bFinished)
        return false;
    // The first page begins the run; a failed Begin also marks the recorder failed.
    if (m_nFd < 0 && !Begin()) {
        m_bFailed = true;
        return false;
    }
    // second makes a link at path itself the page, not what it points to.
    std::string real = ResolvedPath(path, !second);
    PageState was, will;
    std::string read;
    struct stat st;
    // lstat on the resolved path: a missing page leaves was.exists false and needs no old bytes.
    if (lstat(real.c_str(), &st) == 0) {
        FillState(st, was);
        // Bytes given by the caller are used as they are; only when none are given is the page
        // read here.
        if (!before) {
            if (!ReadWhole(real, read)) {
                Fail(real, errno);
                return false;
            }
            before = read;
        }
        // The hash is of the bytes used as old bytes, and RestoredBytes must later reproduce
        // exactly these.
        was.sha256 = Sha256Hex(*before);
    } else if (errno != ENOENT) {
        Fail(real, errno);
        return false;
    }
    // No after bytes means the write removes the page, so will stays non-existent.
    if (after) {
        will.exists = true;
        will.size = (long long)after->size();
        will.sha256 = Sha256Hex(*after);
    }

    json meta { { "n", m_nPages }, { "path", Encode(real) }, { "target", Encode(target) },
        { "second", second }, { "before", StateJson(was) }, { "after", StateJson(will) } };
    std::string blob;
    std::string_view kept;
    // A page the run creates has nothing to bring back: its undo removes it.
    if (!was.exists) {
        meta["restore"] = "none";
    } else {
        std::vector<ChangedRange> ranges;
        if (after)
            ranges = ChangedRanges(*before, *after, blob);
        // Ranges are kept only when smaller: 900 bytes of ranges plus 5 × 24 is 1020, not below a
        // 1000-byte page, so a whole copy is kept.
        if (after && blob.size() + RANGE_COST * ranges.size() < before->size()) {
            json list = json::array();
            for (const ChangedRange &range : ranges)
                list.push_back({ range.offset, range.length, range.oldLength });
            meta["restore"] = "ranges";
            meta["ranges"] = std::move(list);
            // kept views blob, which stays alive until Append returns.
            kept = blob;
        } else {
            meta["restore"] = "copy";
            kept = *before;
        }
    }
    // The frame is synced when sync is set, before the caller replaces the page.
    if (!Append(FRAME_PAGE, meta.dump(), kept, sync)) {
        Fail(m_strDir + "/" + PAGES_FILE, errno);
        m_bFailed = true;
        return false;
    }
    // Stored for the no-argument PageWritten, which marks the page just recorded.
    m_lastPath = real;
    ++m_nPages;
    return true;
}

bool RunRecorder::Sync()
{
    // A run that never began has nothing to sync.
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
    // With no page recorded this passes -1, which the next call ignores.
    PageWritten(m_nPages - 1, m_lastPath);
}

void RunRecorder::PageWritten(int n, const std::string &path)
{
    // Indexes that name no recorded page are ignored.
    if (m_nFd < 0 || n < 0 || n >= m_nPages)
        return;
    // The stat after the write is recorded, so Decide can compare the page's later owner with the
    // one the write left.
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
    // Finishing twice does nothing, and a run that never began has no files to update.
    if (m_bFinished)
        return;
    m_bFinished = true;
    if (m_nFd < 0)
        return;
    // COMPLETE only when the caller completed and no record failed; otherwise STOPPED.
    m_summary.state = completed && !m_bFailed ? RunState::COMPLETE : RunState::STOPPED;
    m_summary.ended = std::time(nullptr);
    SaveSummary();
    // Closing releases the lock before pruning, so DeleteRun does not see this run as active.
    close(m_nFd);
    m_nFd = -1;
    ApplyRetention(m_settings);
}

std::optional<RunRecord> ReadRun(const std::string &folder, const std::string &id)
{
    // Ids with a slash, "." or ".." are refused so that the folder built from them stays inside
    // the runs folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
        return std::nullopt;
    RunRecord run;
    run.dir = folder + "/" + id;
    std::optional<RunSummary> summary = ReadSummary(run.dir);
    if (!summary)
        return std::nullopt;
    run.summary = std::move(*summary);
    run.summary.bytes = FolderBytes(run.dir);

    int fd = open((run.dir + "/" + PAGES_FILE).c_str(), O_RDONLY | O_CLOEXEC);
    // A missing pages.dat is damage only when run.json claims pages were recorded.
    if (fd < 0) {
        run.damaged = run.summary.pages > 0;
        return run;
    }
    struct stat st;
    std::uint64_t size = fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    std::uint64_t at = 0;
    while (at < size) {
        unsigned char header[HEADER_SIZE];
        // Each frame needs at least a header and trailer left; a shorter tail, or bad magic, ends
        // the read as damaged.
        if (size - at < HEADER_SIZE + TRAILER_SIZE || !ReadAt(fd, header, HEADER_SIZE, at)
            || std::memcmp(header, FRAME_MAGIC, 4) != 0) {
            run.damaged = true;
            break;
        }
        auto kind = int(GetLe(header + 4, 4));
        auto metaLength = std::uint64_t(GetLe(header + 8, 4));
        std::uint64_t blobLength = GetLe(header + 16, 8);
        // left is what remains for meta and blob after this frame's header and trailer.
        std::uint64_t left = size - at - HEADER_SIZE - TRAILER_SIZE;
        // left - metaLength is taken only once metaLength ≤ left is known, so it cannot wrap
        // around.
        if (metaLength > MAX_META || metaLength > left || blobLength > left - metaLength) {
            run.damaged = true;
            break;
        }
        std::string head(reinterpret_cast<const char *>(header), HEADER_SIZE);
        head.resize(HEADER_SIZE + metaLength);
        char trailer[TRAILER_SIZE];
        std::uint64_t blobAt = at + HEADER_SIZE + metaLength;
        // Only the meta and trailer are read; the blob's position is kept, and its bytes are read
        // only by RestoredBytes.
        if (!ReadAt(fd, head.data() + HEADER_SIZE, metaLength, at + HEADER_SIZE)
            || !ReadAt(fd, trailer, TRAILER_SIZE, blobAt + blobLength)
            || DigestBytes(head) != std::string_view(trailer, TRAILER_SIZE)) {
            run.damaged = true;
            break;
        }
        // Entries from frames before a damaged one are kept, since a frame cut short by a crash
        // can only be the last.
        at = blobAt + blobLength + TRAILER_SIZE;
        try {
            json meta = json::parse(head.substr(HEADER_SIZE));
            if (kind == FRAME_PAGE) {
                JournalEntry entry;
                entry.index = meta.at("n").get<int>();
                // Page frames must be numbered 0, 1, 2… in file order, so entry.index equals its
                // slot in entries.
                if (entry.index != int(run.entries.size()))
                    throw std::runtime_error("out of order");
                entry.path = Decode(meta.at("path").get<std::string>());
                entry.target = Decode(meta.value("target", std::string()));
                entry.second = meta.value("second", false);
                entry.before = StateFromJson(meta.at("before"));
                entry.after = StateFromJson(meta.at("after"));
                std::string restore = meta.at("restore").get<std::string>();
                entry.wholeCopy = restore == "copy";
                if (restore == "ranges")
                    for (const json &range : meta.at("ranges"))
                        entry.ranges.push_back({ range.at(0).get<std::size_t>(),
                            range.at(1).get<std::size_t>(), range.at(2).get<std::size_t>() });
                else if (restore != "copy" && restore != "none")
                    throw std::runtime_error("bad restore");
                entry.blobOffset = blobAt;
                entry.blobLength = blobLength;
                run.entries.push_back(std::move(entry));
            } else if (kind == FRAME_WRITTEN) {
                int n = meta.at("n").get<int>();
                if (n < 0 || n >= int(run.entries.size()))
                    throw std::runtime_error("bad mark");
                JournalEntry &entry = run.entries[std::size_t(n)];
                entry.written = true;
                PageState now = StateFromJson(meta.at("after"));
                // A mark carries only stat fields: the hash and size written come from the page
                // frame.
                if (now.exists) {
                    now.sha256 = entry.after.sha256;
                    now.size = entry.after.size;
                    entry.after = now;
                }
            }
        } catch (const std::exception &) {
            run.damaged = true;
            break;
        }
    }
    close(fd);
    // Counts come from the frames, not from run.json, which may lag behind them.
    run.summary.pages = int(run.entries.size());
    run.summary.written = int(std::count_if(run.entries.begin(), run.entries.end(),
        [](const JournalEntry &entry) { return entry.written; }));
    return run;
}

std::vector<RunSummary> ListRuns(const std::string &folder)
{
    std::vector<RunSummary> runs;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return runs;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Dot names are skipped, and a folder counts only when its run.json names the same id.
        if (name.starts_with('.'))
            continue;
        std::string dir = folder + "/" + name;
        if (std::optional<RunSummary> summary = ReadSummary(dir); summary && summary->id == name) {
            summary->bytes = FolderBytes(dir);
            runs.push_back(std::move(*summary));
        }
    }
    closedir(d);
    // Ids sort newest first, so index 0 is the latest run.
    std::sort(runs.begin(), runs.end(),
        [](const RunSummary &a, const RunSummary &b) { return a.id > b.id; });
    return runs;
}

std::optional<std::string> RestoredBytes(
    const RunRecord &run, const JournalEntry &entry, std::string_view current)
{
    // A page that did not exist before has no bytes to restore, and a recorded blob length over
    // 2^40 is refused before buffering it.
    if (!entry.before.exists || entry.blobLength > (std::uint64_t(1) << 40))
        return std::nullopt;
    int fd = open((run.dir + "/" + PAGES_FILE).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string blob;
    blob.resize(entry.blobLength);
    bool ok = ReadAt(fd, blob.data(), blob.size(), entry.blobOffset);
    close(fd);
    if (!ok)
        return std::nullopt;
    // A whole copy is the old bytes; ranges are applied to the page's current bytes.
    std::optional<std::string> bytes = entry.wholeCopy ? std::optional<std::string>(std::move(blob))
                                                       : ApplyRanges(current, entry.ranges, blob);
    // The rebuilt bytes must hash to the recorded old state, which also catches a damaged blob or
    // a page the ranges don't fit.
    if (!bytes || Sha256Hex(*bytes) != entry.before.sha256)
        return std::nullopt;
    return bytes;
}

bool SetRunState(const std::string &folder, const std::string &id, RunState state,
    const std::string &undoneBy, int kept)
{
    std::string dir = folder + "/" + id;
    std::optional<RunSummary> summary = ReadSummary(dir);
    if (!summary)
        return false;
    summary->state = state;
    // undoneBy is kept only for UNDONE; SummaryJson writes kept only in that state.
    summary->undoneBy = state == RunState::UNDONE ? undoneBy : std::string();
    summary->kept = kept;
    // A kill between a page's replace and its mark loses the mark, not the page: an
    // interrupted run counts the pages that hold what it wrote.
    if (state == RunState::INTERRUPTED)
        if (std::optional<RunRecord> run = ReadRun(folder, id)) {
            summary->pages = run->summary.pages;
            summary->written = PlanUndo(folder, *run).Restored();
        }
    // A default FileOps is used here, as there are no settings to supply another.
    FileOps ops;
    return SaveSmallFile(ops, dir, RUN_FILE, SummaryJson(*summary).dump(1));
}

std::string NewestRunToUndo(const std::string &folder)
{
    // An undo run is undone only when named, so that repeated undos walk back through the
    // replaces as an editor's undo does.
    for (const RunSummary &run : ListRuns(folder))
        if (run.kind == "replace" && run.state != RunState::UNDONE
            && run.state != RunState::WRITING)
            return run.id;
    return {};
}

std::vector<RunSummary> FindInterruptedRuns(const std::string &folder)
{
    std::vector<RunSummary> found;
    for (RunSummary &run : ListRuns(folder)) {
        // WRITING with no process holding the lock means that writer ended without Finish.
        if (run.state != RunState::WRITING || RunIsActive(folder + "/" + run.id))
            continue;
        // The summary is read again so the caller sees the counts SetRunState saved.
        if (SetRunState(folder, run.id, RunState::INTERRUPTED))
            if (std::optional<RunSummary> summary = ReadSummary(folder + "/" + run.id))
                found.push_back(*summary);
    }
    return found;
}

JournalSettings LoadJournalSettings(const std::string &folder)
{
    JournalSettings settings;
    settings.folder = folder;
    std::string text;
    // A missing or unreadable limits file leaves the JournalSettings defaults.
    if (folder.empty() || !ReadWhole(folder + "/" + LIMITS_FILE, text))
        return settings;
    try {
        json value = json::parse(text);
        // A limit out of range keeps the usual one rather than dropping every run.
        if (int runs = value.value("maxRuns", 0); runs >= 1)
            settings.maxRuns = runs;
        if (int days = value.value("maxDays", 0); days >= 1)
            settings.maxDays = days;
        if (long long megabytes = value.value("maxMegabytes", 0LL); megabytes >= 1)
            settings.maxBytes = megabytes * 1024 * 1024;
    } catch (const std::exception &) { }
    return settings;
}

bool SaveJournalLimits(const JournalSettings &settings)
{
    if (settings.folder.empty() || !MakeFolders(settings.folder))
        return false;
    // Bytes are written back as whole megabytes, rounded down.
    json value { { "maxRuns", settings.maxRuns }, { "maxDays", settings.maxDays },
        { "maxMegabytes", settings.maxBytes / (1024 * 1024) } };
    FileOps ops;
    return SaveSmallFile(ops, settings.folder, LIMITS_FILE, value.dump(1) + "\n");
}

RunQuery QueryOfJob(const SearchJob &job)
{
    RunQuery query;
    query.find = job.m_strFind.str();
    query.replace = job.m_strReplace.str();
    // A search over listed files keeps only their count; a folder search keeps the folder and
    // pattern instead.
    if (job.m_nFindIn != FIND_IN_FILES) {
        // The history is read from anywhere, so a folder named from the current one is kept
        // whole.
        query.folder = job.m_strDirectory.str();
        if (char *real = realpath(query.folder.c_str(), nullptr)) {
            // The resolved folder ends with a slash, except the root, which stays "/".
            query.folder = std::string(real) + (std::string_view(real) == "/" ? "" : "/");
            std::free(real);
        }
        query.pattern = job.m_strPattern.str();
    }
    query.targets = job.m_nFindIn != FIND_IN_FILES ? 0 : job.m_files.GetSize();
    return query;
}

bool DeleteRun(const std::string &folder, const std::string &id)
{
    // Names beginning with '.', including "." and "..", are refused along with any slash.
    if (id.empty() || id.find('/') != std::string::npos || id.starts_with('.'))
        return false;
    std::string dir = folder + "/" + id;
    // A run still being written is left alone.
    if (RunIsActive(dir))
        return false;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Only the entries directly in the run folder are unlinked; the run counts as deleted only
        // if the folder itself is then removed.
        if (name != "." && name != "..")
            unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
    return rmdir(dir.c_str()) == 0;
}

int ApplyRetention(const JournalSettings &settings)
{
    // Runs come newest first, and total adds up the sizes of the newest runs so far.
    std::vector<RunSummary> runs = ListRuns(settings.folder);
    const std::time_t now = std::time(nullptr);
    long long total = 0;
    bool dropping = false;
    int removed = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunSummary &run = runs[i];
        total += run.bytes;
        // Each limit keeps the newest runs, so once one run goes every older one goes too.
        dropping = dropping || int(i) >= settings.maxRuns
            || now - run.started > std::time_t(settings.maxDays) * 86400
            || total > settings.maxBytes;
        // Index 0, the newest run, is never deleted, even when it alone breaks a limit.
        if (i > 0 && dropping && DeleteRun(settings.folder, run.id))
            ++removed;
    }
    return removed;
}

int UndoPlan::Count(UndoAction action) const
{
    return int(std::count_if(items.begin(), items.end(),
        [action](const UndoItem &item) { return item.action == action; }));
}

int UndoPlan::Restored() const
{
    // These three actions change the page; the rest leave it as it is.
    return Count(UndoAction::RESTORE) + Count(UndoAction::REMOVE) + Count(UndoAction::RECREATE);
}

int UndoPlan::Kept() const
{
    // Not-written pages were never touched by the run, so they are neither restored nor kept.
    return int(items.size()) - Restored() - Count(UndoAction::NOT_WRITTEN);
}

const char *UndoActionText(UndoAction action)
{
    // These texts appear in DescribePlan and as the reasons given for kept pages.
    switch (action) {
    case UndoAction::RESTORE:
        return "restored";
    case UndoAction::REMOVE:
        return "removed";
    case UndoAction::RECREATE:
        return "made again";
    case UndoAction::NOT_WRITTEN:
        return "not written";
    case UndoAction::CHANGED_SINCE:
        return "changed since";
    case UndoAction::LATER_RUN:
        return "changed by a later run";
    case UndoAction::MISSING:
        return "missing";
    case UndoAction::NOW_LINK:
        return "now a link";
    case UndoAction::OWNER_CHANGED:
        return "owner changed";
    case UndoAction::DAMAGED:
        return "record damaged";
    }
    return "";
}

std::string DescribePlan(const UndoPlan &plan)
{
    // A refused plan is described by its refusal alone.
    if (!plan.refusal.empty())
        return plan.refusal;
    // Example: "4 restored, 1 changed since (kept), 2 not written by the run".
    std::string text = std::to_string(plan.Restored()) + " restored";
    for (UndoAction action :
        { UndoAction::CHANGED_SINCE, UndoAction::LATER_RUN, UndoAction::MISSING,
            UndoAction::NOW_LINK, UndoAction::OWNER_CHANGED, UndoAction::DAMAGED })
        if (int count = plan.Count(action))
            text += ", " + std::to_string(count) + " " + UndoActionText(action) + " (kept)";
    if (int count = plan.Count(UndoAction::NOT_WRITTEN))
        text += ", " + std::to_string(count) + " not written by the run";
    return text;
}

namespace {

    // The page at path as it is now: its state (exists false when missing) and bytes. False
    // when it is there but is no regular file or cannot be read; link tells a symbolic link.
    // seen, when given: the page as read (its stat), for the write to check it is still that.
    bool LookAtPage(const std::string &path, PageState &state, std::string &bytes, bool &link,
        struct stat *seen = nullptr)
    {
        // A missing page returns true with exists false; a link or other non-regular file returns
        // false.
        state = PageState();
        link = false;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        link = S_ISLNK(st.st_mode);
        if (!S_ISREG(st.st_mode))
            return false;
        struct stat opened;
        // O_NOFOLLOW fails on a link swapped in after the lstat, and O_NONBLOCK keeps a FIFO
        // swapped in from blocking the open.
        if (!ReadWhole(path, bytes, O_NOFOLLOW | O_NONBLOCK, &opened))
            return false;
        // Another file put at the name between the look and the open is not the page looked at.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return false;
        FillState(opened, state);
        if (seen)
            *seen = opened;
        state.sha256 = Sha256Hex(bytes);
        return true;
    }

    // What undoing entry would do with the page in the state given.
    UndoAction Decide(const RunRecord &run, const JournalEntry &entry, const PageState &now,
        std::string_view bytes)
    {
        // Page absent: if the run left it present and it had existed, it has gone since (MISSING);
        // if the run removed it, it is made again (RECREATE); if the run created it, or it never
        // existed, there is nothing to do.
        if (!now.exists) {
            if (entry.after.exists)
                return entry.before.exists ? UndoAction::MISSING : UndoAction::NOT_WRITTEN;
            return entry.before.exists ? UndoAction::RECREATE : UndoAction::NOT_WRITTEN;
        }
        if (entry.after.exists && now.sha256 == entry.after.sha256) {
            // A rewritten page belongs to whoever wrote it; the mark says who that was.
            const PageState &owner = entry.written ? entry.after : entry.before;
            if ((entry.written || entry.before.exists)
                && (now.uid != owner.uid || now.gid != owner.gid))
                return UndoAction::OWNER_CHANGED;
            if (!entry.before.exists)
                return UndoAction::REMOVE;
            // A restore is planned only if the recorded bytes can really be rebuilt from what is
            // there now.
            return RestoredBytes(run, entry, bytes) ? UndoAction::RESTORE : UndoAction::DAMAGED;
        }
        // The page still holds its old bytes, so the run's write never took effect.
        if (entry.before.exists && now.sha256 == entry.before.sha256)
            return UndoAction::NOT_WRITTEN;
        return UndoAction::CHANGED_SINCE;
    }

    // A later run, not undone, that changed entry's page from what this run left: it must be
    // undone first. Empty when there is none.
    std::string LaterRun(const std::string &folder, const RunRecord &run, const JournalEntry &entry,
        std::vector<RunRecord> &later, bool &laterRead)
    {
        // Later runs are read at most once per plan, and only when some page has changed since.
        if (!laterRead) {
            laterRead = true;
            std::vector<RunSummary> runs = ListRuns(folder);
            // Walking the newest-first list backwards loads the later runs oldest first, so the
            // earliest one found is named.
            for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                if (it->id > run.summary.id && it->state != RunState::UNDONE)
                    if (std::optional<RunRecord> record = ReadRun(folder, it->id))
                        later.push_back(std::move(*record));
        }
        for (const RunRecord &record : later)
            for (const JournalEntry &other : record.entries)
                if (other.path == entry.path && other.before.exists
                    && other.before.sha256 == entry.after.sha256)
                    return record.summary.id;
        return {};
    }

} // namespace

UndoPlan PlanUndo(const std::string &folder, const RunRecord &run)
{
    UndoPlan plan;
    plan.runId = run.summary.id;
    // An undone run is not undone twice, and a run whose writer still holds the lock is not
    // undone.
    if (run.summary.state == RunState::UNDONE) {
        plan.refusal = "Run " + run.summary.id + " was undone already";
        return plan;
    }
    if (run.summary.state == RunState::WRITING && RunIsActive(run.dir)) {
        plan.refusal = "Run " + run.summary.id + " is still being written";
        return plan;
    }
    // A page recorded twice is undone last change first; the later steps see the page as
    // the earlier ones will leave it.
    std::map<std::string, PageState> planned;
    std::vector<RunRecord> later;
    bool laterRead = false;
    // Example: entries 0 (A to B) and 1 (B to C) of one page: entry 1 finds C and plans RESTORE,
    // leaving B in planned; entry 0 then sees B as its after state and also plans RESTORE.
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
        const JournalEntry &entry = *it;
        UndoItem item;
        item.entry = entry.index;
        PageState now;
        std::string bytes;
        bool link = false;
        auto known = planned.find(entry.path);
        if (known != planned.end()) {
            now = known->second;
            // The bytes are not there yet to try the record on; the write checks it.
            item.action = Decide(run, entry, now, {});
            // Without bytes the ranges cannot be tried, so DAMAGED here only means untried;
            // ExecuteUndo decides again on the real page.
            if (item.action == UndoAction::DAMAGED)
                item.action = UndoAction::RESTORE;
        } else if (!LookAtPage(entry.path, now, bytes, link)) {
            // An unreadable page is counted as changed unless it has become a link.
            item.action = link ? UndoAction::NOW_LINK : UndoAction::CHANGED_SINCE;
        } else {
            item.action = Decide(run, entry, now, bytes);
        }
        if (item.action == UndoAction::CHANGED_SINCE) {
            item.laterRun = LaterRun(folder, run, entry, later, laterRead);
            if (!item.laterRun.empty())
                item.action = UndoAction::LATER_RUN;
        }
        PageState next = now;
        // planned holds the page as this step leaves it, for an earlier entry of the same path.
        if (item.action == UndoAction::RESTORE || item.action == UndoAction::RECREATE)
            next = entry.before;
        else if (item.action == UndoAction::REMOVE)
            next = PageState();
        planned[entry.path] = next;
        plan.items.push_back(item);
    }
    return plan;
}

UndoOutcome ExecuteUndo(
    const JournalSettings &settings, const RunRecord &run, const UndoPlan &plan, FileOps *ops)
{
    UndoOutcome outcome;
    if (!plan.refusal.empty()) {
        // A refused plan is returned as the outcome's error without touching any page.
        outcome.error = plan.refusal;
        return outcome;
    }
    RunQuery query = run.summary.query;
    query.targets = int(plan.items.size());
    // The undo is itself recorded as a run of kind "undo", naming the run it undoes, so it can be
    // undone too.
    RunRecorder recorder(settings, query, "undo", run.summary.id);
    auto keep = [&outcome](const JournalEntry &entry, std::string why) {
        ++outcome.kept;
        outcome.keptPages.emplace_back(entry.path, std::move(why));
    };
    // Items run in plan order, last change first, so repeated pages go back step by step.
    for (const UndoItem &item : plan.items) {
        if (item.entry < 0 || item.entry >= int(run.entries.size()))
            continue;
        const JournalEntry &entry = run.entries[std::size_t(item.entry)];
        UndoAction action = item.action;
        if (action == UndoAction::NOT_WRITTEN)
            continue;
        if (action != UndoAction::RESTORE && action != UndoAction::REMOVE
            && action != UndoAction::RECREATE) {
            // Actions that keep the page are reported with their reason; a later run's id is given
            // so the user can undo it first.
            keep(entry,
                action == UndoAction::LATER_RUN
                    ? "changed by a later run (" + item.laterRun + "); undo that run first"
                    : UndoActionText(action));
            continue;
        }
        // The page may have changed since the plan was made: decide again on what is there.
        PageState now;
        std::string bytes;
        bool link = false;
        struct stat seen;
        // seen is the stat of the page as read, which the replace below requires to be unchanged.
        if (!LookAtPage(entry.path, now, bytes, link, &seen)) {
            keep(entry, link ? "now a link" : "changed since");
            continue;
        }
        // The earlier step of the same page has been written by now, so its bytes are really there
        // to decide on.
        action = Decide(run, entry, now, bytes);
        if (action == UndoAction::NOT_WRITTEN)
            continue;
        if (action != UndoAction::RESTORE && action != UndoAction::REMOVE
            && action != UndoAction::RECREATE) {
            keep(entry, UndoActionText(action));
            continue;
        }
        std::optional<std::string> restored;
        if (action != UndoAction::REMOVE) {
            restored = RestoredBytes(run, entry, bytes);
            if (!restored) {
                keep(entry, UndoActionText(UndoAction::DAMAGED));
                continue;
            }
        }
        // The undo's frame is synced before the page changes, so the undo itself can be undone
        // after a crash; its old bytes are the current page.
        if (!recorder.RecordPage(entry.path, entry.target, entry.second,
                now.exists ? std::optional<std::string_view>(bytes) : std::nullopt,
                restored ? std::optional<std::string_view>(*restored) : std::nullopt)) {
            // One failed record stops the whole undo, so that no page is changed without its
            // frame.
            outcome.error = "The undo could not be recorded, so no further page was written: "
                + recorder.Error();
            keep(entry, "not written");
            break;
        }
        bool ok;
        if (action == UndoAction::REMOVE) {
            ok = unlink(entry.path.c_str()) == 0;
        } else {
            // The page must still be the one just checked when the new one takes its name.
            ReplaceRules rules;
            if (now.exists)
                rules.expected = &seen;
            else
                rules.mustBeNew = true; // a file made there since the check is the user's
            const ReplaceResult replaced = ReplaceFile(CString(entry.path), *restored, ops, rules);
            // CHANGED means the page at the name was no longer the one checked, so it is kept as
            // changed since.
            if (!replaced && replaced.step == ReplaceStep::CHANGED) {
                keep(entry, UndoActionText(UndoAction::CHANGED_SINCE));
                continue;
            }
            ok = bool(replaced);
            if (!ok)
                errno = replaced.error;
            // The page gets back the permission bits (and, as root, the owner) it had.
            struct stat st;
            if (ok && lstat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                // Only the permission bits are compared and set; file type bits are masked out.
                if ((st.st_mode & 07777) != (entry.before.mode & 07777))
                    chmod(entry.path.c_str(), entry.before.mode & 07777);
                // Only root can give a file back to another owner, so ownership is restored just
                // then.
                if (geteuid() == 0
                    && (st.st_uid != entry.before.uid || st.st_gid != entry.before.gid))
                    lchown(entry.path.c_str(), entry.before.uid, entry.before.gid);
            }
        }
        if (!ok) {
            keep(entry, std::string("could not be written: ") + ErrorText(errno));
            continue;
        }
        // Marks the page just recorded through the undo run's own journal.
        recorder.PageWritten();
        ++outcome.restored;
    }
    // The undo run ends COMPLETE only when no record failed.
    recorder.Finish(outcome.error.empty());
    outcome.undoRunId = recorder.RunId();
    // The undone run is marked only when every record succeeded; a stopped undo leaves it as it
    // was.
    if (outcome.error.empty()) {
        SetRunState(
            settings.folder, run.summary.id, RunState::UNDONE, outcome.undoRunId, outcome.kept);
        // Undoing an undo puts the run it undid back in force, so that it can be undone again.
        if (run.summary.kind == "undo" && !run.summary.undoes.empty())
            SetRunState(settings.folder, run.summary.undoes, RunState::COMPLETE);
    }
    return outcome;
}

} // namespace sorvex
