// What sorvex-cli prints: result rows in its three formats, the diff of a dry run and the
// progress line.
#pragma once

#include "cli_options.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace sorvex {

/// What begins each message of sorvex-cli on standard error.
inline const std::string MESSAGE_PREFIX = "sorvex-cli: ";

/// Writes text to stream as it is.
void Print(std::FILE *stream, std::string_view text);

/// One result row as text, ending with a line feed. path holds bytes as stored (not
/// necessarily UTF-8); line and column are 1-based.
///  - GREP: "path:line:column"
///  - REPORT: "File: path\t\tLine: line\tColumn: column\tText: hit", the window's saved
///    results (hit: the hit with some of its line, tabs as blanks)
///  - JSON: {"path":"...","line":n,"column":n}; a path that is not UTF-8 is given as its bytes,
///    {"path":{"bytes":"<base64>"},...}, so that a script can open the file it names
/// In GREP and REPORT rows the path is escaped as EscapeName does, unless nul is set: the path
/// then stands as stored and a NUL byte follows it in place of what would come next (":" or
/// "\t\t"), so that any name can be read back.
std::string FormatRow(RowFormat format, std::string_view path, int line, int column,
    bool nul = false, std::string_view hit = {});
/// path as GREP and REPORT rows name it: escaped, or with nul as stored.
std::string RowName(std::string_view path, bool nul);
/// Appends a GREP row to out for a name made by RowName: for a run of rows of one file, which
/// need not spell its name out each time.
void AppendGrepRow(std::string &out, std::string_view name, int line, int column, bool nul);

/// name with its control bytes escaped, so that it can neither break a row in two nor send a
/// terminal an escape sequence: "\n", "\t" and the other C escapes as two characters, every
/// other byte below 32 and 127 as "\" and three octal digits ("\033"), and "\" itself as
/// "\\". Other bytes, UTF-8 included, stand as they are.
std::string EscapeName(std::string_view name);

/// "start,length" of one side of a diff's hunk (start 1-based); an empty side names the line
/// before it, as diff does.
std::string HunkRange(int first, int length);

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
