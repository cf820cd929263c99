// What to search and how: the query file, the targets, what to find, its conditions and the
// search options; and the words for a query that cannot be searched.
#include "cli_commands.h"
#include "cli_option_groups.h"
#include "cli_output.h"
#include "cli_run.h"
#include "page_encoding.h"
#include "search_job.h"
#include "sorvexscan.h"

#include <algorithm>
#include <climits>

namespace sorvex::cli {

namespace {

    // Each operator's position in this array is the comparison number that a --with-attribute row
    // stores, so ">" is stored as 2 and "~" as 4; the order of the entries decides what each
    // stored number means.
    constexpr const char *COMPARISONS[5] = { "=", "!=", ">", "<", "~" };

    // A condition row is one entry at the same index in each of these four arrays, as addRow below
    // adds them, so all four are emptied together to keep them aligned.
    void RemoveConditionRows(CQueryFile &q)
    {
        q.m_conditions.RemoveAll();
        q.m_comparisons.RemoveAll();
        q.m_attributes.RemoveAll();
        q.m_values.RemoveAll();
    }

    // One value per use, however many uses; never takes the words after it.
    CLI::Option *Single(CLI::Option *option)
    {
        // expected(1) takes one value per use, and allow_extra_args(false) keeps the words that
        // follow, such as the positional files, from being swallowed. TakeAll keeps the value of
        // every use, so --pattern '*.htm' --pattern '*.php' leaves both in the vector, not just
        // the last.
        return option->expected(1)->allow_extra_args(false)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeAll);
    }

} // namespace

// Reads decimal digits, then at most one suffix letter k, m or g in either case, which shifts the
// number left by 10, 20 or 30 bits. Returns -1 when there is no digit, the suffix is another
// letter, more than one character follows the digits, or the result would overflow. "10M" gives 10
// << 20 = 10485760; "0" gives 0, which the caller rejects.
long long ParseFileSize(std::string_view text)
{
    long long size = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The check comes before the multiply, so size * 10 + 9 always fits. It can turn away a
        // few numbers just below LLONG_MAX that would have fitted.
        if (size > (LLONG_MAX - 9) / 10)
            return -1;
        size = size * 10 + (text[i] - '0');
    }
    // No leading digit: an empty text, a bare "K", or a sign such as "-5".
    if (i == 0)
        return -1;
    int shift = 0;
    // Exactly one character is left after the digits, so it must be a suffix.
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return -1;
        }
    } else if (i != text.size()) {
        return -1;
    }
    // The shifted size must stay within LLONG_MAX; with G, any count above LLONG_MAX >> 30 is
    // refused instead of wrapping.
    if (size > (LLONG_MAX >> shift))
        return -1;
    return size << shift;
}

// m_pQuery is kept so that Apply can tell whether --query was given at all, not just whether its
// value is empty.
void QueryFileOptions::Add(CLI::App &app)
{
    const char *queries = "Query files (.sqf, shared with the window)";
    m_pQuery = app.add_option(
                      "--query", m_query, "Load a saved query; the other options change its fields")
                   ->type_name("FILE")
                   ->group(queries);
    app.add_option("--save-query", m_saveQuery, "Save the query to FILE instead of running it")
        ->type_name("FILE")
        ->group(queries);
}

// A loaded query replaces the whole of o.query, so anything written into o.query before this call
// is lost.
void QueryFileOptions::Apply(CliOptions &o) const
{
    CQueryFile &q = o.query;
    o.saveQueryPath = m_saveQuery;
    // Without --query, only these three fields are set; the rest keep the values CQueryFile starts
    // with.
    if (!Given(m_pQuery)) {
        // The window's state when it opens without a query.
        q.m_nIgnoreWhitespace = 0;
        q.m_strTagName = ANY_TAG;
        q.m_strPattern = "*.*";
        return;
    }
    // A file that cannot be read ends option parsing with a UsageError that carries the reader's
    // own error text.
    QueryReadResult read = ReadQueryFile(m_query);
    if (!read)
        throw UsageError { "cannot load query " + m_query + ": " + read.error
                + "; make sure that the file exists and is not corrupt",
            false };
    q = *read.query;
    // queryPath is set only when a query was actually loaded.
    o.queryPath = m_query;
}

void TargetOptions::Add(CLI::App &app)
{
    const char *targets = "Targets";
    m_pFiles = app.add_option("files", m_files, "Files to search (\"Selected Files\")")
                   ->type_name("FILE ...")
                   ->group(targets);
    m_pDir = app.add_option("--dir", m_dir, "Search the files of one folder (\"Directory\")")
                 ->type_name("DIR")
                 ->group(targets);
    m_pPattern = Single(app.add_option("--pattern", m_patterns,
                            "File name pattern of --dir, default \"*.*\"; several\n"
                            "as '*.html;*.php' or by giving --pattern again"))
                     ->type_name("GLOB")
                     ->group(targets);
    m_pExclude = Single(app.add_option("--exclude", m_excludes,
                            "Leave out of --dir the files and folders GLOB names: one\n"
                            "without '/' any name, one with '/' the path below DIR,\n"
                            "a trailing '/' folders only (any number of times)"))
                     ->type_name("GLOB")
                     ->group(targets);
    app.add_flag("--recursive,-r", m_bRecursive,
           "Search the subfolders of --dir too, except those whose\n"
           "names begin with '.'; a saved query keeps this as **/\n"
           "in front of the pattern")
        ->group(targets);
    app.add_flag("--no-ignore", m_bNoIgnore,
           "With -r, search also what the ignore files leave out\n"
           "(.gitignore, .ignore, .sorvexignore, .git/info/exclude\n"
           "and the global excludes file); a saved query keeps it")
        ->group(targets);
    app.add_flag("--ignore", m_bIgnore, "Turn off the loaded query's --no-ignore")->group(targets);
    app.add_option("--max-filesize", m_maxFileSize,
           "Skip files larger than SIZE bytes (with K, M or G: KiB,\n"
           "MiB, GiB), counting them at the end")
        ->type_name("SIZE")
        ->group(targets);
    app.add_option("--encoding", m_encoding,
           "Read pages that have no byte order mark, are no UTF-8\n"
           "and declare no encoding as NAME (default windows-1252);\n"
           "a changed page is written in the encoding it was read in")
        ->type_name("NAME")
        ->group(targets);
    app.add_option("--threads,-j", m_nThreads,
           "Files read and searched at once; 0, the default, is one\n"
           "per core; rows come in the same order whatever the number")
        ->type_name("N")
        ->group(targets);
}

// Each given option overwrites the matching field of o.query; an option left out keeps the loaded
// query's value.
void TargetOptions::Apply(CliOptions &o) const
{
    CQueryFile &q = o.query;
    if (Given(m_pFiles) && Given(m_pDir))
        throw UsageError { "give either files or --dir DIR, not both" };
    if (Given(m_pFiles)) {
        q.m_nFindIn = FIND_IN_FILES;
        // Named files replace the loaded query's list rather than adding to it.
        q.m_files.RemoveAll();
        for (const std::string &file : m_files)
            q.m_files.Add(Text(file));
        o.bTargetsGiven = true;
    }
    if (Given(m_pDir)) {
        if (m_dir.empty())
            throw UsageError { "--dir needs a folder name" };
        q.m_nFindIn = FIND_IN_DIRECTORY;
        // The folder is always stored with a trailing '/': "src" becomes "src/", and "src/" stays
        // as it is.
        q.m_strDirectory = Text(m_dir.ends_with('/') ? m_dir : m_dir + "/");
        // A loaded query may have an empty pattern; a directory search then gets "*.*".
        if (q.m_strPattern.IsEmpty())
            q.m_strPattern = "*.*";
        o.bTargetsGiven = true;
    }
    if (Given(m_pPattern)) {
        std::vector<CString> patterns;
        bool subfolders = false; // a pattern given as "**/..." takes them in, as it always did
        for (const std::string &given : m_patterns) {
            subfolders = subfolders || IncludesSubfolders(Text(given));
            // An empty pattern names no file at all: surely a variable left empty in a script.
            const std::vector<CString> some = NamePatterns(Text(given));
            if (some.empty())
                throw UsageError { "--pattern needs a file name pattern, such as '*.htm*'" };
            patterns.insert(patterns.end(), some.begin(), some.end());
        }
        q.m_strPattern = WithSubfolders(JoinPatterns(patterns), subfolders);
    }
    // The given excludes replace the loaded ones. "" and "/" are refused because they name nothing
    // to leave out.
    if (Given(m_pExclude)) {
        q.m_excludes.RemoveAll();
        for (const std::string &exclude : m_excludes) {
            if (exclude.empty() || exclude == "/")
                throw UsageError { "--exclude needs a name or path, such as 'node_modules/'" };
            q.m_excludes.Add(Text(exclude));
        }
    }
    // This tests the query after files and --dir were applied, so -r with a loaded query of
    // selected files fails too.
    if (m_bRecursive) {
        if (q.m_nFindIn == FIND_IN_FILES)
            throw UsageError { "--recursive searches the subfolders of --dir; give --dir DIR" };
        q.m_strPattern = WithSubfolders(q.m_strPattern, true);
    }
    // --ignore stores 1 and --no-ignore stores 0; giving neither leaves the loaded query's
    // setting.
    if (m_bNoIgnore && m_bIgnore)
        throw UsageError { "choose one of --ignore and --no-ignore" };
    if (m_bNoIgnore || m_bIgnore)
        q.m_nIgnoreFiles = m_bIgnore ? 1 : 0;
    // ParseFileSize returns -1 for bad text and 0 for "0", and both are caught by <= 0. The text
    // as given is kept for the closing summary, which names the limit in the user's own words.
    if (!m_maxFileSize.empty()) {
        o.nMaxFileBytes = ParseFileSize(m_maxFileSize);
        if (o.nMaxFileBytes <= 0)
            throw UsageError { "--max-filesize needs a size above 0, such as 500K, 10M or 1G" };
        o.maxFileSize = m_maxFileSize;
    }
    // The name must be known and be an encoding in which ASCII bytes read as ASCII.
    if (!m_encoding.empty()) {
        o.pFallbackEncoding = FindEncoding(m_encoding);
        if (!o.pFallbackEncoding || !o.pFallbackEncoding->bAsciiCompatible)
            throw UsageError { "--encoding needs the name of an encoding of the web that ASCII "
                               "text reads the same in, such as windows-1252, iso-8859-2, "
                               "shift_jis, euc-kr or gb18030" };
    }
    // Negative counts are refused; 0 is passed on unchanged.
    if (m_nThreads < 0)
        throw UsageError { "--threads needs a number of files: 1 or more, or 0 for one per core" };
    o.nThreads = m_nThreads;
}

void FindOptions::Add(CLI::App &app)
{
    const char *what = "What to find (one of)";
    m_pAny = app.add_option("--any", m_any, "Text anywhere in the source (\"Any Instance\")")
                 ->type_name("TEXT")
                 ->group(what);
    m_pText = app.add_option("--text", m_text, "Text outside markup (\"Text\")")
                  ->type_name("TEXT")
                  ->group(what);
    m_pTag = app.add_option("--tag", m_tag, "Elements by tag name, or '[any tag]' (\"Tag\")")
                 ->type_name("NAME")
                 ->group(what);
    m_pFind = app.add_option("--find", m_find, "Text with one of the four below (\"Text Option\")")
                  ->type_name("TEXT")
                  ->group(what);
    m_pWithin = app.add_option("--within", m_within, "  ...within a TAG element")
                    ->type_name("TAG")
                    ->group(what);
    m_pNotWithin = app.add_option("--not-within", m_notWithin, "  ...not within a TAG element")
                       ->type_name("TAG")
                       ->group(what);
    app.add_flag("--inside-comment", m_bInsideComment, "  ...inside a comment")->group(what);
    app.add_flag("--outside-comment", m_bOutsideComment, "  ...outside comments")->group(what);
}

// --find and the four text options count together as one kind, so --any x --within p gives kinds 2
// and is refused. A single text option can also be applied to a loaded text-option query without
// repeating --find.
void FindOptions::Apply(CliOptions &o) const
{
    CQueryFile &q = o.query;
    const int optionFlags = int(Given(m_pWithin)) + int(Given(m_pNotWithin)) + int(m_bInsideComment)
        + int(m_bOutsideComment);
    const int kinds = int(Given(m_pAny)) + int(Given(m_pText)) + int(Given(m_pTag))
        + int(Given(m_pFind) || optionFlags > 0);
    if (kinds > 1)
        throw UsageError { "choose one of --any, --text, --tag and --find" };
    if (optionFlags > 1)
        throw UsageError {
            "choose one of --within, --not-within, --inside-comment and --outside-comment"
        };
    if (Given(m_pAny)) {
        q.m_nFindWhat = FIND_ANY_INSTANCE;
        q.m_strFind = Text(m_any);
    } else if (Given(m_pText)) {
        q.m_nFindWhat = FIND_TEXT;
        q.m_strFind = Text(m_text);
    } else if (Given(m_pTag)) {
        // A query of another kind has no condition rows worth keeping.
        if (q.m_nFindWhat != FIND_TAG)
            RemoveConditionRows(q);
        q.m_nFindWhat = FIND_TAG;
        q.m_strTagName = Text(m_tag);
    } else if (kinds == 1) {
        if (q.m_nFindWhat != FIND_TEXT_OPTION && !Given(m_pFind))
            throw UsageError { "--within, --not-within, --inside-comment and --outside-comment "
                               "go with --find TEXT" };
        if (q.m_nFindWhat != FIND_TEXT_OPTION && optionFlags == 0)
            throw UsageError { "--find needs one of --within TAG, --not-within TAG, "
                               "--inside-comment and --outside-comment" };
        q.m_nFindWhat = FIND_TEXT_OPTION;
        if (Given(m_pFind))
            q.m_strFind = Text(m_find);
        if (Given(m_pWithin)) {
            q.m_nTextOption = WITHIN_TAG;
            q.m_strTagName = Text(m_within);
        } else if (Given(m_pNotWithin)) {
            q.m_nTextOption = NOT_WITHIN_TAG;
            q.m_strTagName = Text(m_notWithin);
        } else if (m_bInsideComment) {
            q.m_nTextOption = INSIDE_COMMENT;
        } else if (m_bOutsideComment) {
            q.m_nTextOption = OUTSIDE_COMMENT;
        }
    }
    // Only a tag search has condition rows, as in the window.
    if (q.m_nFindWhat != FIND_TAG)
        RemoveConditionRows(q);
}

void ConditionOptions::Add(CLI::App &app)
{
    const char *conditions = "Conditions of --tag (any number, in order)";
    // Each use takes exactly three values, appended to one flat vector in the order given.
    m_pWithAttribute = app.add_option("--with-attribute", m_withAttribute,
                              "Attribute NAME compares with VALUE; OP is one of = != > <,\n"
                              "or ~ for a regular expression VALUE the value matches")
                           ->expected(3)
                           ->allow_extra_args(false)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                           ->type_name("NAME OP VALUE")
                           ->group(conditions);
    m_pWithoutAttribute = Single(app.add_option("--without-attribute", m_withoutAttribute,
                                     "The start tag lacks attribute NAME"))
                              ->type_name("NAME")
                              ->group(conditions);
    m_pContaining = Single(app.add_option("--containing", m_containing,
                               "The start tag contains TEXT (with --regex, a match of it)"))
                        ->type_name("TEXT")
                        ->group(conditions);
    m_pNotContaining =
        Single(app.add_option("--not-containing", m_notContaining, "The start tag lacks TEXT"))
            ->type_name("TEXT")
            ->group(conditions);
}

// This reads the kind already set in o.query, so it sees the result of FindOptions::Apply only if
// that ran first. When no condition option is given, the loaded rows stay. Otherwise they are all
// replaced by the given ones, in command-line order.
void ConditionOptions::Apply(const CLI::App &app, CliOptions &o) const
{
    CQueryFile &q = o.query;
    // A count that is not a multiple of three means the last use lacked a value.
    if (m_withAttribute.size() % 3 != 0)
        throw UsageError { "--with-attribute needs NAME OP VALUE, for example: "
                           "--with-attribute width '>' 100" };
    const bool given = Given(m_pWithAttribute) || Given(m_pWithoutAttribute) || Given(m_pContaining)
        || Given(m_pNotContaining);
    if (!given)
        return;
    if (q.m_nFindWhat != FIND_TAG)
        throw UsageError { "--with-attribute, --without-attribute, --containing and "
                           "--not-containing are conditions of --tag NAME" };
    RemoveConditionRows(q);
    auto addRow = [&q](int condition, int comparison, const std::string &attribute,
                      const std::string &value) {
        q.m_conditions.Add(condition);
        q.m_comparisons.Add(comparison);
        q.m_attributes.Add(Text(attribute));
        q.m_values.Add(Text(value));
    };
    // The parser lists an option once per value it took, so a row is complete after as many
    // listings as the option takes values.
    std::size_t seenWith = 0, nextWithout = 0, nextContaining = 0, nextNotContaining = 0;
    for (const CLI::Option *option : app.parse_order()) {
        if (option == m_pWithAttribute) {
            // Example: --with-attribute width '>' 100 is listed three times. At the third listing
            // seenWith is 3, first is 0, op is ">" at index 2, and the row is added with
            // comparison 2.
            if (++seenWith % 3 != 0)
                continue;
            const std::size_t first = seenWith - 3;
            const std::string &op = m_withAttribute[first + 1];
            auto it = std::find(std::begin(COMPARISONS), std::end(COMPARISONS), op);
            if (it == std::end(COMPARISONS))
                throw UsageError { "--with-attribute " + m_withAttribute[first] + " " + op
                    + ": OP must be one of = != > < ~ (quote > < and ~ for the shell)" };
            addRow(WITH_ATTRIBUTE, int(it - std::begin(COMPARISONS)), m_withAttribute[first],
                m_withAttribute[first + 2]);
        } else if (option == m_pWithoutAttribute) {
            // These options take one value per use, so each listing is a complete row; its own
            // index walks its vector in step with parse_order. The empty value means these rows
            // have no VALUE.
            addRow(WITHOUT_ATTRIBUTE, COMPARE_EQUAL, m_withoutAttribute[nextWithout++], "");
        } else if (option == m_pContaining) {
            addRow(CONTAINING, COMPARE_EQUAL, m_containing[nextContaining++], "");
        } else if (option == m_pNotContaining) {
            addRow(NOT_CONTAINING, COMPARE_EQUAL, m_notContaining[nextNotContaining++], "");
        }
    }
}

void MatchOptions::Add(CLI::App &app)
{
    const char *opts = "Search options";
    m_pMatchCase =
        app.add_flag("--match-case", m_bMatchCase, "Upper and lower case differ (\"Match Case\")")
            ->group(opts);
    m_pNoMatchCase =
        app.add_flag("--no-match-case", m_bNoMatchCase, "Turn off the loaded query's --match-case")
            ->group(opts);
    m_pIgnoreWhitespace =
        app.add_flag("--ignore-whitespace", m_bIgnoreWhitespace,
               "Blanks, tabs and line ends compare alike\n(\"Ignore Whitespace Difference\")")
            ->group(opts);
    m_pNoIgnoreWhitespace = app.add_flag("--no-ignore-whitespace", m_bNoIgnoreWhitespace,
                                   "Turn off the loaded query's --ignore-whitespace")
                                ->group(opts);
    m_pRegex = app.add_flag("--regex,-E", m_bRegex,
                      "The find text, and the TEXT of --containing and --not-containing,\n"
                      "are regular expressions (PCRE2); the replacement may name\n"
                      "groups: $1, ${name}, $$ for a dollar (\"Use Regular Expressions\")")
                   ->group(opts);
    m_pNoRegex =
        app.add_flag("--no-regex", m_bNoRegex, "Turn off the loaded query's --regex")->group(opts);
    m_pPreserveCase = app.add_flag("--preserve-case", m_bPreserveCase,
                             "A replacement takes the hit's case: all capitals,\n"
                             "all small letters or a capital first letter (\"Preserve case\")")
                          ->group(opts);
    m_pNoPreserveCase = app.add_flag("--no-preserve-case", m_bNoPreserveCase,
                               "Turn off the loaded query's --preserve-case")
                            ->group(opts);
    app.add_flag("--html", m_bHtml,
           "Read pages by HTML rules: void elements such as img,\n"
           "names in any case, quoted '>', real attributes\n"
           "(for this run only; query files do not keep it)")
        ->group(opts);
}

// Each on/off pair is exclusive. A field changes only when one of its pair was given, so a loaded
// query keeps its settings otherwise.
void MatchOptions::Apply(CliOptions &o) const
{
    CQueryFile &q = o.query;
    if (Given(m_pMatchCase) && Given(m_pNoMatchCase))
        throw UsageError { "choose one of --match-case and --no-match-case" };
    if (Given(m_pIgnoreWhitespace) && Given(m_pNoIgnoreWhitespace))
        throw UsageError { "choose one of --ignore-whitespace and --no-ignore-whitespace" };
    if (Given(m_pMatchCase) || Given(m_pNoMatchCase))
        q.m_nMatchCase = Given(m_pMatchCase) ? 1 : 0;
    if (Given(m_pIgnoreWhitespace) || Given(m_pNoIgnoreWhitespace))
        q.m_nIgnoreWhitespace = Given(m_pIgnoreWhitespace) ? 1 : 0;
    if (Given(m_pRegex) && Given(m_pNoRegex))
        throw UsageError { "choose one of --regex and --no-regex" };
    if (Given(m_pPreserveCase) && Given(m_pNoPreserveCase))
        throw UsageError { "choose one of --preserve-case and --no-preserve-case" };
    if (Given(m_pRegex) || Given(m_pNoRegex))
        q.m_nRegex = Given(m_pRegex) ? 1 : 0;
    if (Given(m_pPreserveCase) || Given(m_pNoPreserveCase))
        q.m_nPreserveCase = Given(m_pPreserveCase) ? 1 : 0;
    // --html goes only into the options, never into the query, and MakeSearchJob copies it into
    // the job's m_bHtmlRules.
    o.bHtmlRules = m_bHtml;
}

} // namespace sorvex::cli

namespace sorvex {

namespace {

    // What is wrong with a name the action would write, and what a name is.
    std::string badActionName(const SearchJob &job, const NameProblem &fault)
    {
        // ACTION_CHANGE_TAG decides whether the message speaks of a tag name or an attribute name,
        // both in its opening and in the rule that closes it.
        const bool element = job.m_nAction == ACTION_CHANGE_TAG;
        std::string told = std::string("--") + ACTION_NAMES[job.m_nAction] + " \""
            + job.m_strActionName.str() + "\" is not " + (element ? "a tag" : "an attribute")
            + " name: ";
        const char c = fault.byte;
        switch (fault.kind) {
        case NameProblem::EMPTY:
            told += "it is empty";
            break;
        case NameProblem::FIRST_NOT_LETTER:
            told += "it does not begin with a letter";
            break;
        default:
            // The offending byte is sorted into blank, line end or control byte (below 0x20, or
            // 0x7F); any other byte is quoted as it is. The unsigned cast keeps bytes of 0x80 and
            // up, which are negative as char, out of the control-byte test.
            if (c == ' ' || c == '\t')
                told += "it holds a blank";
            else if (c == '\n' || c == '\r')
                told += "it holds a line end";
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                told += "it holds a control byte";
            else
                told += std::string("it holds '") + c + "'";
            break;
        }
        return told
            + (element
                    ? "; a tag name is a letter followed by letters, digits, '-', '_', '.' or ':'"
                    : "; an attribute name holds no blank, quote, '<', '>', '/' or '='");
    }

} // namespace

// Builds the job the search would run, with the replace flag set, checks it, and turns the problem
// found into a message ending in what to do. An empty string means the query can be searched;
// SearchCommand prints any other text and exits with EXIT_TROUBLE.
std::string CheckQuery(const CQueryFile &q, bool replace)
{
    SearchJob job = SearchJob::FromQuery(q);
    job.m_bReplace = replace ? 1 : 0;
    const SearchProblem problem = CheckSearch(job, TargetCheck::AS_FOUND_IN);
    // problem.row counts from 0, so the first row is told as "condition 1: ". The prefix is built
    // for every kind, even those that do not use it.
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
    case SearchProblem::BAD_ACTION_NAME:
        return badActionName(job, problem.name);
    case SearchProblem::BAD_REGEX:
        return "the regular expression does not compile at byte " + std::to_string(problem.offset)
            + " (" + problem.reason + "); correct it, or leave out --regex to find it as text";
    case SearchProblem::UNKNOWN_GROUP:
        return "the replacement names group " + problem.reason
            + ", which the regular expression does not have; write $$ for a dollar";
    case SearchProblem::BAD_CONDITION_REGEX:
        return which + "the regular expression does not compile at byte "
            + std::to_string(problem.offset) + " (" + problem.reason + ")";
    }
    // A problem kind not listed in the switch gives an empty string, which the caller treats as no
    // problem.
    return {};
}

} // namespace sorvex

namespace sorvex {

// Writes the query built from the options to --save-query's path instead of searching. A failed
// write prints the writer's error and returns EXIT_TROUBLE; otherwise it returns EXIT_FOUND and
// confirms on err unless --quiet. Nothing goes to out.
int SaveQueryCommand(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    (void)out;
    QueryWriteResult written = WriteQueryFile(QueryToSave(options), options.saveQueryPath);
    if (!written) {
        Print(err,
            MESSAGE_PREFIX + "cannot save query " + options.saveQueryPath + ": " + written.error
                + "; check that the folder exists and can be written\n");
        return EXIT_TROUBLE;
    }
    if (!options.bQuiet)
        Print(err, MESSAGE_PREFIX + "query saved to " + options.saveQueryPath + "\n");
    return EXIT_FOUND;
}

} // namespace sorvex
