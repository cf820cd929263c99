// What a search is: its lists' indexes, its condition rows, the record that carries one search
// from a front end to the pass, and the checks it must pass before it runs. The window, the
// command line and query files all take these from here, so a new search option is added here,
// in the query file's byte format when stored, and in the two conversions below.
#pragma once

#include "carray.h"
#include "cstring.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

class CQueryFile;

/// Results of one pass.
constexpr int PASS_COMPLETED = 0;
constexpr int PASS_STOPPED = -1;

/// The longest document a pass takes: its positions are ints, and one past the end must fit.
constexpr long long MAX_DOCUMENT_BYTES = 0x7FFFFFFE;

/// Selection indexes of the Find In and Find What lists, as jobs and query files store them.
/// Text options and tag actions use the library's TYPEOPTION and TAGACTION.
enum FindIn { FIND_IN_FILES = 0, FIND_IN_DIRECTORY = 1 };
enum FindWhat { FIND_ANY_INSTANCE = 0, FIND_TAG = 1, FIND_TEXT = 2, FIND_TEXT_OPTION = 3 };
/// Selection indexes of a condition row's two lists.
enum Condition { WITH_ATTRIBUTE = 0, WITHOUT_ATTRIBUTE = 1, CONTAINING = 2, NOT_CONTAINING = 3 };
/// COMPARE_REGEX ("~"): the value is a regular expression the attribute's value holds a match of.
enum Comparison {
    COMPARE_EQUAL = 0,
    COMPARE_NOT_EQUAL = 1,
    COMPARE_GREATER = 2,
    COMPARE_LESS = 3,
    COMPARE_REGEX = 4
};

/// What a front end shows when no directory has been chosen; such a directory finds no file.
inline constexpr const char *NO_DIRECTORY_SELECTED = "No Directory Selected";

/// The prefix of a directory pattern that takes in the subfolders too ("**/*.htm*"). Query files
/// keep it in the pattern, so their format stays as it was and older files read as before.
inline constexpr std::string_view SUBFOLDERS_PREFIX = "**/";

/// True when pattern begins with SUBFOLDERS_PREFIX.
bool IncludesSubfolders(const CString &pattern);
/// pattern without SUBFOLDERS_PREFIX: what each file name is matched against.
CString NamePattern(const CString &pattern);
/// pattern with SUBFOLDERS_PREFIX put in front or taken away, as subfolders asks.
CString WithSubfolders(const CString &pattern, bool subfolders);

/// What separates the name patterns of a list ("*.html;*.php"): a byte no pattern of a web
/// page's name needs.
inline constexpr char PATTERN_SEPARATOR = ';';
/// The name patterns of pattern (its name part, NamePattern), split at PATTERN_SEPARATOR, each
/// without the blanks around it; empty ones left out. A file is taken when any of them matches.
std::vector<CString> NamePatterns(const CString &pattern);
/// The patterns joined into one list, as the query holds them.
CString JoinPatterns(const std::vector<CString> &patterns);

/// The exclusions of a list as one line shows them ("node_modules/; *.min.js"), split at each
/// PATTERN_SEPARATOR that no '\\' escapes, each without the blanks around it; empty ones left
/// out. An escaped separator stays escaped: the glob takes "\\;" for ';'.
std::vector<CString> SplitExclusions(std::string_view line);
/// The exclusions as one line, joined by "; ", each separator of their own escaped with '\\',
/// so that SplitExclusions gives them back, matching what they matched.
CString JoinExclusions(const CArray<CString, const CString &> &excludes);

/// Whether name (any letter case) is that of an HTML element that never has contents nor an end
/// tag: img, br, meta, input, link and their kind. The classic reading takes an element to end
/// at its end tag, so it finds none of them; the HTML reading does.
bool IsVoidElementName(const CString &name);

/// The values of one condition row as the user left them; the pass builds its MODIFIEREX
/// records from these.
struct ConditionRow
{
    int condition = WITH_ATTRIBUTE; ///< a Condition
    int comparison = COMPARE_EQUAL; ///< a Comparison; With Attribute only
    CString attribute; ///< attribute name, or the text looked for
    CString value; ///< value that With Attribute compares with

    friend bool operator==(const ConditionRow &, const ConditionRow &) = default;
};

/// One search as its command filled it: what is searched and what is changed, never how a run
/// goes about it (the worker's PassSettings). A pass works on its own copy: the worker takes the
/// job by value when the command is given, so nothing the pass reads changes under it while
/// the front end stays usable, and it hands the updated resume positions back through its host
/// (PassHost::ResumePositionsChanged). Selection indexes are those of the window's lists.
struct SearchJob
{
    int m_bFindAll = 0; ///< 1: every match of every target; 0: one match per target
    int m_bReplace = 0; ///< 1: change the documents and write them back; 0: find only
    int m_nIgnoreWhitespace = 0; ///< nonzero: LF, tab, backspace and CR compare as a space
    int m_nMatchCase = 0; ///< nonzero: exact case
    /// nonzero: the find text, and the texts of Containing and Not Containing rows, are
    /// regular expressions, and the replacement a template (see CheckPattern)
    int m_nRegex = 0;
    int m_nPreserveCase = 0; ///< nonzero: a replacement takes the letter case of its hit
    int m_bBackup = 0; ///< nonzero: write changed documents under a new name instead
    int m_bBackupPrefix = 0; ///< with m_bBackup: 1 "(find)name", 0 "name.bak"
    int m_bNoConditions = 0; ///< nonzero: a tag search matches on the tag name alone
    /// nonzero: read pages by HTML rules rather than by the classic ones. Chosen per run by the
    /// front end; query files do not carry it.
    int m_bHtmlRules = 0;

    /// One entry per target: the 0-based byte offset at which the next search in it begins.
    /// A "Selected Files" pass pads it with 0 to the number of files; a "Directory" pass
    /// rebuilds it with one 0 per file found. RunSearchPass updates it in place.
    CArray<int, int> m_resumePositions;
    /// The selected files, full paths, searched in this order ("Selected Files").
    CArray<CString, const CString &> m_files;
    /// The condition rows in display order ("Tag"); with m_bNoConditions the hidden row, which
    /// only carries the action, is still here.
    CArray<ConditionRow, const ConditionRow &> m_rows;

    CString m_strDirectory = NO_DIRECTORY_SELECTED; ///< target folder, ending with '/'
    /// file name patterns separated by PATTERN_SEPARATOR: '*' any run, '?' one byte, any case;
    /// SUBFOLDERS_PREFIX in front takes in the subfolders
    CString m_strPattern;
    /// Globs of the names or paths below m_strDirectory that a directory search leaves out:
    /// one without '/' matches any name, one with a '/' the path below the directory, a
    /// trailing '/' folders only; any case.
    CArray<CString, const CString &> m_excludes;
    /// nonzero: a search of the subfolders leaves out what the ignore files of the folders
    /// (.gitignore, .ignore, .sorvexignore and their kin) leave out
    int m_nIgnoreFiles = 1;
    CString m_strFind; ///< the find text
    CString m_strReplace; ///< the replace text (also the text tag actions insert)
    CString m_strActionName; ///< new tag name, or attribute name, of the tag actions
    CString m_strActionValue; ///< attribute value of "Set Attribute"
    CString m_strTagName; ///< "[any tag]" or a tag name

    int m_nFindIn = FIND_IN_FILES; ///< 0 "Selected Files"; any other value "Directory"
    int m_nFindWhat = FIND_ANY_INSTANCE; ///< a FindWhat
    int m_nTextOption = 0; ///< 0 to 3, passed on as a TYPEOPTION
    int m_nAction = 0; ///< tag action index 0 to 10

    /// The search a query file holds, as a command would hand it over (find only, one match
    /// per target, no resume positions). A tag search with no condition rows gets the
    /// window's one hidden row, which carries the action.
    static SearchJob FromQuery(const CQueryFile &query);
    /// The query file of this search. Every row is stored, the hidden row of a search without
    /// conditions included, as the window has always saved it.
    CQueryFile ToQuery() const;
};

/// Why a text cannot be the name of an element or attribute that a tag action writes into a
/// page. Such a name would change the markup around it: a blank, quote or '>' in it ends the
/// name, the value or the tag where a browser reads on.
struct NameProblem
{
    enum Kind {
        NONE,
        EMPTY,
        FIRST_NOT_LETTER, ///< an element's name begins with an ASCII letter
        BAD_BYTE, ///< byte may not stand in the name
    };
    Kind kind = NONE;
    char byte = 0; ///< with BAD_BYTE, the first byte that may not stand there

    explicit operator bool() const { return kind != NONE; }
};

/// An element's name: an ASCII letter, then letters, digits, '-', '_', '.', ':' or bytes of
/// 128 and above (the names of custom and prefixed elements).
NameProblem CheckElementName(std::string_view name);
/// An attribute's name: one byte or more, none of them a control byte (a blank or line end
/// included), a quote, '<', '>', '/' or '='.
NameProblem CheckAttributeName(std::string_view name);

/// Why a search cannot start; each front end words it in its own way.
struct SearchProblem
{
    enum Kind {
        NONE,
        UNKNOWN_FIND_WHAT, ///< the Find What index is none of the four
        EMPTY_FIND, ///< no find text, and the search is not a tag search
        NO_TARGETS, ///< nothing chosen to search
        FOLDER_NOT_FOUND, ///< the chosen directory is not a folder that can be opened
        UNKNOWN_TEXT_OPTION, ///< the text option index is none of the four
        EMPTY_TAG_NAME, ///< a tag search, or a text search within a tag, without a tag name
        UNKNOWN_ACTION, ///< the tag action index is none of the eleven
        UNKNOWN_CONDITION, ///< a row's condition or comparison index is out of range
        EMPTY_ATTRIBUTE_NAME, ///< With or Without Attribute without an attribute name
        EMPTY_ATTRIBUTE_VALUE, ///< With Attribute without a value
        EMPTY_CONDITION_TEXT, ///< Containing or Not Containing without a text
        /// a replace whose tag action writes a name (Change Tag, Remove or Set Attribute) with
        /// one that is not a name; see name
        BAD_ACTION_NAME,
        BAD_REGEX, ///< the find text is a regular expression that does not compile
        UNKNOWN_GROUP, ///< the replacement names a group the regular expression lacks
        BAD_CONDITION_REGEX, ///< a row's regular expression (its text or "~" value) does not
                             ///< compile
    };
    Kind kind = NONE;
    int row = -1; ///< the 0-based condition row of the row problems; -1 otherwise
    NameProblem name {}; ///< what is wrong with the action's name, with BAD_ACTION_NAME
    /// The regex problems: the 0-based byte offset in the expression (in the replacement for
    /// UNKNOWN_GROUP) and the reason in the regex library's words (the group's number or name).
    int offset = -1;
    std::string reason = {};

    explicit operator bool() const { return kind != NONE; }
};

/// How strictly the targets are checked.
enum class TargetCheck {
    /// A directory or some files chosen, whatever Find In says: the window's rule, which lets
    /// a pass over nothing run and report what it found there.
    ANY_CHOSEN,
    /// What Find In names must be chosen, and a directory must be a folder that exists.
    AS_FOUND_IN,
};

/// The first problem of a search, checked in this order: the kind of search, the find text
/// (with the regex option: that it compiles, and that the replacement names only groups it
/// has), the targets, the text option, the tag name, the tag action (and, when the search
/// replaces, the name the action writes) and each condition row in display order. The hidden
/// row of a search without conditions is never looked at.
SearchProblem CheckSearch(const SearchJob &job, TargetCheck targets);

/// The problem of one visible condition row, kind NONE when it may take part in a search.
/// row.row of the result is rowIndex. regex: the search's regex option, under which the texts
/// of Containing and Not Containing must compile (a "~" value must, always).
SearchProblem CheckConditionRow(const ConditionRow &row, int rowIndex, bool regex = false);

/// The names the front ends give the items of the lists, by selection index: "Any Instance",
/// "Within a Tag", "Set Attribute", "Without Attribute", "!=". Empty for an index of no item.
std::string_view FindWhatName(int findWhat);
std::string_view TextOptionName(int option);
std::string_view ActionName(int action);
std::string_view ConditionName(int condition);
std::string_view ComparisonName(int comparison);

/// What a replace of job changes, in words, for a run history: "'old' -> 'new'" for a text,
/// "Tag a, Containing href="http -> Set Attribute rel noopener" for a tag action. Texts are
/// quoted where a blank or an empty one would blur the line; bytes are passed as they are.
std::string DescribeChange(const SearchJob &job);

} // namespace sorvex
