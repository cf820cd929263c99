#include "cli_run.h"

#include "cli_commands.h"
#include "cli_output.h"
#include "cli_review.h"

#include <exception>
#include <new>

namespace sorvex {

int RunCli(int argc, const char *const *argv, std::FILE *out, std::FILE *err)
{
    ParseOutcome parsed = ParseCommandLine(argc, argv);
    if (!parsed.options) {
        Print(out, parsed.output);
        if (!parsed.error.empty())
            Print(err, MESSAGE_PREFIX + parsed.error + "\n");
        return parsed.status == 0 ? EXIT_FOUND : EXIT_TROUBLE;
    }
    // The options name one command; a search is what is left when they name none of the others.
    // Whatever ends one early still ends with status 2 and says why.
    const CliOptions &options = *parsed.options;
    try {
        if (!options.saveQueryPath.empty())
            return SaveQueryCommand(options, out, err);
        if (options.bListRuns)
            return ListRunsCommand(options, out, err);
        if (options.bUndo)
            return UndoCommand(options, out, err);
        if (!options.applyPlanPath.empty())
            return ApplyPlanCommand(options, out, err);
        return SearchCommand(options, out, err);
    } catch (const std::bad_alloc &) {
        Print(err, MESSAGE_PREFIX + "error: out of memory\n");
    } catch (const std::exception &e) {
        Print(err, MESSAGE_PREFIX + "error: " + e.what() + "\n");
    }
    return EXIT_TROUBLE;
}

} // namespace sorvex
