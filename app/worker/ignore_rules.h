// The rules that leave files and folders out of a directory search: the user's exclusions and
// the ignore files of a project (.gitignore and its kin). One glob language serves both: that
// of the version control system whose ignore files projects keep, so that a file it ignores is
// the file this program leaves out.
#pragma once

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
    };
    void Add(std::string_view line, bool negation, bool foldCase);

    std::vector<Pattern> m_patterns;
};

} // namespace sorvex
