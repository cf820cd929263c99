// Inside the library and its tests only: the reasons a tag sweep reads its page again, and the
// switches by which a test makes the sweep and the re-reading of a page wrong on purpose, to
// show that it catches each fault. Not installed and not part of the library's interface:
// nothing but the library's own sources and its tests include this header, and the program
// never calls TestHooks.
#pragma once

#include "sorvexscan.h"

namespace sorvex {

/// The reasons a TagSweep scans (or reads) the changed page again after an action. Each is
/// argued above the test that holds the sweep to the plain loop (tests/scan/tag_sweep_test.cpp),
/// which switches each off in turn and must then see the sweep go wrong.
enum SweepRule : unsigned {
    RULE_BRACKETS = 1, ///< a tag's name or attribute gets or loses a '<' or '>'
    RULE_LAST_LT = 2, ///< text put in ends with a '<' that the next search may reach
    RULE_STRIP_JOIN = 8, ///< a '<' and a '>' meet where an end tag was taken out
    RULE_WAITING_EDITS = 16, ///< an edit still waits inside the element found (HTML rules)
    // Under HTML rules:
    RULE_TAG_READS_ALIKE = 32, ///< a changed start tag may end elsewhere or close itself
    RULE_NEW_NAME_PAIRS = 64, ///< a renamed element may pair, or stay open, differently
    RULE_LT_JOINS = 128, ///< a '<' read as text may begin a tag with what follows it now
    RULE_LEFT_OPEN = 256, ///< a stripped end tag no longer closes an element inside
    RULE_RAW_TEXT = 512, ///< raw text becomes markup, or an end tag may form inside it
    RULE_MARKUP_IN_TEXT = 1024, ///< text put in holds a '<'
    RULE_TREE = 2048, ///< the tags of an element the tree builder's rules look at change
};

/// Under HTML rules, where a rule fires after an action that leaves no edit behind the next
/// search's start, the sweep reads again only what the action may change. Each fault makes
/// that reading start at the wrong place, or with the wrong stack.
enum SweepFault : unsigned {
    RESTART_AT_REPLACEMENT = 1, ///< at the last start tag before the action's first edit
    RESTART_ONE_LATE = 2, ///< at the start tag behind the element's
    OPEN_REMOVED_KEPT = 4, ///< an element taken out while open stays on the stack
};

/// Faults of the reading again after a replacement (HtmlPage::Replaced). The invariant each
/// one breaks is numbered in the design note beside the reading (scan/html_reading.md).
enum ReadAgainFault : unsigned {
    ANY_STACK_MEETS = 1, ///< any stack is taken for the same where the readings may meet
    PAIRED_ENDS_LOST = 2, ///< the elements read again that are open at the meeting lose their ends
    WINDOW_IS_PAGE = 4, ///< the first window is taken for the rest of the page
    COUNTERPARTS_NEW_IDS = 8, ///< the elements open at the meeting get new ids
    UNDECIDED_MEETS_ANY = 16, ///< a run before the undecided part meets the records behind it
    FINDER_SKIPS_DECIDE = 32, ///< a search in elements does not decide first
    RESTART_PAST_UNDECIDED = 64, ///< a restart behind the undecided part takes the recorded stack
    DECIDES_ANY_NAME = 128, ///< deciding stops at the position, whatever is open there
    ENDS_BEHIND_LOST = 256, ///< ends kept aside are not given back where the readings meet
};

/// The tests' way into the library's insides.
class SORVEXSCAN_EXPORT TestHooks
{
public:
    /// The sweep behaves as if the reasons among rules (SweepRule bits) never held.
    static void IgnoreRules(TagSweep &sweep, unsigned rules);
    /// The sweep reads again from the wrong place (SweepFault bits).
    static void BreakSweep(TagSweep &sweep, unsigned faults);
    /// The page's reading again after a replacement goes wrong (ReadAgainFault bits), and reads
    /// firstWindow bytes at first (it doubles as long as a token runs past the window's end).
    static void BreakReadingAgain(HtmlPage &page, unsigned faults, int firstWindow);
};

} // namespace sorvex
