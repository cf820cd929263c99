/*
 * Turns sorvex-cli's arguments into CliOptions. A CommandLine owns the CLI11 parser and one object
 * per option group: building it registers each group's options, parsing stores the words in the
 * groups' fields, and Build writes them into a fresh CliOptions in a fixed order. Any mistake is
 * thrown as UsageError, which ParseCommandLine turns into status 2 with one message. Help and
 * version requests return their text with status 0 and no options.
 */
#include "cli_options.h"

#include "cli_option_groups.h"
#include "search_job.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sorvex {

namespace {

    using cli::UsageError;

    const char *const EXAMPLES = R"(Examples:
  Every line of a site that still names the old address, as path:line:column:
    sorvex-cli --dir site --pattern '*.htm*' --any 'old.example.com'
  Links that open a new window, in two pages, as the window's saved results:
    sorvex-cli --tag a --with-attribute target = _blank --report index.htm about.htm
  Preview, then make, a change of visible text, keeping the pages as they are:
    sorvex-cli --dir site --text Colour --replace-all Color --dry-run
    sorvex-cli --dir site --text Colour --replace-all Color --backup bak
  Write a plan of the changes, keep those wanted, then make exactly those:
    sorvex-cli --dir site --any Colour --replace-all Color --dry-run --json > plan.json
    sorvex-cli --apply plan.json
  Give every image without a text alternative an empty one (HTML rules see img):
    sorvex-cli --html --dir site --tag img --without-attribute alt --set-attribute alt ''

  Take the last replace back, seeing first what it would do:
    sorvex-cli --undo --dry-run
    sorvex-cli --undo

Exit status: 0 rows found (or files written, or a run undone), 1 nothing found, 2 error,
3 a run undone but some of its pages kept (changed since it wrote them).
Ctrl-C stops after the file in hand (status 130); every file is left whole.
)";

    // Shows "--with-attribute NAME OP VALUE" as one would type it, not as "NAME x 3".
    class Formatter : public CLI::Formatter
    {
    public:
        // A type name holding a blank, such as "NAME OP VALUE", is printed as it stands after one
        // space; any other option keeps CLI11's usual form.
        std::string make_option_opts(const CLI::Option *option) const override
        {
            if (option->get_type_name().find(' ') != std::string::npos)
                return " " + option->get_type_name();
            return CLI::Formatter::make_option_opts(option);
        }
    };

    // The whole command line: the parser and the groups of options, each applied in turn.
    struct CommandLine
    {
        CLI::App app { "Finds and changes text and tags in web source files, without a window.\n"
                       "Builds one query from the options (or loads a saved one), runs it and "
                       "prints one row per hit.",
            "sorvex-cli" };
        cli::QueryFileOptions queryFile;
        cli::TargetOptions targets;
        cli::FindOptions find;
        cli::ConditionOptions conditions;
        cli::MatchOptions match;
        cli::ChangeOptions change;
        cli::OutputOptions output;
        cli::UndoOptions undo;

        // The order of the Add calls sets only the order of the groups in the help: queryFile is
        // listed after change here, yet Build applies it first.
        CommandLine()
        {
            app.formatter(std::make_shared<Formatter>());
            app.get_formatter()->column_width(36);
            app.footer(EXAMPLES);
            app.set_version_flag("--version", "sorvex-cli " SORVEX_VERSION);
            // The help lists the groups in this order.
            targets.Add(app);
            find.Add(app);
            conditions.Add(app);
            match.Add(app);
            change.Add(app);
            queryFile.Add(app);
            output.Add(app);
            undo.Add(app);
        }

        // undo goes first: when --runs or --undo is given, the search groups are never applied, so
        // none of their checks run. output comes last because its checks read o.bDryRun and
        // o.bInteractive, which earlier groups write. conditions gets the parser so that it can
        // learn the order in which its rows were typed.
        CliOptions Build() const
        {
            CliOptions o;
            if (undo.Apply(app, o))
                return o;
            queryFile.Apply(o);
            targets.Apply(o);
            find.Apply(o);
            conditions.Apply(app, o);
            match.Apply(o);
            change.Apply(o);
            output.Apply(o);
            return o;
        }
    };

} // namespace

namespace cli {

    void OutputOptions::Add(CLI::App &app)
    {
        const char *output = "Output";
        app.add_flag("--report", m_bReport, "Print rows as the window's saved results: File: ...")
            ->group(output);
        app.add_flag("--json", m_bJson, "Print one JSON object per row")->group(output);
        app.add_flag("-0,--null", m_bNul,
               "End each row's path with a NUL byte instead of\nescaping its control bytes")
            ->group(output);
        app.add_flag("--quiet,-q", m_bQuiet, "No count at the end and no progress line")
            ->group(output);
        app.add_flag("--stop-on-error", m_bStopOnError,
               "End the search at a file that cannot be read,\ninstead of skipping it")
            ->group(output);
    }

    // Every conflict is checked before anything is written. The format is REPORT with --report,
    // JSON with --json, and GREP with neither; asking for both never reaches the choice, since it
    // is refused above.
    void OutputOptions::Apply(CliOptions &o) const
    {
        if (m_bReport && m_bJson)
            throw UsageError { "choose one of --report and --json" };
        if (o.bDryRun && m_bReport)
            throw UsageError { "--dry-run prints diffs, or with --json the plan; leave out "
                               "--report" };
        if (o.bInteractive && (m_bReport || m_bJson))
            throw UsageError { "--interactive shows each change as a diff; leave out --report "
                               "and --json" };
        if (m_bNul && m_bJson)
            throw UsageError { "--json gives each name whole; leave out --null" };
        o.bQuiet = m_bQuiet;
        o.bStopOnError = m_bStopOnError;
        o.format = m_bReport ? RowFormat::REPORT : m_bJson ? RowFormat::JSON : RowFormat::GREP;
        o.bNul = m_bNul;
    }

} // namespace cli

// A fresh CommandLine is built only for its help text; nothing is parsed.
std::string HelpText()
{
    CommandLine line;
    return line.app.help();
}

ParseOutcome ParseCommandLine(int argc, const char *const *argv)
{
    ParseOutcome outcome;
    if (argc <= 1) {
        outcome.status = 2;
        outcome.error = "nothing to do; name what to find and where, see sorvex-cli --help";
        return outcome;
    }
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // CLI11's parse of a vector takes its words from the back, so they are reversed to be read
        // in the order typed.
        std::reverse(args.begin(), args.end()); // the parser takes them last first
        CommandLine line;
        try {
            line.app.parse(args);
        } catch (const CLI::CallForHelp &) {
            outcome.output = line.app.help();
            return outcome;
        } catch (const CLI::CallForAllHelp &) {
            outcome.output = line.app.help();
            return outcome;
        } catch (const CLI::CallForVersion &) {
            outcome.output = "sorvex-cli " SORVEX_VERSION "\n";
            return outcome;
        } catch (const CLI::ParseError &e) {
            // The parser's message keeps bPointToHelp true, so the help hint is added below.
            throw UsageError { e.what() };
        }
        outcome.options = line.Build();
    } catch (const UsageError &e) {
        outcome.status = 2;
        // A message with bPointToHelp false, as for a damaged query file, is printed alone.
        outcome.error = e.bPointToHelp ? e.message + " (see sorvex-cli --help)" : e.message;
    }
    return outcome;
}

// Works on a copy, so options.query keeps the targets as typed. Each file is made absolute and
// normalized, e.g. "site/../a.htm" from /w becomes "/w/a.htm". A name whose absolute form cannot
// be had is kept as given. std::filesystem clears error on success, so one error_code serves every
// call.
CQueryFile QueryToSave(const CliOptions &options)
{
    CQueryFile q = options.query;
    if (!options.bTargetsGiven)
        return q; // a loaded query's targets stay exactly as stored
    namespace fs = std::filesystem;
    std::error_code error;
    for (CString &file : q.m_files) {
        fs::path full = fs::absolute(fs::path(std::string(file.view())), error);
        if (!error)
            file = CString(full.lexically_normal().string());
    }
    // The directory is rewritten only when the search is not a files search and a folder is
    // chosen, and it always ends with '/': "site" from /w becomes "/w/site/".
    if (options.query.m_nFindIn != FIND_IN_FILES && q.m_strDirectory != NO_DIRECTORY_SELECTED) {
        fs::path full = fs::absolute(fs::path(std::string(q.m_strDirectory.view())), error);
        if (!error) {
            std::string dir = full.lexically_normal().string();
            if (!dir.ends_with('/'))
                dir += '/';
            q.m_strDirectory = CString(dir);
        }
    }
    return q;
}

} // namespace sorvex
