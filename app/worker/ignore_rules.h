// The rules that leave files and folders out of a directory search: the user's exclusions and
// the ignore files of a project (.gitignore and its kin). One glob language serves both: that
// of the version control system whose ignore files projects keep, so that a file it ignores is
// the file this program leaves out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

/// What left a file or folder out of a directory search, in the order the rules are asked.
enum class IgnoreSource {
    EXCLUSION, ///< the search's own exclusions (--exclude, the "Exclude" box)
    SORVEXIGNORE, ///< a .sorvexignore file
    IGNORE, ///< a .ignore file
    GITIGNORE, ///< a .gitignore file
    GIT_INFO_EXCLUDE, ///< the work tree's .git/info/exclude
    GLOBAL_EXCLUDES, ///< the user's global excludes file of the version control system
    COUNT
};

/// Whether text matches pattern, glob rules with '/' special: '*' any run of bytes but '/',
/// '?' one byte but '/', '[...]' one byte of a set ('!' or '^' first negates it; ranges a-z and
/// the classes [:alpha:] and their kind), '\' takes the next byte as it is. "**" between
/// slashes (or at either end) crosses folders: "**/" matches zero or more leading folders,
/// "/**/" zero or more between, a trailing "/**" everything below; elsewhere "**" is '*'. A set
/// left open, or a class that is none, never matches. foldCase: ASCII letters compare without
/// regard to case.
bool GlobMatch(std::string_view pattern, std::string_view text, bool foldCase = false);

/// The patterns of one ignore file, or the exclusions of a search, in their order.
class IgnoreList
{
public:
    /// What a list says of a path.
    enum Verdict {
        NO_VERDICT, ///< no pattern matches it
        IGNORED, ///< the last pattern that matches leaves it out
        KEPT, ///< the last pattern that matches is a negation ('!'): it is taken back in
    };

    /// Reads the lines of an ignore file: a line may end in LF or CR LF; blank lines and lines
    /// beginning with '#' say nothing; trailing blanks go unless escaped with '\'; a leading
    /// '!' negates; a UTF-8 byte order mark at the start is passed over.
    void AddFile(std::string_view text);
    /// Adds one exclusion of a search: a glob, never a negation (a leading '!' is a name's own),
    /// letters compared without regard to case, as the name patterns are.
    void AddExclusion(std::string_view glob);

    /// The verdict on a path relative to the folder the list belongs to ("a/b/name", no leading
    /// or trailing '/'), of a folder when isFolder. A pattern without '/' (but a trailing one)
    /// matches the last name of the path, at any depth; one with a '/' at its start or within
    /// matches the whole path, from the list's folder; a trailing '/' matches folders only.
    Verdict Judge(std::string_view path, bool isFolder) const;

    bool Empty() const { return m_patterns.empty(); }

private:
    struct Pattern
    {
        std::string glob; // without '!', leading '/' and trailing '/'
        bool bNegated = false;
        bool bFoldersOnly = false;
        bool bWholePath = false; // held a '/' before the trailing one: matches the whole path
        bool bLiteral = false; // no byte of glob is special: a plain comparison will do
        bool bFoldCase = false;
        // The glob is '*' and then plain bytes, of a name ("*.log"): the name's end will do.
        bool bSuffix = false;
        // Bytes that every text the glob matches holds, for a quick no; empty when unknown.
        std::string required;
    };
    void Add(std::string_view line, bool negation, bool foldCase);

    std::vector<Pattern> m_patterns;
};

/// The names of the ignore files a folder may hold, in the order their lists are asked there:
/// the program's own first, so that it can take back in what the others leave out.
inline constexpr std::string_view IGNORE_FILE_NAMES[] = { ".sorvexignore", ".ignore",
    ".gitignore" };
constexpr int IGNORE_FILE_KINDS = 3;
/// What each of IGNORE_FILE_NAMES is, as the counts name it.
inline constexpr IgnoreSource IGNORE_FILE_SOURCES[] = { IgnoreSource::SORVEXIGNORE,
    IgnoreSource::IGNORE, IgnoreSource::GITIGNORE };

/// The ignore files of one folder, with the levels of the folders above it. Read once, then
/// only read from, by any number of threads.
struct IgnoreLevel
{
    const IgnoreLevel *parent = nullptr; ///< the nearest folder above with ignore files, or none
    std::string base; ///< the folder's path below the rules' top: empty, or ending with '/'
    IgnoreList lists[IGNORE_FILE_KINDS]; ///< by IGNORE_FILE_NAMES
};

/// Reads the ignore files of folder (ending with '/') whose names present marks, by
/// IGNORE_FILE_NAMES. Null when none holds a pattern; a file that cannot be read, or is no
/// regular file, says nothing.
std::unique_ptr<IgnoreLevel> ReadIgnoreLevel(const std::string &folder, std::string base,
    const IgnoreLevel *parent, const bool (&present)[IGNORE_FILE_KINDS]);

/// The rules of a walk that come from beyond its own folders: when the folder searched lies in
/// a work tree of the version control system, the ignore files of the folders between the work
/// tree's top and it, the work tree's info/exclude and the user's global excludes file.
struct IgnoreContext
{
    /// The searched folder's path below the rules' top (the work tree's top folder, or the
    /// searched folder itself when it lies in none): empty, or ending with '/'.
    std::string below;
    std::vector<std::unique_ptr<IgnoreLevel>> above; ///< from the top down, those with patterns
    IgnoreList infoExclude; ///< the work tree's .git/info/exclude
    IgnoreList globalExcludes; ///< core.excludesFile, or the default global ignore file

    /// The innermost level above the searched folder, or none.
    const IgnoreLevel *Innermost() const { return above.empty() ? nullptr : above.back().get(); }

    /// Which rule leaves out the file or folder at path (below the rules' top), whose nearest
    /// level is innermost: the deepest folder's files first, each folder's in the order of
    /// IGNORE_FILE_NAMES, then info/exclude, then the global file; the first that matches
    /// decides. IgnoreSource::COUNT when it is kept.
    IgnoreSource Judge(const IgnoreLevel *innermost, std::string_view path, bool isFolder) const;
};

/// The context of a walk of directory (ending with '/'). The global excludes file is the one
/// the configuration names (core.excludesFile, see ConfiguredExcludesFile; a relative name is
/// taken from the top of the work tree), else $XDG_CONFIG_HOME/git/ignore
/// (~/.config/git/ignore).
IgnoreContext ReadIgnoreContext(const std::string &directory);

/// Reads the whole of the regular file at path into text, when it holds at most 16 MiB (far
/// beyond any ignore or configuration file); false otherwise. A FIFO is never waited on.
bool ReadSmallFile(const std::string &path, std::string &text);

} // namespace sorvex
