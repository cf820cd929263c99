// The command line's run history: listing runs and undoing one.
#pragma once

#include "cli_options.h"

#include <cstdio>

namespace sorvex {

/// --runs: the recorded runs, newest first, as lines or (--json) one JSON object per line.
int ListRunsCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// --undo [RUN]: undoes the run named, or the newest replace run not undone yet; with
/// --dry-run prints the reverse diff instead. Exit status 0 when every page came back,
/// EXIT_UNDO_KEPT when some were kept, EXIT_NOTHING_FOUND when there is no run to undo.
int UndoCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

} // namespace sorvex
