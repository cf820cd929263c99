/*
 * Converts between a saved query and a search job, splits and joins the file-name and exclusion
 * lists, checks a job before it runs, and describes it in one line. FromQuery and ToQuery copy
 * field by field. The query keeps the tag conditions as four parallel arrays, and the job keeps
 * them as ConditionRow records. CheckSearch runs its tests in a fixed order and returns only the
 * first problem. It hands names to CheckElementName and CheckAttributeName, and each row to
 * CheckConditionRow. DescribeChange turns the enum values into text through the name tables and
 * Quoted; the only shared state is constant tables.
 */
#include "search_job.h"

#include "query_file.h"
#include "sorvexscan.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace sorvex {

bool IncludesSubfolders(const CString &pattern)
{
    return pattern.view().starts_with(SUBFOLDERS_PREFIX);
}

// Returns the pattern unchanged when it has no prefix, so calling it twice strips the prefix only
// once.
CString NamePattern(const CString &pattern)
{
    if (!IncludesSubfolders(pattern))
        return pattern;
    return CString(std::string(pattern.view().substr(SUBFOLDERS_PREFIX.size())));
}

// Strips the prefix first and then adds it back, so the prefix never appears twice, whatever the
// pattern held.
CString WithSubfolders(const CString &pattern, bool subfolders)
{
    CString name = NamePattern(pattern);
    return subfolders ? CString(std::string(SUBFOLDERS_PREFIX)) + name : name;
}

// Splits on every separator, with no escape, and trims spaces and tabs from each piece. Pieces
// that end up empty are dropped, so doubled separators, a trailing separator or an empty pattern
// give no empty entries.
std::vector<CString> NamePatterns(const CString &pattern)
{
    std::vector<CString> patterns;
    const CString names = NamePattern(pattern);
    std::string_view rest = names.view();
    for (;;) {
        const std::size_t end = rest.find(PATTERN_SEPARATOR);
        std::string_view one = rest.substr(0, end);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t'))
            one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t'))
            one.remove_suffix(1);
        if (!one.empty())
            patterns.emplace_back(one);
        // The last piece has no separator after it. Returning here, after it has been taken, is
        // the loop's only exit.
        if (end == std::string_view::npos)
            return patterns;
        rest.remove_prefix(end + 1);
    }
}

// Joins with the bare separator and escapes nothing. NamePatterns gives the same list back only
// when no pattern is empty, holds a separator, or has blanks at its ends.
CString JoinPatterns(const std::vector<CString> &patterns)
{
    std::string joined;
    for (const CString &pattern : patterns) {
        if (!joined.empty())
            joined += PATTERN_SEPARATOR;
        joined += pattern.view();
    }
    return CString(joined);
}

// Unlike NamePatterns, a backslash escapes the next character, so an escaped separator stays
// inside its glob. The escape is kept in the output because the glob reads it.
std::vector<CString> SplitExclusions(std::string_view line)
{
    std::vector<CString> excludes;
    std::string one;
    // Trims the collected piece, stores it when something is left, and empties the buffer for the
    // next piece. It runs at each unescaped separator and once at the end.
    const auto take = [&] {
        std::size_t begin = 0;
        std::size_t end = one.size();
        while (begin < end && (one[begin] == ' ' || one[begin] == '\t'))
            ++begin;
        // A blank that a '\\' escapes is the glob's own.
        while (end > begin && (one[end - 1] == ' ' || one[end - 1] == '\t')
            && !(end - 1 > begin && one[end - 2] == '\\'))
            --end;
        if (end > begin)
            excludes.emplace_back(one.substr(begin, end - begin));
        one.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The pair is copied whole and skipped, so an escaped separator never reaches the split
        // branch. A backslash that is the line's last character falls through and is kept as an
        // ordinary character.
        if (line[i] == '\\' && i + 1 < line.size()) {
            one += line[i];
            one += line[++i];
        } else if (line[i] == PATTERN_SEPARATOR) {
            take();
        } else {
            one += line[i];
        }
    }
    // The text after the last separator has no separator to trigger take, so it is taken here.
    take();
    return excludes;
}

// The inverse of SplitExclusions. It joins with the separator and a blank, which SplitExclusions
// trims away. It escapes each bare separator inside a glob so that the glob is not split there.
CString JoinExclusions(const CArray<CString, const CString &> &excludes)
{
    std::string joined;
    for (const CString &exclude : excludes) {
        if (!joined.empty())
            joined += "; ";
        const std::string_view glob = exclude.view();
        for (std::size_t i = 0; i < glob.size(); ++i) {
            // An existing escape pair is copied as it is. Escaping its second character again
            // would add a backslash on every save.
            if (glob[i] == '\\' && i + 1 < glob.size()) {
                joined += glob.substr(i, 2);
                ++i;
                continue;
            }
            if (glob[i] == PATTERN_SEPARATOR)
                joined += '\\';
            joined += glob[i];
        }
    }
    return CString(joined);
}

SearchJob SearchJob::FromQuery(const CQueryFile &query)
{
    SearchJob job;
    job.m_nIgnoreWhitespace = query.m_nIgnoreWhitespace;
    job.m_nMatchCase = query.m_nMatchCase;
    job.m_nRegex = query.m_nRegex;
    job.m_nPreserveCase = query.m_nPreserveCase;
    job.m_bBackup = query.m_bBackup;
    job.m_bBackupPrefix = query.m_bBackupPrefix;
    for (const CString &file : query.m_files)
        job.m_files.Add(file);
    job.m_strDirectory = query.m_strDirectory;
    job.m_strPattern = query.m_strPattern;
    for (const CString &exclude : query.m_excludes)
        job.m_excludes.Add(exclude);
    job.m_nIgnoreFiles = query.m_nIgnoreFiles;
    job.m_strFind = query.m_strFind;
    job.m_strReplace = query.m_strReplace;
    job.m_strActionName = query.m_strActionName;
    job.m_strActionValue = query.m_strActionValue;
    job.m_strTagName = query.m_strTagName;
    job.m_nFindIn = query.m_nFindIn;
    job.m_nFindWhat = query.m_nFindWhat;
    job.m_nTextOption = query.m_nTextOption;
    job.m_nAction = query.m_nAction;
    // Rows are filled only for a tag search. For other searches m_rows stays empty and the query's
    // condition arrays are ignored.
    if (query.m_nFindWhat != FIND_TAG)
        return job; // only a tag search has condition rows
    // The four arrays are read in step, so only the length of the shortest is used; any extra
    // entries in the longer arrays are dropped.
    const int rows = std::min({ query.m_conditions.GetSize(), query.m_comparisons.GetSize(),
        query.m_attributes.GetSize(), query.m_values.GetSize() });
    for (int i = 0; i < rows; ++i)
        job.m_rows.Add(ConditionRow { query.m_conditions[i], query.m_comparisons[i],
            query.m_attributes[i], query.m_values[i] });
    if (rows == 0) {
        // The library takes the tag action from the first row, so a search without conditions
        // still hands over the window's hidden one.
        job.m_rows.Add(ConditionRow {});
        job.m_bNoConditions = 1;
    }
    return job;
}

// Each row goes back as one entry in each of the four arrays at the same index, which is the
// pairing FromQuery reads.
CQueryFile SearchJob::ToQuery() const
{
    CQueryFile query;
    query.m_bBackup = m_bBackup;
    query.m_bBackupPrefix = m_bBackupPrefix;
    query.m_nMatchCase = m_nMatchCase;
    query.m_nIgnoreWhitespace = m_nIgnoreWhitespace;
    query.m_nRegex = m_nRegex;
    query.m_nPreserveCase = m_nPreserveCase;
    query.m_nAction = m_nAction;
    query.m_nFindIn = m_nFindIn;
    query.m_nFindWhat = m_nFindWhat;
    query.m_nTextOption = m_nTextOption;
    query.m_strTagName = m_strTagName;
    query.m_strActionName = m_strActionName;
    query.m_strFind = m_strFind;
    query.m_strReplace = m_strReplace;
    query.m_strActionValue = m_strActionValue;
    query.m_strDirectory = m_strDirectory;
    query.m_strPattern = m_strPattern;
    for (const CString &exclude : m_excludes)
        query.m_excludes.Add(exclude);
    query.m_nIgnoreFiles = m_nIgnoreFiles;
    for (const ConditionRow &row : m_rows) {
        query.m_attributes.Add(row.attribute);
        query.m_values.Add(row.value);
        query.m_comparisons.Add(row.comparison);
        query.m_conditions.Add(row.condition);
    }
    for (const CString &file : m_files)
        query.m_files.Add(file);
    return query;
}

// Only the given name is folded to lower case, because the table entries are already lower case.
// For example "BR" and "Br" match "br", while "br " does not, since the lengths differ. The length
// is compared first, so std::equal never reads past the end of given.
bool IsVoidElementName(const CString &name)
{
    // The list the HTML reading keeps: the elements of the HTML standard and two it retired.
    static constexpr std::string_view VOID_NAMES[] = { "area", "base", "br", "col", "embed", "hr",
        "img", "input", "link", "meta", "source", "track", "wbr", "param", "keygen" };
    const std::string_view given(name.GetString(), std::size_t(name.GetLength()));
    return std::any_of(std::begin(VOID_NAMES), std::end(VOID_NAMES), [given](std::string_view v) {
        return v.size() == given.size()
            && std::equal(v.begin(), v.end(), given.begin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
               });
    });
}

namespace {

    bool isAsciiLetter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // Covers the C0 bytes below 0x20 and DEL. The byte is cast to unsigned char so that bytes of
    // 0x80 and above, which are negative when char is signed, are not taken for controls.
    bool isControl(char c)
    {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }

    SearchProblem RegexProblem(SearchProblem::Kind kind, int row, const PatternProblem &problem)
    {
        SearchProblem out { kind, row };
        out.offset = problem.offset;
        out.reason = problem.reason;
        return out;
    }

} // namespace

// The first byte must be an ASCII letter. After it come letters, digits, '-', '_', '.', ':' or any
// byte of 0x80 or above, so multi-byte UTF-8 letters pass. The first offending byte is returned.
// For example, "9a" gives FIRST_NOT_LETTER and "a b" gives BAD_BYTE ' '.
NameProblem CheckElementName(std::string_view name)
{
    if (name.empty())
        return { NameProblem::EMPTY };
    if (!isAsciiLetter(name[0]))
        return { NameProblem::FIRST_NOT_LETTER, name[0] };
    for (char c : name) {
        const bool fits = isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
        if (!fits)
            return { NameProblem::BAD_BYTE, c };
    }
    return {};
}

// Any non-empty name passes unless it holds a control byte, a space, a quote, an angle bracket, a
// slash or '='. Tab is counted among the controls.
NameProblem CheckAttributeName(std::string_view name)
{
    if (name.empty())
        return { NameProblem::EMPTY };
    for (char c : name)
        if (isControl(c) || c == ' '
            || std::string_view("\"'<>/=").find(c) != std::string_view::npos)
            return { NameProblem::BAD_BYTE, c };
    return {};
}

// The shape of the row is checked before any regex. The range tests rely on the order of the
// constants: the two attribute conditions come first, then the two text conditions. For the text
// conditions, the attribute field holds the text that is searched for.
SearchProblem CheckConditionRow(const ConditionRow &row, int rowIndex, bool regex)
{
    SearchProblem::Kind kind = SearchProblem::NONE;
    if (row.condition < WITH_ATTRIBUTE || row.condition > NOT_CONTAINING
        || row.comparison < COMPARE_EQUAL || row.comparison > COMPARE_REGEX)
        kind = SearchProblem::UNKNOWN_CONDITION;
    else if (row.condition <= WITHOUT_ATTRIBUTE && row.attribute.IsEmpty())
        kind = SearchProblem::EMPTY_ATTRIBUTE_NAME;
    else if (row.condition == WITH_ATTRIBUTE && row.value.IsEmpty())
        kind = SearchProblem::EMPTY_ATTRIBUTE_VALUE;
    else if (row.condition >= CONTAINING && row.attribute.IsEmpty())
        kind = SearchProblem::EMPTY_CONDITION_TEXT;
    if (kind != SearchProblem::NONE)
        return SearchProblem { kind, rowIndex };
    // Only an attribute row with the regex comparison uses its value as a pattern. A text row is
    // compiled only when the whole search uses regular expressions.
    if (row.condition == WITH_ATTRIBUTE && row.comparison == COMPARE_REGEX)
        if (const PatternProblem problem = CheckRegex(row.value))
            return RegexProblem(SearchProblem::BAD_CONDITION_REGEX, rowIndex, problem);
    if (regex && row.condition >= CONTAINING)
        if (const PatternProblem problem = CheckRegex(row.attribute))
            return RegexProblem(SearchProblem::BAD_CONDITION_REGEX, rowIndex, problem);
    return {};
}

// Returns the first problem found, in this order: the kind of search, the find text and its
// pattern, the targets, the text option, the tag name, the action, and then each condition row.
SearchProblem CheckSearch(const SearchJob &job, TargetCheck targets)
{
    using P = SearchProblem;
    const int findWhat = job.m_nFindWhat;
    if (findWhat < FIND_ANY_INSTANCE || findWhat > FIND_TEXT_OPTION)
        return P { P::UNKNOWN_FIND_WHAT };
    if (job.m_strFind.IsEmpty() && findWhat != FIND_TAG)
        return P { P::EMPTY_FIND };
    // A tag search matches through its condition rows, so its find and replace texts are not
    // compiled. CheckPattern also checks that the groups named in the replace text exist, which
    // gives UNKNOWN_GROUP.
    if (job.m_nRegex && findWhat != FIND_TAG) {
        MODIFIER modifier;
        modifier.regex = 1;
        modifier.matchCase = job.m_nMatchCase;
        const PatternProblem problem = CheckPattern(job.m_strFind, job.m_strReplace, modifier);
        if (problem)
            return RegexProblem(
                problem.kind == PatternProblem::BAD_REGEX ? P::BAD_REGEX : P::UNKNOWN_GROUP, -1,
                problem);
    }

    const bool noDirectory = job.m_strDirectory == NO_DIRECTORY_SELECTED;
    // ANY_CHOSEN asks only that a folder or a file list is set. Otherwise only the target that
    // m_nFindIn selects counts, and a chosen folder must also exist on disk as a directory.
    if (targets == TargetCheck::ANY_CHOSEN) {
        if (noDirectory && job.m_files.IsEmpty())
            return P { P::NO_TARGETS };
    } else if (job.m_nFindIn == FIND_IN_FILES) {
        if (job.m_files.IsEmpty())
            return P { P::NO_TARGETS };
    } else {
        if (noDirectory)
            return P { P::NO_TARGETS };
        std::error_code error;
        if (!std::filesystem::is_directory(job.m_strDirectory.str(), error))
            return P { P::FOLDER_NOT_FOUND };
    }

    if (findWhat == FIND_TEXT_OPTION
        && (job.m_nTextOption < WITHIN_TAG || job.m_nTextOption > OUTSIDE_COMMENT))
        return P { P::UNKNOWN_TEXT_OPTION };
    const bool needsTag = findWhat == FIND_TAG
        || (findWhat == FIND_TEXT_OPTION
            && (job.m_nTextOption == WITHIN_TAG || job.m_nTextOption == NOT_WITHIN_TAG));
    if (needsTag && job.m_strTagName.IsEmpty())
        return P { P::EMPTY_TAG_NAME };
    if (findWhat != FIND_TAG)
        return {};
    if (job.m_nAction < ACTION_CHANGE_TAG || job.m_nAction > ACTION_ADD_BEFORE_START)
        return P { P::UNKNOWN_ACTION };
    // Only ChangeTag, RemoveAttribute and SetAttribute use the action name, so a
    // default-constructed NameProblem lets the other actions pass.
    if (job.m_bReplace) {
        const std::string_view name = job.m_strActionName.view();
        NameProblem fault;
        if (job.m_nAction == ACTION_CHANGE_TAG)
            fault = CheckElementName(name);
        else if (job.m_nAction == ACTION_REMOVE_ATTRIBUTE || job.m_nAction == ACTION_SET_ATTRIBUTE)
            fault = CheckAttributeName(name);
        if (fault)
            return P { P::BAD_ACTION_NAME, -1, fault };
    }
    if (job.m_bNoConditions)
        return {};
    for (int i = 0; i < job.m_rows.GetSize(); ++i)
        if (SearchProblem problem = CheckConditionRow(job.m_rows[i], i, job.m_nRegex != 0))
            return problem;
    return {};
}

namespace {

    // An index outside the table gives an empty view rather than reading past the array. Each
    // table is indexed by the value of its constant, so the entries must follow the order of the
    // constants.
    template <std::size_t N> std::string_view NameAt(const std::string_view (&names)[N], int index)
    {
        return index >= 0 && std::size_t(index) < N ? names[index] : std::string_view();
    }

    // A text as a one-line description shows it: bare while it reads as one word, quoted when
    // it is empty or holds a blank or the comma that parts the conditions.
    std::string Quoted(std::string_view text)
    {
        // A text that begins with a quote is quoted too, so it cannot read as already quoted.
        // Quotes inside the text are not escaped. For example, class stays bare, my class becomes
        // 'my class', and the empty text becomes ''.
        const bool bare = !text.empty() && text.front() != '\''
            && std::none_of(text.begin(), text.end(),
                [](char c) { return c == ' ' || c == ',' || isControl(c); });
        std::string out(bare ? "" : "'");
        out.append(text);
        if (!bare)
            out += '\'';
        return out;
    }

} // namespace

std::string_view FindWhatName(int findWhat)
{
    static constexpr std::string_view NAMES[] = { "Any Instance", "Tag", "Text", "Text Option" };
    return NameAt(NAMES, findWhat);
}

std::string_view TextOptionName(int option)
{
    static constexpr std::string_view NAMES[] = { "Within a Tag", "Not Within a Tag",
        "Inside a Comment", "Outside a Comment" };
    return NameAt(NAMES, option);
}

std::string_view ActionName(int action)
{
    static constexpr std::string_view NAMES[] = { "Change Tag", "Remove Attribute", "Strip Tag",
        "Remove Tag/Contents", "Replace Contents", "Replace Tag/Contents", "Set Attribute",
        "Add After End", "Add After Start", "Add Before End", "Add Before Start" };
    return NameAt(NAMES, action);
}

std::string_view ConditionName(int condition)
{
    static constexpr std::string_view NAMES[] = { "With Attribute", "Without Attribute",
        "Containing", "Not Containing" };
    return NameAt(NAMES, condition);
}

std::string_view ComparisonName(int comparison)
{
    static constexpr std::string_view NAMES[] = { "=", "!=", ">", "<", "~" };
    return NameAt(NAMES, comparison);
}

// Builds one line in the form "what is found -> what is done". For example, a text search for a
// that writes b gives "Text 'a' -> 'b'". The find and replace texts are always quoted, while names
// go through Quoted.
std::string DescribeChange(const SearchJob &job)
{
    // Appended piece by piece: "text" + temporary string trips a false warning of GCC 12.
    std::string find = "'";
    find.append(job.m_strFind.str()).append("'");
    std::string replace = "'";
    replace.append(job.m_strReplace.str()).append("'");
    std::string text;
    switch (job.m_nFindWhat) {
    case FIND_TAG: {
        const std::string &name = job.m_strTagName.str();
        // The any-tag name is shown bare even if Quoted would quote it.
        text.append("Tag ").append(name == ANY_TAG ? name : Quoted(name));
        for (int i = 0; !job.m_bNoConditions && i < job.m_rows.GetSize(); ++i) {
            const ConditionRow &row = job.m_rows[i];
            text.append(", ").append(ConditionName(row.condition));
            text.append(" ").append(Quoted(row.attribute.str()));
            if (row.condition == WITH_ATTRIBUTE)
                text.append(" ")
                    .append(ComparisonName(row.comparison))
                    .append(" ")
                    .append(Quoted(row.value.str()));
        }
        text.append(" -> ").append(ActionName(job.m_nAction));
        switch (job.m_nAction) {
        case ACTION_CHANGE_TAG:
        case ACTION_REMOVE_ATTRIBUTE:
            text.append(" ").append(Quoted(job.m_strActionName.str()));
            break;
        case ACTION_SET_ATTRIBUTE:
            text.append(" ")
                .append(Quoted(job.m_strActionName.str()))
                .append(" ")
                .append(Quoted(job.m_strActionValue.str()));
            break;
        case ACTION_STRIP_TAG:
        case ACTION_REMOVE_TAG:
            break;
        default: // the actions that write the replace text
            text.append(" ").append(replace);
            break;
        }
        break;
    }
    case FIND_TEXT:
        text.append("Text ").append(find).append(" -> ").append(replace);
        break;
    case FIND_TEXT_OPTION:
        text.append(find).append(" ").append(TextOptionName(job.m_nTextOption));
        if (job.m_nTextOption == WITHIN_TAG || job.m_nTextOption == NOT_WITHIN_TAG)
            text.append(" ").append(Quoted(job.m_strTagName.str()));
        text.append(" -> ").append(replace);
        break;
    // Covers FIND_ANY_INSTANCE and any value outside the known kinds. Neither has a label.
    default:
        text.append(find).append(" -> ").append(replace);
        break;
    }
    // They change what the texts mean.
    if (job.m_nRegex || job.m_nPreserveCase)
        text.append(" (")
            .append(job.m_nRegex ? "regular expressions" : "")
            .append(job.m_nRegex && job.m_nPreserveCase ? ", " : "")
            .append(job.m_nPreserveCase ? "case preserved" : "")
            .append(")");
    return text;
}

} // namespace sorvex
