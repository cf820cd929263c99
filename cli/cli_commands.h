// The commands of sorvex-cli, one function each, beside the options that ask for it: RunCli
// (cli_run.cpp) only chooses one. Each prints its rows, diffs or listing on out and its
// messages on err, and returns the program's exit status.
#pragma once

#include "cli_options.h"
#include "run_journal.h"

#include <cstdio>
#include <memory>
#include <string>

namespace sorvex {

/// The search the options build: find, replace all, or (--dry-run) print the diffs of a
/// replacement (cli_search.cpp).
int SearchCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// --save-query FILE: writes the query the options build instead of running it
/// (cli_search_options.cpp, beside --query).
int SaveQueryCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// --runs: the recorded runs, newest first, as lines or (--json) one JSON object per line
/// (cli_runs.cpp).
int ListRunsCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// --undo [RUN]: undoes the run named, or the newest replace run not undone yet; with
/// --dry-run prints the reverse diff instead. Exit status 0 when every page came back,
/// EXIT_UNDO_KEPT when some were kept, EXIT_NOTHING_FOUND when there is no run to undo
/// (cli_runs.cpp).
int UndoCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// What the commands say of runs kept where they cannot be trusted (cli_runs.cpp): problem is
/// RunsTrustProblem's, naming the path and why.
std::string RunsRefusal(const std::string &problem);

/// The record of a replace run that is about to write pages, kept in the user's runs folder;
/// false, with the refusal printed to err, when that folder cannot be trusted (and no page may
/// then be read).
bool OpenRunRecorder(const RunQuery &query, std::FILE *err, std::shared_ptr<RunRecorder> &recorder);

} // namespace sorvex
