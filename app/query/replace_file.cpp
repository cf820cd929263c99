#include "replace_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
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
int FileOps::Remove(const char *path)
{
    return ::unlink(path);
}

namespace {

    ReplaceResult Failed(ReplaceStep step, int error)
    {
        return ReplaceResult { step, error };
    }

    constexpr std::string_view TEMP_PREFIX = ".sorvex-";

    // The new file's name: hidden, short enough beside any name the folder holds (a page's name
    // may take all 255 bytes), and ending in none of the extensions the program lists, so a
    // leftover of a crash shows in no dialog. A name taken by another writer is tried again.
    int CreateBeside(FileOps &ops, const std::string &folder, mode_t mode, std::string &temp)
    {
        static constexpr char LETTERS[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        int fd = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = folder + std::string(TEMP_PREFIX);
            for (int i = 0; i < 6; ++i)
                temp += LETTERS[random() % (sizeof LETTERS - 1)];
            fd = ops.CreateNew(temp.c_str(), mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        return fd;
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

    // Writes all of bytes; 0, or the errno of the failure.
    int WriteAll(FileOps &ops, int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t done = ops.Write(fd, bytes.data(), bytes.size());
            if (done < 0 && errno == EINTR)
                continue;
            // A write that takes nothing and reports no error would loop for ever: the disk
            // is as good as full.
            if (done <= 0)
                return done < 0 ? errno : ENOSPC;
            bytes.remove_prefix(std::size_t(done));
        }
        return 0;
    }

    // Best effort: the rename itself reaches the disk when the folder is flushed.
    void SyncFolder(const std::string &folder)
    {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

} // namespace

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
    return at == 0 ? letters : digits;
}

ReplaceResult ReplaceFile(const CString &destination, std::string_view bytes, FileOps *ops)
{
    return ReplaceFile(destination, bytes, ops, ReplaceRules {});
}

ReplaceResult ReplaceFile(
    const CString &destination, std::string_view bytes, FileOps *ops, const ReplaceRules &rules)
{
    FileOps systemOps;
    FileOps &io = ops ? *ops : systemOps;

    // Work on the file a link points to, so the link itself stays a link.
    std::string path = destination.str();
    struct stat st;
    bool exists = false;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode) && rules.followLink) {
            char *real = realpath(path.c_str(), nullptr);
            if (!real)
                return Failed(ReplaceStep::INSPECT, errno);
            path = real;
            std::free(real);
            if (stat(path.c_str(), &st) != 0)
                return Failed(ReplaceStep::INSPECT, errno);
        }
        // A link that is not followed is only a name to replace.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return Failed(ReplaceStep::INSPECT, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        exists = S_ISREG(st.st_mode);
        // The permission bits decide for root as well, so that a file its user made read-only
        // is never replaced behind his back.
        if (exists
            && (geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
                               : faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
            return Failed(ReplaceStep::INSPECT, EACCES);
    } else if (errno != ENOENT) {
        return Failed(ReplaceStep::INSPECT, errno);
    }
    if (rules.expected && (!exists || !SameFile(st, *rules.expected)))
        return Failed(ReplaceStep::CHANGED, 0);

    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string temp;
    // A new file gets 0666 less the umask, as any program's would. Any other starts private
    // and takes its owner's mode once written, so its bytes are never readable by more users
    // than the old file's (or the page's, for a backup) were.
    const struct stat *metadata = rules.metadataFrom ? rules.metadataFrom : exists ? &st : nullptr;
    const char *attributesFrom = rules.metadataFrom ? rules.metadataPath
        : exists                                    ? path.c_str()
                                                    : nullptr;
    const int fd = CreateBeside(io, folder, metadata ? 0600 : 0666, temp);
    if (fd < 0)
        return Failed(ReplaceStep::CREATE, errno);

    auto fail = [&](ReplaceStep step, int error, bool open) {
        if (open)
            io.Close(fd);
        io.Remove(temp.c_str());
        return Failed(step, error);
    };
    if (int error = WriteAll(io, fd, bytes))
        return fail(ReplaceStep::WRITE, error, true);
    if (metadata) {
        if (int error = CopyMetadata(fd, *metadata, attributesFrom))
            return fail(ReplaceStep::WRITE, error, true);
    }
    if (io.Fsync(fd) != 0)
        return fail(ReplaceStep::SYNC, errno, true);
    if (io.Close(fd) != 0)
        return fail(ReplaceStep::CLOSE, errno, false);
    // Another program may have written the page while this one searched it: its change wins.
    // The look and the rename are not one step, but the window between them is the rename's.
    if (rules.expected) {
        struct stat now;
        if (stat(path.c_str(), &now) != 0 || !SameFile(now, *rules.expected))
            return fail(ReplaceStep::CHANGED, 0, false);
    }
    if (io.Rename(temp.c_str(), path.c_str()) != 0)
        return fail(ReplaceStep::RENAME, errno, false);
    SyncFolder(folder.empty() ? std::string(".") : folder);
    return {};
}

} // namespace sorvex
