/*
 * Turns the journal's records to and from JSON (names, run states, page states and run summaries),
 * packs frame integers little-endian, digests bytes, reads whole files and saves small private
 * files. It also opens the runs folder, a run's folder and a run's files without following links,
 * rejecting any that another user could have written. OpenRunFile goes through OpenRunFolder and
 * then OpenTrusted, each step opened relative to the descriptor of the step before. On failure
 * most functions leave the cause in errno for the caller.
 */
#include "record_format.h"

#include "json_bytes.h"
#include "replace_file.h"
#include "sha256.h"
#include "target_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace sorvex::journal {

namespace {

    // Accepts both upper- and lower-case hex digits; -1 marks any other character.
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

    // The order must match RunState, since StateFromName returns RunState(i) and RunStateName
    // indexes by int(state).
    const char *const STATE_NAMES[] = { "writing", "complete", "stopped", "undone", "interrupted" };

    // Format 1's names: the bytes JSON or a line-based reader would not take, as %XX.
    std::string DecodePercent(const std::string &text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out += text[i];
                continue;
            }
            // An escape cut short at the end of the text reads as -1 and throws; "a%2Fb" gives the
            // byte 0x2F, and i then skips both digits.
            int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw std::runtime_error("bad escape");
            out += char(high * 16 + low);
            i += 2;
        }
        return out;
    }

} // namespace

json NameJson(std::string_view bytes)
{
    return BytesToJson<json>(bytes);
}

std::string NameFromJson(const json &value, int format)
{
    // Only format 1 selects the percent form; every other format number goes to BytesFromJson.
    return format == 1 ? DecodePercent(value.get<std::string>()) : BytesFromJson(value);
}

RunState StateFromName(const std::string &name)
{
    // 5 is the number of STATE_NAMES.
    for (int i = 0; i < 5; ++i)
        if (name == STATE_NAMES[i])
            return RunState(i);
    throw std::runtime_error("bad state");
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

bool ReadWhole(const std::string &path, std::string &bytes, int flags, struct stat *seen)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    struct stat st;
    CString text;
    const bool ok = fstat(fd, &st) == 0 && CFileReader::ReadAll(fd, (long long)st.st_size, text);
    // errno is kept across close so a failed fstat or read reports its own cause.
    const int error = errno;
    close(fd);
    errno = error;
    if (!ok)
        return false;
    if (seen)
        *seen = st;
    // bytes is left untouched unless the whole read succeeded.
    bytes = std::move(text.str());
    return true;
}

bool SaveSmallFile(
    FileOps &ops, const std::string &dir, const std::string &name, const std::string &text)
{
    ReplaceRules rules;
    rules.privateFile = true;
    rules.followLink = false;
    const ReplaceResult saved = ReplaceFile(CString(dir + "/" + name), text, &ops, rules);
    // The replace result's error is put in errno so callers report it as they do other failures.
    errno = saved.error;
    return bool(saved);
}

bool MakeFolders(const std::string &folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    std::size_t slash = folder.rfind('/');
    // slash > 0 stops the recursion at the root: "/a/b" makes "/a" first, and "/a" makes nothing
    // above it.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST counts as success, so a folder made by someone else between stat and mkdir does not
    // fail the call.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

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
    if (!state.exists)
        return json { { "exists", false } };
    // mtime is written as a [seconds, nanoseconds] pair, which StateFromJson reads back by index.
    return json { { "exists", true }, { "dev", state.device }, { "ino", state.inode },
        { "mode", state.mode }, { "uid", state.uid }, { "gid", state.gid }, { "size", state.size },
        { "mtime", { state.mtimeSec, state.mtimeNsec } }, { "sha256", state.sha256 } };
}

PageState StateFromJson(const json &value)
{
    PageState state;
    state.exists = value.at("exists").get<bool>();
    if (!state.exists)
        return state;
    // Only "exists" is required; each other field defaults to zero or empty when absent.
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
    json value { { "format", FORMAT }, { "id", summary.id }, { "kind", summary.kind },
        { "state", RunStateName(summary.state) }, { "started", (long long)summary.started },
        { "ended", (long long)summary.ended },
        { "query",
            { { "find", NameJson(summary.query.find) },
                { "replace", NameJson(summary.query.replace) },
                { "folder", NameJson(summary.query.folder) },
                { "pattern", NameJson(summary.query.pattern) },
                { "change", NameJson(summary.query.change) },
                { "targets", summary.query.targets } } },
        { "pages", summary.pages }, { "written", summary.written } };
    // These keys are written only when set; "kept" is written for every UNDONE run, even when it
    // is 0.
    if (!summary.undoes.empty())
        value["undoes"] = summary.undoes;
    if (!summary.undoneBy.empty())
        value["undoneBy"] = summary.undoneBy;
    if (summary.state == RunState::UNDONE)
        value["kept"] = summary.kept;
    return value;
}

void PutU32(std::string &out, std::uint32_t value)
{
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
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
    std::uint64_t value = 0;
    // Builds the value from the highest byte down, the inverse of PutU32 and PutU64 for bytes 4
    // and 8.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

std::string DigestBytes(std::string_view bytes)
{
    Sha256 hash;
    hash.Add(bytes);
    auto digest = hash.Finish();
    // The 32 raw digest bytes, unlike the hex text PageState keeps.
    return std::string(reinterpret_cast<const char *>(digest.data()), digest.size());
}

bool RunIsActive(const std::string &dir)
{
    std::string problem;
    const Fd pages = OpenRunFile(dir, PAGES_FILE, problem);
    // A trial lock: only EWOULDBLOCK means another holder has it. A lock taken here is dropped
    // when pages closes on return, and a missing or untrusted file counts as not active.
    return pages && flock(pages.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void Fd::Reset()
{
    // Marking -1 after closing keeps a later Reset or the destructor from closing it twice.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

    // What keeps an opened part of the runs from being trusted, or nothing.
    std::string Untrusted(const struct stat &st, const std::string &path, bool folder)
    {
        // Checks run in order: type, then owner, then write bits for group or others; an empty
        // result means none failed.
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            return path + (folder ? " is not a folder" : " is not a regular file");
        if (st.st_uid != geteuid() && st.st_uid != 0)
            return path + " belongs to another user (uid " + std::to_string(st.st_uid)
                + "), not to you or root";
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            char mode[8];
            // The permission bits as four octal digits, for example "0777".
            std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            return path + " can be written by other users (mode " + mode + ")";
        }
        return {};
    }

} // namespace

Fd OpenTrusted(int at, const std::string &name, const std::string &shownPath, bool folder,
    std::string &problem)
{
    // O_NONBLOCK keeps a FIFO at the name from blocking the open before the regular-file check
    // rejects it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
    Fd fd(::openat(at, name.c_str(), flags));
    if (!fd) {
        const int error = errno;
        struct stat st;
        // With O_DIRECTORY a link can fail with ENOTDIR rather than ELOOP, so fstatat without
        // following tells a link from a plain non-folder.
        if (error == ELOOP
            || (error == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode)))
            problem = shownPath + " is a symbolic link";
        else
            problem = shownPath + ": " + ErrorText(error);
        // Restored because fstatat may have changed errno.
        errno = error;
        return fd;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        problem = shownPath + ": " + ErrorText(errno);
        return Fd();
    }
    problem = Untrusted(st, shownPath, folder);
    if (!problem.empty()) {
        errno = EPERM;
        return Fd();
    }
    return fd;
}

Fd OpenRunFolder(const std::string &dir, std::string &problem)
{
    const std::size_t slash = dir.rfind('/');
    // dir must hold a slash: "/home/u/runs/123" splits into "/home/u/runs" and "123", and "/123"
    // opens "/" as the runs folder.
    if (slash == std::string::npos) {
        problem = dir + ": " + ErrorText(ENOENT);
        errno = ENOENT;
        return Fd();
    }
    const std::string folder = dir.substr(0, slash);
    Fd runs = OpenTrusted(AT_FDCWD, folder.empty() ? "/" : folder, folder, true, problem);
    if (!runs)
        return runs;
    // Opened relative to the runs folder's descriptor, so the path is not looked up a second time.
    return OpenTrusted(runs.Get(), dir.substr(slash + 1), dir, true, problem);
}

Fd OpenRunFile(const std::string &dir, const char *name, std::string &problem)
{
    const Fd run = OpenRunFolder(dir, problem);
    if (!run)
        return Fd();
    return OpenTrusted(run.Get(), name, dir + "/" + name, false, problem);
}

bool ReadWholeFd(int fd, std::string &bytes)
{
    struct stat st;
    CString text;
    // Like ReadWhole, but on a descriptor already opened (and checked) by the caller.
    if (fstat(fd, &st) != 0 || !CFileReader::ReadAll(fd, (long long)st.st_size, text))
        return false;
    bytes = std::move(text.str());
    return true;
}

} // namespace sorvex::journal

namespace sorvex {

const char *RunStateName(RunState state)
{
    // No range check: state must be one of the five RunState values.
    return journal::STATE_NAMES[int(state)];
}

} // namespace sorvex
