/*
 * Builds a unified diff from a page's byte edits, turns a ChangePlan into JSON and back, asks the
 * --interactive question and carries out --apply. EditsDiff indexes the page's line starts with
 * Lines, merges edits whose lines overlap into Blocks, then joins Blocks whose context windows
 * meet into hunks, keeping a running line shift for the new side's numbers. PlanFromJson checks
 * format, version, edit order and whole groups before a page enters the plan. ApplyPlanCommand
 * reads the file, parses it, opens a run recorder unless journaling is off and hands every listed
 * edit to ApplyChanges.
 */
#include "cli_review.h"

#include "cli_commands.h"
#include "cli_output.h"
#include "cli_run.h"
#include "cli_search.h"
#include "json_bytes.h"
#include "pass_settings.h"
#include "search_job.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvex {

namespace {

    using Json = nlohmann::json;

    // The number of unchanged lines shown before and after each changed block; it also decides
    // when two blocks share one hunk.
    constexpr int CONTEXT = 3;
    // PlanToJson writes both, and PlanFromJson checks them first, refusing any plan whose format
    // text or version differs.
    constexpr const char *PLAN_FORMAT = "sorvex change plan";
    constexpr int PLAN_VERSION = 1;

    // The lines of a page, each from its first byte to just past its LF (the last may lack one).
    class Lines
    {
    public:
        // m_starts stays ascending, which Of relies on for its binary search; m_text is only
        // viewed, so the text must outlive the object.
        explicit Lines(std::string_view text)
            : m_text(text)
        {
            // Offset 0 always starts a line, so even an empty text has one line, running from 0 to
            // 0.
            m_starts.push_back(0);
            for (std::size_t at = text.find('\n'); at != std::string_view::npos;
                 at = text.find('\n', at + 1))
                if (at + 1 < text.size())
                    m_starts.push_back(at + 1);
        }
        int Count() const { return int(m_starts.size()); }
        // The 0-based line that holds offset (the last line for an offset at the end).
        int Of(std::size_t offset) const
        {
            // upper_bound finds the first start past offset, and the line before it holds offset.
            // With starts {0, 2}, offset 1 (the first line feed) gives 1 - 1 = 0, and offset 2
            // gives 2 - 1 = 1, as does offset 4 at the end of a 4-byte text.
            return int(std::upper_bound(m_starts.begin(), m_starts.end(), offset)
                       - m_starts.begin())
                - 1;
        }
        std::size_t Start(int line) const { return m_starts[std::size_t(line)]; }
        std::size_t End(int line) const
        {
            // A line ends where the next begins, so End includes the line feed; the last line ends
            // at the end of the text.
            return line + 1 < Count() ? m_starts[std::size_t(line) + 1] : m_text.size();
        }

    private:
        std::string_view m_text;
        std::vector<std::size_t> m_starts;
    };

    // Lines of text as a diff prints them, each with mark in front.
    void AppendLines(std::string &out, char mark, std::string_view text)
    {
        // Each piece up to and including its line feed gets one mark, and only a last piece
        // without one is followed by the no-newline marker line. Empty text appends nothing.
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
            out += mark;
            out += text.substr(0, length);
            if (end == std::string_view::npos)
                out += "\n\\ No newline at end of file\n";
            text.remove_prefix(length);
        }
    }

    int LineCount(std::string_view text)
    {
        // Counts line feeds, plus one for an unterminated tail: "a\nb" gives 2, "a\n" gives 1 and
        // "" gives 0, matching how AppendLines splits text.
        return int(std::count(text.begin(), text.end(), '\n'))
            + (!text.empty() && text.back() != '\n' ? 1 : 0);
    }

    // The lines first to last (0-based) that some edits change, with the edits.
    struct Block
    {
        // first and last are inclusive; edits points into the vector given to EditsDiff and is
        // used only during that call.
        int first = 0, last = 0;
        std::vector<const PageEdit *> edits;
    };

} // namespace

std::string EditsDiff(std::string_view oldName, std::string_view newName, std::string_view original,
    const std::vector<PageEdit> &edits, const std::vector<bool> *only)
{
    const Lines lines(original);
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // An edit beyond the end of only counts as not chosen.
        if (only && (i >= only->size() || !(*only)[i]))
            continue;
        const PageEdit &edit = edits[i];
        // Offsets and lengths are clamped to the page, so an edit reaching past the end touches
        // the last line instead of reading beyond it.
        const std::size_t from = std::min(std::size_t(edit.offset), original.size());
        const std::size_t to = std::min(from + edit.oldBytes.size(), original.size());
        int first = lines.Of(from);
        // The last line is the one holding the last byte taken out; an insertion that takes
        // nothing uses the line of its offset.
        int last = lines.Of(to > from ? to - 1 : from);
        // A line end taken out without another put in joins the next line to this one.
        if (to > from && original[to - 1] == '\n' && !edit.newBytes.ends_with('\n')
            && last + 1 < lines.Count())
            ++last;
        // Only the previous block is compared, so edits are expected in ascending offset order. An
        // edit starting on a line the previous block already covers extends that block rather than
        // opening a new one.
        if (!blocks.empty() && first <= blocks.back().last) {
            blocks.back().last = std::max(blocks.back().last, last);
            blocks.back().edits.push_back(&edit);
        } else {
            blocks.push_back({ first, last, { &edit } });
        }
    }
    if (blocks.empty())
        return {};

    std::string out = "--- " + std::string(oldName) + "\n+++ " + std::string(newName) + "\n";
    int shift = 0; // lines the blocks before add, less those they take
    for (std::size_t b = 0; b < blocks.size();) {
        // A hunk: the blocks whose context meets, with CONTEXT lines before and after.
        std::size_t e = b + 1;
        while (e < blocks.size() && blocks[e].first - CONTEXT <= blocks[e - 1].last + CONTEXT + 1)
            ++e;
        // The hunk reaches CONTEXT lines beyond its outer blocks, clamped to the first and last
        // line of the page.
        const int from = std::max(0, blocks[b].first - CONTEXT);
        const int to = std::min(lines.Count() - 1, blocks[e - 1].last + CONTEXT);
        std::string body;
        int oldCount = 0, newCount = 0;
        int line = from;
        for (std::size_t k = b; k < e; ++k) {
            const Block &block = blocks[k];
            // The unchanged lines from where the previous block ended (or from the hunk start) up
            // to this block count on both sides.
            const std::size_t keptFrom = lines.Start(line), keptTo = lines.Start(block.first);
            AppendLines(body, ' ', original.substr(keptFrom, keptTo - keptFrom));
            oldCount += block.first - line;
            newCount += block.first - line;
            const std::size_t start = lines.Start(block.first), end = lines.End(block.last);
            std::string changed;
            std::size_t at = start;
            // The block's new text is the original with each edit's old bytes swapped for its new
            // ones, copied in offset order; this needs the block's edits sorted and not
            // overlapping.
            for (const PageEdit *edit : block.edits) {
                changed.append(original.substr(at, std::size_t(edit->offset) - at));
                changed += edit->newBytes;
                at = std::size_t(edit->offset) + edit->oldBytes.size();
            }
            changed.append(original.substr(at, end - at));
            AppendLines(body, '-', original.substr(start, end - start));
            AppendLines(body, '+', changed);
            // The old side counts the block's whole lines, and the new side counts lines of the
            // rebuilt text, which may differ. Replacing "b" in the line "ab\n" with "x\ny" gives
            // "ax\ny\n": one old line, two new.
            oldCount += block.last - block.first + 1;
            newCount += LineCount(changed);
            line = block.last + 1;
        }
        // min keeps Start in range when the last block ends on the page's last line; line then
        // passes to, and no trailing context is printed.
        const std::size_t keptFrom = lines.Start(std::min(line, lines.Count() - 1));
        if (line <= to) {
            AppendLines(body, ' ', original.substr(keptFrom, lines.End(to) - keptFrom));
            oldCount += to - line + 1;
            newCount += to - line + 1;
        }
        const int newFrom = from + 1 + shift;
        out +=
            "@@ -" + HunkRange(from + 1, oldCount) + " +" + HunkRange(newFrom, newCount) + " @@\n";
        out += body;
        shift += newCount - oldCount;
        b = e;
    }
    return out;
}

std::string PlanToJson(const ChangePlan &plan)
{
    Json root = Json::object();
    root["format"] = PLAN_FORMAT;
    root["version"] = PLAN_VERSION;
    Json query = Json::object();
    query["find"] = BytesToJson<Json>(plan.query.find);
    query["replace"] = BytesToJson<Json>(plan.query.replace);
    query["folder"] = BytesToJson<Json>(plan.query.folder);
    query["pattern"] = BytesToJson<Json>(plan.query.pattern);
    query["change"] = BytesToJson<Json>(plan.query.change);
    root["query"] = std::move(query);
    root["backup"] = plan.bBackup;
    Json pages = Json::array();
    for (const PageChanges &page : plan.pages) {
        Json entry = Json::object();
        entry["path"] = BytesToJson<Json>(page.target.view());
        entry["destination"] = BytesToJson<Json>(page.destination.view());
        entry["size"] = page.identity.size;
        entry["mtime_ns"] = page.identity.mtimeNs;
        entry["sha256"] = page.identity.sha256;
        // group_sizes counts each group's edits among all the page's edits; PlanFromJson compares
        // these counts with the edits a possibly trimmed plan still lists.
        Json sizes = Json::array();
        for (int group = 0; group < page.groupCount; ++group)
            sizes.push_back(std::count_if(page.edits.begin(), page.edits.end(),
                [&](const PageEdit &edit) { return edit.group == group; }));
        entry["group_sizes"] = std::move(sizes);
        Json changes = Json::array();
        for (const PageEdit &edit : page.edits) {
            Json change = Json::object();
            change["offset"] = edit.offset;
            change["line"] = edit.line;
            change["old"] = BytesToJson<Json>(edit.oldBytes);
            change["new"] = BytesToJson<Json>(edit.newBytes);
            change["group"] = edit.group;
            change["hits"] = edit.hits;
            changes.push_back(std::move(change));
        }
        entry["changes"] = std::move(changes);
        pages.push_back(std::move(entry));
    }
    root["pages"] = std::move(pages);
    return root.dump(1) + "\n";
}

std::optional<ChangePlan> PlanFromJson(
    std::string_view text, std::vector<std::string> &refused, std::string &problem)
{
    try {
        // Parse errors, missing keys and wrong types throw from parse, at and get, and end in the
        // catch below as a damaged plan.
        const Json root = Json::parse(text);
        // A missing format reads as an empty string and so is refused like a wrong one.
        if (!root.is_object() || root.value("format", std::string()) != PLAN_FORMAT) {
            problem = "it is not a plan that sorvex-cli --dry-run --json wrote";
            return std::nullopt;
        }
        if (root.at("version").get<int>() != PLAN_VERSION) {
            problem = "it was written by another version of sorvex-cli (plan version "
                + std::to_string(root.at("version").get<int>()) + ")";
            return std::nullopt;
        }
        ChangePlan plan;
        const Json &query = root.at("query");
        plan.query.find = BytesFromJson(query.at("find"));
        plan.query.replace = BytesFromJson(query.at("replace"));
        plan.query.folder = BytesFromJson(query.at("folder"));
        plan.query.pattern = BytesFromJson(query.at("pattern"));
        plan.query.change = BytesFromJson(query.at("change"));
        plan.bBackup = root.at("backup").get<bool>();
        for (const Json &entry : root.at("pages")) {
            PageChanges page;
            page.target = CString(BytesFromJson(entry.at("path")));
            page.destination = CString(BytesFromJson(entry.at("destination")));
            page.identity.size = entry.at("size").get<long long>();
            page.identity.mtimeNs = entry.at("mtime_ns").get<long long>();
            page.identity.sha256 = entry.at("sha256").get<std::string>();
            const std::vector<int> sizes = entry.at("group_sizes").get<std::vector<int>>();
            page.groupCount = int(sizes.size());
            std::vector<int> listed(sizes.size(), 0);
            // end is the offset just past the previous edit's old bytes; it starts at -1 so that
            // an edit at offset 0 fits.
            long long end = -1;
            bool fits = true;
            for (const Json &change : entry.at("changes")) {
                PageEdit edit;
                edit.offset = change.at("offset").get<long long>();
                // line and hits may be absent; they default to 1 and to no hits.
                edit.line = change.value("line", 1);
                edit.oldBytes = BytesFromJson(change.at("old"));
                edit.newBytes = BytesFromJson(change.at("new"));
                edit.group = change.at("group").get<int>();
                edit.hits = change.value("hits", std::vector<int>());
                // Each edit must start after the previous one's end. After an edit at offset 10
                // with 3 old bytes, end is 13, and an edit at 13 or before marks the page unfit.
                // end still advances past a bad edit, and the remaining edits are still read.
                if (edit.group < 0 || edit.group >= page.groupCount || edit.offset <= end)
                    fits = false;
                else
                    ++listed[std::size_t(edit.group)];
                end = edit.offset + (long long)edit.oldBytes.size();
                page.edits.push_back(std::move(edit));
            }
            const std::string name = EscapeName(page.target.view());
            // An unfit page is refused as a whole, and the loop goes on with the other pages.
            if (!fits) {
                refused.push_back(name + ": its changes are out of order or name no group");
                continue;
            }
            // A group passes when all of its edits or none are listed: sizes [3] with 2 listed
            // refuses the page with "lists 2 of the 3".
            for (std::size_t group = 0; group < sizes.size(); ++group)
                if (listed[group] != 0 && listed[group] != sizes[group]) {
                    refused.push_back(name + ": the plan lists " + std::to_string(listed[group])
                        + " of the " + std::to_string(sizes[group])
                        + " changes of a group that stand or fall together; list all or none");
                    fits = false;
                    break;
                }
            // A page left with no edits is dropped without being named in refused.
            if (fits && !page.edits.empty())
                plan.pages.push_back(std::move(page));
        }
        return plan;
    } catch (const std::exception &e) {
        problem = std::string("it is damaged (") + e.what() + ")";
        return std::nullopt;
    }
}

char AskChange(std::FILE *in, std::FILE *err)
{
    // The question repeats until a line starts with y, n, a or q in either case; only the first
    // character counts, so "Yes" gives 'y'.
    for (;;) {
        Print(err, "Apply this change? [y]es, [n]o, [a]ll in this page, [q]uit: ");
        // err is flushed so the prompt shows before fgets blocks on in.
        std::fflush(err);
        char buffer[64];
        // End of input or a read error answers 'q'.
        if (!std::fgets(buffer, sizeof buffer, in))
            return 'q';
        const char answer = char(std::tolower(static_cast<unsigned char>(buffer[0])));
        if (answer == 'y' || answer == 'n' || answer == 'a' || answer == 'q')
            return answer;
    }
}

int ApplyPlanCommand(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    std::ifstream file(options.applyPlanPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<std::string> refused;
    // A file that cannot be opened leaves file failed, and parsing is skipped.
    std::string problem = file ? std::string() : "it cannot be read";
    std::optional<ChangePlan> plan;
    if (problem.empty())
        plan = PlanFromJson(text.str(), refused, problem);
    // A plan that cannot be read or parsed writes nothing and ends with status 2.
    if (!plan) {
        Print(err,
            MESSAGE_PREFIX + "error: cannot apply the plan " + EscapeName(options.applyPlanPath)
                + ": " + problem + "\n");
        return EXIT_TROUBLE;
    }
    // Refused pages only get a warning here; the remaining pages are still written, and the
    // refusals make the status 2 at the end.
    for (const std::string &page : refused)
        Print(err, MESSAGE_PREFIX + "warning: not written " + page + "\n");

    SearchJob job;
    job.m_bReplace = job.m_bFindAll = 1;
    // Backup comes from the plan, not from the command line.
    job.m_bBackup = plan->bBackup ? 1 : 0;
    PassSettings settings;
    std::shared_ptr<RunRecorder> recorder;
    // The recorder is opened only when journaling is on and some page remains; an untrusted runs
    // folder stops before any page is written. Otherwise the journal stays null.
    if (!options.bNoJournal && !plan->pages.empty()) {
        if (!OpenRunRecorder(plan->query, err, recorder))
            return EXIT_TROUBLE;
    }
    settings.m_pJournal = recorder;
    // The host gets a copy with dry run off so that it writes.
    CliOptions quiet = options;
    quiet.bDryRun = false;
    CliHost host(quiet, out, err, 0);
    ChangeChoice choice;
    // Every listed edit is chosen, since a change is left out by removing it from the plan, not
    // here.
    for (const PageChanges &page : plan->pages)
        choice.emplace_back(page.edits.size(), true);
    const int result = ApplyChanges(job, plan->pages, choice, settings, host);
    if (!options.bQuiet)
        Print(err,
            "Plan applied: " + std::to_string(host.WriteCount()) + " of "
                + std::to_string(plan->pages.size() + refused.size()) + " file(s) written.\n");
    // The run is announced only when at least one page was written.
    if (host.WriteCount() > 0)
        AnnounceRun(recorder.get(), options, err);
    // Status 2 whenever the pass did not complete, the host met an error or skipped a page, or a
    // page was refused; 0 only when none of these happened.
    if (result != PASS_COMPLETED || host.HadError() || host.SkipCount() > 0 || !refused.empty()) {
        Print(err, MESSAGE_PREFIX + "error: not every page of the plan was written; see above\n");
        return EXIT_TROUBLE;
    }
    return EXIT_FOUND;
}

} // namespace sorvex
