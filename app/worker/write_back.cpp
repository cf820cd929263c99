#include "write_back.h"

#include "pass_host.h"
#include "search_job.h"
#include "target_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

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

namespace {

    // The bytes that never go into the "(find)" prefix of a backup name.
    constexpr std::string_view NAME_UNSAFE = "\t\n&\\/*?:<>\"|";

    // The permission bits a newly made file gets, as open() would give them: 0666 less the umask.
    // The umask is read from /proc, because setting it to read it would race with other threads.
    mode_t NewFileMode()
    {
        mode_t mask = 022;
        if (FILE *status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = mode_t(value);
                    break;
                }
            }
            std::fclose(status);
        }
        return 0666 & ~mask;
    }

    bool WriteAll(FileOps &ops, int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t done = ops.Write(fd, bytes.data(), bytes.size());
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            bytes.remove_prefix(std::size_t(done));
        }
        return true;
    }

} // namespace

CString BackupName(const CString &target, const CString &findText, int backup, int prefix)
{
    if (!backup)
        return target;
    if (!prefix)
        return target + ".bak";
    CString cleaned = findText;
    for (char c : NAME_UNSAFE)
        cleaned.Remove(c);
    CString name = target;
    name.Insert(target.ReverseFind('/') + 1, "(" + cleaned + ")");
    return name;
}

bool ReplaceFileContents(const CString &destination, std::string_view bytes, FileOps *ops)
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
                return false;
            path = real;
            std::free(real);
            if (stat(path.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISREG(st.st_mode))
            return false;
        exists = true;
        // The permission bits decide for root as well, so that a page its user made read-only
        // is never replaced behind his back.
        if (geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
                           : faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }

    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".sorvex-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = WriteAll(io, fd, bytes);
    if (ok) {
        if (exists) {
            ok = fchmod(fd, st.st_mode & 07777) == 0;
            // Only root can give a file away; the page keeps its owner that way.
            if (ok && geteuid() == 0)
                ok = fchown(fd, st.st_uid, st.st_gid) == 0;
        } else {
            ok = fchmod(fd, NewFileMode()) == 0;
        }
    }
    ok = ok && io.Fsync(fd) == 0;
    ok = (io.Close(fd) == 0) && ok;
    ok = ok && io.Rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteBack(const SearchJob &job, PassHost &host, const CString &target, const TargetText &text)
{
    if (!job.m_bReplace)
        return true;
    CString destination = BackupName(target, job.m_strFind, job.m_bBackup, job.m_bBackupPrefix);
    CString bytes = text.bHadCrLf ? ExpandLf(text.document) : text.document;
    // A file the pass did not change is left alone; only a backup is written whatever the
    // change, since the user asked for a second file.
    if (!job.m_bBackup && bytes.view() == text.original.view())
        return true;
    if (!host.ReviewWrite(destination, target, text.original.view(), bytes.view()))
        return true;
    if (ReplaceFileContents(destination, bytes.view(), job.m_pFileOps.get()))
        return true;
    host.ShowMessage("Error Saving Changes",
        "There was an error openning " + destination + ". The changes were not saved.");
    return false;
}

} // namespace sorvex
