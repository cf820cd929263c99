// What sorvex-cli prints: result rows in its three formats, the diff of a dry run and the
// progress line.
#pragma once

#include "cli_options.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace sorvex {

/// One result row as text, ending with a line feed. path holds bytes as stored (not
/// necessarily UTF-8); line and column are 1-based.
///  - GREP: "path:line:column"
///  - REPORT: "File: path\t\tLine: line\tColumn: column", the window's saved results
///  - JSON: {"path":"...","line":n,"column":n}, bytes that are not UTF-8 shown as U+FFFD
std::string FormatRow(RowFormat format, std::string_view path, int line, int column);

/// A unified diff (three lines of context) from oldText to newText under the headers
/// "--- oldName" and "+++ newName"; empty when the texts are equal. Lines end at LF; a last
/// line without one is followed by "\ No newline at end of file", as diff prints it.
std::string UnifiedDiff(std::string_view oldName, std::string_view newName,
    std::string_view oldText, std::string_view newText);

/// The one-line progress display on a terminal: redrawn in place, at most every 100 ms.
class ProgressLine
{
public:
    /// stream: where it draws; width: the terminal's columns.
    ProgressLine(std::FILE *stream, int width)
        : m_pStream(stream)
        , m_nWidth(width)
    { }
    /// Target index (0-based) of count, by path, at position of length bytes.
    void Update(std::string_view path, int index, int count, int position, int length);
    /// Wipes the line, so that other messages start on a clean line.
    void Clear();

    /// The text drawn for the given state, cut to width columns.
    static std::string Text(
        std::string_view path, int index, int count, int position, int length, int width);

private:
    std::FILE *m_pStream;
    int m_nWidth;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_lastDraw {};
};

} // namespace sorvex
