// A saved query (.sqf): the record, and its reading and writing byte for byte. The window and
// the command line share this; nothing here shows a message, and every failure comes back as a
// short description that the caller puts in front of the user.
#pragma once

#include "carray.h"
#include "cstring.h"
#include "replace_file.h"
#include "search_job.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvex {

/// One saved search. A default-constructed query holds the defaults a fresh window starts from:
/// every int 0 except Ignore Whitespace (1), every text empty except the directory
/// ("No Directory Selected"), every list empty. Texts are bytes, stored as the user typed them
/// (UTF-8 on this platform), without any conversion.
class CQueryFile
{
public:
    int m_bBackup = 0; ///< nonzero: changed documents go to a second file
    int m_bBackupPrefix = 0; ///< 1: "(search)Filename.extension", 0: "Filename.extension.bak"
    int m_nMatchCase = 0; ///< 0 clear, 1 ticked
    int m_nIgnoreWhitespace = 1; ///< 0 clear, 1 ticked
    int m_nFindIn = FIND_IN_FILES; ///< a FindIn: 0 "Selected Files", 1 "Directory"
    int m_nFindWhat = FIND_ANY_INSTANCE; ///< a FindWhat: 0 "Any Instance", 1 "Tag", 2 "Text",
                                         ///< 3 "Text Option"
    int m_nTextOption = 0; ///< 0 "Within a Tag", 1 "Not Within a Tag", 2 "Inside a Comment",
                           ///< 3 "Outside a Comment"
    int m_nAction = 0; ///< tag action index, 0 to 10
    /// Per condition row, in display order, a Condition: 0 "With Attribute",
    /// 1 "Without Attribute", 2 "Containing", 3 "Not Containing".
    CArray<int, int> m_conditions;
    /// Per condition row, a Comparison: 0 "=", 1 "!=", 2 ">", 3 "<".
    CArray<int, int> m_comparisons;
    CString m_strFind;
    CString m_strReplace;
    CString m_strTagName; ///< "[any tag]" or a tag name
    CString m_strActionName; ///< new tag name or attribute name of a tag action
    CString m_strActionValue; ///< attribute value of a tag action
    CArray<CString, CString> m_attributes; ///< per condition row: attribute name or text
    CArray<CString, CString> m_values; ///< per condition row: the value
    CArray<CString, CString> m_files; ///< the selected files, full paths, in list order
    CString m_strDirectory = NO_DIRECTORY_SELECTED; ///< ends with '/' once one is chosen
    CString m_strPattern; ///< file pattern of a directory search, such as "*.htm*"

    // Fields of schema 2 on; a query that leaves them all at their defaults is written as
    // schema 1, byte for byte as before them.
    int m_nRegex = 0; ///< "Use Regular Expressions": 0 clear, 1 ticked
    int m_nPreserveCase = 0; ///< "Preserve case": 0 clear, 1 ticked
    /// What a directory search leaves out: globs of names, or of paths below the directory
    CArray<CString, CString> m_excludes;
    /// "Use ignore files" of a search of the subfolders: 1 ticked (the default), 0 clear
    int m_nIgnoreFiles = 1;

    friend bool operator==(const CQueryFile &, const CQueryFile &) = default;
};

/// Why a query could not be read or written.
enum class QueryFault {
    NONE,
    CANNOT_OPEN, ///< the file could not be opened for reading (missing, no permission...)
    CANNOT_READ, ///< the file opened but reading its bytes failed
    REFUSED, ///< the bytes are not a query file this program reads, or the file is damaged
    CANNOT_CREATE, ///< the new file could not be created beside the target
    CANNOT_WRITE, ///< the target may not be replaced, or writing, flushing, closing or
                  ///< putting the new file in place failed
};

/// The outcome of reading a query. On failure `query` is empty: nothing of a refused file is
/// handed out.
struct QueryReadResult
{
    std::optional<CQueryFile> query; ///< set only when the whole query was read
    QueryFault fault = QueryFault::NONE;
    std::string error; ///< empty on success; otherwise a short description for the user
    explicit operator bool() const { return query.has_value(); }
};

/// The outcome of writing a query file.
struct QueryWriteResult
{
    QueryFault fault = QueryFault::NONE;
    std::string error; ///< empty on success; otherwise a short description for the user
    explicit operator bool() const { return fault == QueryFault::NONE; }
};

/// Whether the query needs schema 2: it uses a field or value that schema 1 lacks (the regex
/// or preserve-case option, a "~" comparison, exclusions, a list of patterns, ignore files
/// not used), which a reader of schema 1 would lose or misread.
bool NeedsSchema2(const CQueryFile &query);

/// The bytes of a query file holding the query: schema 1 when it uses nothing newer, else
/// schema 2, which is schema 1's fields followed by named fields: a count, then per field its
/// name and its value, each as a text (a value of an int is its 4 bytes). A reader refuses a
/// name it does not know, naming it, so later fields need no new schema; a reader of schema 1
/// refuses the file whole. A list of texts as a value is a count and the texts, as the lists of
/// schema 1 are stored.
std::vector<std::uint8_t> QueryToBytes(const CQueryFile &query);

/// Reads a query from the bytes of a query file. Bytes after the last list are ignored. Never
/// allocates more than the bytes given can hold, so it is safe on any input.
QueryReadResult QueryFromBytes(std::span<const std::uint8_t> bytes);

/// The largest query file read: far beyond any query a user saves, small enough to hold.
constexpr std::size_t MAX_QUERY_FILE_BYTES = std::size_t(64) << 20;

/// Reads the query file at the path (a relative path is taken from the working directory).
/// Only a regular file of at most MAX_QUERY_FILE_BYTES is read; a folder, FIFO or device is
/// refused at once, without waiting for a writer or reading without end.
QueryReadResult ReadQueryFile(const std::filesystem::path &path);

/// Writes the query to the path, replacing a file that is there, through ReplaceFile: a failed
/// save leaves the old file as it was and no partial file behind, and a linked query file
/// stays a link.
QueryWriteResult WriteQueryFile(const CQueryFile &query, const std::filesystem::path &path);
/// The same, through the given file operations.
QueryWriteResult WriteQueryFile(
    const CQueryFile &query, const std::filesystem::path &path, FileOps &ops);

} // namespace sorvex
