// How one pass runs, beside what it searches (SearchJob, in app/query): the front end sets it
// for each run, and no query file carries it.
#pragma once

#include "search_job.h"

#include <memory>

namespace sorvex {

class FileOps;
class PassRecorder;
struct Encoding;
struct ReviewedChanges;

/// How one pass runs: its undo record, its file operations, its threads, when a stop takes
/// effect and how far a page may grow. The pass reads it and never changes it.
struct PassSettings
{
    /// The undo record of a replace pass: each page is recorded in it before it is written, and
    /// the pass finishes it. Null: no record (find passes, dry runs, --no-journal). Used by the
    /// thread that runs the pass only.
    std::shared_ptr<PassRecorder> m_pJournal;
    /// The file operations of the write-back; null means the real ones. Tests put in one that
    /// fails on purpose.
    std::shared_ptr<FileOps> m_pFileOps;
    /// Threads that read and search the targets of a find-all or replace-all pass: 0 one per
    /// core, 1 the pass's own thread alone. The host sees the same calls whatever the number.
    int m_nThreads = 0;
    /// A stop takes effect between targets only: the target in hand keeps its old text, its
    /// partial change dropped, and the next is not opened. Otherwise (the window's rule) the
    /// pass stops before its next search and writes the target in hand back as it then is.
    bool m_bStopBetweenTargets = false;
    /// The longest a replacement may make a document; a target it would outgrow is left alone.
    /// Tests lower it to show the rule without gigabytes.
    long long m_nMaxDocumentBytes = MAX_DOCUMENT_BYTES;
    /// Each row carries its hit text (PassHost::AppendResultRow); a host that shows none saves
    /// the pass a copy of a line per row.
    bool m_bHitTexts = true;
    /// The largest file a pass reads (--max-filesize, the window's preference); a larger one is
    /// skipped unread (SkipReason::OVER_SIZE_LIMIT). 0: no limit but MAX_DOCUMENT_BYTES.
    long long m_nMaxFileBytes = 0;
    /// A replace-all pass that writes nothing: each changed page's changes go to the host
    /// (PassHost::ChangesFound) instead, to be chosen from and written by ApplyChanges.
    bool m_bReview = false;
    /// Set: the pass searches nothing and writes these reviewed changes (ApplyChanges), with
    /// the job's backup rules and this record.
    std::shared_ptr<const ReviewedChanges> m_pApply;
    /// The encoding of pages that have no mark, are no UTF-8 and declare none that they are
    /// valid in (--encoding, the window's preference); null: windows-1252. ASCII-compatible.
    const Encoding *m_pFallbackEncoding = nullptr;
};

} // namespace sorvex
