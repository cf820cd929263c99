#include "target_files.h"

#include "replace_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sorvex {

bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    // Greedy match with one backtrack point: the last '*' seen is retried one byte further on.
    std::string_view p = pattern;
    std::string_view n = name;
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

namespace {

    // One folder of the walk, as read: its entries in the order of their name bytes, each
    // subfolder with the folder it holds.
    struct Folder
    {
        std::string path; // ends with '/'
        bool bRead = false; // false: it could not be read at all, see nError
        int nError = 0;
        struct Entry
        {
            std::string name; // once the folder is read, a file's whole path
            bool bBackup = false; // a file that is one of the program's own backups
            std::unique_ptr<Folder> folder; // a subfolder; none for a file
        };
        std::vector<Entry> entries;
        // The ignore files that hold here: the folder's own, or else the nearest above.
        const IgnoreLevel *rules = nullptr;
        std::unique_ptr<IgnoreLevel> ownRules;
        // What the rules left out of this folder, by IgnoreSource.
        std::array<LeftOutCount, std::size_t(IgnoreSource::COUNT)> leftOut {};
    };

    // Reads folders, on one thread or several: a folder read puts its subfolders up for reading,
    // and whoever is free takes the next. Only what each folder holds comes from the threads;
    // the order of the listing is made afterwards, from the tree of folders (Emit).
    class Walk
    {
    public:
        Walk(const WalkFilter &filter, Folder &top)
            : m_patterns(NamePatterns(filter.pattern))
            , m_bSubfolders(IncludesSubfolders(filter.pattern))
            , m_bIgnoreFiles(filter.bIgnoreFiles && m_bSubfolders)
            , m_nTopLength(top.path.size())
        {
            for (const CString &exclude : filter.excludes)
                m_excludes.AddExclusion(exclude.view());
            if (m_bIgnoreFiles) {
                m_context = ReadIgnoreContext(top.path);
                top.rules = m_context.Innermost();
                m_bOutsideRules =
                    !m_context.infoExclude.Empty() || !m_context.globalExcludes.Empty();
            }
            m_queue.push_back(&top);
            m_nPending = 1;
        }

        // The files found so far, backups included: after Run, room enough for the listing.
        std::size_t FilesFound() const { return m_nFiles.load(std::memory_order_relaxed); }

        // Reads folders until every one is read. Any number of threads may call it at once.
        void Run()
        {
            for (;;) {
                Folder *folder = nullptr;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return !m_queue.empty() || m_nPending == 0; });
                    if (m_queue.empty())
                        return;
                    folder = m_queue.back();
                    m_queue.pop_back();
                }
                std::vector<Folder *> found;
                try {
                    Read(*folder, found);
                } catch (...) {
                    // Out of memory: the folder counts as unreadable, and the walk ends
                    // normally for the other threads.
                    folder->bRead = false;
                    folder->nError = ENOMEM;
                    folder->entries.clear();
                    found.clear();
                }
                std::lock_guard lock(m_mutex);
                // Depth first as far as it goes: the last pushed is taken first, so push the
                // subfolders in reverse.
                m_queue.insert(m_queue.end(), found.rbegin(), found.rend());
                m_nPending += int(found.size()) - 1;
                if (!found.empty() || m_nPending == 0)
                    m_changed.notify_all();
            }
        }

    private:
        bool NameMatches(std::string_view name) const
        {
            for (const CString &pattern : m_patterns)
                if (MatchesPattern(pattern.view(), name))
                    return true;
            return false;
        }

        // Whether a rule leaves the entry out; if so it is counted against the rule: the
        // search's exclusions first, then the ignore files. path: room for the entry's path
        // below the rules' top, reused from entry to entry.
        bool LeftOut(Folder &folder, std::string_view name, bool isFolder, std::string &path)
        {
            const bool ignoreRules = folder.rules || m_bOutsideRules;
            if (m_excludes.Empty() && !ignoreRules)
                return false;
            path.assign(m_context.below);
            path.append(folder.path, m_nTopLength);
            path += name;
            IgnoreSource rule = IgnoreSource::COUNT;
            if (!m_excludes.Empty()
                && m_excludes.Judge(std::string_view(path).substr(m_context.below.size()), isFolder)
                    == IgnoreList::IGNORED)
                rule = IgnoreSource::EXCLUSION;
            else if (ignoreRules)
                rule = m_context.Judge(folder.rules, path, isFolder);
            if (rule == IgnoreSource::COUNT)
                return false;
            LeftOutCount &count = folder.leftOut[std::size_t(rule)];
            ++(isFolder ? count.folders : count.files);
            return true;
        }

        void Read(Folder &folder, std::vector<Folder *> &found)
        {
            std::vector<std::string> names; // every entry, for telling backups
            bool present[IGNORE_FILE_KINDS] = {}; // by IGNORE_FILE_NAMES
            DIR *dir = opendir(folder.path.c_str());
            if (!dir) {
                folder.nError = errno;
                return;
            }
            for (;;) {
                errno = 0;
                dirent *entry = readdir(dir);
                if (!entry) {
                    // A read that broke off part way loses the rest of the folder; the user is
                    // told of the folder rather than shown part of it as if whole.
                    folder.nError = errno;
                    closedir(dir);
                    if (folder.nError != 0) {
                        folder.entries.clear();
                        return;
                    }
                    break;
                }
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                names.emplace_back(name);
                if (m_bIgnoreFiles && name[0] == '.')
                    for (int kind = 0; kind < IGNORE_FILE_KINDS; ++kind)
                        present[kind] = present[kind] || IGNORE_FILE_NAMES[kind] == name;
                // The new file of a write that a kill cut short holds a whole page: never a target.
                const bool match = NameMatches(name) && !IsReplaceTempName(name);
                unsigned char type = entry->d_type;
                // The type the folder gives spares a stat per file; an entry of a file system
                // that gives none is looked up. A link counts when it leads to a page; a link to
                // a folder is never followed, so a walk cannot loop.
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (lstat((folder.path + name).c_str(), &st) != 0)
                        continue;
                    type = S_ISREG(st.st_mode) ? DT_REG
                        : S_ISDIR(st.st_mode)  ? DT_DIR
                        : S_ISLNK(st.st_mode)  ? DT_LNK
                                               : DT_UNKNOWN;
                }
                if (type == DT_LNK) {
                    struct stat st;
                    if (!match || stat((folder.path + name).c_str(), &st) != 0
                        || !S_ISREG(st.st_mode))
                        continue;
                    type = DT_REG;
                }
                if (type == DT_REG && match)
                    folder.entries.push_back({ name, false, nullptr });
                else if (type == DT_DIR && m_bSubfolders && name[0] != '.')
                    folder.entries.push_back({ name, false, std::make_unique<Folder>() });
            }
            folder.bRead = true;
            // The folder's own ignore files hold for all it holds, so the entries are judged
            // once the folder is read whole.
            if (std::find(std::begin(present), std::end(present), true) != std::end(present)) {
                folder.ownRules = ReadIgnoreLevel(folder.path,
                    m_context.below + folder.path.substr(m_nTopLength), folder.rules, present);
                if (folder.ownRules)
                    folder.rules = folder.ownRules.get();
            }
            std::string below;
            std::erase_if(folder.entries, [&](const Folder::Entry &entry) {
                return LeftOut(folder, entry.name, entry.folder != nullptr, below);
            });
            std::sort(folder.entries.begin(), folder.entries.end(),
                [](const Folder::Entry &a, const Folder::Entry &b) { return a.name < b.name; });
            std::sort(names.begin(), names.end());
            std::size_t files = 0;
            const auto hasFile = [&names](std::string_view name) {
                return std::binary_search(names.begin(), names.end(), name, std::less<>());
            };
            for (Folder::Entry &entry : folder.entries) {
                if (entry.folder) {
                    entry.folder->path = folder.path + entry.name + '/';
                    entry.folder->rules = folder.rules;
                    found.push_back(entry.folder.get());
                } else {
                    // A backup is the changed text of its page: searching it would find the
                    // same again, and a replace would back the backup up in turn.
                    entry.bBackup = IsOwnBackup(entry.name, hasFile);
                    // The path is made here, on the threads, rather than in Emit, on one.
                    entry.name.insert(0, folder.path);
                    ++files;
                }
            }
            m_nFiles.fetch_add(files, std::memory_order_relaxed);
        }

        const std::vector<CString> m_patterns;
        const bool m_bSubfolders;
        const bool m_bIgnoreFiles;
        const std::size_t m_nTopLength; // of the top folder's path: what paths below it skip
        IgnoreList m_excludes;
        IgnoreContext m_context; // read before the walk, then only read
        bool m_bOutsideRules = false; // info/exclude or the global file hold patterns
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<Folder *> m_queue; // guarded by m_mutex: folders not yet taken
        int m_nPending = 0; // guarded by m_mutex: folders not yet read, taken or not
        std::atomic<std::size_t> m_nFiles { 0 }; // files found, backups included
    };

    // Puts the files of a folder that was read in the listing, each subfolder's in its place.
    void Emit(Folder &folder, DirectoryListing &listing)
    {
        for (std::size_t rule = 0; rule < folder.leftOut.size(); ++rule) {
            listing.leftOut[rule].files += folder.leftOut[rule].files;
            listing.leftOut[rule].folders += folder.leftOut[rule].folders;
        }
        for (Folder::Entry &entry : folder.entries) {
            if (entry.folder) {
                if (entry.folder->bRead)
                    Emit(*entry.folder, listing);
                else
                    listing.unreadable.push_back(
                        { CString(entry.folder->path), entry.folder->nError });
            } else if (entry.bBackup) {
                listing.skippedBackups.emplace_back(std::move(entry.name));
            } else {
                listing.paths.emplace_back(std::move(entry.name));
            }
        }
    }

} // namespace

DirectoryListing ListDirectoryTargets(const CString &directory, const CString &pattern, int threads)
{
    return ListDirectoryTargets(directory, WalkFilter { pattern, {} }, threads);
}

DirectoryListing ListDirectoryTargets(
    const CString &directory, const WalkFilter &filter, int threads)
{
    Folder top;
    top.path = directory.str();
    Walk walk(filter, top);
    // A walk of one folder has nothing to share.
    std::vector<std::thread> helpers;
    if (IncludesSubfolders(filter.pattern)) {
        for (int t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back([&walk] { walk.Run(); });
            } catch (const std::system_error &) {
                break; // fewer threads read the same folders
            }
        }
    }
    walk.Run();
    for (std::thread &helper : helpers)
        helper.join();
    DirectoryListing listing;
    listing.paths.reserve(walk.FilesFound());
    if (top.bRead)
        Emit(top, listing);
    return listing;
}

namespace {

    // Slices small enough to stay in the cache while each is searched for more than one byte.
    constexpr std::size_t SLICE = 64 * 1024;

    // Whether text holds a CR LF pair, and in hasZero whether it holds a zero byte: one pass.
    bool holdsCrLf(std::string_view text, bool &hasZero)
    {
        hasZero = false;
        bool pair = false;
        for (std::size_t in = 0; in < text.size() && !(pair && hasZero); in += SLICE) {
            const std::string_view slice = text.substr(in, SLICE);
            if (!hasZero)
                hasZero = slice.find('\0') != std::string_view::npos;
            for (std::size_t cr = slice.find('\r'); !pair && cr != std::string_view::npos;
                 cr = slice.find('\r', cr + 1))
                pair = in + cr + 1 < text.size() && text[in + cr + 1] == '\n';
        }
        return pair;
    }

} // namespace

bool CFileReader::ReadAll(int fd, long long size, CString &bytes)
{
    // The buffer keeps what it held: growing it costs a fill of the new part only, and a pass
    // that reads many files into one buffer fills it once, to the size of the largest. A file
    // is read to the size it had when measured (one that shrank since ends early); one that
    // gives no size, as some system files do, is read until its end.
    std::string &buffer = bytes.str();
    const bool measured = size > 0;
    if (measured)
        buffer.resize(std::size_t(size));
    else
        buffer.clear();
    std::size_t used = 0;
    for (;;) {
        // A file that keeps growing is not followed past what a document can hold.
        if (used > std::size_t(MAX_DOCUMENT_BYTES))
            break;
        if (used == buffer.size()) {
            if (measured)
                break;
            buffer.resize(std::max<std::size_t>(4096, buffer.size() * 2));
        }
        ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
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

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        close(m_fd);
}

int FolderHandle::For(std::string_view path, std::string_view &name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size())
        return -1;
    const std::string_view folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    if (m_fd >= 0 && folder == m_strFolder)
        return m_fd;
    if (m_fd >= 0)
        close(m_fd);
    m_strFolder.assign(folder);
    m_fd = open(m_strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_fd;
}

namespace {

    // Why a target was not read.
    struct Refusal
    {
        ReadFault fault = ReadFault::NONE;
        int error = 0;
    };

    // Opens the target at path for reading, as a regular file within the reach of the positions,
    // with st its metadata; -1 with why set when it is none such. O_NONBLOCK keeps open() itself
    // from waiting for a writer when the path names a FIFO. Most targets are no links: opened
    // without following one, they need no look at the name first. Only a link is looked at, for
    // its owner; a name that was no link when looked at must still be none when opened. The name
    // is opened within the folder held open for the last target, when it lies there.
    int openTarget(const CString &path, FolderHandle *folder, long long maxFileBytes,
        struct stat &st, Refusal &why)
    {
        const auto refuse = [&why](int fd, ReadFault fault, int error) {
            if (fd >= 0)
                close(fd);
            why = { fault, error };
            return -1;
        };
        int at = AT_FDCWD;
        const char *file = path.GetString();
        std::string_view inFolder;
        if (folder && (at = folder->For(path.view(), inFolder)) >= 0)
            file = path.GetString() + (path.view().size() - inFolder.size());
        else
            at = AT_FDCWD;
        const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
        int fd = openat(at, file, flags | O_NOFOLLOW);
        struct stat name;
        bool link = false;
        if (fd < 0 && errno == ELOOP) {
            if (fstatat(at, file, &name, AT_SYMLINK_NOFOLLOW) != 0)
                return refuse(-1, ReadFault::CANNOT_OPEN, errno);
            link = S_ISLNK(name.st_mode);
            fd = openat(at, file, link ? flags : flags | O_NOFOLLOW);
        }
        if (fd < 0)
            return refuse(-1, ReadFault::CANNOT_OPEN, errno);
        if (fstat(fd, &st) != 0)
            return refuse(fd, ReadFault::CANNOT_OPEN, errno);
        if (link && name.st_uid != st.st_uid)
            return refuse(fd, ReadFault::LINK_OWNER, 0);
        if (!S_ISREG(st.st_mode))
            return refuse(fd, ReadFault::CANNOT_OPEN, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // Positions are ints: a file beyond their reach cannot be searched, and is told before
        // its bytes are read (a sparse file may claim more than the disk and the memory hold).
        if (st.st_size > MAX_DOCUMENT_BYTES)
            return refuse(fd, ReadFault::TOO_LARGE, 0);
        if (maxFileBytes > 0 && st.st_size > maxFileBytes)
            return refuse(fd, ReadFault::OVER_LIMIT, 0);
        return fd;
    }

} // namespace

bool CFileReader::ReadTarget(const CString &path, bool keepOriginal, TargetText &target,
    FolderHandle *folder, long long maxFileBytes, PageCodec *codec)
{
    // The buffers stay: a pass reads every target into the same ones.
    target.bHadCrLf = target.bBinary = target.bOriginalIsDocument = false;
    target.encoding = {};
    target.edits.Clear();
    target.fault = ReadFault::NONE;
    target.nError = 0;
    target.info = {};
    target.original.Empty();
    auto fail = [&target](ReadFault fault, int error) {
        target.document.Empty();
        target.original.Empty();
        target.fault = fault;
        target.nError = error;
        return false;
    };

    // The file, opened as the rules for links and sizes allow.
    Refusal why;
    const int fd = openTarget(path, folder, maxFileBytes, target.info, why);
    if (fd < 0)
        return fail(why.fault, why.error);

    // Its bytes. It may have grown while it was read.
    bool ok = false;
    int error = 0;
    try {
        ok = ReadAll(fd, (long long)target.info.st_size, target.document);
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
    if (target.document.str().size() > std::size_t(MAX_DOCUMENT_BYTES))
        return fail(ReadFault::TOO_LARGE, 0);

    // Its line ends folded; a replace keeps the bytes as on disk too, without a copy unless
    // folding or decoding changes them. Then its text, in UTF-8.
    try {
        if (codec && PageCodec::HasUtf16Mark(target.document.view())) {
            codec->DecodeUtf16(target, keepOriginal);
            return true;
        }
        // With a codec, one walk tells the zero bytes and the encoding alike.
        PageScan scan;
        if (codec)
            scan = ScanPage(target.document.view());
        bool hasZero = false;
        if (codec && !scan.bReturn) {
            // No CR, no CR LF pair to fold: the page is as on disk.
            target.bOriginalIsDocument = keepOriginal;
        } else if (!keepOriginal) {
            target.bHadCrLf = FoldCrLf(target.document, codec ? nullptr : &hasZero);
        } else if (!holdsCrLf(target.document.view(), hasZero)) {
            target.bOriginalIsDocument = true;
        } else {
            target.original = target.document;
            target.bHadCrLf = FoldCrLf(target.document);
        }
        target.bBinary = codec ? scan.bZero : hasZero;
        if (codec && !target.bBinary)
            codec->Decode(target, keepOriginal, scan);
    } catch (const std::bad_alloc &) {
        return fail(ReadFault::OUT_OF_MEMORY, ENOMEM);
    } catch (const std::length_error &) {
        return fail(ReadFault::OUT_OF_MEMORY, ENOMEM);
    }
    return true;
}

bool FoldCrLf(CString &text, bool *hasZero)
{
    // One pass in slices: each is searched for a zero byte and for carriage returns, and the
    // bytes behind the first dropped CR move down as the pass goes.
    std::string &s = text.str();
    char *d = s.data();
    const std::size_t n = s.size();
    bool zero = false;
    bool folded = false;
    std::size_t out = 0;
    for (std::size_t in = 0; in < n;) {
        const std::size_t end = std::min(n, in + SLICE);
        if (hasZero && !zero)
            zero = std::memchr(d + in, 0, end - in) != nullptr;
        while (in < end) {
            const void *cr = std::memchr(d + in, '\r', end - in);
            const std::size_t stop = cr ? std::size_t(static_cast<const char *>(cr) - d) : end;
            if (out != in)
                std::memmove(d + out, d + in, stop - in);
            out += stop - in;
            in = stop;
            if (in == end)
                break;
            // A CR that a LF follows goes; any other stays. The LF may begin the next slice.
            if (in + 1 < n && d[in + 1] == '\n')
                folded = true;
            else
                d[out++] = '\r';
            ++in;
        }
    }
    s.resize(out);
    if (hasZero)
        *hasZero = zero;
    return folded;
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

namespace {

    // Writes out a page with its changes, walking the page as on disk and the changed page side
    // by side; positions of the folded page count a CR LF pair as its LF.
    class LineEndWriter
    {
    public:
        LineEndWriter(std::string_view original, std::string_view document)
            : m_original(original)
            , m_document(document)
        {
            m_out.reserve(document.size() + document.size() / 16);
        }

        // Copies count folded bytes of the original as they are on disk. False past its end.
        bool Keep(std::size_t count)
        {
            const std::size_t from = m_at;
            while (count > 0) {
                if (m_at >= m_original.size())
                    return false;
                const std::size_t window = std::min(count, m_original.size() - m_at);
                const void *cr = std::memchr(m_original.data() + m_at, '\r', window);
                if (!cr) {
                    m_at += window;
                    count -= window;
                    continue;
                }
                const std::size_t step =
                    std::size_t(static_cast<const char *>(cr) - m_original.data()) - m_at;
                m_at += step;
                count -= step;
                if (count == 0)
                    break;
                m_at += m_at + 1 < m_original.size() && m_original[m_at + 1] == '\n' ? 2 : 1;
                --count;
            }
            m_out.append(m_original.substr(from, m_at - from));
            return true;
        }

        // Writes added bytes of the changed page from `from` in place of removed folded bytes of
        // the original. False when either runs short.
        bool Change(std::size_t from, std::size_t added, std::size_t removed)
        {
            if (from > m_document.size() || added > m_document.size() - from)
                return false;
            const std::string_view text = m_document.substr(from, added);
            const bool crLf = text.find('\n') != std::string_view::npos && LineEndsInCrLf();
            const std::size_t at = m_at;
            const std::size_t written = m_out.size();
            if (!Skip(removed))
                return false;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (crLf && text[i] == '\n' && (i > 0 ? text[i - 1] : Last()) != '\r')
                    m_out += '\r';
                m_out += text[i];
            }
            if (m_pSpans && (m_at > at || m_out.size() > written))
                m_pSpans->push_back({ int(at), int(m_at - at), int(m_out.size() - written) });
            return true;
        }

        void LogSpans(std::vector<EditLog::Change> *spans) { m_pSpans = spans; }

        bool AtEnd() const { return m_at == m_original.size(); }
        std::string Take() { return std::move(m_out); }

    private:
        bool Skip(std::size_t count)
        {
            const std::size_t length = m_out.size();
            const bool ok = Keep(count);
            m_out.resize(length);
            return ok;
        }

        char Last() const { return m_out.empty() ? '\0' : m_out.back(); }

        // Whether the line the original holds at the current place ends with CR LF: its end, or
        // the last line end before it when none follows.
        bool LineEndsInCrLf()
        {
            // The place only moves on: on the last line, the page's last line end serves for
            // good.
            if (!m_bLastLine && (m_lineEnd == std::string_view::npos || m_lineEnd < m_at)) {
                m_lineEnd = m_original.find('\n', m_at);
                m_bLastLine = m_lineEnd == std::string_view::npos;
                if (m_bLastLine)
                    m_lineEnd = m_original.rfind('\n');
            }
            return m_lineEnd != std::string_view::npos && m_lineEnd > 0
                && m_original[m_lineEnd - 1] == '\r';
        }

        std::string_view m_original;
        std::string_view m_document;
        std::string m_out;
        std::size_t m_at = 0; // in the original
        std::size_t m_lineEnd = std::string_view::npos; // the first LF at or after some m_at
        bool m_bLastLine = false; // no LF follows m_at: m_lineEnd is the page's last
        std::vector<EditLog::Change> *m_pSpans = nullptr; // the changes as written, if asked
    };

    std::optional<std::string> writeChanges(std::string_view original, std::string_view document,
        const std::vector<EditLog::Change> &changes, std::vector<EditLog::Change> *spans)
    {
        if (spans)
            spans->clear();
        LineEndWriter writer(original, document);
        writer.LogSpans(spans);
        std::size_t folded = 0; // the folded original's position
        std::size_t changed = 0; // the changed page's
        for (const EditLog::Change &change : changes) {
            if (change.at < 0 || std::size_t(change.at) < folded || change.removed < 0
                || change.added < 0)
                return std::nullopt;
            const std::size_t kept = std::size_t(change.at) - folded;
            if (!writer.Keep(kept)
                || !writer.Change(
                    changed + kept, std::size_t(change.added), std::size_t(change.removed)))
                return std::nullopt;
            folded = std::size_t(change.at) + std::size_t(change.removed);
            changed += kept + std::size_t(change.added);
        }
        if (changed > document.size() || !writer.Keep(document.size() - changed) || !writer.AtEnd())
            return std::nullopt;
        return writer.Take();
    }

    // The one change that spans from the first byte where document and the folded original
    // differ to the last.
    EditLog::Change wholeChange(std::string_view original, std::string_view document)
    {
        CString folded { std::string(original) };
        FoldCrLf(folded);
        const std::string_view before = folded.view();
        std::size_t head = 0;
        while (head < before.size() && head < document.size() && before[head] == document[head])
            ++head;
        std::size_t tail = 0;
        while (tail < before.size() - head && tail < document.size() - head
            && before[before.size() - 1 - tail] == document[document.size() - 1 - tail])
            ++tail;
        return { int(head), int(before.size() - head - tail), int(document.size() - head - tail) };
    }

} // namespace

CString WithLineEnds(const CString &original, const CString &document, const EditLog &edits,
    std::vector<EditLog::Change> *spans)
{
    std::optional<std::string> bytes;
    if (!edits.IsEmpty())
        bytes = writeChanges(original.view(), document.view(), edits.Changes(), spans);
    if (!bytes) {
        std::vector<EditLog::Change> changes { wholeChange(original.view(), document.view()) };
        if (spans)
            spans->clear();
        if (changes[0].removed == 0 && changes[0].added == 0)
            return original;
        bytes = writeChanges(original.view(), document.view(), changes, spans);
    }
    // (The one change always leads from original to document.)
    if (bytes)
        return CString(std::move(*bytes));
    CString whole = ExpandLf(document);
    if (spans)
        *spans = { { 0, original.GetLength(), whole.GetLength() } };
    return whole;
}

} // namespace sorvex
