#include "cli_options.h"

#include "search_job.h"
#include "sorvexscan.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace sorvex {

const char *const ACTION_NAMES[11] = { "change-tag", "remove-attribute", "strip-tag", "remove-tag",
    "replace-contents", "replace-tag", "set-attribute", "add-after-end", "add-after-start",
    "add-before-end", "add-before-start" };

namespace {

    // How many words follow each action's name, and what they are called in messages.
    constexpr int ACTION_FIELDS[11] = { 0, 1, 0, 0, 1, 1, 2, 1, 1, 1, 1 };
    const char *const ACTION_FIELD_NAMES[11] = { "", "NAME", "", "", "TEXT", "TEXT", "NAME VALUE",
        "TEXT", "TEXT", "TEXT", "TEXT" };

    constexpr const char *ACTION_FIELD_OPTION = "--action-field";
    constexpr const char *COMPARISONS[4] = { "=", "!=", ">", "<" };

    const char *const EXAMPLES = R"(Examples:
  Every line of a site that still names the old address, as path:line:column:
    sorvex-cli --dir site --pattern '*.htm*' --any 'old.example.com'
  Links that open a new window, in two pages, as the window's saved results:
    sorvex-cli --tag a --with-attribute target = _blank --report index.htm about.htm
  Preview, then make, a change of visible text, keeping the pages as they are:
    sorvex-cli --dir site --text Colour --replace-all Color --dry-run
    sorvex-cli --dir site --text Colour --replace-all Color --backup bak

  Take the last replace back, seeing first what it would do:
    sorvex-cli --undo --dry-run
    sorvex-cli --undo

Exit status: 0 rows found (or files written, or a run undone), 1 nothing found, 2 error,
3 a run undone but some of its pages kept (changed since it wrote them).
Ctrl-C stops after the file in hand (status 130); every file is left whole.
)";

    // A mistake on the command line; becomes exit status 2 with its message.
    struct UsageError
    {
        std::string message;
        bool bPointToHelp = true; // the help can fix it: not so for a damaged query file
    };

    int ActionIndex(std::string_view name)
    {
        for (int i = 0; i < 11; ++i)
            if (name == ACTION_NAMES[i])
                return i;
        return -1;
    }

    std::string ActionList()
    {
        std::string list;
        for (int i = 0; i < 11; ++i)
            list += (i ? ", " : "") + std::string(ACTION_NAMES[i]);
        return list;
    }

    // An action takes as many words as it needs (none for strip-tag, two for set-attribute),
    // which the option parser cannot count by itself; so the words after the action's name are
    // handed on as hidden options, one each, and file operands after them stay operands.
    std::vector<std::string> SplitActionFields(const std::vector<std::string> &args)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string &arg = args[i];
            out.push_back(arg);
            if (arg == "--") {
                out.insert(out.end(), args.begin() + long(i) + 1, args.end());
                break;
            }
            std::string name;
            if (arg == "--action") {
                if (i + 1 >= args.size())
                    break; // the parser says what is missing
                name = args[++i];
                out.push_back(name);
            } else if (arg.starts_with("--action=")) {
                name = arg.substr(9);
            } else {
                continue;
            }
            int action = ActionIndex(name);
            if (action < 0)
                continue; // refused with the list of names later
            int fields = ACTION_FIELDS[action];
            if (i + std::size_t(fields) >= args.size())
                throw UsageError { "--action " + name + " needs " + ACTION_FIELD_NAMES[action]
                    + " after it" };
            // The ':' keeps an empty word a word: the parser reads "--opt=" as a missing value.
            for (int f = 0; f < fields; ++f)
                out.push_back(std::string(ACTION_FIELD_OPTION) + "=:" + args[++i]);
        }
        return out;
    }

    // The option values as the parser fills them.
    struct Values
    {
        std::vector<std::string> files;
        std::string dir, pattern;
        std::string any, text, tag, find, within, notWithin;
        bool insideComment = false, outsideComment = false;
        std::vector<std::string> withAttribute, withoutAttribute, containing, notContaining;
        bool matchCase = false, noMatchCase = false, ignoreWhitespace = false,
             noIgnoreWhitespace = false, html = false;
        std::string replaceAll, action, to, backup;
        std::vector<std::string> actionFields;
        bool replace = false, dryRun = false, noJournal = false, runs = false;
        std::vector<std::string> undo;
        bool report = false, json = false, quiet = false, stopOnError = false, nul = false;
        std::string query, saveQuery;
    };

    // Shows "--with-attribute NAME OP VALUE" as one would type it, not as "NAME x 3".
    class Formatter : public CLI::Formatter
    {
    public:
        std::string make_option_opts(const CLI::Option *option) const override
        {
            if (option->get_type_name().find(' ') != std::string::npos)
                return " " + option->get_type_name();
            return CLI::Formatter::make_option_opts(option);
        }
    };

    struct CommandLine
    {
        CLI::App app { "Finds and changes text and tags in web source files, without a window.\n"
                       "Builds one query from the options (or loads a saved one), runs it and "
                       "prints one row per hit.",
            "sorvex-cli" };
        Values v;
        CLI::Option *pFiles, *pDir, *pPattern, *pAny, *pText, *pTag, *pFind, *pWithin, *pNotWithin,
            *pWithAttribute, *pWithoutAttribute, *pContaining, *pNotContaining, *pMatchCase,
            *pNoMatchCase, *pIgnoreWhitespace, *pNoIgnoreWhitespace, *pReplaceAll, *pAction, *pTo,
            *pBackup, *pQuery, *pUndo, *pSaveQuery;

        CommandLine();
        CliOptions Build();
    };

    // One value per use, however many uses; never takes the words after it.
    CLI::Option *Single(CLI::Option *option)
    {
        return option->expected(1)->allow_extra_args(false)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeAll);
    }

    CommandLine::CommandLine()
    {
        app.formatter(std::make_shared<Formatter>());
        app.get_formatter()->column_width(36);
        app.footer(EXAMPLES);
        app.set_version_flag("--version", "sorvex-cli " SORVEX_VERSION);

        const char *targets = "Targets";
        pFiles = app.add_option("files", v.files, "Files to search (\"Selected Files\")")
                     ->type_name("FILE ...")
                     ->group(targets);
        pDir = app.add_option("--dir", v.dir, "Search the files of one folder (\"Directory\")")
                   ->type_name("DIR")
                   ->group(targets);
        pPattern =
            app.add_option("--pattern", v.pattern, "File name pattern of --dir, default \"*.*\"")
                ->type_name("GLOB")
                ->group(targets);

        const char *what = "What to find (one of)";
        pAny = app.add_option("--any", v.any, "Text anywhere in the source (\"Any Instance\")")
                   ->type_name("TEXT")
                   ->group(what);
        pText = app.add_option("--text", v.text, "Text outside markup (\"Text\")")
                    ->type_name("TEXT")
                    ->group(what);
        pTag = app.add_option("--tag", v.tag, "Elements by tag name, or '[any tag]' (\"Tag\")")
                   ->type_name("NAME")
                   ->group(what);
        pFind =
            app.add_option("--find", v.find, "Text with one of the four below (\"Text Option\")")
                ->type_name("TEXT")
                ->group(what);
        pWithin = app.add_option("--within", v.within, "  ...within a TAG element")
                      ->type_name("TAG")
                      ->group(what);
        pNotWithin = app.add_option("--not-within", v.notWithin, "  ...not within a TAG element")
                         ->type_name("TAG")
                         ->group(what);
        app.add_flag("--inside-comment", v.insideComment, "  ...inside a comment")->group(what);
        app.add_flag("--outside-comment", v.outsideComment, "  ...outside comments")->group(what);

        const char *conditions = "Conditions of --tag (any number, in order)";
        pWithAttribute = app.add_option("--with-attribute", v.withAttribute,
                                "Attribute NAME compares with VALUE; OP is one of = != > <")
                             ->expected(3)
                             ->allow_extra_args(false)
                             ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                             ->type_name("NAME OP VALUE")
                             ->group(conditions);
        pWithoutAttribute = Single(app.add_option("--without-attribute", v.withoutAttribute,
                                       "The start tag lacks attribute NAME"))
                                ->type_name("NAME")
                                ->group(conditions);
        pContaining =
            Single(app.add_option("--containing", v.containing, "The start tag contains TEXT"))
                ->type_name("TEXT")
                ->group(conditions);
        pNotContaining =
            Single(app.add_option("--not-containing", v.notContaining, "The start tag lacks TEXT"))
                ->type_name("TEXT")
                ->group(conditions);

        const char *opts = "Search options";
        pMatchCase = app.add_flag("--match-case", v.matchCase,
                            "Upper and lower case differ (\"Match Case\")")
                         ->group(opts);
        pNoMatchCase = app.add_flag("--no-match-case", v.noMatchCase,
                              "Turn off the loaded query's --match-case")
                           ->group(opts);
        pIgnoreWhitespace =
            app.add_flag("--ignore-whitespace", v.ignoreWhitespace,
                   "Blanks, tabs and line ends compare alike\n(\"Ignore Whitespace Difference\")")
                ->group(opts);
        pNoIgnoreWhitespace = app.add_flag("--no-ignore-whitespace", v.noIgnoreWhitespace,
                                     "Turn off the loaded query's --ignore-whitespace")
                                  ->group(opts);
        app.add_flag("--html", v.html,
               "Read pages by HTML rules: void elements such as img,\n"
               "names in any case, quoted '>', real attributes\n"
               "(for this run only; query files do not keep it)")
            ->group(opts);

        const char *change = "Replacing (finding every hit is the default)";
        pReplaceAll = app.add_option("--replace-all", v.replaceAll,
                             "Replace what --any, --text or --find finds with TEXT")
                          ->type_name("TEXT")
                          ->group(change);
        pAction = app.add_option("--action", v.action,
                         "Change what --tag finds; NAME and its words are one of:\n"
                         "  change-tag (with --to NAME), remove-attribute NAME,\n"
                         "  strip-tag, remove-tag, replace-contents TEXT,\n"
                         "  replace-tag TEXT, set-attribute NAME VALUE,\n"
                         "  add-after-end TEXT, add-after-start TEXT,\n"
                         "  add-before-end TEXT, add-before-start TEXT")
                      ->type_name("NAME [WORDS]")
                      ->group(change);
        app.add_option(ACTION_FIELD_OPTION, v.actionFields)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->group("");
        pTo = app.add_option("--to", v.to, "New tag name of --action change-tag")
                  ->type_name("NAME")
                  ->group(change);
        app.add_flag("--replace", v.replace,
               "Run the loaded query's own replacement\n(its replace text or tag action)")
            ->group(change);
        pBackup = app.add_option("--backup", v.backup,
                         "Leave the files as they are and write the changed text\n"
                         "beside them, as name.bak (bak) or (find text)name (prefix);\n"
                         "none writes over the files")
                      ->type_name("bak|prefix|none")
                      ->group(change);
        app.add_flag("--dry-run", v.dryRun,
               "Write nothing; print a unified diff for every file that would change")
            ->group(change);
        app.add_flag("--no-journal", v.noJournal,
               "Keep no record of the run, so that it cannot be undone")
            ->group(change);

        const char *runs = "Undo (each replace run is recorded)";
        app.add_flag("--runs", v.runs, "List the recorded runs, newest first (--json: as JSON)")
            ->group(runs);
        pUndo = app.add_option("--undo", v.undo,
                       "Undo a run (default: the last); pages changed since are kept.\n"
                       "With --dry-run, print the reverse diff")
                    ->expected(0, 1)
                    ->type_name("[RUN]")
                    ->group(runs);

        const char *queries = "Query files (.sqf, shared with the window)";
        pQuery = app.add_option("--query", v.query,
                        "Load a saved query; the other options change its fields")
                     ->type_name("FILE")
                     ->group(queries);
        pSaveQuery = app.add_option("--save-query", v.saveQuery,
                            "Save the query to FILE instead of running it")
                         ->type_name("FILE")
                         ->group(queries);

        const char *output = "Output";
        app.add_flag("--report", v.report, "Print rows as the window's saved results: File: ...")
            ->group(output);
        app.add_flag("--json", v.json, "Print one JSON object per row")->group(output);
        app.add_flag("-0,--null", v.nul,
               "End each row's path with a NUL byte instead of\nescaping its control bytes")
            ->group(output);
        app.add_flag("--quiet,-q", v.quiet, "No count at the end and no progress line")
            ->group(output);
        app.add_flag("--stop-on-error", v.stopOnError,
               "End the search at a file that cannot be read,\ninstead of skipping it")
            ->group(output);
    }

    CString Text(const std::string &text)
    {
        return CString(std::string_view(text));
    }

    bool Given(const CLI::Option *option)
    {
        return option->count() > 0;
    }

    CliOptions CommandLine::Build()
    {
        CliOptions o;
        if (v.runs || Given(pUndo)) {
            if (v.runs && Given(pUndo))
                throw UsageError { "choose one of --runs and --undo" };
            for (const CLI::Option *option : { pFiles, pDir, pPattern, pAny, pText, pTag, pFind,
                     pReplaceAll, pAction, pQuery, pSaveQuery })
                if (Given(option))
                    throw UsageError { std::string(v.runs ? "--runs" : "--undo")
                        + " works on the recorded runs; leave out " + option->get_name() };
            if (v.report || (v.json && !v.runs))
                throw UsageError { "only --runs has a --json form" };
            if (v.dryRun && v.runs)
                throw UsageError { "--dry-run previews a replacement or an undo" };
            o.bListRuns = v.runs;
            o.bUndo = Given(pUndo);
            o.undoRun = v.undo.empty() ? std::string() : v.undo.front();
            o.bDryRun = v.dryRun;
            o.bQuiet = v.quiet;
            o.format = v.json ? RowFormat::JSON : RowFormat::GREP;
            return o;
        }
        CQueryFile &q = o.query;
        if (Given(pQuery)) {
            QueryReadResult read = ReadQueryFile(v.query);
            if (!read)
                throw UsageError { "cannot load query " + v.query + ": " + read.error
                        + "; make sure that the file exists and is not corrupt",
                    false };
            q = *read.query;
            o.queryPath = v.query;
        } else {
            // The window's state when it opens without a query.
            q.m_nIgnoreWhitespace = 0;
            q.m_strTagName = ANY_TAG;
            q.m_strPattern = "*.*";
        }

        // Targets.
        if (Given(pFiles) && Given(pDir))
            throw UsageError { "give either files or --dir DIR, not both" };
        if (Given(pFiles)) {
            q.m_nFindIn = FIND_IN_FILES;
            q.m_files.RemoveAll();
            for (const std::string &file : v.files)
                q.m_files.Add(Text(file));
            o.bTargetsGiven = true;
        }
        if (Given(pDir)) {
            if (v.dir.empty())
                throw UsageError { "--dir needs a folder name" };
            q.m_nFindIn = FIND_IN_DIRECTORY;
            q.m_strDirectory = Text(v.dir.ends_with('/') ? v.dir : v.dir + "/");
            if (q.m_strPattern.IsEmpty())
                q.m_strPattern = "*.*";
            o.bTargetsGiven = true;
        }
        if (Given(pPattern))
            q.m_strPattern = Text(v.pattern);

        // What to find.
        int optionFlags = int(Given(pWithin)) + int(Given(pNotWithin)) + int(v.insideComment)
            + int(v.outsideComment);
        int kinds = int(Given(pAny)) + int(Given(pText)) + int(Given(pTag))
            + int(Given(pFind) || optionFlags > 0);
        if (kinds > 1)
            throw UsageError { "choose one of --any, --text, --tag and --find" };
        if (optionFlags > 1)
            throw UsageError {
                "choose one of --within, --not-within, --inside-comment and --outside-comment"
            };
        if (Given(pAny)) {
            q.m_nFindWhat = FIND_ANY_INSTANCE;
            q.m_strFind = Text(v.any);
        } else if (Given(pText)) {
            q.m_nFindWhat = FIND_TEXT;
            q.m_strFind = Text(v.text);
        } else if (Given(pTag)) {
            if (q.m_nFindWhat != FIND_TAG) {
                // A query of another kind has no condition rows worth keeping.
                q.m_conditions.RemoveAll();
                q.m_comparisons.RemoveAll();
                q.m_attributes.RemoveAll();
                q.m_values.RemoveAll();
            }
            q.m_nFindWhat = FIND_TAG;
            q.m_strTagName = Text(v.tag);
        } else if (Given(pFind) || optionFlags > 0) {
            if (q.m_nFindWhat != FIND_TEXT_OPTION && !Given(pFind))
                throw UsageError { "--within, --not-within, --inside-comment and --outside-comment "
                                   "go with --find TEXT" };
            if (q.m_nFindWhat != FIND_TEXT_OPTION && optionFlags == 0)
                throw UsageError { "--find needs one of --within TAG, --not-within TAG, "
                                   "--inside-comment and --outside-comment" };
            q.m_nFindWhat = FIND_TEXT_OPTION;
            if (Given(pFind))
                q.m_strFind = Text(v.find);
            if (Given(pWithin)) {
                q.m_nTextOption = WITHIN_TAG;
                q.m_strTagName = Text(v.within);
            } else if (Given(pNotWithin)) {
                q.m_nTextOption = NOT_WITHIN_TAG;
                q.m_strTagName = Text(v.notWithin);
            } else if (v.insideComment) {
                q.m_nTextOption = INSIDE_COMMENT;
            } else if (v.outsideComment) {
                q.m_nTextOption = OUTSIDE_COMMENT;
            }
        }
        if (q.m_nFindWhat != FIND_TAG) {
            // Only a tag search has condition rows, as in the window.
            q.m_conditions.RemoveAll();
            q.m_comparisons.RemoveAll();
            q.m_attributes.RemoveAll();
            q.m_values.RemoveAll();
        }

        // Condition rows, in the order they were given. The parser lists an option once per value
        // it took, so a row is complete after as many listings as the option takes values.
        if (v.withAttribute.size() % 3 != 0)
            throw UsageError { "--with-attribute needs NAME OP VALUE, for example: "
                               "--with-attribute width '>' 100" };
        bool conditionsGiven = Given(pWithAttribute) || Given(pWithoutAttribute)
            || Given(pContaining) || Given(pNotContaining);
        if (conditionsGiven) {
            if (q.m_nFindWhat != FIND_TAG)
                throw UsageError { "--with-attribute, --without-attribute, --containing and "
                                   "--not-containing are conditions of --tag NAME" };
            q.m_conditions.RemoveAll();
            q.m_comparisons.RemoveAll();
            q.m_attributes.RemoveAll();
            q.m_values.RemoveAll();
            std::size_t seenWith = 0, nextWithout = 0, nextContaining = 0, nextNotContaining = 0;
            auto addRow = [&](int condition, int comparison, const std::string &attribute,
                              const std::string &value) {
                q.m_conditions.Add(condition);
                q.m_comparisons.Add(comparison);
                q.m_attributes.Add(Text(attribute));
                q.m_values.Add(Text(value));
            };
            for (const CLI::Option *option : app.parse_order()) {
                if (option == pWithAttribute) {
                    if (++seenWith % 3 != 0)
                        continue;
                    std::size_t first = seenWith - 3;
                    const std::string &op = v.withAttribute[first + 1];
                    auto it = std::find(std::begin(COMPARISONS), std::end(COMPARISONS), op);
                    if (it == std::end(COMPARISONS))
                        throw UsageError { "--with-attribute " + v.withAttribute[first] + " " + op
                            + ": OP must be one of = != > < (quote > and < for the shell)" };
                    addRow(WITH_ATTRIBUTE, int(it - std::begin(COMPARISONS)),
                        v.withAttribute[first], v.withAttribute[first + 2]);
                } else if (option == pWithoutAttribute) {
                    addRow(WITHOUT_ATTRIBUTE, COMPARE_EQUAL, v.withoutAttribute[nextWithout++], "");
                } else if (option == pContaining) {
                    addRow(CONTAINING, COMPARE_EQUAL, v.containing[nextContaining++], "");
                } else if (option == pNotContaining) {
                    addRow(NOT_CONTAINING, COMPARE_EQUAL, v.notContaining[nextNotContaining++], "");
                }
            }
        }

        if (Given(pMatchCase) && Given(pNoMatchCase))
            throw UsageError { "choose one of --match-case and --no-match-case" };
        if (Given(pIgnoreWhitespace) && Given(pNoIgnoreWhitespace))
            throw UsageError { "choose one of --ignore-whitespace and --no-ignore-whitespace" };
        if (Given(pMatchCase) || Given(pNoMatchCase))
            q.m_nMatchCase = Given(pMatchCase) ? 1 : 0;
        if (Given(pIgnoreWhitespace) || Given(pNoIgnoreWhitespace))
            q.m_nIgnoreWhitespace = Given(pIgnoreWhitespace) ? 1 : 0;

        // Replacing.
        if (Given(pReplaceAll) && Given(pAction))
            throw UsageError { "--replace-all replaces text and --action changes tags: give one" };
        if (Given(pReplaceAll)) {
            if (q.m_nFindWhat == FIND_TAG)
                throw UsageError { "--replace-all works with --any, --text and --find; to change "
                                   "what --tag finds use --action" };
            q.m_strReplace = Text(v.replaceAll);
            o.bReplace = true;
        }
        int action = -1;
        if (Given(pAction)) {
            if (q.m_nFindWhat != FIND_TAG)
                throw UsageError { "--action changes what --tag finds; to replace text use "
                                   "--replace-all" };
            action = ActionIndex(v.action);
            if (action < 0)
                throw UsageError { "unknown --action " + v.action + "; choose one of "
                    + ActionList() };
            q.m_nAction = action;
            std::vector<std::string> f;
            for (const std::string &field : v.actionFields)
                f.push_back(field.substr(1));
            if (action == ACTION_REMOVE_ATTRIBUTE) {
                q.m_strActionName = Text(f.at(0));
            } else if (action == ACTION_SET_ATTRIBUTE) {
                q.m_strActionName = Text(f.at(0));
                q.m_strActionValue = Text(f.at(1));
            } else if (ACTION_FIELDS[action] == 1) {
                q.m_strReplace = Text(f.at(0));
            }
            o.bReplace = true;
        }
        if (Given(pTo)) {
            if (action != ACTION_CHANGE_TAG)
                throw UsageError { "--to NAME goes with --action change-tag" };
            q.m_strActionName = Text(v.to);
        } else if (action == ACTION_CHANGE_TAG) {
            throw UsageError { "--action change-tag needs --to NAME, the new tag name" };
        }
        if (v.replace)
            o.bReplace = true;
        if (Given(pBackup)) {
            if (v.backup != "bak" && v.backup != "prefix" && v.backup != "none")
                throw UsageError { "--backup takes bak, prefix or none, not " + v.backup };
            if (v.backup == "none") {
                q.m_bBackup = 0;
            } else {
                q.m_bBackup = 1;
                q.m_bBackupPrefix = v.backup == "prefix" ? 1 : 0;
            }
        }

        // Output.
        if (v.report && v.json)
            throw UsageError { "choose one of --report and --json" };
        if (v.dryRun && !o.bReplace)
            throw UsageError { "--dry-run previews a replacement: add --replace-all TEXT or "
                               "--action NAME" };
        if (v.dryRun && (v.report || v.json))
            throw UsageError { "--dry-run prints diffs; leave out --report and --json" };
        o.bDryRun = v.dryRun;
        o.bHtmlRules = v.html;
        o.bNoJournal = v.noJournal;
        o.bQuiet = v.quiet;
        o.bStopOnError = v.stopOnError;
        o.format = v.report ? RowFormat::REPORT : v.json ? RowFormat::JSON : RowFormat::GREP;
        if (v.nul && v.json)
            throw UsageError { "--json gives each name whole; leave out --null" };
        o.bNul = v.nul;
        o.saveQueryPath = v.saveQuery;
        return o;
    }

} // namespace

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
        args = SplitActionFields(args);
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
            throw UsageError { e.what() };
        }
        outcome.options = line.Build();
    } catch (const UsageError &e) {
        outcome.status = 2;
        outcome.error = e.bPointToHelp ? e.message + " (see sorvex-cli --help)" : e.message;
    }
    return outcome;
}

std::string CheckQuery(const CQueryFile &q)
{
    const SearchJob job = SearchJob::FromQuery(q);
    const SearchProblem problem = CheckSearch(job, TargetCheck::AS_FOUND_IN);
    const std::string which = "condition " + std::to_string(problem.row + 1) + ": ";
    switch (problem.kind) {
    case SearchProblem::NONE:
        return {};
    case SearchProblem::UNKNOWN_FIND_WHAT:
        return "the query's kind of search is unknown; save the query again from the window";
    case SearchProblem::EMPTY_FIND:
        return "the find text is empty; give a TEXT to --any, --text or --find";
    case SearchProblem::NO_TARGETS:
        return "no files or directory to search; name the files or use --dir DIR";
    case SearchProblem::FOLDER_NOT_FOUND:
        return "cannot open the folder " + job.m_strDirectory.str()
            + "; check the name given to --dir";
    case SearchProblem::UNKNOWN_TEXT_OPTION:
        return "the query's text option is unknown; save the query again from the window";
    case SearchProblem::EMPTY_TAG_NAME:
        return "the tag name is empty; give a NAME to --tag, or a TAG to --within or "
               "--not-within";
    case SearchProblem::UNKNOWN_ACTION:
        return "the query's tag action is unknown; save the query again from the window";
    case SearchProblem::UNKNOWN_CONDITION:
        return which + "its kind is unknown; save the query again from the window";
    case SearchProblem::EMPTY_ATTRIBUTE_NAME:
        return which
            + "the attribute name is empty; give a NAME to --with-attribute or "
              "--without-attribute";
    case SearchProblem::EMPTY_ATTRIBUTE_VALUE:
        return which + "--with-attribute does not specify a value; give NAME OP VALUE";
    case SearchProblem::EMPTY_CONDITION_TEXT:
        return which + "the text is empty; give a TEXT to --containing or --not-containing";
    }
    return {};
}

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
