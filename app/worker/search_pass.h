// One pass over the target files of a search.
#pragma once

#include "cstring.h"
#include "pass_settings.h"
#include "search_job.h"

namespace sorvex {

class Event;
class PassHost;

/// Runs one pass of job over its targets on the calling thread, as settings say, asking host for
/// everything it shows, and polling stopEvent (may be null: never stopped) before each search.
/// Updates job.m_resumePositions in place, and finishes settings' record. Returns
/// PASS_COMPLETED, or PASS_STOPPED after a stop request or a failed save.
int RunSearchPass(SearchJob &job, const PassSettings &settings, PassHost &host, Event *stopEvent);
/// The same with the usual settings: no record, the real file operations, one thread per core.
int RunSearchPass(SearchJob &job, PassHost &host, Event *stopEvent);

/// Line and column of positions met in increasing order, counted as the result list shows
/// them: each LF and each CR ends a line, lines and columns are 1-based. Walks each byte once
/// per target instead of from the start for every match.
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
