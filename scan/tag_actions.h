// Inside the library only: the tag actions that the tag search performs on the element found.
#pragma once

#include "sorvexscan.h"

#include <string>
#include <string_view>

namespace sorvex::detail {

/// Performs the tag action of record on the element, whose positions fit document as it is
/// now. Returns how far the search's result moves: the length of the inserted text for the
/// four Add actions, 0 for every other action (and for an index outside 0 to 10).
int PerformTagAction(CString &document, const TAG &element, const MODIFIEREX &record);

class ConditionRegexes;

/// Whether the start tag of element (its openLt and openGt in doc) meets the condition rows as
/// the classic tag search reads them (none: it does not).
bool ClassicConditionsMet(std::string_view doc, const TAG &element,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, ConditionRegexes &regexes);

/// An attribute value as it is written between quotes of the kind quote ('"' or '\''), so that
/// a browser reads back exactly value: '&', '<', '>' and that quote become character
/// references. '<' and '>' need no reference inside quotes for a browser, but the classic
/// reading ends a start tag at its first '>', and XML allows no '<' there.
std::string AttributeValueText(std::string_view value, char quote);

} // namespace sorvex::detail
