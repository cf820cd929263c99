// What a run needs to turn a page it wrote back into the page it read: the changed stretches
// with their old bytes, or the whole old page where that is smaller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

/// One changed stretch: bytes [offset, offset + length) of the page as written replace
/// oldLength bytes of the page as read. Offsets are 0-based into the page as written.
struct ChangedRange
{
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t oldLength = 0;
    bool operator==(const ChangedRange &) const = default;
};

/// The ranges that turn after back into before, in increasing offset order and not touching
/// each other; their old bytes, in the same order, are appended to oldBytes. Equal texts give
/// none. The ranges need not be the fewest possible, only exact: ApplyRanges(after, ranges,
/// oldBytes) == before always holds.
std::vector<ChangedRange> ChangedRanges(
    std::string_view before, std::string_view after, std::string &oldBytes);

/// after with each range put back to its old bytes, or nothing when the ranges do not fit
/// after or oldBytes (a damaged record).
std::optional<std::string> ApplyRanges(
    std::string_view after, const std::vector<ChangedRange> &ranges, std::string_view oldBytes);

} // namespace sorvex
