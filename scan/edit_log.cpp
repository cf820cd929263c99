// The changes of a pass as spans of the page as read, so that the bytes outside them can be
// written back exactly as they were read.
#include "sorvexscan.h"

#include <algorithm>

namespace sorvex {

namespace {

    long long growth(const EditLog::Change &change)
    {
        return (long long)change.added - change.removed;
    }

} // namespace

void EditLog::Edit(int at, int removed, int added)
{
    if (removed == 0 && added == 0)
        return;
    // A change's place in the document as changed so far: the changes before it have moved it.
    const auto startBefore = [this](const Change &change) {
        return change.at + m_beforeGrowth - growth(change);
    };
    const auto startAfter = [this](const Change &change) { return change.at + m_beforeGrowth; };
    // Every change left in m_before ends before the edit, and m_after's nearest does not.
    while (!m_after.empty() && startAfter(m_after.back()) + m_after.back().added < at) {
        m_beforeGrowth += growth(m_after.back());
        m_before.push_back(m_after.back());
        m_after.pop_back();
    }
    while (!m_before.empty() && startBefore(m_before.back()) + m_before.back().added >= at) {
        m_beforeGrowth -= growth(m_before.back());
        m_after.push_back(m_before.back());
        m_before.pop_back();
    }
    // The changes the edit meets or overlaps become one with it.
    long long start = at;
    long long end = (long long)at + removed;
    long long merged = 0; // the growth of the changes taken in
    while (!m_after.empty()) {
        const Change &change = m_after.back();
        const long long changeStart = change.at + m_beforeGrowth + merged;
        if (changeStart > (long long)at + removed)
            break;
        start = std::min(start, changeStart);
        end = std::max(end, changeStart + change.added);
        merged += growth(change);
        m_after.pop_back();
    }
    Change change;
    change.at = int(start - m_beforeGrowth);
    change.removed = int(end - m_beforeGrowth - merged - change.at);
    change.added = int(end - start - removed + added);
    if (change.removed == 0 && change.added == 0)
        return;
    m_beforeGrowth += growth(change);
    m_before.push_back(change);
}

std::vector<EditLog::Change> EditLog::Changes() const
{
    std::vector<Change> changes = m_before;
    changes.insert(changes.end(), m_after.rbegin(), m_after.rend());
    return changes;
}

void EditLog::Clear()
{
    m_before.clear();
    m_after.clear();
    m_beforeGrowth = 0;
}

} // namespace sorvex
