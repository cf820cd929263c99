// The plain way of telling the line ends a changed page is written back with, for the tests
// that hold a pass to a plain loop.
#pragma once

#include <string>
#include <vector>

namespace sorvex {

// The bytes a page read as bytes (its CR LF pairs folded to give folded) is written back as once
// changed to document, each byte of which comes from origin (-1: put in by a change), the plain
// way: a byte from the page keeps its line end; an LF put in ends as the line of the page does
// that the change begins on, or as the page's last line when no line end follows.
inline std::string WrittenWithLineEnds(const std::string &bytes, const std::string &folded,
    const std::string &document, const std::vector<int> &origin)
{
    std::vector<bool> crLf; // of each byte of folded
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const bool pair = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
        crLf.push_back(pair);
        at += pair ? 1 : 0;
    }
    std::string out;
    int lastKept = -1;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (origin[i] >= 0) {
            lastKept = origin[i];
            if (c == '\n' && crLf[std::size_t(origin[i])])
                out += '\r';
        } else if (c == '\n' && (out.empty() || out.back() != '\r')) {
            std::size_t lf = folded.find('\n', std::size_t(lastKept + 1));
            if (lf == std::string::npos)
                lf = folded.rfind('\n');
            if (lf != std::string::npos && crLf[lf])
                out += '\r';
        }
        out += c;
    }
    return out;
}

// What a pass offers to write for a page: the page as it was when it only finds, else
// document with the line ends WrittenWithLineEnds gives (the same bytes on a page without CR).
inline std::string ExpectedWrite(bool replace, const std::string &bytes, const std::string &folded,
    const std::string &document, const std::vector<int> &origin)
{
    return replace ? WrittenWithLineEnds(bytes, folded, document, origin) : bytes;
}

} // namespace sorvex
