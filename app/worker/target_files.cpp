#include "target_files.h"

#include "replace_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

bool MatchesPattern(const CString &pattern, const CString &name)
{
    // Greedy match with one backtrack point: the last '*' seen is retried one byte further on.
    std::string_view p = pattern.view();
    std::string_view n = name.view();
    std::size_t pi = 0, ni = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size()
            && (p[pi] == '?' || CString::FoldLower(p[pi]) == CString::FoldLower(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

bool IsOwnBackup(std::string_view name, const std::function<bool(std::string_view)> &hasFile)
{
    constexpr std::string_view SUFFIX = ".bak";
    if (name.size() > SUFFIX.size() && name.substr(name.size() - SUFFIX.size()) == SUFFIX
        && hasFile(name.substr(0, name.size() - SUFFIX.size())))
        return true;
    // The find text in the prefix may hold ')' itself, so every ')' may be the one that ends it.
    if (name.empty() || name.front() != '(')
        return false;
    for (std::size_t close = name.find(')'); close != std::string_view::npos;
         close = name.find(')', close + 1))
        if (close + 1 < name.size() && hasFile(name.substr(close + 1)))
            return true;
    return false;
}

std::vector<CString> ListDirectoryTargets(
    const CString &directory, const CString &pattern, std::vector<CString> *skippedBackups)
{
    std::vector<CString> paths;
    DIR *dir = opendir(directory.GetString());
    if (!dir)
        return paths;
    std::vector<CString> matching;
    std::set<std::string, std::less<>> names; // every entry, for telling backups
    while (dirent *entry = readdir(dir)) {
        CString name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.insert(name.str());
        // The new file of a write that a kill cut short holds a whole page: never a target.
        if (MatchesPattern(pattern, name) && !IsReplaceTempName(name.view()))
            matching.push_back(std::move(name));
    }
    closedir(dir);
    const auto hasFile = [&names](std::string_view name) { return names.count(name) > 0; };
    for (const CString &name : matching) {
        CString path = directory + name;
        struct stat st;
        // stat follows a link, so a link to a page counts and a link to a folder does not.
        if (stat(path.GetString(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A backup is the changed text of its page: searching it would find the same again,
        // and a replace would back the backup up in turn.
        if (IsOwnBackup(name.view(), hasFile)) {
            if (skippedBackups)
                skippedBackups->push_back(std::move(path));
            continue;
        }
        paths.push_back(std::move(path));
    }
    const auto byName = [](const CString &a, const CString &b) { return a.Compare(b) < 0; };
    std::sort(paths.begin(), paths.end(), byName);
    if (skippedBackups)
        std::sort(skippedBackups->begin(), skippedBackups->end(), byName);
    return paths;
}

long long CFileReader::FileLength(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

bool CFileReader::ReadAll(int fd, CString &bytes)
{
    std::string &buffer = bytes.str();
    buffer.clear();
    long long length = FileLength(fd);
    // One byte more than the file holds, so that the read which finds its end needs no
    // second buffer twice the size.
    std::size_t capacity = length > 0 ? std::size_t(length) + 1 : 4096;
    std::size_t used = 0;
    buffer.resize(capacity);
    for (;;) {
        // A file that keeps growing is not followed past what a document can hold.
        if (used > std::size_t(MAX_DOCUMENT_BYTES))
            break;
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            buffer.clear();
            return false;
        }
        if (got == 0)
            break;
        used += std::size_t(got);
    }
    buffer.resize(used);
    return true;
}

bool CFileReader::ReadTarget(const CString &path, bool keepOriginal, TargetText &target)
{
    target = TargetText();
    auto fail = [&target](ReadFault fault, int error) {
        target.document.Empty();
        target.original.Empty();
        target.fault = fault;
        target.nError = error;
        return false;
    };
    struct stat name;
    if (lstat(path.GetString(), &name) != 0)
        return fail(ReadFault::CANNOT_OPEN, errno);
    // O_NONBLOCK keeps open() itself from waiting for a writer when the path names a FIFO.
    // A name that was no link when looked at must still be none when opened.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (S_ISLNK(name.st_mode) ? 0 : O_NOFOLLOW);
    int fd = open(path.GetString(), flags);
    if (fd < 0)
        return fail(ReadFault::CANNOT_OPEN, errno);
    struct stat &st = target.info;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return fail(ReadFault::CANNOT_OPEN, error);
    }
    if (S_ISLNK(name.st_mode) && name.st_uid != st.st_uid) {
        close(fd);
        return fail(ReadFault::LINK_OWNER, 0);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail(ReadFault::CANNOT_OPEN, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Positions are ints: a file beyond their reach cannot be searched, and is told before
    // its bytes are read (a sparse file may claim more than the disk and the memory hold).
    if (st.st_size > MAX_DOCUMENT_BYTES) {
        close(fd);
        return fail(ReadFault::TOO_LARGE, 0);
    }
    bool ok = false;
    int error = 0;
    try {
        ok = ReadAll(fd, target.document);
        error = errno;
    } catch (const std::bad_alloc &) {
        close(fd);
        return fail(ReadFault::OUT_OF_MEMORY, ENOMEM);
    } catch (const std::length_error &) {
        close(fd);
        return fail(ReadFault::OUT_OF_MEMORY, ENOMEM);
    }
    close(fd);
    if (!ok)
        return fail(ReadFault::CANNOT_OPEN, error ? error : EIO);
    // It may have grown while it was read.
    if (target.document.str().size() > std::size_t(MAX_DOCUMENT_BYTES))
        return fail(ReadFault::TOO_LARGE, 0);
    std::string_view bytes = target.document.view();
    target.bBinary = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    try {
        if (keepOriginal)
            target.original = target.document;
    } catch (const std::bad_alloc &) {
        return fail(ReadFault::OUT_OF_MEMORY, ENOMEM);
    }
    target.bHadCrLf = FoldCrLf(target.document);
    return true;
}

bool FoldCrLf(CString &text)
{
    std::string &s = text.str();
    std::size_t pair = s.find("\r\n");
    if (pair == std::string::npos)
        return false;
    // Move the runs between the pairs down in whole pieces, dropping each pair's CR.
    std::size_t out = pair;
    while (pair != std::string::npos) {
        std::size_t from = pair + 1;
        pair = s.find("\r\n", from);
        std::size_t to = pair == std::string::npos ? s.size() : pair;
        std::memmove(s.data() + out, s.data() + from, to - from);
        out += to - from;
    }
    s.resize(out);
    return true;
}

CString ExpandLf(const CString &text)
{
    std::string_view in = text.view();
    std::string out;
    out.reserve(in.size() + std::size_t(std::count(in.begin(), in.end(), '\n')));
    for (char c : in) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return CString(std::move(out));
}

} // namespace sorvex
