#include "ignore_rules.h"

#include "git_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
    // Most lines of an ignore file are such as "*.log" or "**/tmp/**": a look at the end of the
    // name, or for the plain bytes that any match holds, spares the glob most entries of a walk.
    // A plain byte of the glob matches only itself; a '/' beside "**" may match nothing.
    pattern.bSuffix = !pattern.bWholePath && line.size() > 1 && line.front() == '*'
        && plainLength(line.substr(1)) == line.size() - 1;
    if (!pattern.bLiteral && !pattern.bSuffix && !foldCase
        && line.find_first_of("[\\") == std::string_view::npos) {
        std::string_view longest;
        for (std::size_t start = 0; start < line.size();) {
            const std::size_t end = std::min(line.find_first_of("*?/", start), line.size());
            if (end - start > longest.size())
                longest = line.substr(start, end - start);
            start = end + 1;
        }
        pattern.required.assign(longest);
    }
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
        bool matches = false;
        if (pattern.bLiteral)
            matches = equalBytes(pattern.glob, subject, pattern.bFoldCase);
        else if (pattern.bSuffix)
            matches = subject.size() >= pattern.glob.size() - 1
                && equalBytes(std::string_view(pattern.glob).substr(1),
                    subject.substr(subject.size() - (pattern.glob.size() - 1)), pattern.bFoldCase);
        else if (pattern.required.empty()
            || subject.find(pattern.required) != std::string_view::npos)
            matches = GlobMatch(pattern.glob, subject, pattern.bFoldCase);
        if (matches)
            return pattern.bNegated ? KEPT : IGNORED;
    }
    return NO_VERDICT;
}

namespace {

    // Far beyond any ignore file a project keeps; a larger file is no list of patterns.
    constexpr off_t MAX_IGNORE_FILE_BYTES = off_t(16) << 20;

} // namespace

bool ReadSmallFile(const std::string &path, std::string &text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_IGNORE_FILE_BYTES) {
        close(fd);
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || text.size() + std::size_t(got) > std::size_t(MAX_IGNORE_FILE_BYTES)) {
            close(fd);
            return got == 0;
        }
        text.append(buffer, std::size_t(got));
    }
}

namespace {

    std::string environment(const char *name)
    {
        const char *value = std::getenv(name);
        return value ? std::string(value) : std::string();
    }

    std::string expandHome(const std::string &path)
    {
        if (path.starts_with("~/"))
            return environment("HOME") + path.substr(1);
        return path;
    }

    bool isFolder(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool exists(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    // The repository folder of the work tree whose top is top (ending with '/'): its .git
    // folder, or the folder a .git file names ("gitdir: ..."). Empty when there is none.
    std::string gitFolderOf(const std::string &top)
    {
        const std::string dotGit = top + ".git";
        if (isFolder(dotGit))
            return dotGit + "/";
        std::string text;
        if (!ReadSmallFile(dotGit, text) || !text.starts_with("gitdir:"))
            return {};
        std::string named = text.substr(7);
        while (!named.empty() && std::isspace(static_cast<unsigned char>(named.front())))
            named.erase(0, 1);
        while (!named.empty() && std::isspace(static_cast<unsigned char>(named.back())))
            named.pop_back();
        if (named.empty())
            return {};
        if (named.front() != '/')
            named = top + named;
        return named + "/";
    }

} // namespace

std::unique_ptr<IgnoreLevel> ReadIgnoreLevel(const std::string &folder, std::string base,
    const IgnoreLevel *parent, const bool (&present)[IGNORE_FILE_KINDS])
{
    std::unique_ptr<IgnoreLevel> level;
    std::string text;
    for (int kind = 0; kind < IGNORE_FILE_KINDS; ++kind) {
        if (!present[kind] || !ReadSmallFile(folder + std::string(IGNORE_FILE_NAMES[kind]), text))
            continue;
        if (!level)
            level = std::make_unique<IgnoreLevel>();
        level->lists[kind].AddFile(text);
    }
    if (level) {
        bool any = false;
        for (const IgnoreList &list : level->lists)
            any = any || !list.Empty();
        if (!any)
            return nullptr;
        level->parent = parent;
        level->base = std::move(base);
    }
    return level;
}

IgnoreSource IgnoreContext::Judge(
    const IgnoreLevel *innermost, std::string_view path, bool isFolder) const
{
    for (const IgnoreLevel *level = innermost; level; level = level->parent) {
        const std::string_view inLevel = path.substr(level->base.size());
        for (int kind = 0; kind < IGNORE_FILE_KINDS; ++kind) {
            const IgnoreList::Verdict verdict = level->lists[kind].Judge(inLevel, isFolder);
            if (verdict == IgnoreList::IGNORED)
                return IGNORE_FILE_SOURCES[kind];
            if (verdict == IgnoreList::KEPT)
                return IgnoreSource::COUNT;
        }
    }
    switch (infoExclude.Judge(path, isFolder)) {
    case IgnoreList::IGNORED:
        return IgnoreSource::GIT_INFO_EXCLUDE;
    case IgnoreList::KEPT:
        return IgnoreSource::COUNT;
    case IgnoreList::NO_VERDICT:
        break;
    }
    return globalExcludes.Judge(path, isFolder) == IgnoreList::IGNORED
        ? IgnoreSource::GLOBAL_EXCLUDES
        : IgnoreSource::COUNT;
}

IgnoreContext ReadIgnoreContext(const std::string &directory)
{
    IgnoreContext context;
    char resolved[PATH_MAX];
    if (!realpath(directory.c_str(), resolved))
        return context;
    std::string searched = resolved;
    if (!searched.ends_with('/'))
        searched += '/';
    // The nearest folder at or above the searched one that holds a .git.
    std::string top = searched;
    for (;;) {
        if (exists(top + ".git"))
            break;
        if (top == "/")
            return context; // in no work tree: the searched folder is the rules' top
        top.erase(top.rfind('/', top.size() - 2) + 1);
    }
    const std::string gitFolder = gitFolderOf(top);
    if (gitFolder.empty())
        return context;
    context.below = searched.substr(top.size());

    // The folders between the top and the searched one, each with the ignore files it holds.
    const IgnoreLevel *parent = nullptr;
    for (std::size_t end = 0; end < context.below.size(); end = context.below.find('/', end) + 1) {
        const std::string base = context.below.substr(0, end);
        bool present[IGNORE_FILE_KINDS];
        for (int kind = 0; kind < IGNORE_FILE_KINDS; ++kind)
            present[kind] = exists(top + base + std::string(IGNORE_FILE_NAMES[kind]));
        if (auto level = ReadIgnoreLevel(top + base, base, parent, present)) {
            parent = level.get();
            context.above.push_back(std::move(level));
        }
    }

    // A linked work tree keeps its info/exclude and configuration in the common folder.
    std::string common = gitFolder;
    std::string text;
    if (ReadSmallFile(gitFolder + "commondir", text)) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        if (!text.empty())
            common = (text.front() == '/' ? text : gitFolder + text) + "/";
    }
    if (ReadSmallFile(common + "info/exclude", text))
        context.infoExclude.AddFile(text);

    // Without a home folder the default global file is none.
    std::string xdg = environment("XDG_CONFIG_HOME");
    if (xdg.empty() && !environment("HOME").empty())
        xdg = environment("HOME") + "/.config";
    std::string globalFile = xdg.empty() ? std::string() : xdg + "/git/ignore";
    if (std::optional<std::string> named = ConfiguredExcludesFile(gitFolder, common)) {
        // A relative name is taken from the top of the work tree, where the system runs.
        globalFile = expandHome(*named);
        if (!globalFile.empty() && globalFile.front() != '/')
            globalFile.insert(0, top);
    }
    if (!globalFile.empty() && ReadSmallFile(globalFile, text))
        context.globalExcludes.AddFile(text);
    return context;
}

} // namespace sorvex
