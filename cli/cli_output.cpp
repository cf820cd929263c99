/*
 * Produces the text sorvex-cli prints. FormatRow renders a hit as a GREP, REPORT or JSON row,
 * naming the file through RowName, which escapes it unless names end with NUL. UnifiedDiff takes
 * dtl's line diff, puts removals before additions in each run of changes, then groups the changes
 * into hunks with three context lines. ProgressLine redraws one status line in place, at most
 * every 100 ms.
 */
#include "cli_output.h"

#include "json_bytes.h"

#include <algorithm>
#include <charconv>
#include <dtl/dtl.hpp>
#include <nlohmann/json.hpp>
#include <vector>

namespace sorvex {

namespace {

    constexpr int CONTEXT_LINES = 3;
    constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

    // Lines with their line feeds, so that a last line without one differs from the same line
    // with one, as it does on disk.
    std::vector<std::string_view> SplitLines(std::string_view text)
    {
        // Each piece keeps its '\n', and empty text gives no pieces: "a\nb" gives "a\n" and "b".
        // The pieces are views into text, so it must outlive them.
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
            lines.push_back(text.substr(0, length));
            text.remove_prefix(length);
        }
        return lines;
    }

    struct DiffLine
    {
        char mark; // ' ', '-' or '+'
        std::string_view line;
    };

    // The edit script with each run of changes put as diff prints it: removed lines first.
    std::vector<DiffLine> EditScript(std::string_view oldText, std::string_view newText)
    {
        std::vector<std::string_view> a = SplitLines(oldText), b = SplitLines(newText);
        dtl::Diff<std::string_view, std::vector<std::string_view>> diff(a, b);
        diff.onHuge();
        diff.compose();
        std::vector<DiffLine> script, added;
        // Additions wait for the next common line or the end, while deletions go out at once, so
        // in each run of changes every '-' precedes every '+': the sequence +x, -a, c becomes -a,
        // +x, c.
        for (const auto &[line, info] : diff.getSes().getSequence()) {
            if (info.type == dtl::SES_ADD) {
                added.push_back({ '+', line });
                continue;
            }
            if (info.type == dtl::SES_COMMON) {
                script.insert(script.end(), added.begin(), added.end());
                added.clear();
            }
            script.push_back({ info.type == dtl::SES_DELETE ? '-' : ' ', line });
        }
        script.insert(script.end(), added.begin(), added.end());
        return script;
    }

    // Keeps the end of text: width 10 on a 14-byte text gives "..." and its last 7 bytes; a width
    // of 3 or less leaves dots only.
    std::string ShortenLeft(std::string_view text, std::size_t width)
    {
        if (text.size() <= width)
            return std::string(text);
        if (width <= 3)
            return std::string(width, '.');
        std::string shortened = "...";
        shortened += text.substr(text.size() - (width - 3));
        return shortened;
    }

} // namespace

std::string HunkRange(int first, int length)
{
    if (length == 0)
        return std::to_string(first - 1) + ",0";
    if (length == 1)
        return std::to_string(first);
    return std::to_string(first) + "," + std::to_string(length);
}

void Print(std::FILE *stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string EscapeName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const char *named = nullptr;
        switch (c) {
        case '\a':
            named = "\\a";
            break;
        case '\b':
            named = "\\b";
            break;
        case '\t':
            named = "\\t";
            break;
        case '\n':
            named = "\\n";
            break;
        case '\v':
            named = "\\v";
            break;
        case '\f':
            named = "\\f";
            break;
        case '\r':
            named = "\\r";
            break;
        case '\\':
            named = "\\\\";
            break;
        default:
            break;
        }
        // Named escapes win, so a tab gives "\t". Any other control byte gives octal digits from
        // its top two, middle three and low three bits: 27 gives "\033" and 127 gives "\177".
        if (named) {
            out += named;
        } else if (byte < 32 || byte == 127) {
            const char octal[] = { '\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                char('0' + (byte & 7)) };
            out.append(octal, sizeof octal);
        } else {
            out += c;
        }
    }
    return out;
}

std::string RowName(std::string_view path, bool nul)
{
    return nul ? std::string(path) : EscapeName(path);
}

std::string FormatRow(
    RowFormat format, std::string_view path, int line, int column, bool nul, std::string_view hit)
{
    switch (format) {
    case RowFormat::REPORT: {
        // As in the window's saved results: a line's indent dropped, and a tab of the text
        // made a blank, since it would read as the next field.
        hit.remove_prefix(std::min(hit.find_first_not_of(" \t"), hit.size()));
        std::string text(hit);
        std::replace(text.begin(), text.end(), '\t', ' ');
        return "File: " + RowName(path, nul) + (nul ? std::string(1, '\0') : std::string())
            + "\t\tLine: " + std::to_string(line) + "\tColumn: " + std::to_string(column)
            + "\tText: " + text + "\n";
    }
    case RowFormat::JSON: {
        nlohmann::ordered_json row;
        row["path"] = BytesToJson<nlohmann::ordered_json>(path);
        row["line"] = line;
        row["column"] = column;
        return row.dump() + "\n";
    }
    case RowFormat::GREP:
        break;
    }
    std::string row;
    AppendGrepRow(row, RowName(path, nul), line, column, nul);
    return row;
}

void AppendGrepRow(std::string &out, std::string_view name, int line, int column, bool nul)
{
    char digits[16];
    out += name;
    // With nul, only the ':' after the name becomes a NUL; the one between line and column stays.
    out += nul ? '\0' : ':';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
    out += ':';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, column).ptr);
    out += '\n';
}

std::string UnifiedDiff(std::string_view oldName, std::string_view newName,
    std::string_view oldText, std::string_view newText)
{
    if (oldText == newText)
        return {};
    std::vector<DiffLine> script = EditScript(oldText, newText);
    const int n = int(script.size());
    std::string out = "--- " + std::string(oldName) + "\n+++ " + std::string(newName) + "\n";
    int oldLine = 1, newLine = 1; // numbers of the lines at position i of the script
    int i = 0;
    while (true) {
        int change = i;
        while (change < n && script[change].mark == ' ')
            ++change;
        if (change == n)
            break;
        // A hunk runs from CONTEXT_LINES before its first change to CONTEXT_LINES after its
        // last; changes closer than twice that share one hunk.
        int start = std::max(i, change - CONTEXT_LINES);
        int end = change;
        // A gap of up to 6 common lines joins the next run of changes into the hunk. With a gap of
        // 7, the first hunk takes 3 lines after its changes and the next takes 3 before its own,
        // leaving one line out.
        while (true) {
            while (end < n && script[end].mark != ' ')
                ++end;
            int common = end;
            while (common < n && script[common].mark == ' ')
                ++common;
            if (common == n || common - end > 2 * CONTEXT_LINES) {
                end = std::min(n, end + CONTEXT_LINES);
                break;
            }
            end = common;
        }
        for (int k = i; k < start; ++k) {
            oldLine += script[k].mark != '+';
            newLine += script[k].mark != '-';
        }
        // A '+' counts only on the new side and a '-' only on the old: 3 context lines, 1 removed
        // and 2 added give old 7 and new 8.
        int oldCount = 0, newCount = 0;
        for (int k = start; k < end; ++k) {
            oldCount += script[k].mark != '+';
            newCount += script[k].mark != '-';
        }
        out +=
            "@@ -" + HunkRange(oldLine, oldCount) + " +" + HunkRange(newLine, newCount) + " @@\n";
        for (int k = start; k < end; ++k) {
            out += script[k].mark;
            out += script[k].line;
            // Only the last line of either text can lack its line feed.
            if (!script[k].line.ends_with('\n'))
                out += "\n\\ No newline at end of file\n";
        }
        oldLine += oldCount;
        newLine += newCount;
        i = end;
    }
    return out;
}

std::string ProgressLine::Text(
    std::string_view path, int index, int count, int position, int length, int width)
{
    std::string head = "[";
    head += std::to_string(index + 1) + "/" + std::to_string(count) + "] ";
    // An empty file shows 0%; 50 of 200 bytes gives 25%.
    int percent = length > 0 ? int(100LL * std::clamp(position, 0, length) / length) : 0;
    std::string tail = " ";
    tail += std::to_string(percent) + "%";
    // One column is left free: writing the last one makes some terminals wrap.
    int room = width - 1 - int(head.size()) - int(tail.size());
    // At index 2 of 10, 25% and width 80, "[3/10] " takes 7 columns and " 25%" takes 4, leaving 68
    // for the path. With under 4 columns of room, only the head is drawn.
    if (room < 4)
        return ShortenLeft(head, std::size_t(std::max(width - 1, 0)));
    return head + ShortenLeft(path, std::size_t(room)) + tail;
}

void ProgressLine::Update(std::string_view path, int index, int count, int position, int length)
{
    auto now = std::chrono::steady_clock::now();
    // Also after a Clear, so that rows printed between draws do not make it flicker.
    if (m_lastDraw != std::chrono::steady_clock::time_point {}
        && now - m_lastDraw < REDRAW_INTERVAL)
        return;
    m_lastDraw = now;
    m_bShown = true;
    // "\r" returns to the line's start, and "\033[K" erases what a longer earlier text left
    // behind.
    std::string line = "\r";
    line += Text(path, index, count, position, length, m_nWidth);
    line += "\033[K";
    std::fwrite(line.data(), 1, line.size(), m_pStream);
    std::fflush(m_pStream);
}

void ProgressLine::Clear()
{
    if (!m_bShown)
        return;
    m_bShown = false;
    std::fputs("\r\033[K", m_pStream);
    std::fflush(m_pStream);
}

} // namespace sorvex
