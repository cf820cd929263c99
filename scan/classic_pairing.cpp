/*
 * Indexes a page once so that tag pairing can be asked again after end tags are renamed or taken
 * out, without scanning the page again. Scan gives each candidate's name an id and keeps, for each
 * id, the sorted positions of its end tags. Later changes only mark those positions or add renamed
 * ones. Taken-out end tags and brackets are skipped through union-find arrays in which each
 * removed index points onward. Scan must come first and resets all state; it keeps only a view of
 * the page, so the page must outlive the queries.
 */
#include "classic_pairing.h"

#include "scan_internal.h"

#include <algorithm>

namespace sorvex::detail {

// A duplicate name gets its first id back; a new name also gets an empty Ends, so m_ends stays
// indexed by id.
int ClassicPairing::AddName(std::string_view name)
{
    auto it = m_nameIds.find(name);
    if (it != m_nameIds.end())
        return it->second;
    const int id = int(m_names.size());
    m_names.emplace_back(name);
    m_nameIds.emplace(m_names.back(), id);
    m_ends.emplace_back();
    return id;
}

void ClassicPairing::Scan(std::string_view page)
{
    m_page = page;
    m_candidates.clear();
    m_names.clear();
    m_nameIds.clear();
    m_ends.clear();
    m_byName.clear();
    m_brackets.clear();
    // Emptying this makes the next bracket query note the brackets of the new page.
    m_nextStanding.clear();
    m_previousStanding.clear();
    ForEachCandidate(page, [this](int lt, int gt, std::string_view name) {
        m_candidates.push_back({ lt, gt, AddName(name) });
    });
    if (m_candidates.empty())
        return; // nothing to pair
    ForEachEndTag(page, [this](int lt, std::string_view name) {
        // An end tag no candidate names pairs with nothing, unless a rename gives a candidate's
        // name to it; then it is put in by name.
        auto it = m_nameIds.find(name);
        if (it != m_nameIds.end())
            m_ends[std::size_t(it->second)].at.push_back(lt);
    });
    for (Ends &ends : m_ends) {
        // One slot past the last end tag stands for none; with end tags at 10 and 40, next is
        // {0,1,2}.
        ends.next.resize(ends.at.size() + 1);
        for (std::size_t i = 0; i < ends.next.size(); ++i)
            ends.next[i] = int(i);
    }
}

int ClassicPairing::NameId(std::string_view name) const
{
    auto it = m_nameIds.find(name);
    return it == m_nameIds.end() ? -1 : it->second;
}

const std::vector<int> &ClassicPairing::CandidatesNamed(int nameId)
{
    // The list is filled the first time an id is asked for; later calls return the cached list.
    auto [it, added] = m_byName.try_emplace(nameId);
    if (added)
        for (std::size_t i = 0; i < m_candidates.size(); ++i)
            if (m_candidates[i].nameId == nameId)
                it->second.push_back(int(i));
    return it->second;
}

int ClassicPairing::Standing(std::vector<int> &next, int i)
{
    int root = i;
    while (next[std::size_t(root)] != root)
        root = next[std::size_t(root)];
    // Each index on the path is pointed straight at the root, so later lookups stay short: from 0,
    // next {1,2,2} becomes {2,2,2}.
    while (next[std::size_t(i)] != root) {
        const int on = next[std::size_t(i)];
        next[std::size_t(i)] = root;
        i = on;
    }
    return root;
}

int ClassicPairing::EndBehind(int nameId, int position)
{
    Ends &ends = m_ends[std::size_t(nameId)];
    const int first =
        int(std::upper_bound(ends.at.begin(), ends.at.end(), position) - ends.at.begin());
    const int standing = Standing(ends.next, first);
    int end = standing < int(ends.at.size()) ? ends.at[std::size_t(standing)] : -1;
    auto renamed = ends.renamedTo.upper_bound(position);
    // A renamed-in end tag wins when it is nearer: at position 20, a standing end at 40 and
    // renamed {25} give 25.
    if (renamed != ends.renamedTo.end() && (end < 0 || *renamed < end))
        end = *renamed;
    return end;
}

void ClassicPairing::TakeOutEnd(int nameId, int lt)
{
    Ends &ends = m_ends[std::size_t(nameId)];
    // A renamed-in position is only dropped from the set; a scanned one points on to the next
    // index; any other lt changes nothing.
    if (ends.renamedTo.erase(lt))
        return;
    auto it = std::lower_bound(ends.at.begin(), ends.at.end(), lt);
    if (it != ends.at.end() && *it == lt) {
        const std::size_t i = std::size_t(it - ends.at.begin());
        ends.next[i] = int(i) + 1;
    }
}

void ClassicPairing::PutInEnd(std::string_view name, int lt)
{
    // A candidate's name is never empty and holds no blank and no bracket; nor does an end tag
    // that can pair.
    const int id = NameId(name);
    if (id >= 0 && !name.empty() && name.find_first_of("<> ") == std::string_view::npos)
        m_ends[std::size_t(id)].renamedTo.insert(lt);
}

void ClassicPairing::NoteBrackets()
{
    // A non-empty array means the brackets were already noted for this page.
    if (!m_nextStanding.empty())
        return;
    for (std::size_t i = m_page.find_first_of("<>"); i != std::string_view::npos;
         i = m_page.find_first_of("<>", i + 1))
        m_brackets.push_back(int(i));
    const std::size_t count = m_brackets.size();
    m_nextStanding.resize(count + 1);
    m_previousStanding.resize(count + 1);
    for (std::size_t i = 0; i <= count; ++i)
        m_nextStanding[i] = m_previousStanding[i] = int(i);
}

int ClassicPairing::BracketBefore(int position)
{
    NoteBrackets();
    // Index + 1 of the last bracket before position; 0: none.
    const int last =
        int(std::lower_bound(m_brackets.begin(), m_brackets.end(), position) - m_brackets.begin());
    // Slot 0 means none: with brackets at 3 and 9, position 9 gives last 1, so the result is the
    // bracket at 3.
    const int standing = Standing(m_previousStanding, last);
    return standing == 0 ? -1 : m_brackets[std::size_t(standing) - 1];
}

int ClassicPairing::BracketBehind(int position)
{
    NoteBrackets();
    const int first =
        int(std::upper_bound(m_brackets.begin(), m_brackets.end(), position) - m_brackets.begin());
    const int standing = Standing(m_nextStanding, first);
    return standing == int(m_brackets.size()) ? -1 : m_brackets[std::size_t(standing)];
}

void ClassicPairing::TakeOutTag(int lt, int gt)
{
    NoteBrackets();
    for (int at : { lt, gt }) {
        auto it = std::lower_bound(m_brackets.begin(), m_brackets.end(), at);
        if (it == m_brackets.end() || *it != at)
            continue;
        const int i = int(it - m_brackets.begin());
        // A taken-out bracket is skipped both ways: going forward, it points to i + 1; going
        // backward, slot i + 1 points to i.
        m_nextStanding[std::size_t(i)] = i + 1;
        m_previousStanding[std::size_t(i) + 1] = i;
    }
}

} // namespace sorvex::detail
