// How a run is kept on disk, shared by the journal's recorder, store and undo; nothing outside
// the journal includes this (the JSON library is the journal's own).
//
// A run is a folder of its own under the runs folder, readable by its user only:
//  - run.json: the run's query, state and counts (SummaryJson), and the format it is written in;
//  - pages.dat: a sequence of frames, appended as the run goes:
//      "SVXJ", kind (u32), meta length (u32), 0 (u32), blob length (u64), all little-endian;
//      meta (JSON, with the format of its names); blob (old bytes); SHA-256 of header and meta
//      (32 bytes).
//    A frame cut short by a crash can only be the last one, and its page was never written,
//    since each page's frame is synced before the page is replaced.
// limits.json, beside the runs, keeps the limits the user chose.
//
// Names and query texts are bytes, written as everything the program puts in JSON is (NameJson:
// a string when they are UTF-8, {"bytes": "<base64>"} otherwise). Format 1, of earlier
// versions, wrote them as text with the bytes that JSON or a line-based reader would not take
// as %XX; such records are still read, each file and frame by the format it names (a run.json
// rewritten by this version, when the run's state changes, is format 2 while its frames stay 1).
#pragma once

#include "run_journal.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace sorvex {

class FileOps;

namespace journal {

    using nlohmann::json;

    constexpr char FRAME_MAGIC[4] = { 'S', 'V', 'X', 'J' };
    constexpr std::size_t HEADER_SIZE = 24;
    constexpr std::size_t TRAILER_SIZE = 32;
    constexpr int FRAME_PAGE = 1;
    constexpr int FRAME_WRITTEN = 2;
    constexpr std::uint32_t MAX_META = 1 << 24;
    constexpr const char *PAGES_FILE = "pages.dat";
    constexpr const char *RUN_FILE = "run.json";
    constexpr const char *LIMITS_FILE = "limits.json";
    constexpr int FORMAT = 2;

    /// bytes (a name or a query's text) as the journal writes them.
    json NameJson(std::string_view bytes);
    /// The bytes of a name written in format (1 or 2). Throws on anything else, as the JSON
    /// reader does on a bad record; callers catch both.
    std::string NameFromJson(const json &value, int format);

    /// The state named as RunStateName names it; throws for another name.
    RunState StateFromName(const std::string &name);
    std::string ErrorText(int error);

    /// The whole file at path (opened with flags added). seen: the file as opened, taken before
    /// its bytes are read, so that a write while they are read shows as a change of it.
    bool ReadWhole(
        const std::string &path, std::string &bytes, int flags = 0, struct stat *seen = nullptr);
    /// Replaces dir/name with text as a file of the user's own (0600).
    bool SaveSmallFile(
        FileOps &ops, const std::string &dir, const std::string &name, const std::string &text);
    /// Makes folder and the folders above it that are missing, each 0700.
    bool MakeFolders(const std::string &folder);

    void FillState(const struct stat &st, PageState &state);
    json StateJson(const PageState &state);
    PageState StateFromJson(const json &value);
    json SummaryJson(const RunSummary &summary);

    void PutU32(std::string &out, std::uint32_t value);
    void PutU64(std::string &out, std::uint64_t value);
    /// The little-endian number of bytes bytes at p.
    std::uint64_t GetLe(const unsigned char *p, int bytes);
    /// The 32-byte SHA-256 of bytes, as bytes.
    std::string DigestBytes(std::string_view bytes);

    /// Whether the program that writes run dir still runs: it holds pages.dat locked.
    bool RunIsActive(const std::string &dir);

    /// A descriptor that closes itself.
    class Fd
    {
    public:
        Fd() = default;
        explicit Fd(int fd)
            : m_fd(fd)
        { }
        ~Fd() { Reset(); }
        Fd(Fd &&other) noexcept
            : m_fd(other.m_fd)
        {
            other.m_fd = -1;
        }
        Fd &operator=(Fd &&other) noexcept
        {
            if (this != &other) {
                Reset();
                m_fd = other.m_fd;
                other.m_fd = -1;
            }
            return *this;
        }
        int Get() const { return m_fd; }
        explicit operator bool() const { return m_fd >= 0; }
        void Reset();

    private:
        int m_fd = -1;
    };

    /// Opens a part of the runs (the runs folder, a run's folder, or a file of either) named
    /// name in the folder at (AT_FDCWD for a path) without following a link, and checks that it
    /// may be trusted: a folder (folder) or a regular file, of this user or root, that no other
    /// user may write. Otherwise an empty Fd, with problem saying why and naming shownPath, and
    /// errno set (ENOENT when there is nothing at the name).
    Fd OpenTrusted(int at, const std::string &name, const std::string &shownPath, bool folder,
        std::string &problem);
    /// The run folder dir (a path: the runs folder, '/', the run's id), opened as OpenTrusted
    /// opens both folders; and a file name in it, opened so too.
    Fd OpenRunFolder(const std::string &dir, std::string &problem);
    Fd OpenRunFile(const std::string &dir, const char *name, std::string &problem);
    /// The whole of an open file.
    bool ReadWholeFd(int fd, std::string &bytes);

} // namespace journal

} // namespace sorvex
