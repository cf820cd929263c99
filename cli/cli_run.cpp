#include "cli_run.h"

#include "cli_commands.h"
#include "cli_output.h"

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
    const CliOptions &options = *parsed.options;
    if (!options.saveQueryPath.empty())
        return SaveQueryCommand(options, out, err);
    if (options.bListRuns)
        return ListRunsCommand(options, out, err);
    if (options.bUndo)
        return UndoCommand(options, out, err);
    return SearchCommand(options, out, err);
}

} // namespace sorvex
