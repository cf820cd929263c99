// The tag search: the next element of a name (or any element) whose start tag meets every
// condition row, optionally followed by a tag action. The elements come from one scan kept in
// a TagIndex, so a find-all pass pays for the scan once; _findHTMLTag builds a fresh index on
// every call, since its callers expect it to scan the document anew.
#include "scan_internal.h"
#include "tag_actions.h"
#include "text_pattern.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace sorvex {
namespace detail {

    // The start tag as conditions see it: the bytes between '<' and '>' without spaces, tabs, line
    // feeds and backspaces. Carriage returns stay.
    std::string ConditionText(std::string_view doc, int openLt, int openGt)
    {
        std::string text;
        text.reserve(std::size_t(openGt - openLt));
        for (int i = openLt + 1; i < openGt; ++i) {
            char c = doc[std::size_t(i)];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\b')
                text += c;
        }
        return text;
    }

    // The decimal value as atoi reads it (leading white space, a sign, digits up to the first
    // non-digit), except that a value beyond the range of int stops at its limit instead of being
    // undefined.
    int DecimalValue(std::string_view text)
    {
        std::size_t i = 0;
        while (i < text.size()
            && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v'
                || text[i] == '\f' || text[i] == '\r'))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        long long value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10 + (text[i] - '0');
            if (value > 1LL + INT_MAX)
                value = 1LL + INT_MAX;
        }
        if (negative)
            value = -value;
        return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }

    Verdict CompareValue(std::string_view value, const MODIFIEREX &row, ConditionRegexes &regexes)
    {
        const std::string_view wanted = row.value.view();
        bool passes;
        switch (row.comparison) {
        case 0:
            passes = value == wanted;
            break;
        case 1:
            passes = DecimalValue(value) != DecimalValue(wanted);
            break;
        case 2:
            passes = DecimalValue(value) > DecimalValue(wanted);
            break;
        case 3:
            passes = DecimalValue(value) < DecimalValue(wanted);
            break;
        case 4:
            passes = regexes.Holds(row, value, true);
            break;
        default:
            return Verdict::Neither;
        }
        return passes ? Verdict::Pass : Verdict::Fail;
    }

} // namespace detail

namespace {

    using detail::ConditionText;
    using detail::DecimalValue;
    using detail::Verdict;

    // "With Attribute": the value is read from the first '="' after the first occurrence of the
    // attribute's name, wherever that occurrence stands, and runs to the next double quote.
    Verdict withAttribute(
        std::string_view text, const MODIFIEREX &row, detail::ConditionRegexes &regexes)
    {
        auto at = text.find(row.attribute.view());
        if (at == std::string_view::npos)
            return Verdict::Fail;
        auto opener = text.find("=\"", at + 1);
        if (opener == std::string_view::npos)
            return Verdict::Fail;
        std::size_t first = opener + 2;
        auto close = first + 1 < text.size() ? text.find('"', first + 1) : std::string_view::npos;
        if (close == std::string_view::npos)
            return Verdict::Fail;
        return detail::CompareValue(text.substr(first, close - first), row, regexes);
    }

    Verdict evaluate(
        std::string_view text, const MODIFIEREX &row, detail::ConditionRegexes &regexes)
    {
        const bool byRegex =
            regexes.ContainsByRegex() && (row.condition == 2 || row.condition == 3);
        const bool occurs = byRegex ? regexes.Holds(row, text, false)
                                    : text.find(row.attribute.view()) != std::string_view::npos;
        switch (row.condition) {
        case 0:
            return withAttribute(text, row, regexes);
        case 1:
        case 3:
            return occurs ? Verdict::Fail : Verdict::Pass;
        case 2:
            return occurs ? Verdict::Pass : Verdict::Fail;
        default:
            return Verdict::Neither;
        }
    }

    bool meetsConditions(std::string_view doc, const TAG &element,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, detail::ConditionRegexes &regexes)
    {
        if (conditions.IsEmpty())
            return false;
        const std::string text = ConditionText(doc, element.openLt, element.openGt);
        return detail::MeetsConditions(
            conditions, [&](const MODIFIEREX &row) { return evaluate(text, row, regexes); });
    }

    // Records that one scan of this document can have made: ordered by their '<', their brackets
    // and names where the document has them. Anything else (two scans, or the scan of another
    // text) would have the search edit the wrong bytes.
    bool isOneScan(const CArray<TAG *, TAG *> &tags, int first, std::string_view doc)
    {
        const int length = int(doc.size());
        int previous = -1;
        for (int i = first; i < tags.GetSize(); ++i) {
            const TAG *tag = tags[i];
            if (!tag || tag->openLt <= previous || tag->openGt <= tag->openLt
                || tag->closeLt <= tag->openGt || tag->closeGt >= length)
                return false;
            const std::string_view name = tag->name.view();
            const std::size_t n = name.size();
            if (n == 0 || tag->closeGt != tag->closeLt + int(n) + 2 || doc[tag->openLt] != '<'
                || doc[tag->openGt] != '>' || doc.substr(std::size_t(tag->openLt) + 1, n) != name
                || doc.substr(std::size_t(tag->closeLt), 2) != "</"
                || doc.substr(std::size_t(tag->closeLt) + 2, n) != name || doc[tag->closeGt] != '>')
                return false;
            previous = tag->openLt;
        }
        return true;
    }

} // namespace

bool detail::ClassicConditionsMet(std::string_view doc, const TAG &element,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, ConditionRegexes &regexes)
{
    return meetsConditions(doc, element, conditions, regexes);
}

TagIndex::TagIndex(const CString &document)
{
    Rescan(document);
}

TagIndex::TagIndex(const CString &document, const CArray<TAG *, TAG *> &tags, int first)
{
    if (first < 0)
        first = 0;
    if (!isOneScan(tags, first, document.view())) {
        Rescan(document);
        return;
    }
    m_nLength = document.GetLength();
    m_records.reserve(std::size_t(std::max(0, tags.GetSize() - first)));
    for (int i = first; i < tags.GetSize(); ++i)
        m_records.push_back(*tags[i]);
}

void TagIndex::Rescan(const CString &document)
{
    m_records.clear();
    m_byName.clear();
    m_bStale = false;
    m_nLength = document.GetLength();
    std::vector<detail::TagSpan> spans;
    detail::ScanTagSpans(document.view(), spans);
    m_records.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const detail::TagSpan &span = spans[i];
        TAG &tag = m_records[i];
        tag.name = CString(document.view().substr(
            std::size_t(span.openLt) + 1, std::size_t(span.closeGt - span.closeLt - 2)));
        tag.openLt = span.openLt;
        tag.openGt = span.openGt;
        tag.closeLt = span.closeLt;
        tag.closeGt = span.closeGt;
    }
}

const TAG &TagIndex::GetAt(int index) const
{
    assert(index >= 0 && index < GetSize());
    return m_records[std::size_t(index)];
}

int TagIndex::AppendTo(CArray<TAG *, TAG *> &tags) const
{
    for (const TAG &tag : m_records)
        tags.Add(new TAG(tag));
    return GetSize();
}

const std::vector<int> &TagIndex::IndexesNamed(const CString &tagName)
{
    auto [it, added] = m_byName.try_emplace(tagName.str());
    if (added) {
        for (int i = 0; i < GetSize(); ++i)
            if (m_records[std::size_t(i)].name == tagName)
                it->second.push_back(i);
    }
    return it->second;
}

int TagIndex::FindTag(const CString &tagName, MODIFIER modifier,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CString &document)
{
    detail::SearchCall call;
    if (m_bStale || document.GetLength() != m_nLength)
        Rescan(document);
    detail::ConditionRegexes regexes(conditions, !noConditions && modifier.regex != 0);
    // Every element of the name starts with the name itself, so the text search for the name
    // (with whatever case and white-space folding) meets each of them; the first element at or
    // after the start is therefore the first candidate that has a record, whatever the options.
    const bool anyTag = tagName.view() == ANY_TAG;
    const int offset = anyTag ? 0 : 1; // the result is the name's position, one past the '<'
    const int start = modifier.start;
    auto startsBefore = [&](int index, int position) {
        return m_records[std::size_t(index)].openLt + offset < position;
    };

    const TAG *found = nullptr;
    if (anyTag) {
        // Elements open at increasing '<' and no element opens inside another's start tag, so
        // "continue after the '>' of a failing element" is simply the next record.
        int lo = 0, hi = GetSize();
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (startsBefore(mid, start))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int i = lo; i < GetSize(); ++i) {
            const TAG &element = m_records[std::size_t(i)];
            if (noConditions || meetsConditions(document.view(), element, conditions, regexes)) {
                found = &element;
                break;
            }
        }
    } else {
        const std::vector<int> &named = IndexesNamed(tagName);
        auto it = std::lower_bound(named.begin(), named.end(), start,
            [&](int index, int position) { return startsBefore(index, position); });
        for (; it != named.end(); ++it) {
            const TAG &element = m_records[std::size_t(*it)];
            if (noConditions || meetsConditions(document.view(), element, conditions, regexes)) {
                found = &element;
                break;
            }
        }
    }
    if (!found)
        return -1;

    int result = found->openLt + offset;
    if (modifier.replace && !conditions.IsEmpty() && conditions[0]) {
        // The action reads the record before the document moves under it.
        const TAG element = *found;
        result += detail::PerformTagAction(document, element, *conditions[0]);
        m_bStale = true;
    }
    return result;
}

int _findHTMLTag(CString &, CString &tagName, CString &, MODIFIER modifier,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &, CString &document)
{
    detail::SearchCall call;
    // Only this call's own scan describes the document as it is now; records left by earlier
    // calls may point at bytes that have moved since.
    const int first = tags.GetSize();
    _identTags(document, tags);
    TagIndex index(document, tags, first);
    return index.FindTag(tagName, modifier, conditions, noConditions, document);
}

namespace {

    bool isConditionBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\b';
    }

    // Whether text occurs in the page with any blanks the start tags' condition text leaves out
    // standing between its bytes (text itself holding none).
    bool occursAcrossBlanks(std::string_view page, std::string_view text)
    {
        if (page.find(text) != std::string_view::npos)
            return true;
        for (std::size_t at = page.find(text[0]); at != std::string_view::npos;
             at = page.find(text[0], at + 1)) {
            std::size_t i = at + 1, k = 1;
            while (k < text.size() && i < page.size()) {
                if (page[i] == text[k]) {
                    ++k;
                    ++i;
                } else if (isConditionBlank(page[i])) {
                    ++i;
                } else {
                    break;
                }
            }
            if (k == text.size())
                return true;
        }
        return false;
    }

} // namespace

// A Containing row fails every element whose condition text lacks its text, so a page without
// it anywhere (blanks aside, which that text leaves out) has no element that meets the rows.
bool MayMeetConditions(const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions,
    MODIFIER modifier, const CString &document)
{
    if (noConditions)
        return true;
    for (const MODIFIEREX *row : conditions) {
        if (!row || row->condition != 2)
            continue;
        const std::string text =
            modifier.regex ? detail::RequiredText(row->attribute.view()) : row->attribute.str();
        if (text.empty())
            continue;
        if (std::any_of(text.begin(), text.end(), isConditionBlank)
            || !occursAcrossBlanks(document.view(), text))
            return false;
    }
    return true;
}

} // namespace sorvex
