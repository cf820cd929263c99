// One pass over the target files of a search: pass control. The search of each target is the
// engine's (target_search.h), and a find-all or replace-all pass on several threads keeps its
// order through the ordered scheduler (ordered_scheduler.h).
#pragma once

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

} // namespace sorvex
