#include "page_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace sorvex {

namespace {

    // Stretches shorter than this never count as a place where the texts agree again.
    constexpr std::size_t ANCHOR = 8;
    // Sums a + b tried one by one before an index of anchors is built.
    constexpr std::size_t NEAR = 24;

    std::uint64_t AnchorKey(const char *p)
    {
        std::uint64_t key;
        std::memcpy(&key, p, ANCHOR);
        return key;
    }

    // After a difference at before[i] / after[j]: the nearest place (smallest a + b within
    // window bytes of each) where ANCHOR bytes of before at i + a equal those of after at j + b.
    bool FindAgreement(std::string_view before, std::string_view after, std::size_t i,
        std::size_t j, std::size_t window, std::size_t &a, std::size_t &b)
    {
        if (before.size() - i < ANCHOR || after.size() - j < ANCHOR)
            return false;
        std::size_t lastB = std::min(window, after.size() - j - ANCHOR);
        std::size_t lastA = std::min(window, before.size() - i - ANCHOR);
        // Near places first, by increasing a + b, without building an index: most differences
        // of a replace end within a few bytes. The order is the index's (smallest sum, then
        // smallest a), so both find the same place.
        for (std::size_t sum = 1; sum <= std::min<std::size_t>(NEAR, lastA + lastB); ++sum) {
            for (std::size_t k = sum > lastB ? sum - lastB : 0; k <= std::min(sum, lastA); ++k) {
                if (std::memcmp(before.data() + i + k, after.data() + j + sum - k, ANCHOR) == 0) {
                    a = k;
                    b = sum - k;
                    return true;
                }
            }
        }
        // First place of each anchor in after, so that each a meets its smallest b.
        std::unordered_map<std::uint64_t, std::size_t> firstAt;
        firstAt.reserve(lastB + 1);
        for (std::size_t k = 0; k <= lastB; ++k)
            firstAt.emplace(AnchorKey(after.data() + j + k), k);
        std::size_t best = SIZE_MAX;
        for (std::size_t k = 0; k <= lastA && k < best; ++k) {
            auto found = firstAt.find(AnchorKey(before.data() + i + k));
            if (found != firstAt.end() && k + found->second < best) {
                best = k + found->second;
                a = k;
                b = found->second;
            }
        }
        return best != SIZE_MAX;
    }

} // namespace

// Walks both texts side by side. Where they differ, the nearest later place where they agree
// again for ANCHOR bytes ends one range; each range replaces exactly the bytes of after that
// the walk stepped over with those of before it stepped over, and equal stretches are copied
// as they are, so putting the ranges back gives before whatever places were chosen.
std::vector<ChangedRange> ChangedRanges(
    std::string_view before, std::string_view after, std::string &oldBytes)
{
    std::vector<ChangedRange> ranges;
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < before.size() && j < after.size() && before[i] == after[j])
            ++i, ++j;
        if (i == before.size() && j == after.size())
            break;
        std::size_t a = before.size() - i, b = after.size() - j;
        // Most differences of a replace are a few bytes long, so a small window is tried first.
        for (std::size_t window : { std::size_t(64), std::size_t(4096), std::size_t(65536) }) {
            if (FindAgreement(before, after, i, j, window, a, b))
                break;
        }
        ranges.push_back({ j, b, a });
        oldBytes.append(before.substr(i, a));
        i += a;
        j += b;
    }
    return ranges;
}

std::optional<std::string> ApplyRanges(
    std::string_view after, const std::vector<ChangedRange> &ranges, std::string_view oldBytes)
{
    std::string result;
    std::size_t at = 0, old = 0;
    for (const ChangedRange &range : ranges) {
        if (range.offset < at || range.offset > after.size()
            || range.length > after.size() - range.offset
            || range.oldLength > oldBytes.size() - old)
            return std::nullopt;
        result.append(after.substr(at, range.offset - at));
        result.append(oldBytes.substr(old, range.oldLength));
        at = range.offset + range.length;
        old += range.oldLength;
    }
    if (old != oldBytes.size())
        return std::nullopt;
    result.append(after.substr(at));
    return result;
}

} // namespace sorvex
