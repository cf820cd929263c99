// A tag search written as data: one struct per query, run on fresh arrays, results as plain
// values. Shared by the tag search tests.
#pragma once

#include "sorvexscan.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvex::testing {

/// Whether the changes log holds lead from first to changed: outside them changed holds first's
/// bytes, in order, and the lengths add up.
inline bool LogLeads(std::string_view first, std::string_view changed, const EditLog &log)
{
    std::size_t from = 0, to = 0; // in first, in changed
    for (const EditLog::Change &change : log.Changes()) {
        if (change.at < int(from) || change.removed < 0 || change.added < 0
            || std::size_t(change.at) + std::size_t(change.removed) > first.size())
            return false;
        const std::size_t kept = std::size_t(change.at) - from;
        if (to + kept + std::size_t(change.added) > changed.size()
            || first.substr(from, kept) != changed.substr(to, kept))
            return false;
        from = std::size_t(change.at + change.removed);
        to += kept + std::size_t(change.added);
    }
    return first.substr(from) == changed.substr(to);
}

struct Row
{
    int condition = 0;
    int comparison = 0;
    std::string attribute;
    std::string value;
};

struct Query
{
    std::string tagName = "[any tag]";
    std::vector<Row> rows;
    int noConditions = 0;
    int matchCase = 0;
    int ignoreWhitespace = 0;
    int replace = 0;
    int start = 0;
    int action = -1;
    std::string actionName;
    std::string actionValue;
    std::string actionText;
};

// The condition records of a query, owned here; the first also carries the action.
class Conditions
{
public:
    explicit Conditions(const Query &q)
    {
        m_rows.resize(q.rows.size());
        for (std::size_t i = 0; i < q.rows.size(); ++i) {
            m_rows[i].condition = q.rows[i].condition;
            m_rows[i].comparison = q.rows[i].comparison;
            m_rows[i].attribute = CString(q.rows[i].attribute);
            m_rows[i].value = CString(q.rows[i].value);
        }
        if (!m_rows.empty()) {
            m_rows[0].action = q.action;
            m_rows[0].actionName = CString(q.actionName);
            m_rows[0].actionValue = CString(q.actionValue);
            m_rows[0].actionText = CString(q.actionText);
        }
        for (MODIFIEREX &row : m_rows)
            m_array.Add(&row);
    }
    CArray<MODIFIEREX *, MODIFIEREX *> &get() { return m_array; }

private:
    std::vector<MODIFIEREX> m_rows;
    CArray<MODIFIEREX *, MODIFIEREX *> m_array;
};

inline MODIFIER modifierOf(const Query &q)
{
    MODIFIER m;
    m.matchCase = q.matchCase;
    m.ignoreWhitespace = q.ignoreWhitespace;
    m.replace = q.replace;
    m.start = q.start;
    return m;
}

struct Outcome
{
    int result = -1;
    std::string document;
    bool operator==(const Outcome &) const = default;
};

using TagSearchFn = int (*)(CString &, CString &, CString &, MODIFIER,
    CArray<MODIFIEREX *, MODIFIEREX *> &, int, CArray<TAG *, TAG *> &, CArray<COMMENT, COMMENT> &,
    CArray<TEXT, TEXT> &, CString &);

// Runs one search on fresh arrays (or on the given tag array).
inline Outcome runQuery(
    TagSearchFn fn, const std::string &doc, const Query &q, OwningArray<TAG> *tags = nullptr)
{
    CString document(doc);
    CString findText, replaceText, tagName(q.tagName);
    Conditions conditions(q);
    OwningArray<TAG> own;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;
    Outcome out;
    out.result = fn(findText, tagName, replaceText, modifierOf(q), conditions.get(), q.noConditions,
        tags ? *tags : own, comments, texts, document);
    out.document = document.str();
    return out;
}

} // namespace sorvex::testing
