#include "replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sorvex {

int FileOps::CreateNew(const char *path, mode_t mode)
{
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}
ssize_t FileOps::Write(int fd, const void *data, std::size_t size)
{
    return ::write(fd, data, size);
}
int FileOps::Fsync(int fd)
{
    return ::fsync(fd);
}
int FileOps::Close(int fd)
{
    return ::close(fd);
}
int FileOps::Rename(const char *from, const char *to)
{
    return ::rename(from, to);
}
int FileOps::RenameNoReplace(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a second link is made only where no name is.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}
int FileOps::Remove(const char *path)
{
    return ::unlink(path);
}
int FileOps::SyncFs(int fd)
{
    return ::syncfs(fd);
}

namespace {

    ReplaceResult Failed(ReplaceStep step, int error)
    {
        return ReplaceResult { step, error };
    }

    constexpr std::string_view TEMP_PREFIX = ".sorvex-";

    // The new files this process has made and not yet put in place or removed, so that a
    // program that must end at once can take them back. Files are made under the mutex, so
    // none is made after that. Never destroyed: it may be used until the process's last moment.
    struct NewFiles
    {
        std::mutex mutex;
        std::set<std::string> paths;
        bool bEnded = false;
    };

    NewFiles &newFiles()
    {
        static NewFiles *files = new NewFiles;
        return *files;
    }

    void forgetNewFile(const std::string &path)
    {
        NewFiles &files = newFiles();
        std::lock_guard<std::mutex> lock(files.mutex);
        files.paths.erase(path);
    }

    // The new file's name: hidden, short enough beside any name the folder holds (a page's name
    // may take all 255 bytes), and ending in none of the extensions the program lists, so a
    // leftover of a crash shows in no dialog. A name taken by another writer is tried again.
    // The new file is locked through a second descriptor (lockFd) that stays open until it has
    // its place or is gone, so that a later run never takes it for a leftover of a stopped one.
    int CreateBeside(
        FileOps &ops, const std::string &folder, mode_t mode, std::string &temp, int &lockFd)
    {
        static constexpr char LETTERS[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // Seeded once per thread: opening the system's random source for every page cost
        // more than naming it.
        thread_local std::mt19937_64 random { std::random_device {}() };
        NewFiles &files = newFiles();
        std::lock_guard<std::mutex> lock(files.mutex);
        if (files.bEnded) {
            errno = ECANCELED;
            return -1;
        }
        int fd = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = folder + std::string(TEMP_PREFIX);
            for (int i = 0; i < 6; ++i)
                temp += LETTERS[random() % (sizeof LETTERS - 1)];
            fd = ops.CreateNew(temp.c_str(), mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0)
            return fd;
        lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd >= 0)
            (void)::flock(lockFd, LOCK_EX | LOCK_NB);
        files.paths.insert(temp);
        return fd;
    }

    // Ends what CreateBeside began, once the new file has its place or is removed.
    void releaseNewFile(const std::string &temp, int &lockFd)
    {
        forgetNewFile(temp);
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
    }

    // Every extended attribute of the file at from (access lists are stored as such) onto fd.
    // The access list must come over; another attribute the file system will not take (a
    // security label the new file already has) is let go. 0, or the errno of the failure.
    int CopyAttributes(const char *from, int fd)
    {
        ssize_t size = ::listxattr(from, nullptr, 0);
        if (size <= 0)
            return 0;
        std::string names(std::size_t(size), '\0');
        size = ::listxattr(from, names.data(), names.size());
        if (size <= 0)
            return 0;
        names.resize(std::size_t(size));
        for (std::size_t at = 0; at < names.size();) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            ssize_t length = ::getxattr(from, name.c_str(), nullptr, 0);
            if (length < 0)
                continue;
            std::string value(std::size_t(length), '\0');
            length = ::getxattr(from, name.c_str(), value.data(), value.size());
            if (length < 0)
                continue;
            if (::fsetxattr(fd, name.c_str(), value.data(), std::size_t(length), 0) != 0
                && name.rfind("system.posix_acl", 0) == 0)
                return errno;
        }
        return 0;
    }

    // Owner and group first, since a change of owner clears the setuid and setgid bits; then the
    // mode with those bits; then the attributes, whose access list sets the group bits as the
    // old file had them. Only root can give a file away; a member of the page's group keeps
    // the group. 0, or the errno of the failure.
    int CopyMetadata(int fd, const struct stat &st, const char *attributesFrom)
    {
        if (geteuid() == 0) {
            if (fchown(fd, st.st_uid, st.st_gid) != 0)
                return errno;
        } else {
            (void)!fchown(fd, uid_t(-1), st.st_gid);
        }
        if (fchmod(fd, st.st_mode & 07777) != 0)
            return errno;
        return attributesFrom ? CopyAttributes(attributesFrom, fd) : 0;
    }

    bool SameFile(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
            && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }

} // namespace

int WriteAll(FileOps &ops, int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = ops.Write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        // A write that takes nothing and reports no error would loop for ever: the disk is as
        // good as full.
        if (done <= 0) {
            errno = done < 0 ? errno : ENOSPC;
            return errno;
        }
        bytes.remove_prefix(std::size_t(done));
    }
    return 0;
}

bool SyncFolder(const std::string &folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool IsReplaceTempName(std::string_view name)
{
    const std::size_t at = name.rfind(TEMP_PREFIX);
    if (name.empty() || name[0] != '.' || at == std::string_view::npos)
        return false;
    const std::string_view tail = name.substr(at + TEMP_PREFIX.size());
    if (tail.empty())
        return false;
    const bool digits = tail.find_first_not_of("0123456789") == std::string_view::npos;
    const bool letters = tail.size() == 6
        && tail.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            == std::string_view::npos;
    // The longer form took six letters or digits first, then digits alone.
    return at == 0 ? letters : letters || digits;
}

namespace {

    // The files (device, inode) among wanted that some process holds open, as far as this
    // user may look into the processes: another user's are closed to him, as are his files.
    std::set<std::pair<dev_t, ino_t>> heldOpen(const std::set<std::pair<dev_t, ino_t>> &wanted)
    {
        std::set<std::pair<dev_t, ino_t>> held;
        DIR *processes = ::opendir("/proc");
        if (!processes)
            return held;
        while (const dirent *process = ::readdir(processes)) {
            if (process->d_name[0] < '0' || process->d_name[0] > '9')
                continue;
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            DIR *open = ::opendir(fds.c_str());
            if (!open)
                continue;
            while (const dirent *fd = ::readdir(open)) {
                struct stat st;
                if (fd->d_name[0] != '.' && ::fstatat(::dirfd(open), fd->d_name, &st, 0) == 0
                    && wanted.count({ st.st_dev, st.st_ino }))
                    held.emplace(st.st_dev, st.st_ino);
            }
            ::closedir(open);
        }
        ::closedir(processes);
        return held;
    }

    std::chrono::system_clock::time_point modified(const struct stat &st)
    {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec)
                + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }

} // namespace

int RemoveLeftoverTemps(const std::string &folder, std::chrono::system_clock::time_point olderThan)
{
    const std::string where = folder.empty() ? std::string(".") : folder;
    const int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    struct Candidate
    {
        std::string name;
        dev_t device;
        ino_t inode;
    };
    std::vector<Candidate> candidates;
    const int listFd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dir);
        return 0;
    }
    while (const dirent *entry = ::readdir(list)) {
        struct stat st;
        if (IsReplaceTempName(entry->d_name)
            && ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid() && st.st_nlink == 1 && modified(st) < olderThan)
            candidates.push_back({ entry->d_name, st.st_dev, st.st_ino });
    }
    ::closedir(list);
    int removed = 0;
    if (!candidates.empty()) {
        std::set<std::pair<dev_t, ino_t>> wanted;
        for (const Candidate &c : candidates)
            wanted.emplace(c.device, c.inode);
        const std::set<std::pair<dev_t, ino_t>> held = heldOpen(wanted);
        for (const Candidate &c : candidates) {
            if (held.count({ c.device, c.inode }))
                continue;
            {
                NewFiles &files = newFiles();
                std::lock_guard<std::mutex> lock(files.mutex);
                if (files.paths.count(folder + c.name))
                    continue;
            }
            // Its writer, if it still has one, holds the lock until the file is in place.
            const int fd =
                ::openat(dir, c.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat opened, named;
            if (::fstat(fd, &opened) == 0 && opened.st_dev == c.device && opened.st_ino == c.inode
                && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                && ::fstatat(dir, c.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
                && named.st_dev == c.device && named.st_ino == c.inode
                && ::unlinkat(dir, c.name.c_str(), 0) == 0)
                ++removed;
            ::close(fd);
        }
    }
    ::close(dir);
    return removed;
}

void RemoveAllNewFilesForExit()
{
    NewFiles &files = newFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    files.bEnded = true;
    for (const std::string &path : files.paths)
        ::unlink(path.c_str());
    files.paths.clear();
}

ReplaceResult ReplaceFile(const CString &destination, std::string_view bytes, FileOps *ops)
{
    return ReplaceFile(destination, bytes, ops, ReplaceRules {});
}

namespace {

    // A new file written beside its destination and not yet in its place.
    struct Staged
    {
        ReplaceResult result;
        int fd = -1;
        int lockFd = -1; // holds the new file's lock, see CreateBeside
        std::string temp, path, folder;
        bool bExpected = false;
        bool bMustBeNew = false;
        struct stat expected
        { };
        dev_t device = 0;
    };

    // Everything up to the flush: the checks, the new file, its bytes, owner and mode. On
    // failure nothing is left behind.
    Staged Prepare(
        FileOps &io, const CString &destination, std::string_view bytes, const ReplaceRules &rules)
    {
        Staged s;
        auto refuse = [&s](ReplaceStep step, int error) {
            s.result = Failed(step, error);
            return s;
        };
        // Work on the file a link points to, so the link itself stays a link.
        s.path = destination.str();
        struct stat st;
        bool exists = false;
        if (lstat(s.path.c_str(), &st) == 0) {
            if (rules.mustBeNew)
                return refuse(ReplaceStep::CHANGED, 0);
            if (S_ISLNK(st.st_mode) && rules.followLink) {
                char *real = realpath(s.path.c_str(), nullptr);
                if (!real)
                    return refuse(ReplaceStep::INSPECT, errno);
                s.path = real;
                std::free(real);
                if (stat(s.path.c_str(), &st) != 0)
                    return refuse(ReplaceStep::INSPECT, errno);
            }
            // A link that is not followed is only a name to replace.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
                return refuse(ReplaceStep::INSPECT, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            exists = S_ISREG(st.st_mode);
            // The permission bits decide for root as well, so that a file its user made
            // read-only is never replaced behind his back.
            if (exists
                && (geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
                                   : faccessat(AT_FDCWD, s.path.c_str(), W_OK, AT_EACCESS) != 0))
                return refuse(ReplaceStep::INSPECT, EACCES);
        } else if (errno != ENOENT) {
            return refuse(ReplaceStep::INSPECT, errno);
        }
        s.bMustBeNew = rules.mustBeNew;
        if (rules.expected) {
            if (!exists || !SameFile(st, *rules.expected))
                return refuse(ReplaceStep::CHANGED, 0);
            s.bExpected = true;
            s.expected = *rules.expected;
        }

        const std::size_t slash = s.path.rfind('/');
        s.folder = slash == std::string::npos ? std::string() : s.path.substr(0, slash + 1);
        // A new file gets 0666 less the umask, as any program's would. Any other starts private
        // and takes its owner's mode once written, so its bytes are never readable by more
        // users than the old file's (or the page's, for a backup) were.
        const struct stat *metadata = rules.metadataFrom ? rules.metadataFrom
            : exists                                     ? &st
                                                         : nullptr;
        const char *attributesFrom = rules.metadataFrom ? rules.metadataPath
            : exists                                    ? s.path.c_str()
                                                        : nullptr;
        s.fd = CreateBeside(
            io, s.folder, metadata || rules.privateFile ? 0600 : 0666, s.temp, s.lockFd);
        if (s.fd < 0)
            return refuse(ReplaceStep::CREATE, errno);
        int error = WriteAll(io, s.fd, bytes);
        if (!error && metadata)
            error = CopyMetadata(s.fd, *metadata, attributesFrom);
        if (error) {
            io.Close(s.fd);
            io.Remove(s.temp.c_str());
            releaseNewFile(s.temp, s.lockFd);
            s.fd = -1;
            return refuse(ReplaceStep::WRITE, error);
        }
        struct stat made;
        if (fstat(s.fd, &made) == 0)
            s.device = made.st_dev;
        return s;
    }

    // Takes back a staged file that will not be renamed.
    ReplaceResult Drop(FileOps &io, Staged &s, ReplaceStep step, int error)
    {
        if (s.fd >= 0)
            io.Close(s.fd);
        s.fd = -1;
        io.Remove(s.temp.c_str());
        releaseNewFile(s.temp, s.lockFd);
        return Failed(step, error);
    }

    // After the flush: closes the new file and puts it in the destination's place.
    ReplaceResult Finish(FileOps &io, Staged &s)
    {
        const int fd = s.fd;
        s.fd = -1;
        if (io.Close(fd) != 0)
            return Drop(io, s, ReplaceStep::CLOSE, errno);
        // Another program may have written the page while this one searched it: its change
        // wins. The look and the rename are not one step, but the window between them is the
        // rename's.
        if (s.bExpected) {
            struct stat now;
            if (stat(s.path.c_str(), &now) != 0 || !SameFile(now, s.expected))
                return Drop(io, s, ReplaceStep::CHANGED, 0);
        }
        if (s.bMustBeNew) {
            if (io.RenameNoReplace(s.temp.c_str(), s.path.c_str()) != 0)
                return Drop(io, s, errno == EEXIST ? ReplaceStep::CHANGED : ReplaceStep::RENAME,
                    errno == EEXIST ? 0 : errno);
        } else if (io.Rename(s.temp.c_str(), s.path.c_str()) != 0)
            return Drop(io, s, ReplaceStep::RENAME, errno);
        releaseNewFile(s.temp, s.lockFd);
        return {};
    }

} // namespace

ReplaceResult ReplaceFile(
    const CString &destination, std::string_view bytes, FileOps *ops, const ReplaceRules &rules)
{
    FileOps systemOps;
    FileOps &io = ops ? *ops : systemOps;
    Staged s = Prepare(io, destination, bytes, rules);
    if (!s.result)
        return s.result;
    if (io.Fsync(s.fd) != 0)
        return Drop(io, s, ReplaceStep::SYNC, errno);
    const ReplaceResult done = Finish(io, s);
    if (done)
        // Best effort: the rename itself reaches the disk when the folder is flushed.
        (void)SyncFolder(s.folder.empty() ? std::string(".") : s.folder);
    return done;
}

ReplaceResult RemoveFile(const CString &path, FileOps *ops, const ReplaceRules &rules)
{
    FileOps systemOps;
    FileOps &io = ops ? *ops : systemOps;
    // As before a rename, the look and the removal are not one step, but the window between
    // them is the removal's.
    if (rules.expected) {
        struct stat now;
        if (lstat(path.GetString(), &now) != 0 || !SameFile(now, *rules.expected))
            return Failed(ReplaceStep::CHANGED, 0);
    }
    if (io.Remove(path.GetString()) != 0)
        return Failed(ReplaceStep::REMOVE, errno);
    const std::size_t slash = path.str().rfind('/');
    (void)SyncFolder(
        slash == std::string::npos ? std::string(".") : path.str().substr(0, slash + 1));
    return {};
}

struct ReplaceBatch::Item
{
    Staged staged;
    std::string given; // the destination as Add was given it
};

ReplaceBatch::ReplaceBatch(FileOps *ops)
    : m_pOps(ops)
{ }

ReplaceBatch::~ReplaceBatch()
{
    Abandon();
}

ReplaceResult ReplaceBatch::Add(
    const CString &destination, std::string_view bytes, const ReplaceRules &rules)
{
    FileOps systemOps;
    FileOps &io = m_pOps ? *m_pOps : systemOps;
    Item item { Prepare(io, destination, bytes, rules), destination.str() };
    if (!item.staged.result)
        return item.staged.result;
    if (std::find(m_folders.begin(), m_folders.end(), item.staged.folder) == m_folders.end())
        m_folders.push_back(item.staged.folder);
    m_nBytes += bytes.size();
    m_items.push_back(std::move(item));
    return {};
}

std::size_t ReplaceBatch::Count() const
{
    return m_items.size();
}

bool ReplaceBatch::Holds(const CString &path) const
{
    for (const Item &item : m_items) {
        if (item.given == path.str() || item.staged.path == path.str())
            return true;
    }
    return false;
}

std::vector<ReplaceResult> ReplaceBatch::Commit()
{
    FileOps systemOps;
    FileOps &io = m_pOps ? *m_pOps : systemOps;
    // One flush per file system makes every new file of the batch durable at once; only then
    // does any of them take its destination's place.
    std::vector<std::pair<dev_t, int>> flushed; // device, and the errno of its flush
    auto flush = [&](const Staged &s) {
        for (const auto &[device, error] : flushed) {
            if (device == s.device)
                return error;
        }
        const int error = io.SyncFs(s.fd) == 0 ? 0 : errno;
        flushed.emplace_back(s.device, error);
        return error;
    };
    std::vector<ReplaceResult> results;
    results.reserve(m_items.size());
    for (Item &item : m_items) {
        if (const int error = flush(item.staged))
            results.push_back(Drop(io, item.staged, ReplaceStep::SYNC, error));
        else
            results.push_back({});
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (results[i])
            results[i] = Finish(io, m_items[i].staged);
    }
    // And once more for the renames, as a single replacement flushes its folder: best effort.
    std::vector<dev_t> renamed;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Staged &s = m_items[i].staged;
        if (!results[i] || std::find(renamed.begin(), renamed.end(), s.device) != renamed.end())
            continue;
        renamed.push_back(s.device);
        const std::string folder = s.folder.empty() ? std::string(".") : s.folder;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            io.SyncFs(fd);
            ::close(fd);
        }
    }
    m_items.clear();
    m_nBytes = 0;
    return results;
}

void ReplaceBatch::Abandon()
{
    FileOps systemOps;
    FileOps &io = m_pOps ? *m_pOps : systemOps;
    for (Item &item : m_items)
        Drop(io, item.staged, ReplaceStep::NONE, 0);
    m_items.clear();
    m_nBytes = 0;
}

} // namespace sorvex
