/*
 * Reads and maintains recorded runs, each a folder under the runs folder holding a JSON summary
 * (RUN_FILE) and an append-only frame file (PAGES_FILE). ReadRun loads the summary, then walks the
 * frames with ReadFrame, turning page frames into entries through AddPage and applying written
 * marks through MarkWritten. RestoredBytes later reopens the frame file at an entry's blob offset
 * to rebuild a page's old bytes and checks them against the recorded hash. ListRuns offers only
 * runs whose folder and files pass RunsTrustProblem, and NewestRunToUndo, FindInterruptedRuns and
 * ApplyRetention all work from its newest-first list.
 */
#include "record_format.h"
#include "replace_file.h"
#include "sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

using namespace journal;

namespace {

    // The summary of run folder dir, read only when the run may be trusted (problem says why
    // not, or that it cannot be read).
    std::optional<RunSummary> ReadSummary(const std::string &dir, std::string *problem = nullptr)
    {
        std::string why;
        std::string text;
        const Fd file = OpenRunFile(dir, RUN_FILE, why);
        if (!file || !ReadWholeFd(file.Get(), text)) {
            // When OpenRunFile gave no reason, or the open succeeded but the read failed, the
            // message falls back to errno's text.
            if (problem)
                *problem = why.empty() ? dir + "/" + RUN_FILE + ": " + ErrorText(errno) : why;
            return std::nullopt;
        }
        try {
            json value = json::parse(text);
            // A format number outside 1..FORMAT yields no summary and leaves problem untouched, so
            // such a run simply reads as absent.
            const int format = value.at("format").get<int>();
            if (format < 1 || format > FORMAT)
                return std::nullopt;
            RunSummary summary;
            summary.id = value.at("id").get<std::string>();
            // Only format, id, state and query are required: a missing one makes at() throw into
            // the catch below, while the other keys take these defaults.
            summary.kind = value.value("kind", std::string("replace"));
            summary.undoes = value.value("undoes", std::string());
            summary.state = StateFromName(value.at("state").get<std::string>());
            summary.started = std::time_t(value.value("started", 0LL));
            summary.ended = std::time_t(value.value("ended", 0LL));
            const json &query = value.at("query");
            // An absent query key reads as empty text; present ones are decoded by NameFromJson
            // according to the summary's format.
            const auto name = [&](const char *key) {
                return query.contains(key) ? NameFromJson(query.at(key), format) : std::string();
            };
            summary.query.find = name("find");
            summary.query.replace = name("replace");
            summary.query.folder = name("folder");
            summary.query.pattern = name("pattern");
            summary.query.change = name("change");
            summary.query.targets = query.value("targets", 0);
            summary.pages = value.value("pages", 0);
            summary.written = value.value("written", 0);
            summary.undoneBy = value.value("undoneBy", std::string());
            summary.kept = value.value("kept", 0);
            return summary;
        } catch (const std::exception &) {
            // Any parse error or wrong JSON type reports the summary as damaged rather than
            // propagating.
            if (problem)
                *problem = dir + "/" + RUN_FILE + " is damaged";
            return std::nullopt;
        }
    }

    // Loops over short reads and retries EINTR; a read of 0 bytes counts as failure, so a file
    // shorter than expected is never taken as whole.
    bool ReadAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
    {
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

    // Sums the sizes of the regular files directly in a run folder without following links; a
    // folder that fails the trust check counts as 0 bytes.
    long long FolderBytes(const std::string &dir)
    {
        long long total = 0;
        std::string problem;
        const Fd trusted = OpenRunFolder(dir, problem);
        // fdopendir takes ownership of the descriptor it gets, and closedir closes it, so a
        // duplicate is handed over and the trusted Fd keeps its own for its destructor.
        const int fd = trusted ? ::fcntl(trusted.Get(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0)
            return 0;
        if (DIR *d = fdopendir(fd)) {
            while (dirent *e = readdir(d)) {
                struct stat st;
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISREG(st.st_mode))
                    total += (long long)st.st_size;
            }
            closedir(d);
        } else {
            ::close(fd);
        }
        return total;
    }

} // namespace

// Only absolute values are used: a relative XDG_STATE_HOME falls through to HOME, and an empty
// result means no runs folder at all.
std::string DefaultRunsFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/sorvex/runs";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/sorvex/runs";
    return {};
}

namespace {

    // One frame of pages.dat as read: its kind, its meta (still JSON text) and where its blob is.
    struct Frame
    {
        int kind = 0;
        std::string meta;
        // File offset where the blob starts; entries keep it so the blob is read only when an undo
        // needs it.
        std::uint64_t blobAt = 0;
        std::uint64_t blobLength = 0;
    };

    // Reads the frame at `at` of a file of size bytes and moves `at` past it. False when it is
    // not a whole frame whose trailer holds: the record is damaged from there on.
    bool ReadFrame(int fd, std::uint64_t size, std::uint64_t &at, Frame &frame)
    {
        // The header layout matches RunRecorder::Append: magic, kind, meta length, a zero word at
        // bytes 12..15 that is skipped here, then the 64-bit blob length.
        unsigned char header[HEADER_SIZE];
        if (size - at < HEADER_SIZE + TRAILER_SIZE || !ReadAt(fd, header, HEADER_SIZE, at)
            || std::memcmp(header, FRAME_MAGIC, 4) != 0)
            return false;
        frame.kind = int(GetLe(header + 4, 4));
        const auto metaLength = std::uint64_t(GetLe(header + 8, 4));
        frame.blobLength = GetLe(header + 16, 8);
        // The checks run in this order so that no subtraction wraps: if left were 10 and
        // metaLength 12, left - metaLength would wrap to a huge value and accept any blob length.
        const std::uint64_t left = size - at - HEADER_SIZE - TRAILER_SIZE;
        if (metaLength > MAX_META || metaLength > left || frame.blobLength > left - metaLength)
            return false;
        // The digest covers the header and meta only, as Append computes it; the blob is checked
        // later, when RestoredBytes compares the rebuilt page with the recorded hash.
        std::string head(reinterpret_cast<const char *>(header), HEADER_SIZE);
        head.resize(HEADER_SIZE + metaLength);
        char trailer[TRAILER_SIZE];
        frame.blobAt = at + HEADER_SIZE + metaLength;
        if (!ReadAt(fd, head.data() + HEADER_SIZE, metaLength, at + HEADER_SIZE)
            || !ReadAt(fd, trailer, TRAILER_SIZE, frame.blobAt + frame.blobLength)
            || DigestBytes(head) != std::string_view(trailer, TRAILER_SIZE))
            return false;
        frame.meta = head.substr(HEADER_SIZE);
        // at moves only on success, so a failed frame leaves it at the start of the damage.
        at = frame.blobAt + frame.blobLength + TRAILER_SIZE;
        return true;
    }

    // A page frame: the next entry of run. Throws on a meta that does not describe one.
    void AddPage(RunRecord &run, const json &meta, const Frame &frame)
    {
        JournalEntry entry;
        // The recorder numbers pages 0, 1, 2 in order, so a gap or repeat means the record cannot
        // be trusted from here.
        entry.index = meta.at("n").get<int>();
        if (entry.index != int(run.entries.size()))
            throw std::runtime_error("out of order");
        // Metas without a format key are read as format 1.
        const int format = meta.value("format", 1);
        entry.path = NameFromJson(meta.at("path"), format);
        if (meta.contains("target"))
            entry.target = NameFromJson(meta.at("target"), format);
        entry.second = meta.value("second", false);
        entry.before = StateFromJson(meta.at("before"));
        entry.after = StateFromJson(meta.at("after"));
        std::string restore = meta.at("restore").get<std::string>();
        // "none" marks a page that did not exist before the run; "ranges" carries [offset, length,
        // oldLength] triples as the recorder wrote them.
        entry.wholeCopy = restore == "copy";
        if (restore == "ranges")
            for (const json &range : meta.at("ranges"))
                entry.ranges.push_back({ range.at(0).get<std::size_t>(),
                    range.at(1).get<std::size_t>(), range.at(2).get<std::size_t>() });
        else if (restore != "copy" && restore != "none")
            throw std::runtime_error("bad restore");
        entry.blobOffset = frame.blobAt;
        entry.blobLength = frame.blobLength;
        run.entries.push_back(std::move(entry));
    }

    // A mark that an entry's page was written, with the page as it then was (its bytes are
    // those the entry recorded). Throws on a mark of no entry.
    void MarkWritten(RunRecord &run, const json &meta)
    {
        // A mark must name an entry already read; marks always follow their page frame in the
        // file.
        int n = meta.at("n").get<int>();
        if (n < 0 || n >= int(run.entries.size()))
            throw std::runtime_error("bad mark");
        JournalEntry &entry = run.entries[std::size_t(n)];
        entry.written = true;
        PageState now = StateFromJson(meta.at("after"));
        // The mark holds only what lstat gave, so the hash and size stay those the page frame
        // recorded; a page gone by then keeps its recorded after state.
        if (now.exists) {
            now.sha256 = entry.after.sha256;
            now.size = entry.after.size;
            entry.after = now;
        }
    }

} // namespace

// With no id only the runs folder is checked, and a missing folder is no problem; with an id, the
// run folder and both its files are checked, missing ones passing and any other refusal returning
// its reason.
std::string RunsTrustProblem(const std::string &folder, const std::string &id)
{
    std::string problem;
    if (id.empty()) {
        if (!OpenTrusted(AT_FDCWD, folder, folder, true, problem) && errno == ENOENT)
            return {};
        return problem;
    }
    const std::string dir = folder + "/" + id;
    if (!OpenRunFolder(dir, problem))
        return errno == ENOENT ? std::string() : problem;
    for (const char *name : { RUN_FILE, PAGES_FILE })
        if (!OpenRunFile(dir, name, problem) && errno != ENOENT)
            return problem;
    return {};
}

std::optional<RunRecord> ReadRun(
    const std::string &folder, const std::string &id, std::string *problem)
{
    // Ids that are empty, contain a slash or name the folder itself or its parent are rejected so
    // the path cannot leave the runs folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") {
        if (problem)
            *problem = "no run " + id + " in " + folder;
        return std::nullopt;
    }
    RunRecord run;
    run.dir = folder + "/" + id;
    std::optional<RunSummary> summary = ReadSummary(run.dir, problem);
    if (!summary)
        return std::nullopt;
    run.summary = std::move(*summary);
    run.summary.bytes = FolderBytes(run.dir);

    std::string why;
    Fd pages = OpenRunFile(run.dir, PAGES_FILE, why);
    // A missing pages file is allowed, but if the summary claims pages the run is marked damaged
    // below.
    if (!pages && errno != ENOENT) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    const int fd = pages.Get();
    if (fd < 0) {
        run.damaged = run.summary.pages > 0;
        return run;
    }
    // The frames in order, as far as they are whole.
    struct stat st;
    // When fstat fails the size reads as 0, so no frames are read and the run is not marked
    // damaged.
    const std::uint64_t size = fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    std::uint64_t at = 0;
    Frame frame;
    while (at < size) {
        if (!ReadFrame(fd, size, at, frame)) {
            run.damaged = true;
            break;
        }
        try {
            const json meta = json::parse(frame.meta);
            // Frames of any other kind are passed over without marking damage.
            if (frame.kind == FRAME_PAGE)
                AddPage(run, meta, frame);
            else if (frame.kind == FRAME_WRITTEN)
                MarkWritten(run, meta);
        } catch (const std::exception &) {
            // Reading stops at the first bad frame; the entries read before it are kept.
            run.damaged = true;
            break;
        }
    }
    // The counts come from the frames, not the summary, which can lag behind after a kill.
    run.summary.pages = int(run.entries.size());
    run.summary.written = int(std::count_if(run.entries.begin(), run.entries.end(),
        [](const JournalEntry &entry) { return entry.written; }));
    return run;
}

// Escapes control bytes so any text shows on one line: "a\tb" plus byte 1 becomes a\tb\x01 in
// visible escapes. Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
std::string OneLineText(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else
            out += char(c);
    }
    return out;
}

std::string DescribeRun(const RunSummary &run)
{
    // Appended piece by piece: "text" + temporary string trips a false warning of GCC 12.
    std::string text;
    // An undo run is described by the run it undoes; other runs use the stored change text, else
    // the tag wording, else the find and replace texts.
    if (run.kind == "undo")
        return text.append("undo of run ").append(OneLineText(run.undoes));
    if (!run.query.change.empty()) {
        text = OneLineText(run.query.change);
    } else if (run.query.find.empty()) {
        // Older versions kept only the two texts, and a tag search has no find text.
        text = "a tag action";
        if (!run.query.replace.empty())
            text.append(" writing '").append(OneLineText(run.query.replace)).append("'");
    } else {
        text.append("'").append(OneLineText(run.query.find)).append("' -> '");
        text.append(OneLineText(run.query.replace)).append("'");
    }
    if (!run.query.folder.empty())
        text.append(" in ")
            .append(OneLineText(run.query.folder))
            .append(OneLineText(run.query.pattern));
    return text;
}

std::vector<RunSummary> ListRuns(const std::string &folder)
{
    std::vector<RunSummary> runs;
    // Runs in a folder that another user could write are none of this user's.
    std::string problem;
    // Duplicated for the same reason as in FolderBytes: closedir closes what fdopendir was given.
    const Fd trusted = OpenTrusted(AT_FDCWD, folder, folder, true, problem);
    const int fd = trusted ? ::fcntl(trusted.Get(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return runs;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.starts_with('.'))
            continue;
        std::string dir = folder + "/" + name;
        // A run with any part another user could have written is not offered at all.
        if (!RunsTrustProblem(folder, name).empty())
            continue;
        // A summary whose id differs from its folder's name is not offered.
        if (std::optional<RunSummary> summary = ReadSummary(dir); summary && summary->id == name) {
            summary->bytes = FolderBytes(dir);
            runs.push_back(std::move(*summary));
        }
    }
    closedir(d);
    // Ids are UTC timestamp text with a three-digit suffix, so a descending text sort puts the
    // newest run first.
    std::sort(runs.begin(), runs.end(),
        [](const RunSummary &a, const RunSummary &b) { return a.id > b.id; });
    return runs;
}

std::optional<std::string> RestoredBytes(
    const RunRecord &run, const JournalEntry &entry, std::string_view current)
{
    // A page that did not exist before has no bytes to restore; blobs over 2^40 bytes are refused
    // before anything is allocated.
    if (!entry.before.exists || entry.blobLength > (std::uint64_t(1) << 40))
        return std::nullopt;
    std::string problem;
    const Fd pages = OpenRunFile(run.dir, PAGES_FILE, problem);
    if (!pages)
        return std::nullopt;
    std::string blob;
    blob.resize(entry.blobLength);
    if (!ReadAt(pages.Get(), blob.data(), blob.size(), entry.blobOffset))
        return std::nullopt;
    // A ranges entry is applied to the page's current bytes; if the page has changed since, the
    // result will not match the hash and nothing is returned.
    std::optional<std::string> bytes = entry.wholeCopy ? std::optional<std::string>(std::move(blob))
                                                       : ApplyRanges(current, entry.ranges, blob);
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
    // undoneBy is kept only for the UNDONE state and cleared for every other.
    summary->undoneBy = state == RunState::UNDONE ? undoneBy : std::string();
    summary->kept = kept;
    // A kill between a page's replace and its mark loses the mark, not the page: an
    // interrupted run counts the pages that hold what it wrote.
    if (state == RunState::INTERRUPTED)
        if (std::optional<RunRecord> run = ReadRun(folder, id)) {
            summary->pages = run->summary.pages;
            // The written count becomes what PlanUndo's Restored() reports for the run's frames,
            // not the marks that survived.
            summary->written = PlanUndo(folder, *run).Restored();
        }
    FileOps ops;
    return SaveSmallFile(ops, dir, RUN_FILE, SummaryJson(*summary).dump(1));
}

namespace {

    // An undo run is undone only when named, so that repeated undos walk back through the
    // replaces as an editor's undo does.
    bool UndoneWhenNotNamed(const RunSummary &run)
    {
        // Only replace runs qualify, in any state but UNDONE or WRITING; undo runs are never
        // picked here.
        return run.kind == "replace" && run.state != RunState::UNDONE
            && run.state != RunState::WRITING;
    }

} // namespace

std::string NewestRunToUndo(const std::string &folder)
{
    // ListRuns is sorted newest first, so the first match is the newest eligible run.
    for (const RunSummary &run : ListRuns(folder))
        if (UndoneWhenNotNamed(run))
            return run.id;
    return {};
}

bool RunScope::Holds(const JournalEntry &entry) const
{
    // A second file lies beside its page, so its folder is the page's; only its name differs.
    if (!folder.empty()) {
        // Example: folder "/src/" holds "/src/a.c"; "/src/lib/b.c" only when subfolders is set.
        if (!entry.path.starts_with(folder))
            return false;
        return subfolders || entry.path.find('/', folder.size()) == std::string::npos;
    }
    std::string page = entry.path;
    // A second file is matched by its target's resolved path, falling back to the target as
    // stored.
    if (entry.second) {
        char *real = realpath(entry.target.c_str(), nullptr);
        page = real ? real : entry.target;
        std::free(real);
    }
    return std::find(files.begin(), files.end(), page) != files.end();
}

std::string NewestRunToUndo(const std::string &folder, const RunScope &scope)
{
    for (const RunSummary &run : ListRuns(folder)) {
        if (!UndoneWhenNotNamed(run))
            continue;
        // Each candidate's frames are read until one has an entry in scope; a damaged record still
        // counts by the entries read before the damage.
        const std::optional<RunRecord> record = ReadRun(folder, run.id);
        if (record
            && std::any_of(record->entries.begin(), record->entries.end(),
                [&](const JournalEntry &entry) { return scope.Holds(entry); }))
            return run.id;
    }
    return {};
}

std::vector<RunSummary> FindInterruptedRuns(const std::string &folder)
{
    std::vector<RunSummary> found;
    for (RunSummary &run : ListRuns(folder)) {
        // A WRITING run for which RunIsActive reports true is left alone.
        if (run.state != RunState::WRITING || RunIsActive(folder + "/" + run.id))
            continue;
        // The summary is read back so the result carries the counts SetRunState recomputed.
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
    std::string problem;
    if (folder.empty())
        return settings;
    // Limits another user could write might drop every run: the usual ones hold then.
    const Fd runsFolder = OpenTrusted(AT_FDCWD, folder, folder, true, problem);
    const Fd limits = runsFolder
        ? OpenTrusted(runsFolder.Get(), LIMITS_FILE, folder + "/" + LIMITS_FILE, false, problem)
        : Fd();
    // Without a trusted, readable limits file the defaults in JournalSettings stand.
    if (!limits || !ReadWholeFd(limits.Get(), text))
        return settings;
    try {
        json value = json::parse(text);
        // A limit out of range keeps the usual one rather than dropping every run.
        if (int runs = value.value("maxRuns", 0); runs >= 1)
            settings.maxRuns = runs;
        if (int days = value.value("maxDays", 0); days >= 1)
            settings.maxDays = days;
        // Example: maxMegabytes 5 becomes 5 * 1024 * 1024 = 5242880 bytes.
        if (long long megabytes = value.value("maxMegabytes", 0LL); megabytes >= 1)
            settings.maxBytes = megabytes * 1024 * 1024;
    } catch (const std::exception &) { }
    return settings;
}

bool SaveJournalLimits(const JournalSettings &settings)
{
    if (settings.folder.empty() || !MakeFolders(settings.folder))
        return false;
    json value { { "maxRuns", settings.maxRuns }, { "maxDays", settings.maxDays },
        { "maxMegabytes", settings.maxBytes / (1024 * 1024) } };
    FileOps ops;
    return SaveSmallFile(ops, settings.folder, LIMITS_FILE, value.dump(1) + "\n");
}

bool DeleteRun(const std::string &folder, const std::string &id)
{
    // Names with a slash or a leading dot are refused, so only a run folder directly in folder can
    // go.
    if (id.empty() || id.find('/') != std::string::npos || id.starts_with('.'))
        return false;
    std::string dir = folder + "/" + id;
    if (RunIsActive(dir))
        return false;
    // Through the folders as opened, never through a link: only the run's own files go.
    std::string problem;
    const Fd runs = OpenTrusted(AT_FDCWD, folder, folder, true, problem);
    if (!runs)
        return false;
    const Fd run = OpenTrusted(runs.Get(), id, dir, true, problem);
    const int fd = run ? ::fcntl(run.Get(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Entries are unlinked through the run folder's descriptor with flag 0, so a subfolder
        // fails silently and then the final rmdir fails too.
        if (name != "." && name != "..")
            unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
    return unlinkat(runs.Get(), id.c_str(), AT_REMOVEDIR) == 0;
}

// Walks runs newest first with running byte totals and returns how many were deleted; a run
// DeleteRun refuses is not counted.
int ApplyRetention(const JournalSettings &settings)
{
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
        // Index 0, the newest run, is always kept, whatever the limits.
        if (i > 0 && dropping && DeleteRun(settings.folder, run.id))
            ++removed;
    }
    return removed;
}

} // namespace sorvex
