// Inside the library only: the classic reading of a page as a tag sweep keeps it, so that an
// action that renames or takes out an end tag changes how later elements pair without a scan
// of the whole page.
#pragma once

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvex::detail {

/// Every start tag the tag scanner reads (a candidate: a '<' whose next bracket is a '>', see
/// ScanTagSpans), whether or not an end tag pairs with it, and every end tag "</" + X + ">"
/// (X without '<' or blank) by X. A candidate of name N is an element when an end tag of N
/// stands behind its '>'; its end is the first. Positions are those of the page scanned; the
/// end tags are those of the page as changed since: an action that renames an end tag moves it
/// to its new name, one that takes it out takes it out. What a query asks lies behind every
/// change but the end tags' (see TagSweep), so the positions of the page scanned serve.
class ClassicPairing
{
public:
    struct Candidate
    {
        int openLt;
        int openGt;
        int nameId;
    };

    void Scan(std::string_view page);
    const std::vector<Candidate> &Candidates() const { return m_candidates; }
    /// The id of a name as written (letter case counts), -1 when no start or end tag has it.
    int NameId(std::string_view name) const;
    int NameLength(int nameId) const { return int(m_names[std::size_t(nameId)].size()); }
    /// The indexes of the candidates of that name, in page order.
    const std::vector<int> &CandidatesNamed(int nameId);

    /// The '<' of the first end tag of that name behind position (the candidate's '>'), or -1.
    int EndBehind(int nameId, int position);
    /// The end tag at lt no longer reads as one of nameId (taken out or renamed).
    void TakeOutEnd(int nameId, int lt);
    /// The end tag at lt reads as one of name now (renamed to it); a name no start tag could
    /// have (empty, or with a blank or bracket) pairs with nothing.
    void PutInEnd(std::string_view name, int lt);

    /// The brackets of the page as changed, where only whole tags were taken out (TakeOutTag):
    /// the last one before position, or the first one behind it; -1 when none.
    int BracketBefore(int position);
    int BracketBehind(int position);
    /// The tag from lt to gt was taken out: its two brackets are gone (it holds no other).
    void TakeOutTag(int lt, int gt);

private:
    int AddName(std::string_view name);
    void NoteBrackets();
    struct Ends
    {
        std::vector<int> at; // of the page scanned, in order
        std::vector<int> next; // by index: the index at or behind it still standing, in part
        std::set<int> renamedTo; // those renamed to this name since
    };
    // Union-find over indexes, "the first one standing at or behind i": taken-out ones point on.
    static int Standing(std::vector<int> &next, int i);

    std::string_view m_page;
    std::vector<Candidate> m_candidates;
    std::deque<std::string> m_names; // (a deque: the views below stay put)
    std::unordered_map<std::string_view, int> m_nameIds; // views into m_names
    std::vector<Ends> m_ends; // by name id
    std::unordered_map<int, std::vector<int>> m_byName;
    // The page's brackets, noted on first need; standing ones found by union-find both ways.
    std::vector<int> m_brackets;
    std::vector<int> m_nextStanding;
    std::vector<int> m_previousStanding; // by index + 1, the first index 0: none
};

/// What a sweep's pending edits add to the length, summed by where each ends in the page
/// scanned, in blocks of 64 bytes (a Fenwick tree over the blocks): the sum for the edits that
/// end before a position is that of the blocks before its own and of the few edits in its own.
class PendingDeltas
{
public:
    static constexpr int BLOCK_BITS = 6;
    explicit PendingDeltas(int length)
        : m_tree(std::size_t(length >> BLOCK_BITS) + 2, 0)
    { }
    void Add(int end, long long delta)
    {
        for (std::size_t i = std::size_t(end >> BLOCK_BITS) + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] += delta;
    }
    /// The sum for the edits that end in the blocks before the one that holds position.
    long long BeforeBlockOf(int position) const
    {
        long long sum = 0;
        for (std::size_t i = std::min(std::size_t(position >> BLOCK_BITS), m_tree.size() - 1);
             i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }

private:
    std::vector<long long> m_tree;
};

} // namespace sorvex::detail
