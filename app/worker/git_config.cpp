/*
 * Finds the excludes file that the git configuration names, reading the system, user and
 * repository files in turn and following their includes. Source feeds each file's characters to
 * ConfigReader::ReadFile, which parses headers, keys and values and hands each entry to Take. Take
 * keeps the last core.excludesfile that has a value, so a later file overrides an earlier one, and
 * follows include.path and includeIf paths whose condition holds. A hasconfig condition makes a
 * second reader that only gathers remote addresses over the same files, and its result is kept in
 * m_urls; HEAD is read at most once per reader for onbranch.
 */
#include "git_config.h"

#include "ignore_rules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace sorvex {

namespace {

    // Deeper includes make the system give up with an error; so does this reader, quietly.
    constexpr int MAX_INCLUDE_DEPTH = 10;

    // Unset and set to empty both give an empty string.
    std::string environment(const char *name)
    {
        const char *value = std::getenv(name);
        return value ? std::string(value) : std::string();
    }

    // The system's reading of a yes-or-no variable; unset is no.
    bool environmentSaysYes(const char *name)
    {
        // Lowered first, so "FALSE" or "Off" count as no; any other non-empty value, such as "2",
        // is yes.
        std::string value = environment(name);
        for (char &c : value)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return !value.empty() && value != "0" && value != "false" && value != "no"
            && value != "off";
    }

    // Letters, digits and '-': the characters allowed after a key's first letter and in a section
    // name.
    bool isKeyChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    }

    char lowered(char c)
    {
        return char(std::tolower(static_cast<unsigned char>(c)));
    }

    // A lone "/" is kept: "/a/b//" gives "/a/b", "/" stays "/".
    std::string withoutSlash(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    std::string realPath(const std::string &path)
    {
        char resolved[PATH_MAX];
        // When the path cannot be resolved, it is used as given.
        return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    }

    // The characters of one configuration file as the system reads them: CR LF as LF, and an
    // LF given once more at the end.
    class Source
    {
    public:
        explicit Source(std::string_view text)
            : m_text(text)
        {
            // A UTF-8 byte order mark is skipped.
            if (m_text.starts_with("\xEF\xBB\xBF"))
                m_text.remove_prefix(3);
        }
        bool AtEnd() const { return m_bEnd; }
        // Past the text every call returns '\n' and sets m_bEnd, so AtEnd turns true only on that
        // closing LF; a lone CR is returned as it is.
        char Next()
        {
            if (m_at >= m_text.size()) {
                m_bEnd = true;
                return '\n';
            }
            char c = m_text[m_at++];
            if (c == '\r' && m_at < m_text.size() && m_text[m_at] == '\n')
                c = m_text[m_at++];
            return c;
        }

    private:
        std::string_view m_text;
        std::size_t m_at = 0;
        bool m_bEnd = false;
    };

    class ConfigReader
    {
    public:
        // files: all the reading takes in, in order; collectingUrls: the reading that gathers
        // the remotes' addresses for "hasconfig:", which takes in every such include.
        ConfigReader(const std::string &gitFolder, const std::vector<std::string> &files,
            bool collectingUrls = false)
            : m_strHome(environment("HOME"))
            , m_strGitFolder(gitFolder)
            , m_files(files)
            , m_bCollectingUrls(collectingUrls)
        { }

        // Reads every file.
        void Read()
        {
            for (const std::string &file : m_files)
                ReadFile(file, 0);
        }

        // Unset until an excludesfile entry with a value is read.
        std::optional<std::string> m_excludesFile;
        std::vector<std::string> m_remoteUrls; // remote.<name>.url, when collecting

        // Reads the file at path, taking its includes in. depth: of includes.
        void ReadFile(const std::string &path, int depth)
        {
            std::string text;
            // A file that cannot be read adds nothing, and the other files are still read.
            if (!ReadSmallFile(path, text))
                return;
            Source source(text);
            std::string section; // "name" or "name.subsection", the name in lower case
            for (bool comment = false;;) {
                const char c = source.Next();
                if (c == '\n') {
                    // Only the closing LF from Source ends the file; a real LF just ends any
                    // comment.
                    if (source.AtEnd())
                        return;
                    comment = false;
                    continue;
                }
                if (comment || std::isspace(static_cast<unsigned char>(c)))
                    continue;
                if (c == '#' || c == ';') {
                    comment = true;
                    continue;
                }
                if (c == '[') {
                    if (!Header(source, section))
                        return;
                    continue;
                }
                // A line that starts with anything else ends the reading of this file, though
                // entries taken before it stand.
                if (!std::isalpha(static_cast<unsigned char>(c)))
                    return;
                std::string key(1, lowered(c));
                char after = source.Next();
                // The AtEnd test stops the key at the closing LF, so a key on the file's last line
                // is still taken.
                while (!source.AtEnd() && isKeyChar(after)) {
                    key += lowered(after);
                    after = source.Next();
                }
                while (after == ' ' || after == '\t')
                    after = source.Next();
                std::optional<std::string> value;
                // A key alone on its line takes no value; anything other than '=' after it, or a
                // refused value, ends this file's reading.
                if (after != '\n') {
                    if (after != '=' || !(value = Value(source)))
                        return;
                }
                Take(section, key, value, path, depth);
            }
        }

    private:
        // [name], [name.subsection] or [name "subsection"], after its '['.
        static bool Header(Source &source, std::string &section)
        {
            // The section keeps its lowered name and dots; a quoted subsection after a blank keeps
            // its case.
            section.clear();
            for (;;) {
                char c = source.Next();
                // A header still open at the end of the file is refused.
                if (source.AtEnd())
                    return false;
                if (c == ']')
                    return true;
                if (std::isspace(static_cast<unsigned char>(c))) {
                    do {
                        if (c == '\n')
                            return false;
                        c = source.Next();
                    } while (std::isspace(static_cast<unsigned char>(c)));
                    if (c != '"')
                        return false;
                    section += '.';
                    for (;;) {
                        c = source.Next();
                        if (c == '\n')
                            return false;
                        if (c == '"')
                            break;
                        // In a subsection a '\' takes the next character as it is, but not a line
                        // end.
                        if (c == '\\' && (c = source.Next()) == '\n')
                            return false;
                        section += c;
                    }
                    // Only ']' may follow the closing quote.
                    return source.Next() == ']';
                }
                if (!isKeyChar(c) && c != '.')
                    return false;
                section += lowered(c);
            }
        }

        // A value after its '=': quotes, escapes, comments, blanks inside kept and around it
        // dropped, a '\' at a line's end joining the next. None where the system refuses it.
        static std::optional<std::string> Value(Source &source)
        {
            std::string value;
            bool quoted = false;
            bool comment = false;
            // Blanks are counted only once the value has begun and put in only before a later
            // character, so those before and after drop out: "  a  b  " gives "a  b".
            int blanks = 0;
            for (;;) {
                char c = source.Next();
                if (c == '\n')
                    return quoted ? std::nullopt : std::optional<std::string>(value);
                if (comment)
                    continue;
                if (std::isspace(static_cast<unsigned char>(c)) && !quoted) {
                    if (!value.empty())
                        ++blanks;
                    continue;
                }
                // Outside quotes, ';' or '#' drops the rest of the line.
                if (!quoted && (c == ';' || c == '#')) {
                    comment = true;
                    continue;
                }
                value.append(std::size_t(blanks), ' ');
                blanks = 0;
                // Escapes work inside quotes too; a '\' before the line end carries the value on
                // to the next line, and an unknown escape refuses it.
                if (c == '\\') {
                    c = source.Next();
                    switch (c) {
                    case '\n':
                        continue;
                    case 't':
                        c = '\t';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case '\\':
                    case '"':
                        break;
                    default:
                        return std::nullopt;
                    }
                    value += c;
                    continue;
                }
                // Quotes switch quoting and are dropped: a"b c"d gives "ab cd".
                if (c == '"') {
                    quoted = !quoted;
                    continue;
                }
                value += c;
            }
        }

        void Take(const std::string &section, const std::string &key,
            const std::optional<std::string> &value, const std::string &path, int depth)
        {
            // Only the exact section "core"; an entry without a value keeps what an earlier one
            // set.
            if (section == "core" && key == "excludesfile") {
                if (value)
                    m_excludesFile = value;
                return;
            }
            if (m_bCollectingUrls && section.starts_with("remote.") && key == "url" && value) {
                m_remoteUrls.push_back(*value);
                return;
            }
            if (key != "path" || !value)
                return;
            constexpr std::string_view CONDITIONAL = "includeif.";
            // The condition is the rest of the section name, so its subsection part keeps its
            // case.
            if (section == "include"
                || (section.starts_with(CONDITIONAL)
                    && Holds(std::string_view(section).substr(CONDITIONAL.size()), path)))
                Include(*value, path, depth);
        }

        std::string Expanded(const std::string &path) const
        {
            // Only "~/" is expanded, from HOME; "~name" stays as written.
            if (path.starts_with("~/"))
                return m_strHome + path.substr(1);
            return path;
        }

        void Include(const std::string &named, const std::string &from, int depth)
        {
            // From "/home/u/.gitconfig", "extra" becomes "/home/u/extra"; when from has no '/',
            // rfind gives npos and nothing is put in front.
            std::string path = Expanded(named);
            // A relative path is taken from the folder of the file that names it.
            if (!path.starts_with('/'))
                path.insert(0, from.substr(0, from.rfind('/') + 1));
            // The listed files are at depth 0, so at most ten nested includes are followed; deeper
            // ones are skipped.
            if (depth < MAX_INCLUDE_DEPTH)
                ReadFile(path, depth + 1);
        }

        // Whether an includeIf condition holds; from: the file it stands in.
        bool Holds(std::string_view condition, const std::string &from)
        {
            if (condition.starts_with("gitdir:"))
                return InGitFolder(condition.substr(7), from, false);
            if (condition.starts_with("gitdir/i:"))
                return InGitFolder(condition.substr(9), from, true);
            if (condition.starts_with("onbranch:"))
                return OnBranch(condition.substr(9));
            constexpr std::string_view REMOTE_URL = "hasconfig:remote.*.url:";
            // While collecting, every such include is taken in, so the addresses it holds count
            // too and the collector never starts another collector.
            if (condition.starts_with(REMOTE_URL))
                return m_bCollectingUrls || HasRemoteUrl(condition.substr(REMOTE_URL.size()));
            return false;
        }

        // Whether a remote's address matches the glob, whose '*' crosses '/' here.
        bool HasRemoteUrl(std::string_view condition)
        {
            // The first such condition reads every file again, collecting; the addresses are kept
            // for later conditions.
            if (!m_urls) {
                ConfigReader collector(m_strGitFolder, m_files, true);
                collector.Read();
                m_urls = std::move(collector.m_remoteUrls);
            }
            // Pattern and address both get '\x01' for '/', so GlobMatch never sees a slash to stop
            // at.
            const auto noSlash = [](std::string_view text) {
                std::string out(text);
                std::replace(out.begin(), out.end(), '/', '\x01');
                return out;
            };
            const std::string pattern = noSlash(condition);
            for (const std::string &url : *m_urls)
                if (GlobMatch(pattern, noSlash(url)))
                    return true;
            return false;
        }

        bool InGitFolder(std::string_view condition, const std::string &from, bool foldCase)
        {
            std::string pattern = Expanded(std::string(condition));
            // Of "./", the folder of the file it stands in counts as it is, never as a glob.
            std::size_t literal = 0;
            if (pattern.starts_with("./")) {
                const std::string file = realPath(from);
                const std::string folder = file.substr(0, file.rfind('/'));
                pattern.replace(0, 1, folder);
                literal = folder.size() + 1;
            } else if (!pattern.starts_with('/')) {
                pattern.insert(0, "**/");
            }
            if (pattern.ends_with('/'))
                pattern += "**";
            // The folder as the links lead, and else as named, so that a rule written for a
            // folder reached through a link still holds.
            const std::string named = withoutSlash(m_strGitFolder);
            for (const std::string &text : { realPath(named), named }) {
                // A folder shorter than the literal part cannot match.
                if (text.size() < literal)
                    continue;
                bool same = true;
                for (std::size_t i = 0; i < literal && same; ++i)
                    same =
                        foldCase ? lowered(text[i]) == lowered(pattern[i]) : text[i] == pattern[i];
                if (same
                    && GlobMatch(std::string_view(pattern).substr(literal),
                        std::string_view(text).substr(literal), foldCase))
                    return true;
            }
            return false;
        }

        bool OnBranch(std::string_view condition)
        {
            // Read once per reader; a detached HEAD holds no "ref:" line and leaves the branch
            // empty.
            if (!m_bBranchRead) {
                m_bBranchRead = true;
                std::string head;
                constexpr std::string_view BRANCH = "ref: refs/heads/";
                if (ReadSmallFile(m_strGitFolder + "HEAD", head) && head.starts_with(BRANCH)) {
                    // Drops the line end after the branch name.
                    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back())))
                        head.pop_back();
                    m_strBranch = head.substr(BRANCH.size());
                }
            }
            // Without a known branch no onbranch condition holds.
            if (m_strBranch.empty())
                return false;
            std::string pattern(condition);
            // A trailing '/' takes every branch beneath: "feature/" matches "feature/x".
            if (pattern.ends_with('/'))
                pattern += "**";
            return GlobMatch(pattern, m_strBranch);
        }

        const std::string m_strHome;
        const std::string m_strGitFolder; // ends with '/'
        const std::vector<std::string> m_files;
        const bool m_bCollectingUrls;
        std::optional<std::vector<std::string>> m_urls; // the remotes' addresses, once read
        bool m_bBranchRead = false;
        std::string m_strBranch; // the branch HEAD names; empty when detached or unknown
    };

} // namespace

// commonFolder and gitFolder must end with '/', since "config" and "HEAD" are added to them
// directly.
std::optional<std::string> ConfiguredExcludesFile(
    const std::string &gitFolder, const std::string &commonFolder)
{
    std::vector<std::string> files;
    // GIT_CONFIG_NOSYSTEM skips the system file; GIT_CONFIG_SYSTEM names another in its place.
    if (!environmentSaysYes("GIT_CONFIG_NOSYSTEM")) {
        const std::string system = environment("GIT_CONFIG_SYSTEM");
        files.push_back(system.empty() ? std::string("/etc/gitconfig") : system);
    }
    const std::string global = environment("GIT_CONFIG_GLOBAL");
    // GIT_CONFIG_GLOBAL replaces both user files.
    if (!global.empty()) {
        files.push_back(global);
    } else {
        // Without a home folder there are no user's files to read.
        const std::string home = environment("HOME");
        std::string xdg = environment("XDG_CONFIG_HOME");
        if (xdg.empty() && !home.empty())
            xdg = home + "/.config";
        // The XDG file comes before ~/.gitconfig, so a value in ~/.gitconfig overrides it.
        if (!xdg.empty())
            files.push_back(xdg + "/git/config");
        if (!home.empty())
            files.push_back(home + "/.gitconfig");
    }
    // The repository's file comes last and overrides all before it.
    files.push_back(commonFolder + "config");
    ConfigReader reader(gitFolder, files);
    reader.Read();
    // Empty when no file gives core.excludesfile a value.
    return reader.m_excludesFile;
}

} // namespace sorvex
