// Inside the library only: the tag actions that the tag search performs on the element found.
#pragma once

#include "sorvexscan.h"

namespace sorvex::detail {

/// Performs the tag action of record on the element, whose positions fit document as it is
/// now. Returns how far the search's result moves: the length of the inserted text for the
/// four Add actions, 0 for every other action (and for an index outside 0 to 10).
int PerformTagAction(CString &document, const TAG &element, const MODIFIEREX &record);

} // namespace sorvex::detail
