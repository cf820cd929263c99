// The options of sorvex-cli by concern. Each group adds its options to the parser and, once
// the command line is read, writes what they say into the run's settings. The groups apply in
// a fixed order (the query file first, then targets, what to find, conditions, search
// options, replacing, output); each may read what the ones before it wrote.
#pragma once

#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex::cli {

/// A mistake on the command line; becomes exit status 2 with its message.
struct UsageError
{
    std::string message;
    bool bPointToHelp = true; ///< the help can fix it: not so for a damaged query file
};

/// A word of the command line as the query holds it.
inline CString Text(const std::string &text)
{
    return CString(std::string_view(text));
}

/// A size as --max-filesize takes it: digits, then K, M or G (any case) for KiB, MiB, GiB; -1
/// when it is none.
long long ParseFileSize(std::string_view text);

/// Whether the option was on the command line.
inline bool Given(const CLI::Option *option)
{
    return option->count() > 0;
}

/// --query: the saved query the other options change.
class QueryFileOptions
{
public:
    void Add(CLI::App &app);
    /// Loads the query, or sets the window's opening state.
    void Apply(CliOptions &o) const;

private:
    std::string m_query, m_saveQuery;
    CLI::Option *m_pQuery = nullptr;
};

/// The files, or the folder and its pattern.
class TargetOptions
{
public:
    void Add(CLI::App &app);
    void Apply(CliOptions &o) const;

private:
    std::vector<std::string> m_files, m_patterns, m_excludes;
    std::string m_dir;
    bool m_bRecursive = false, m_bNoIgnore = false, m_bIgnore = false;
    int m_nThreads = 0;
    std::string m_maxFileSize;
    std::string m_encoding;
    CLI::Option *m_pFiles = nullptr, *m_pDir = nullptr, *m_pPattern = nullptr,
                *m_pExclude = nullptr;
};

/// The kind of search and its text, tag name or text option.
class FindOptions
{
public:
    void Add(CLI::App &app);
    void Apply(CliOptions &o) const;

private:
    std::string m_any, m_text, m_tag, m_find, m_within, m_notWithin;
    bool m_bInsideComment = false, m_bOutsideComment = false;
    CLI::Option *m_pAny = nullptr, *m_pText = nullptr, *m_pTag = nullptr, *m_pFind = nullptr,
                *m_pWithin = nullptr, *m_pNotWithin = nullptr;
};

/// The condition rows of a tag search, in the order given.
class ConditionOptions
{
public:
    void Add(CLI::App &app);
    /// Reads the rows in the order the parser met them.
    void Apply(const CLI::App &app, CliOptions &o) const;

private:
    std::vector<std::string> m_withAttribute, m_withoutAttribute, m_containing, m_notContaining;
    CLI::Option *m_pWithAttribute = nullptr, *m_pWithoutAttribute = nullptr,
                *m_pContaining = nullptr, *m_pNotContaining = nullptr;
};

/// Case, whitespace, regular expressions and the HTML reading.
class MatchOptions
{
public:
    void Add(CLI::App &app);
    void Apply(CliOptions &o) const;

private:
    bool m_bMatchCase = false, m_bNoMatchCase = false, m_bIgnoreWhitespace = false,
         m_bNoIgnoreWhitespace = false, m_bHtml = false, m_bRegex = false, m_bNoRegex = false,
         m_bPreserveCase = false, m_bNoPreserveCase = false;
    CLI::Option *m_pMatchCase = nullptr, *m_pNoMatchCase = nullptr, *m_pIgnoreWhitespace = nullptr,
                *m_pNoIgnoreWhitespace = nullptr, *m_pRegex = nullptr, *m_pNoRegex = nullptr,
                *m_pPreserveCase = nullptr, *m_pNoPreserveCase = nullptr;
};

/// Replacing text, the tag actions (one option each, with a fixed number of words), and
/// where the changed text goes.
class ChangeOptions
{
public:
    void Add(CLI::App &app);
    void Apply(CliOptions &o) const;

private:
    std::string m_replaceAll, m_backup;
    bool m_bReplace = false, m_bDryRun = false, m_bNoJournal = false, m_bInteractive = false;
    std::vector<std::string> m_actionWords[11];
    CLI::Option *m_pReplaceAll = nullptr, *m_pBackup = nullptr;
    CLI::Option *m_pActions[11] = {};
    // The single --action NAME [WORDS] of earlier versions, kept only to say what replaced it.
    std::string m_retiredAction;
    CLI::Option *m_pRetiredAction = nullptr, *m_pRetiredTo = nullptr;
};

/// How rows are printed, and what else a run prints.
class OutputOptions
{
public:
    void Add(CLI::App &app);
    void Apply(CliOptions &o) const;

private:
    bool m_bReport = false, m_bJson = false, m_bNul = false, m_bQuiet = false,
         m_bStopOnError = false;
};

/// Listing and undoing the recorded replace runs, which stand apart from searching.
class UndoOptions
{
public:
    void Add(CLI::App &app);
    /// When --runs or --undo is given, fills what they need and returns true: the options of
    /// a search then have no place.
    bool Apply(const CLI::App &app, CliOptions &o) const;

private:
    bool m_bRuns = false;
    std::vector<std::string> m_undo;
    CLI::Option *m_pUndo = nullptr;
    std::string m_applyPlan;
    CLI::Option *m_pApply = nullptr;
};

} // namespace sorvex::cli
