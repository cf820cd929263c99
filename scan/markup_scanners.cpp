#include "scan_internal.h"
#include "sorvexscan.h"

#include <algorithm>
#include <cstdint>
#include <queue>

namespace sorvex {

namespace {

    // Answers "which interval, first in record order, holds x?" for questions whose x never
    // decreases, by sweeping over the intervals sorted by their start. An interval left behind by
    // the sweep can never hold a later x, so it is dropped for good. A question that goes back
    // restarts the sweep, which keeps the answers right for any records at all.
    class FirstCover
    {
    public:
        /// Questions will lie in 0 <= x < length.
        explicit FirstCover(std::int64_t length)
            : m_length(length)
        { }

        void Reserve(std::size_t count) { m_items.reserve(count); }

        /// Adds the interval lo <= x < hi; among intervals that hold x, the lowest order wins and
        /// its target is the answer. A target at or past the end is kept as the length, and one
        /// below -1 as -1: the scan treats them alike.
        void Add(std::int64_t lo, std::int64_t hi, std::uint32_t order, std::int64_t target)
        {
            lo = std::max<std::int64_t>(lo, 0);
            hi = std::min(hi, m_length);
            target = std::clamp<std::int64_t>(target, -1, m_length);
            if (lo < hi)
                m_items.push_back(
                    { std::int32_t(lo), std::int32_t(hi), order, std::int32_t(target) });
        }

        /// Sorts the intervals by their start. Starts are positions in one document, so a
        /// counting sort on their high bits and small sorts within each bucket beat a comparison
        /// sort on pages with hundreds of thousands of records. Intervals are added in rising
        /// order, and the counting sort keeps that order among equal starts.
        void Seal()
        {
            auto byLo = [](const Item &a, const Item &b) {
                return a.lo < b.lo || (a.lo == b.lo && a.order < b.order);
            };
            if (!std::is_sorted(m_items.begin(), m_items.end(), byLo))
                BucketSort(byLo);

            // Repeats of one interval (the shared end tag of nested elements of one name) can only
            // ever answer with their first; without them the records of one scan rarely overlap,
            // and then a plain walk answers without the heap.
            std::size_t kept = 0;
            for (std::size_t k = 0; k < m_items.size(); ++k) {
                if (kept > 0 && m_items[kept - 1].lo == m_items[k].lo
                    && m_items[kept - 1].hi == m_items[k].hi)
                    continue;
                m_items[kept++] = m_items[k];
            }
            m_items.resize(kept);
            m_disjoint = true;
            for (std::size_t k = 1; k < m_items.size() && m_disjoint; ++k)
                m_disjoint = m_items[k - 1].hi <= m_items[k].lo;
        }

        /// Whether an interval holds x; if so, order and target receive those of the first one.
        [[gnu::always_inline]] bool Query(
            std::int64_t x, std::uint32_t &order, std::int64_t &target)
        {
            if (x < m_lastX) [[unlikely]]
                Restart();
            m_lastX = x;
            const Item *hit = nullptr;
            if (m_disjoint) [[likely]] {
                while (m_next < m_items.size() && m_items[m_next].hi <= x)
                    ++m_next;
                if (m_next < m_items.size() && m_items[m_next].lo <= x)
                    hit = &m_items[m_next];
            } else {
                hit = QueryOverlapping(x);
            }
            if (!hit)
                return false;
            order = hit->order;
            target = hit->target;
            return true;
        }

    private:
        [[gnu::noinline]] void Restart()
        {
            m_next = 0;
            m_active = {};
        }

        struct Item
        {
            std::int32_t lo, hi;
            std::uint32_t order;
            std::int32_t target;
        };
        struct LaterOrder
        {
            bool operator()(const Item &a, const Item &b) const { return a.order > b.order; }
        };
        [[gnu::noinline]] const Item *QueryOverlapping(std::int64_t x)
        {
            while (m_next < m_items.size() && m_items[m_next].lo <= x)
                m_active.push(m_items[m_next++]);
            while (!m_active.empty() && m_active.top().hi <= x)
                m_active.pop();
            return m_active.empty() ? nullptr : &m_active.top();
        }

        template <class Less> void BucketSort(Less less)
        {
            const std::size_t count = m_items.size();
            int shift = 0;
            while (std::size_t(m_length >> shift) > count)
                ++shift;
            std::vector<std::size_t> first(std::size_t(m_length >> shift) + 2, 0);
            for (const Item &item : m_items)
                ++first[std::size_t(item.lo >> shift) + 1];
            for (std::size_t b = 1; b < first.size(); ++b)
                first[b] += first[b - 1];
            std::vector<Item> sorted(count);
            std::vector<std::size_t> fill(first.begin(), first.end() - 1);
            for (const Item &item : m_items)
                sorted[fill[std::size_t(item.lo >> shift)]++] = item;
            for (std::size_t b = 0; b + 1 < first.size(); ++b) {
                auto from = sorted.begin() + std::ptrdiff_t(first[b]);
                auto to = sorted.begin() + std::ptrdiff_t(first[b + 1]);
                if (to - from > 1 && !std::is_sorted(from, to, less))
                    std::sort(from, to, less);
            }
            m_items = std::move(sorted);
        }

        std::int64_t m_length;
        std::vector<Item> m_items;
        bool m_disjoint = false;
        std::size_t m_next = 0;
        std::int64_t m_lastX = INT64_MIN;
        std::priority_queue<Item, std::vector<Item>, LaterOrder> m_active;
    };

} // namespace

// Once a comment opener lacks its dashes or its '>', every later opener lacks them too (each
// would look for them further on), so the first failure ends the scan.
int _identComments(CString &document, CArray<COMMENT, COMMENT> &comments)
{
    std::string_view d = document.view();
    int count = 0;
    std::size_t p = 0;
    for (;;) {
        std::size_t s = d.find("<!", p);
        if (s == std::string_view::npos)
            break;
        std::size_t d1 = d.find("--", s);
        std::size_t d2 = d1 == std::string_view::npos ? d1 : d.find("--", d1 + 2);
        std::size_t e = d2 == std::string_view::npos ? d2 : d.find('>', d2);
        if (e == std::string_view::npos)
            break;
        COMMENT c;
        c.start = int(s);
        c.dashOpen = int(d1);
        c.dashClose = int(d2);
        c.end = int(e);
        comments.Add(c);
        ++count;
        p = e + 1;
    }
    return count;
}

// The markup tests ask for the first record, in array order, that holds the position; both are
// answered by sweeps over the records sorted once, not by a walk over every record per step.
int _identText(CString &document, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts)
{
    const std::int64_t length = document.GetLength();
    if (length == 0)
        return 0;

    // Start tags and end tags are swept apart: the start tags of one scan come in order already.
    // The end tags of one scan come in order once each waits until no later element can end
    // before it: an end tag lies after its start tag, so when a start tag comes, every waiting
    // end tag at or before it is due. Only the elements open at once wait, a handful; records
    // that break the pattern are sorted in full by the cover.
    FirstCover inStartTag(length), inEndTag(length);
    inStartTag.Reserve(std::size_t(tags.GetSize()));
    inEndTag.Reserve(std::size_t(tags.GetSize()));
    struct Waiting
    {
        std::int64_t lo, hi, target;
        std::uint32_t order;
        bool operator>(const Waiting &o) const
        {
            return lo > o.lo || (lo == o.lo && order > o.order);
        }
    };
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> waiting;
    for (int i = 0; i < tags.GetSize(); ++i) {
        // The records lie apart on the heap; asking for one a few ahead hides the wait for it.
        if (i + 8 < tags.GetSize())
            __builtin_prefetch(tags.GetAt(i + 8));
        const TAG *t = tags.GetAt(i);
        // Within one record the start tag is tested before the end tag.
        inStartTag.Add(t->openLt, t->openGt, 2 * std::uint32_t(i), std::int64_t(t->openGt) + 1);
        while (!waiting.empty() && waiting.top().lo <= t->openLt) {
            const Waiting &w = waiting.top();
            inEndTag.Add(w.lo, w.hi, w.order, w.target);
            waiting.pop();
        }
        waiting.push(
            { t->closeLt, t->closeGt, std::int64_t(t->closeGt) + 1, 2 * std::uint32_t(i) + 1 });
    }
    for (; !waiting.empty(); waiting.pop()) {
        const Waiting &w = waiting.top();
        inEndTag.Add(w.lo, w.hi, w.order, w.target);
    }
    inStartTag.Seal();
    inEndTag.Seal();
    FirstCover inComment(length);
    inComment.Reserve(std::size_t(comments.GetSize()));
    for (int i = 0; i < comments.GetSize(); ++i) {
        const COMMENT &c = comments.GetAt(i);
        inComment.Add(c.start, std::int64_t(c.dashClose) + 1, i, std::int64_t(c.end) + 1);
    }
    inComment.Seal();

    // Every new run follows a jump over a distinct piece of markup, or begins the document.
    texts.Reserve(texts.GetSize() + 2 * tags.GetSize() + comments.GetSize() + 1);

    detail::NextOccurrence nextLt(document.view(), "<");
    int count = 0;
    std::int64_t p = 0;
    while (p < length) {
        const std::int64_t runStart = p;
        std::int64_t jump = 0, endJump = 0;
        std::uint32_t order = 0, endOrder = 0;
        bool inMarkup = inStartTag.Query(runStart, order, jump);
        if (inEndTag.Query(runStart, endOrder, endJump) && (!inMarkup || endOrder < order)) {
            inMarkup = true;
            jump = endJump;
        }
        // When both tests hit, the comment's end wins.
        inMarkup = inComment.Query(runStart, order, jump) || inMarkup;
        if (inMarkup) {
            // Records made by the scanners always move the scan forward; a hand-made comment
            // whose end lies before its start would loop for ever, so it ends the scan.
            if (jump <= runStart)
                break;
            p = jump;
            continue;
        }
        int next = nextLt.From(int(runStart));
        if (next < 0)
            next = int(length);
        if (texts.GetSize() > 0 && texts.GetAt(texts.GetSize() - 1).end == runStart - 1) {
            texts[texts.GetSize() - 1].end = next;
        } else {
            TEXT t;
            t.start = int(runStart);
            t.end = next;
            texts.Add(t);
            ++count;
        }
        p = std::int64_t(next) + 1;
    }
    return count;
}

} // namespace sorvex
