// Small helpers shared by the scanner tests.
#pragma once

#include "reference.h"
#include "sorvexscan.h"

#include <ostream>
#include <string>
#include <vector>

namespace sorvex::test {

/// The fields of one TAG, comparable and printable.
struct TagFields
{
    std::string name;
    int openLt, openGt, closeLt, closeGt;
    bool operator==(const TagFields &) const = default;
};

inline std::vector<TagFields> Fields(const CArray<TAG *, TAG *> &tags)
{
    std::vector<TagFields> out;
    for (const TAG *t : tags)
        out.push_back({ t->name.str(), t->openLt, t->openGt, t->closeLt, t->closeGt });
    return out;
}

inline std::ostream &operator<<(std::ostream &os, const TagFields &t)
{
    return os << "{" << t.name << " " << t.openLt << " " << t.openGt << " " << t.closeLt << " "
              << t.closeGt << "}";
}

/// start, dashOpen, dashClose and end of each comment.
inline std::vector<std::vector<int>> Fields(const CArray<COMMENT, COMMENT> &comments)
{
    std::vector<std::vector<int>> out;
    for (const COMMENT &c : comments)
        out.push_back({ c.start, c.dashOpen, c.dashClose, c.end });
    return out;
}

/// start and end of each text run.
inline std::vector<std::vector<int>> Fields(const CArray<TEXT, TEXT> &texts)
{
    std::vector<std::vector<int>> out;
    for (const TEXT &t : texts)
        out.push_back({ t.start, t.end });
    return out;
}

/// Whether every comment and text record still has its empty text, as the library leaves it.
template <class Records> bool TextsEmpty(const Records &records)
{
    for (const auto &r : records)
        if (!r.text.IsEmpty())
            return false;
    return true;
}

inline MODIFIER Options(int start, int matchCase = 1, int ignoreWhitespace = 0, int replace = 0)
{
    MODIFIER m;
    m.start = start;
    m.matchCase = matchCase;
    m.ignoreWhitespace = ignoreWhitespace;
    m.replace = replace;
    return m;
}

} // namespace sorvex::test
