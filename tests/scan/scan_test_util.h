// Small helpers shared by the scanner tests.
#pragma once

#include "reference.h"
#include "sorvexscan.h"

#include <ostream>
#include <string>
#include <vector>

namespace sorvex::test {

/// A tag array that deletes its records when it goes, as every caller of the library must.
struct OwnedTags
{
    CArray<TAG *, TAG *> a;
    OwnedTags() = default;
    OwnedTags(const OwnedTags &) = delete;
    OwnedTags &operator=(const OwnedTags &) = delete;
    ~OwnedTags() { ref::FreeTags(a); }
};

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
