// Reviewed changes on the command line: the diff of a page's changes built from its edits, the
// plan a dry run writes and --apply carries out, and the questions of --interactive.
#pragma once

#include "change_set.h"
#include "cli_options.h"
#include "run_journal.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

/// A unified diff of the edits of the page original, under the headers "--- oldName" and
/// "+++ newName": hunks of the lines the edits touch with CONTEXT lines around them, never a
/// comparison of the whole page. Only the edits for which only holds (one flag per edit; null:
/// all) count. Empty when none does.
std::string EditsDiff(std::string_view oldName, std::string_view newName, std::string_view original,
    const std::vector<PageEdit> &edits, const std::vector<bool> *only = nullptr);

/// What a dry run with --json writes and --apply reads: the query the changes came from, how
/// pages are written (backup or not) and each page's identity and changes.
struct ChangePlan
{
    RunQuery query;
    bool bBackup = false;
    std::vector<PageChanges> pages;
};

/// The plan as JSON text, ending with a line feed. Names and bytes that are not UTF-8 are given
/// as {"bytes": "<base64>"}.
std::string PlanToJson(const ChangePlan &plan);

/// The plan in text. A page may list fewer changes than it had (those left out are not
/// written), but never part of a group: such a page is refused, named in refused with why.
/// Nothing, with problem set, when text is no plan.
std::optional<ChangePlan> PlanFromJson(
    std::string_view text, std::vector<std::string> &refused, std::string &problem);

/// --apply PLAN: writes the changes the plan lists, each page only while its bytes are still
/// those the plan was made from (cli_review.cpp).
int ApplyPlanCommand(const CliOptions &options, std::FILE *out, std::FILE *err);

/// --interactive's question for one change: the answer read from in (a line), as one of 'y',
/// 'n', 'a' (all in this page) or 'q' (quit; also at the end of input).
char AskChange(std::FILE *in, std::FILE *err);

} // namespace sorvex
