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
        /// Adds the interval lo <= x < hi; among intervals that hold x, the lowest order wins and
        /// its target is the answer.
        void Add(std::int64_t lo, std::int64_t hi, std::int64_t order, std::int64_t target)
        {
            if (lo < hi)
                m_items.push_back({ lo, hi, order, target });
        }

        void Seal()
        {
            std::sort(m_items.begin(), m_items.end(),
                [](const Item &a, const Item &b) { return a.lo < b.lo; });
        }

        /// Whether an interval holds x; if so, target receives that of the first one.
        bool Query(std::int64_t x, std::int64_t &target)
        {
            if (x < m_lastX) {
                m_next = 0;
                m_active = {};
            }
            m_lastX = x;
            while (m_next < m_items.size() && m_items[m_next].lo <= x)
                m_active.push(m_items[m_next++]);
            while (!m_active.empty() && m_active.top().hi <= x)
                m_active.pop();
            if (m_active.empty())
                return false;
            target = m_active.top().target;
            return true;
        }

    private:
        struct Item
        {
            std::int64_t lo, hi, order, target;
        };
        struct LaterOrder
        {
            bool operator()(const Item &a, const Item &b) const { return a.order > b.order; }
        };
        std::vector<Item> m_items;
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

    FirstCover inTag;
    for (int i = 0; i < tags.GetSize(); ++i) {
        const TAG *t = tags.GetAt(i);
        // Within one record the start tag is tested before the end tag.
        inTag.Add(t->openLt, t->openGt, 2 * std::int64_t(i), std::int64_t(t->openGt) + 1);
        inTag.Add(t->closeLt, t->closeGt, 2 * std::int64_t(i) + 1, std::int64_t(t->closeGt) + 1);
    }
    inTag.Seal();
    FirstCover inComment;
    for (int i = 0; i < comments.GetSize(); ++i) {
        const COMMENT &c = comments.GetAt(i);
        inComment.Add(c.start, std::int64_t(c.dashClose) + 1, i, std::int64_t(c.end) + 1);
    }
    inComment.Seal();

    detail::NextOccurrence nextLt(document.view(), "<");
    int count = 0;
    std::int64_t p = 0;
    while (p < length) {
        const std::int64_t runStart = p;
        std::int64_t jump = 0;
        bool inMarkup = inTag.Query(runStart, jump);
        // When both tests hit, the comment's end wins.
        inMarkup = inComment.Query(runStart, jump) || inMarkup;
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
