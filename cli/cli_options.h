// The command line of sorvex-cli: its options, and the query and run settings built from them.
#pragma once

#include "query_file.h"

#include <optional>
#include <string>

namespace sorvex {

struct Encoding;

/// How result rows are printed on standard output.
enum class RowFormat {
    GREP, ///< path:line:column
    REPORT, ///< the lines of the window's saved result list
    JSON, ///< one JSON object per row
};

/// Everything one run of sorvex-cli was asked to do.
struct CliOptions
{
    /// The query to run or save. Holds the targets as the user named them; a save turns
    /// command-line targets into full paths first (see QueryToSave).
    CQueryFile query;
    bool bReplace = false; ///< run the replace pass instead of finding
    bool bDryRun = false; ///< replace in memory only and print diffs (--json: the plan)
    bool bInteractive = false; ///< ask before each change, then write those taken
    std::string applyPlanPath; ///< --apply: write the changes of this plan instead of searching
    bool bHtmlRules = false; ///< read pages by HTML rules (--html); never saved in a query
    bool bQuiet = false; ///< no count, no progress line
    bool bStopOnError = false; ///< an unreadable target ends the pass
    int nThreads = 0; ///< --threads: search threads of the pass, 0 one per core
    long long nMaxFileBytes = 0; ///< --max-filesize in bytes: larger files are skipped; 0 none
    std::string maxFileSize; ///< --max-filesize as given, for the count at the end
    /// --encoding: pages that tell none are read in it; null for windows-1252
    const Encoding *pFallbackEncoding = nullptr;
    RowFormat format = RowFormat::GREP;
    bool bNul = false; ///< -0: the path of a row stands as stored, ended by a NUL
    std::string queryPath; ///< --query: the file the query was loaded from, or empty
    std::string saveQueryPath; ///< --save-query: write the query there instead of running it
    /// The targets came from the command line rather than from a loaded query.
    bool bTargetsGiven = false;
    bool bNoJournal = false; ///< --no-journal: a replace keeps no record to undo it
    bool bListRuns = false; ///< --runs: list the recorded runs instead of searching
    bool bUndo = false; ///< --undo: undo a run instead of searching
    std::string undoRun; ///< the run --undo names; empty for the newest
};

/// The outcome of reading the command line.
struct ParseOutcome
{
    std::optional<CliOptions> options; ///< set when there is something to run or save
    int status = 0; ///< when options is empty: the exit status (0 after --help or --version)
    std::string output; ///< when options is empty: text for standard output (the help)
    std::string error; ///< when options is empty and status is 2: one line for standard error
};

/// Reads the command line: builds the query from the options, over the one loaded with
/// --query when given (which is read here; a refused file gives status 2 with the reader's
/// description).
ParseOutcome ParseCommandLine(int argc, const char *const *argv);

/// The full help text, as --help prints it.
std::string HelpText();

/// Whether the query can be searched; an empty string when it can, else the one-line message
/// that says what to change. Makes the checks the window makes before a search, in its order;
/// with replace, the name a tag action writes is checked too.
std::string CheckQuery(const CQueryFile &query, bool replace = false);

/// The query as --save-query writes it: targets given on the command line become full paths,
/// so that the file works from any folder and in the window.
CQueryFile QueryToSave(const CliOptions &options);

/// Names of the tag actions on the command line, by action index 0 to 10.
extern const char *const ACTION_NAMES[11];

} // namespace sorvex
