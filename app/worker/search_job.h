// The record that carries one search from a front end to the pass.
#pragma once

#include "carray.h"
#include "cstring.h"

#include <memory>

namespace sorvex {

class FileOps;

/// Results of one pass.
constexpr int PASS_COMPLETED = 0;
constexpr int PASS_STOPPED = -1;

/// Selection indexes of the Find In and Find What lists, as jobs and query files store them.
/// Text options and tag actions use the library's TYPEOPTION and TAGACTION.
enum FindIn { FIND_IN_FILES = 0, FIND_IN_DIRECTORY = 1 };
enum FindWhat { FIND_ANY_INSTANCE = 0, FIND_TAG = 1, FIND_TEXT = 2, FIND_TEXT_OPTION = 3 };

/// What a front end shows when no directory has been chosen; such a directory finds no file.
inline constexpr const char *NO_DIRECTORY_SELECTED = "No Directory Selected";

/// The values of one condition row as the user left them; the pass builds its MODIFIEREX
/// records from these.
struct ConditionRow
{
    int condition = 0; ///< 0 With Attribute, 1 Without Attribute, 2 Containing, 3 Not Containing
    int comparison = 0; ///< 0 "=", 1 "!=", 2 ">", 3 "<"
    CString attribute; ///< attribute name, or the text looked for
    CString value; ///< value that With Attribute compares with
};

/// One search as its command filled it. A pass works on its own copy: the worker takes the
/// job by value when the command is given, so nothing the pass reads changes under it while
/// the front end stays usable, and it hands the updated resume positions back through its host
/// (PassHost::ResumePositionsChanged). Selection indexes are those of the window's lists.
struct SearchJob
{
    int m_bFindAll = 0; ///< 1: every match of every target; 0: one match per target
    int m_bReplace = 0; ///< 1: change the documents and write them back; 0: find only
    int m_nIgnoreWhitespace = 0; ///< nonzero: LF, tab, backspace and CR compare as a space
    int m_nMatchCase = 0; ///< nonzero: exact case
    int m_nRegex = 0; ///< carried, never read
    int m_bBackup = 0; ///< nonzero: write changed documents under a new name instead
    int m_bBackupPrefix = 0; ///< with m_bBackup: 1 "(find)name", 0 "name.bak"
    int m_bNoConditions = 0; ///< nonzero: a tag search matches on the tag name alone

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
    CString m_strPattern; ///< file name pattern: '*' any run, '?' one byte, any case
    CString m_strFind; ///< the find text
    CString m_strReplace; ///< the replace text (also the text tag actions insert)
    CString m_strActionName; ///< new tag name, or attribute name, of the tag actions
    CString m_strActionValue; ///< attribute value of "Set Attribute"
    CString m_strTagName; ///< "[any tag]" or a tag name

    int m_nFindIn = 0; ///< 0 "Selected Files"; any other value "Directory"
    int m_nFindWhat = 0; ///< 0 "Any Instance", 1 "Tag", 2 "Text", 3 "Text Option"
    int m_nTextOption = 0; ///< 0 to 3, passed on as a TYPEOPTION
    int m_nAction = 0; ///< tag action index 0 to 10

    /// The system calls of the write-back; null means the real ones. Tests put in one that
    /// fails on purpose.
    std::shared_ptr<FileOps> m_pFileOps;
};

} // namespace sorvex
