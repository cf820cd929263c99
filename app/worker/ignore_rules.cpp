#include "ignore_rules.h"

#include <cctype>

namespace sorvex {

namespace {

    // A match fails in one of three ways: here only; everywhere, since the text ran out (no
    // later start can do better); or up to the nearest "**", since a '*' met a '/' it may not
    // cross. The last two let the outer loops give up early.
    enum GlobResult { MATCH, NO_MATCH, ABORT_ALL, ABORT_TO_STARSTAR };

    char lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }

    bool inClass(std::string_view name, unsigned char c)
    {
        if (name == "alnum")
            return std::isalnum(c);
        if (name == "alpha")
            return std::isalpha(c);
        if (name == "blank")
            return c == ' ' || c == '\t';
        if (name == "cntrl")
            return std::iscntrl(c);
        if (name == "digit")
            return std::isdigit(c);
        if (name == "graph")
            return std::isgraph(c);
        if (name == "lower")
            return std::islower(c);
        if (name == "print")
            return std::isprint(c);
        if (name == "punct")
            return std::ispunct(c);
        if (name == "space")
            return std::isspace(c);
        if (name == "upper")
            return std::isupper(c);
        return std::isxdigit(c); // the caller checked the name is one of the twelve
    }

    bool isClassName(std::string_view name)
    {
        static constexpr std::string_view NAMES[] = { "alnum", "alpha", "blank", "cntrl", "digit",
            "graph", "lower", "print", "punct", "space", "upper", "xdigit" };
        for (std::string_view known : NAMES)
            if (known == name)
                return true;
        return false;
    }

    // Matches the set that begins after the '[' at p[i]; on MATCH, i is left on its ']'.
    GlobResult matchSet(std::string_view p, std::size_t &i, char textByte, bool fold)
    {
        const auto at = [&p](std::size_t k) { return k < p.size() ? p[k] : '\0'; };
        const unsigned char t = static_cast<unsigned char>(fold ? lower(textByte) : textByte);
        char c = at(++i);
        const bool negated = c == '!' || c == '^';
        if (negated)
            c = at(++i);
        bool matched = false;
        char previous = 0;
        // The first byte of a set may be ']' itself, so the test for the end comes after it.
        do {
            if (c == '\0')
                return ABORT_ALL;
            if (c == '\\') {
                c = at(++i);
                if (c == '\0')
                    return ABORT_ALL;
                if (t == static_cast<unsigned char>(c))
                    matched = true;
            } else if (c == '-' && previous && at(i + 1) && at(i + 1) != ']') {
                c = at(++i);
                if (c == '\\') {
                    c = at(++i);
                    if (c == '\0')
                        return ABORT_ALL;
                }
                const unsigned char low = static_cast<unsigned char>(previous);
                const unsigned char high = static_cast<unsigned char>(c);
                if (t <= high && t >= low)
                    matched = true;
                else if (fold && t >= 'a' && t <= 'z' && t - 32 <= high && t - 32 >= low)
                    matched = true;
                c = 0; // a range's end begins no range
            } else if (c == '[' && at(i + 1) == ':') {
                const std::size_t start = i + 2;
                std::size_t end = start;
                while (at(end) && at(end) != ']')
                    ++end;
                if (!at(end))
                    return ABORT_ALL;
                if (end == start || at(end - 1) != ':') {
                    // No ":]": the '[' is a byte of the set.
                    if (t == '[')
                        matched = true;
                } else {
                    const std::string_view name = p.substr(start, end - 1 - start);
                    if (!isClassName(name))
                        return ABORT_ALL;
                    if (inClass(name, t)
                        || (fold && name == "upper" && std::islower(t) && inClass(name, t - 32))
                        || (fold && name == "lower" && std::isupper(t)))
                        matched = true;
                    i = end;
                    c = 0;
                }
            } else if (t == static_cast<unsigned char>(fold ? lower(c) : c)) {
                matched = true;
            }
            previous = c;
            c = at(++i);
        } while (c != ']');
        if (matched == negated || textByte == '/')
            return NO_MATCH;
        return MATCH;
    }

    GlobResult matchFrom(
        std::string_view p, std::size_t pi, std::string_view t, std::size_t ti, bool fold)
    {
        const auto pat = [&p](std::size_t k) { return k < p.size() ? p[k] : '\0'; };
        for (; pi < p.size(); ++pi, ++ti) {
            char c = p[pi];
            if (ti >= t.size() && c != '*')
                return ABORT_ALL;
            const char textByte = ti < t.size() ? t[ti] : '\0';
            switch (c) {
            case '\\':
                // A trailing '\' stands for nothing, and so matches no byte.
                c = pat(++pi);
                [[fallthrough]];
            default:
                if (fold ? lower(textByte) != lower(c) : textByte != c)
                    return NO_MATCH;
                continue;
            case '?':
                if (textByte == '/')
                    return NO_MATCH;
                continue;
            case '[': {
                const GlobResult set = matchSet(p, pi, textByte, fold);
                if (set != MATCH)
                    return set;
                continue;
            }
            case '*':
                break;
            }
            // A '*', or a run of them.
            bool crossesFolders = false;
            if (pat(pi + 1) == '*') {
                const std::size_t first = pi;
                while (pat(pi + 1) == '*')
                    ++pi;
                const char after = pat(pi + 1);
                if ((first == 0 || p[first - 1] == '/')
                    && (after == '\0' || after == '/' || (after == '\\' && pat(pi + 2) == '/'))) {
                    // "**/" may stand for no folder at all.
                    if (after == '/' && matchFrom(p, pi + 2, t, ti, fold) == MATCH)
                        return MATCH;
                    crossesFolders = true;
                }
            }
            ++pi; // on what follows the stars
            if (pi >= p.size()) {
                // A trailing "**" takes everything; a trailing '*' the rest of one name only.
                if (!crossesFolders && t.find('/', ti) != std::string_view::npos)
                    return NO_MATCH;
                return MATCH;
            }
            if (!crossesFolders && p[pi] == '/') {
                // One star before a '/': the rest of this name, then on from its '/'.
                const std::size_t slash = t.find('/', ti);
                if (slash == std::string_view::npos)
                    return NO_MATCH;
                // The two '/' match; the loop's step goes on after them.
                ti = slash;
                continue;
            }
            for (; ti < t.size(); ++ti) {
                const GlobResult rest = matchFrom(p, pi, t, ti, fold);
                if (rest != NO_MATCH) {
                    if (!crossesFolders || rest != ABORT_TO_STARSTAR)
                        return rest;
                } else if (!crossesFolders && t[ti] == '/') {
                    return ABORT_TO_STARSTAR;
                }
            }
            return ABORT_ALL;
        }
        return ti < t.size() ? NO_MATCH : MATCH;
    }

    // The length of the start of a glob that holds no special byte.
    std::size_t plainLength(std::string_view glob)
    {
        const std::size_t special = glob.find_first_of("*?[\\");
        return special == std::string_view::npos ? glob.size() : special;
    }

    bool equalBytes(std::string_view a, std::string_view b, bool fold)
    {
        if (a.size() != b.size())
            return false;
        if (!fold)
            return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i]))
                return false;
        return true;
    }

} // namespace

bool GlobMatch(std::string_view pattern, std::string_view text, bool foldCase)
{
    return matchFrom(pattern, 0, text, 0, foldCase) == MATCH;
}

void IgnoreList::Add(std::string_view line, bool negation, bool foldCase)
{
    Pattern pattern;
    if (negation && !line.empty() && line.front() == '!') {
        pattern.bNegated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        pattern.bFoldersOnly = true;
        line.remove_suffix(1);
    }
    pattern.bWholePath = line.find('/') != std::string_view::npos;
    if (!line.empty() && line.front() == '/')
        line.remove_prefix(1);
    // A pattern of nothing names nothing.
    if (line.empty())
        return;
    pattern.glob.assign(line);
    pattern.bLiteral = plainLength(line) == line.size();
    pattern.bFoldCase = foldCase;
    m_patterns.push_back(std::move(pattern));
}

void IgnoreList::AddFile(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // Trailing blanks go, but one escaped with '\' stays, and so does all before it.
        std::size_t keep = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                if (++i >= line.size()) {
                    keep = line.size();
                    break;
                }
                keep = i + 1;
            } else if (line[i] != ' ') {
                keep = i + 1;
            }
        }
        Add(line.substr(0, keep), true, false);
    }
}

void IgnoreList::AddExclusion(std::string_view glob)
{
    Add(glob, false, true);
}

IgnoreList::Verdict IgnoreList::Judge(std::string_view path, bool isFolder) const
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last pattern that matches decides.
    for (auto it = m_patterns.rbegin(); it != m_patterns.rend(); ++it) {
        const Pattern &pattern = *it;
        if (pattern.bFoldersOnly && !isFolder)
            continue;
        const std::string_view subject = pattern.bWholePath ? path : name;
        const bool matches = pattern.bLiteral ? equalBytes(pattern.glob, subject, pattern.bFoldCase)
                                              : GlobMatch(pattern.glob, subject, pattern.bFoldCase);
        if (matches)
            return pattern.bNegated ? KEPT : IGNORED;
    }
    return NO_VERDICT;
}

} // namespace sorvex
