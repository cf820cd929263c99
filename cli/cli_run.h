// One run of sorvex-cli, from the command line to the exit status.
#pragma once

#include <cstdio>

namespace sorvex {

/// Exit statuses, after grep's.
constexpr int EXIT_FOUND = 0; ///< rows were found, or the replace pass wrote its files
constexpr int EXIT_NOTHING_FOUND = 1;
constexpr int EXIT_TROUBLE = 2; ///< bad options, an unusable query file, a failed save
constexpr int EXIT_UNDO_KEPT = 3; ///< a run was undone, but some of its pages were kept

/// Runs sorvex-cli with the command line given; returns the exit status.
int RunCli(int argc, const char *const *argv, std::FILE *out, std::FILE *err);

} // namespace sorvex
