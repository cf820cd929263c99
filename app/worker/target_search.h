// The search of one target, the engine of a pass: reads the page, searches it as the job says,
// makes a replace pass's changes in memory, and tells a sink what a pass on one thread shows
// (progress, rows, and the checkpoints where it looks for a stop). Which thread runs it and in
// what order the targets come is the pass's business (search_pass.cpp, ordered_scheduler.cpp).
#pragma once

#include "change_set.h"
#include "cstring.h"
#include "search_job.h"
#include "sorvexscan.h"
#include "target_files.h"

#include <memory>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace sorvex {

/// A file as a replace pass takes it: its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

/// What the search of one target reports, in the order in which a pass running on one thread
/// makes the calls.
class TargetSink
{
public:
    virtual ~TargetSink() = default;
    /// A place where the pass looks for a stop: before each search, and in "Tag" mode before
    /// each condition row. True when the search must end here; resume is the target's resume
    /// position now.
    virtual bool Checkpoint(int resume) = 0;
    /// position and length: 0-based bytes of the document, as PassHost::ProgressChanged.
    virtual void Progress(int position, int length) = 0;
    /// line and column: 1-based; hit: as PassHost::AppendResultRow, valid during the call.
    virtual void Row(int line, int column, std::string_view hit) = 0;
    /// The target has been read. False: a replace pass took the same file already, under
    /// another name, and it is left alone.
    virtual bool Read(const TargetText &text)
    {
        (void)text;
        return true;
    }
};

enum class TargetState {
    UNREADABLE, ///< see fault and nError
    SAME_FILE, ///< taken already under another name
    SKIPPED, ///< empty, or binary
    SEARCHED,
};

/// What became of the search of one target.
struct TargetOutcome
{
    TargetState state = TargetState::UNREADABLE;
    ReadFault fault = ReadFault::NONE; ///< UNREADABLE: why
    int nError = 0; ///< UNREADABLE: the cause, an errno
    bool bBinary = false; ///< SKIPPED: for a zero byte, not for being empty
    /// SEARCHED in a replace pass: the changed page, to be written back. It lives in the
    /// buffers of whoever searched it and stays there until the write.
    TargetText *text = nullptr;
    int resume = 0; ///< the target's resume position after the search
    bool bStopped = false; ///< a checkpoint ended the search
    bool bTooLarge = false; ///< a replacement would outgrow a document: left alone
    /// A regular expression gave up on the page (a runaway pattern, or one that compiles only
    /// for UTF-8 pages): the page is left alone; rows it gave before stay.
    SearchFault searchFault = SearchFault::NONE;
    /// A review pass's replace all: what the search told of each hit.
    HitTrace trace;
};

/// Reads and searches one target at a time, for one thread: the library takes the modifier
/// and the texts by reference and changes the modifier as it goes. Every target is read into
/// the same buffers.
class TargetSearch
{
public:
    /// maxBytes: the longest a replacement may make a document. job must outlive the search.
    /// hitTexts: rows carry their hit texts (for the first ten thousand rows of a page).
    /// maxFileBytes: the largest file read, 0 for no limit. review: a replace all traces its
    /// hits and logs every change (TargetOutcome::trace, TargetText::edits). fallback: the
    /// encoding of pages that tell none (PageCodec).
    TargetSearch(const SearchJob &job, long long maxBytes, bool hitTexts = true,
        long long maxFileBytes = 0, bool review = false, const Encoding *fallback = nullptr);
    ~TargetSearch();
    TargetSearch(const TargetSearch &) = delete;
    TargetSearch &operator=(const TargetSearch &) = delete;

    /// Reads and searches the target at path from resume (a 0-based byte offset), telling sink.
    TargetOutcome Run(const CString &path, int resume, TargetSink &sink);

private:
    struct Markup;
    struct Conditions;
    class StreamingReplace;

    bool SearchTarget(TargetText &text, int &resume, TargetSink &sink);
    bool NothingToFind(const TargetText &text, int &resume, TargetSink &sink);
    bool GaveUp();
    bool AddConditions(Conditions &conditions, int resume, TargetSink &sink) const;
    bool SearchInPlace(
        TargetText &text, int &resume, Markup &markup, Conditions &conditions, TargetSink &sink);
    bool ReplaceAll(TargetText &text, int &resume, Markup &markup, TargetSink &sink);
    bool ReplaceTags(TargetText &text, int &resume, Conditions &conditions, TargetSink &sink);
    int KeptTextResume(int k) const;
    bool WouldOutgrow(long long length) const;
    std::unique_ptr<TextFinder> NewFinder(const Markup &markup) const;
    int FindTagOnce(CString &document, TagIndex *index, HtmlPage *htmlTags, Conditions &conditions);
    int NextTextStart(const TextFinder &finder, int k, int replacementLength) const;

    const SearchJob &m_job;
    const long long m_nMaxBytes;
    const int m_nHitTexts; // rows of a page that carry their text
    const long long m_nMaxFileBytes;
    const bool m_bReview;
    HitTrace m_trace; // of the target in hand, in a review
    MODIFIER m_modifier;
    CString m_strFind; // this search's own copies: the library takes them by reference
    CString m_strReplace;
    CString m_strTagName;
    TargetText m_text; // the target in hand
    FolderHandle m_folder; // of the last target read
    PageCodec m_codec;
    bool m_bTooLarge = false; // the target in hand would outgrow a document
    SearchFault m_searchFault = SearchFault::NONE; // of the target in hand
};

/// Line and column of positions met in increasing order, counted as the result list shows
/// them: each LF and each CR ends a line, lines and columns are 1-based. Walks each byte once
/// per target instead of from the start for every match.
/// The hit at position, the 0-based byte offset in text at 1-based column of its line, with up
/// to some dozens of bytes of its line around it: the row's hit text.
std::string_view HitText(const CString &text, int position, int column);
/// The start of text up to its first line break, at most room bytes, never cutting a UTF-8
/// character.
std::string_view LineAhead(std::string_view text, std::size_t room);

class LineCounter
{
public:
    /// position: 0-based; past the end counts as the document's length. The part of document
    /// before the previous position must not have changed since the previous call.
    void Locate(const CString &document, int position, int &line, int &column);
    void Reset() { *this = LineCounter(); }

private:
    int m_nPosition = 0; // bytes counted so far
    int m_nBreaks = 0; // line breaks among them
    int m_nLineStart = 0; // position just after the last of them
};

} // namespace sorvex
