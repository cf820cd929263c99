// The changes a replace pass would make, page by page, gathered instead of written so that they
// can be looked at and chosen one by one; and the write of the chosen ones, which never searches
// again. Offsets are 0-based bytes of the page as read from disk.
#pragma once

#include "cstring.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

class PassHost;
struct PassSettings;
struct SearchJob;

/// One change to a page: oldBytes at offset become newBytes.
struct PageEdit
{
    long long offset = 0; ///< 0-based, in the page as read from disk
    std::string oldBytes; ///< what stands there (empty: the change puts bytes in)
    std::string newBytes; ///< what takes its place (empty: the change takes bytes out)
    std::vector<int> hits; ///< the page's hits that made it: 0-based, in the order of its rows
    /// Changes of one group depend on each other and are taken or left together; 0-based
    /// within the page.
    int group = 0;
    int line = 1; ///< 1-based line of offset, lines ended by LF or CR as the result list counts
};

/// The page as it was when its changes were found: they are written only while it still is.
struct PageIdentity
{
    long long size = 0;
    long long mtimeNs = 0; ///< modification time, nanoseconds since the epoch
    std::string sha256; ///< of its bytes, 64 lowercase hex digits
    bool operator==(const PageIdentity &) const = default;
};

/// The changes of one page.
struct PageChanges
{
    CString target; ///< the page searched, as the target list names it
    CString destination; ///< where its changes are written: target, or the backup beside it
    PageIdentity identity;
    std::vector<PageEdit> edits; ///< in order of offset, neither overlapping nor touching
    int groupCount = 0;
    int hitCount = 0; ///< rows the page gave
};

/// What the search of one page tells about its hits, so that its changes can be told apart. The
/// replace loops fill it in a review pass; positions are 0-based bytes of the page as searched
/// (line ends folded).
struct HitTrace
{
    enum class Kind {
        NONE, ///< nothing known: the page's changes make one group
        TEXT, ///< each hit replaced [start, end) of the page as read
        TAG, ///< each hit acted on an element: see Hit
    };
    struct Hit
    {
        /// TEXT: the match in the page as read. TAG: the element's '<' and the end of its end
        /// tag (or start tag), in the page as the hits before had left it.
        int start = 0;
        int end = 0;
        int growth = 0; ///< TAG: bytes the action added, less those it took out
    };
    Kind kind = Kind::NONE;
    std::vector<Hit> hits;
    /// Hits found on a page that an earlier change made read differently (its markup was read
    /// again): they go with every hit before them.
    std::vector<int> afterRereading;
    void Clear()
    {
        kind = Kind::NONE;
        hits.clear();
        afterRereading.clear();
    }
};

/// A changed stretch of a page as searched, as EditLog tells it: removed bytes at `at` of the
/// page as read became added bytes.
struct ChangeSpan
{
    int at = 0;
    int removed = 0;
    int added = 0;
};

/// The edits of one page, in order, each with its hits and group: from the page as read
/// (original, on disk), the bytes a replace writes (written), the changed page as searched
/// (document: written with its line ends folded when foldedCrLf, else written itself), its
/// changed stretches in order (spans) and its trace of hitCount hits. Putting every edit into
/// original gives written, always: where the stretches do not lead there, the page's change is
/// one edit from the first byte that differs to the last, its hits one group. An edit that
/// changes nothing is left out.
std::vector<PageEdit> EditsOfPage(std::string_view original, std::string_view written,
    std::string_view document, bool foldedCrLf, const std::vector<ChangeSpan> &spans,
    const HitTrace &trace, int hitCount);

/// The identity of a page read now: size and time from info, digest of bytes.
PageIdentity IdentityOf(long long size, long long mtimeNs, std::string_view bytes);

/// original with the edits for which accepted (one flag per edit, in order) holds put in.
std::string ApplyEdits(std::string_view original, const std::vector<PageEdit> &edits,
    const std::vector<bool> &accepted);

/// Whether accepted takes each group of page whole; the first group it splits, or -1.
int SplitGroup(const PageChanges &page, const std::vector<bool> &accepted);

/// The choice of a review: for each page of the set, one flag per edit.
using ChangeChoice = std::vector<std::vector<bool>>;

/// A review's outcome, handed to a pass to write (PassSettings::m_pApply).
struct ReviewedChanges
{
    std::vector<PageChanges> pages;
    ChangeChoice accepted;
};

/// Writes the accepted changes of each page through the pass's write-back (the one replace
/// routine, and settings' undo record when it has one), without searching again. A page whose
/// bytes are no longer those the changes were found in is not written: host hears
/// FileSkipped(CHANGED_SINCE_REVIEW); a page without an accepted change, or whose choice splits
/// a group, is left alone unread. job gives the backup rules and the record's query. Returns
/// PASS_COMPLETED, or PASS_STOPPED when a save failed (host told).
int ApplyChanges(const SearchJob &job, const std::vector<PageChanges> &pages,
    const ChangeChoice &accepted, const PassSettings &settings, PassHost &host);

} // namespace sorvex
