#include "replace_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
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

    // The new file's name: hidden, and ending in none of the extensions the program lists, so a
    // leftover of a crash shows in no dialog. A name taken by another writer is tried again.
    int CreateBeside(FileOps &ops, const std::string &folder, const std::string &base, mode_t mode,
        std::string &temp)
    {
        std::random_device random;
        int fd = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = folder + "." + base + ".sorvex-" + std::to_string(random() % 1000000);
            fd = ops.CreateNew(temp.c_str(), mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        return fd;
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

ReplaceResult ReplaceFile(const CString &destination, std::string_view bytes, FileOps *ops)
{
    FileOps systemOps;
    FileOps &io = ops ? *ops : systemOps;

    // Work on the file a link points to, so the link itself stays a link.
    std::string path = destination.str();
    struct stat st;
    bool exists = false;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char *real = realpath(path.c_str(), nullptr);
            if (!real)
                return Failed(ReplaceStep::INSPECT, errno);
            path = real;
            std::free(real);
            if (stat(path.c_str(), &st) != 0)
                return Failed(ReplaceStep::INSPECT, errno);
        }
        if (!S_ISREG(st.st_mode))
            return Failed(ReplaceStep::INSPECT, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        exists = true;
        // The permission bits decide for root as well, so that a file its user made read-only
        // is never replaced behind his back.
        if (geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
                           : faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return Failed(ReplaceStep::INSPECT, EACCES);
    } else if (errno != ENOENT) {
        return Failed(ReplaceStep::INSPECT, errno);
    }

    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    // A new file gets 0666 less the umask, as any program's would. The copy of an existing
    // one starts private and takes the old file's mode once written, so its bytes are never
    // readable by more users than the old file's were.
    const int fd = CreateBeside(io, folder, base, exists ? 0600 : 0666, temp);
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
    // Only root can give a file away.
    if (exists
        && (fchmod(fd, st.st_mode & 07777) != 0
            || (geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0)))
        return fail(ReplaceStep::WRITE, errno, true);
    if (io.Fsync(fd) != 0)
        return fail(ReplaceStep::SYNC, errno, true);
    if (io.Close(fd) != 0)
        return fail(ReplaceStep::CLOSE, errno, false);
    if (io.Rename(temp.c_str(), path.c_str()) != 0)
        return fail(ReplaceStep::RENAME, errno, false);
    SyncFolder(folder.empty() ? std::string(".") : folder);
    return {};
}

} // namespace sorvex
