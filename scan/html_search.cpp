// The searches and tag actions on a page read by HTML rules.
#include "html_internal.h"

#include <algorithm>
#include <climits>

namespace sorvex {

namespace {

    using detail::HtmlAttribute;

    using detail::Verdict;

    Verdict evaluate(const HtmlPage::Model &model, std::string_view page, int element,
        const std::string &startText, const MODIFIEREX &row)
    {
        const std::string_view wanted = row.attribute.view();
        switch (row.condition) {
        case 0: {
            const HtmlAttribute *a = model.FindAttribute(page, element, wanted);
            if (!a)
                return Verdict::Fail;
            std::string_view value;
            if (a->valueStart >= 0)
                value = page.substr(
                    std::size_t(a->valueStart), std::size_t(a->valueEnd - a->valueStart));
            return detail::CompareValue(value, row);
        }
        case 1:
            return model.FindAttribute(page, element, wanted) ? Verdict::Fail : Verdict::Pass;
        case 2:
            return startText.find(wanted) != std::string::npos ? Verdict::Pass : Verdict::Fail;
        case 3:
            return startText.find(wanted) != std::string::npos ? Verdict::Fail : Verdict::Pass;
        default:
            return Verdict::Neither;
        }
    }

    bool meetsConditions(const HtmlPage::Model &model, std::string_view page, int element,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions)
    {
        if (conditions.IsEmpty())
            return false;
        const std::string startText =
            detail::ConditionText(page, model.elements[std::size_t(element)]);
        return detail::MeetsConditions(conditions,
            [&](const MODIFIEREX &row) { return evaluate(model, page, element, startText, row); });
    }

    // A value written so that the tokenizer reads it back as it is: in double quotes, in single
    // quotes when it holds a double quote, and with its double quotes written as references
    // when it holds both.
    std::string quotedValue(std::string_view value)
    {
        const bool hasDouble = value.find('"') != std::string_view::npos;
        const char quote = hasDouble && value.find('\'') == std::string_view::npos ? '\'' : '"';
        std::string out(1, quote);
        for (char c : value) {
            if (c == '"' && quote == '"')
                out.append("&quot;");
            else
                out.push_back(c);
        }
        out.push_back(quote);
        return out;
    }

    bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    void removeAttribute(
        CString &document, const TAG &element, const HtmlAttribute &a, const HtmlAttribute *prior)
    {
        int from = a.nameStart;
        int to = a.valueStart < 0 ? a.nameEnd : a.valueEnd + (a.quote ? 1 : 0);
        // An attribute without value before it would take a '=' that follows for the start of
        // its value: then the tag stays as it is rather than read differently.
        if (prior && prior->valueStart < 0) {
            int next = to;
            while (next < element.openGt && isSpace(document[next]))
                ++next;
            if (document[next] == '=')
                return;
        }
        const char before = document[from - 1];
        const char after = document[to];
        // One blank before the attribute goes with it when a blank or the '>' follows, so the
        // tag keeps its attributes apart. Before a '/' the blank stays: a bare value before it
        // would take the '/' in. A '/' that would meet the '>' keeps a blank between, or the
        // tag would become self-closed.
        if (isSpace(before) && (isSpace(after) || to == element.openGt))
            --from;
        document.Delete(from, to - from);
        if (document[from - 1] == '/' && document[from] == '>')
            document.Insert(from, " ");
    }

    void setAttribute(CString &document, const TAG &element, const HtmlAttribute *a,
        const CString &name, const CString &value, const detail::HtmlElementInfo &info,
        const HtmlAttribute *last)
    {
        const std::string written = quotedValue(value.view());
        if (!a) {
            // Before the '>', or the "/>" of a self-closed tag, which must stay together. A last
            // attribute whose '=' meets the '>' would take the new one for its value: then the
            // new one goes right after the tag name, where the tag reads on as it did.
            int at = info.selfClosed ? element.openGt - 1 : element.openGt;
            if (last && last->valueStart == element.openGt)
                at = element.openLt + 1 + info.nameLength;
            document.Insert(at, " " + name.str() + "=" + written);
            return;
        }
        if (a->valueStart < 0) {
            document.Insert(a->nameEnd, "=" + written);
            return;
        }
        if (a->quote && value.view().find(a->quote) == std::string_view::npos) {
            document.Delete(a->valueStart, a->valueEnd - a->valueStart);
            document.Insert(a->valueStart, value);
            return;
        }
        // A bare value, or one whose quote the new value holds: written anew.
        const int from = a->quote ? a->valueStart - 1 : a->valueStart;
        const int to = a->quote ? a->valueEnd + 1 : a->valueEnd;
        document.Delete(from, to - from);
        document.Insert(from, written);
    }

} // namespace

int HtmlPage::FindTag(const CString &tagName, MODIFIER modifier,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CString &document)
{
    Model &model = *m_model;
    if (model.stale || document.GetLength() != model.length)
        model.Read(document.view());
    model.insertedEnd = -1;
    const std::string_view page = document.view();
    const bool anyTag = tagName.view() == ANY_TAG;
    const int offset = anyTag ? 0 : 1;
    const int start = modifier.start;
    auto startsBefore = [&](int index, int position) {
        return model.elements[std::size_t(index)].openLt + offset < position;
    };

    int found = -1;
    if (anyTag) {
        int lo = 0, hi = GetSize();
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (startsBefore(mid, start))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int i = lo; i < GetSize() && found < 0; ++i)
            if (noConditions || meetsConditions(model, page, i, conditions))
                found = i;
    } else {
        const int id = model.NameId(detail::LowerName(tagName.view()));
        if (id < 0)
            return -1;
        const std::vector<int> &named = model.ElementsNamed(id);
        auto it = std::lower_bound(named.begin(), named.end(), start, startsBefore);
        for (; it != named.end() && found < 0; ++it)
            if (noConditions || meetsConditions(model, page, *it, conditions))
                found = *it;
    }
    if (found < 0)
        return -1;

    const TAG element = model.elements[std::size_t(found)];
    int result = element.openLt + offset;
    if (!modifier.replace || conditions.IsEmpty() || !conditions[0])
        return result;

    const MODIFIEREX &record = *conditions[0];
    const detail::HtmlElementInfo info = model.info[std::size_t(found)];
    const bool hasEnd = element.closeLt >= 0;
    const CString &text = record.actionText;
    const int textLength = text.GetLength();
    const int n = info.nameLength;
    // The start tag's name and the end tag's name are as long: they compare without regard to
    // case. Later bytes change first, so the earlier positions still hold.
    switch (record.action) {
    case ACTION_CHANGE_TAG:
        if (hasEnd) {
            document.Delete(element.closeLt + 2, n);
            document.Insert(element.closeLt + 2, record.actionName);
        }
        document.Delete(element.openLt + 1, n);
        document.Insert(element.openLt + 1, record.actionName);
        break;
    case ACTION_REMOVE_ATTRIBUTE:
        if (const HtmlAttribute *a = model.FindAttribute(page, found, record.actionName.view()))
            removeAttribute(document, element, *a,
                a - &model.attributes[std::size_t(info.firstAttribute)] > 0 ? a - 1 : nullptr);
        break;
    case ACTION_STRIP_TAG:
        if (hasEnd)
            document.Delete(element.closeLt, element.closeGt - element.closeLt + 1);
        document.Delete(element.openLt, element.openGt - element.openLt + 1);
        break;
    case ACTION_REMOVE_TAG:
        document.Delete(
            element.openLt, (hasEnd ? element.closeGt : element.openGt) - element.openLt + 1);
        break;
    case ACTION_REPLACE_CONTENTS:
        if (hasEnd) {
            document.Delete(element.openGt + 1, element.closeLt - element.openGt - 1);
            document.Insert(element.openGt + 1, text);
            model.insertedEnd = element.openGt + 1 + textLength;
        }
        break;
    case ACTION_REPLACE_TAG:
        document.Delete(
            element.openLt, (hasEnd ? element.closeGt : element.openGt) - element.openLt + 1);
        document.Insert(element.openLt, text);
        model.insertedEnd = element.openLt + textLength;
        break;
    case ACTION_SET_ATTRIBUTE:
        if (!record.actionName.IsEmpty())
            setAttribute(document, element,
                model.FindAttribute(page, found, record.actionName.view()), record.actionName,
                record.actionValue, info,
                info.attributeCount > 0
                    ? &model.attributes[std::size_t(info.firstAttribute + info.attributeCount - 1)]
                    : nullptr);
        break;
    case ACTION_ADD_AFTER_END: {
        const int at = hasEnd ? element.closeGt + 1 : element.openGt + 1;
        document.Insert(at, text);
        model.insertedEnd = at + textLength;
        result += textLength;
        break;
    }
    case ACTION_ADD_AFTER_START:
        if (hasEnd) {
            document.Insert(element.openGt + 1, text);
            model.insertedEnd = element.openGt + 1 + textLength;
            result += textLength;
        }
        break;
    case ACTION_ADD_BEFORE_END:
        if (hasEnd) {
            document.Insert(element.closeLt, text);
            model.insertedEnd = element.closeLt + textLength;
            result += textLength;
        }
        break;
    case ACTION_ADD_BEFORE_START:
        document.Insert(element.openLt, text);
        model.insertedEnd = element.openLt + textLength;
        result += textLength;
        break;
    default:
        return result;
    }
    model.stale = true;
    return result;
}

namespace detail {

    HtmlTextSearch::HtmlTextSearch(const CString &findText, const CString &tagName,
        MODIFIER modifier, int option, const HtmlPage::Model &model)
        : m_model(model)
        , m_nOption(option)
        , m_nLength(findText.GetLength())
        , m_matcher(findText.view(), modifier.matchCase != 0, modifier.ignoreWhitespace != 0)
    {
        if (option != WITHIN_TAG && option != NOT_WITHIN_TAG)
            return;
        const bool anyTag = tagName.view() == ANY_TAG;
        const int id = anyTag ? -1 : model.NameId(LowerName(tagName.view()));
        if (!anyTag && id < 0)
            return;
        // Elements come in order of their '<', so their contents in order of their start.
        int reach = -1;
        for (std::size_t i = 0; i < model.elements.size(); ++i) {
            const TAG &e = model.elements[i];
            if (e.closeLt < 0 || (!anyTag && model.info[i].nameId != id))
                continue;
            if (e.openGt + 1 < reach)
                continue; // inside the outer one, which holds all it holds
            m_outer.push_back({ e.openGt + 1, e.closeLt });
            reach = e.closeLt;
        }
    }

    void HtmlTextSearch::Restart()
    {
        m_nOuter = m_nRun = m_nComment = 0;
    }

    int HtmlTextSearch::Find(std::string_view page, int start)
    {
        if (start < m_nReached)
            Restart();
        int p;
        if (m_nOption == TextFinder::TEXT_RUNS)
            p = FindInRuns(page, start);
        else
            p = FindWithOption(page, start);
        m_nReached = p >= 0 ? p : INT_MAX;
        return p;
    }

    int HtmlTextSearch::FindInRuns(std::string_view page, int s)
    {
        const std::vector<TEXT> &runs = m_model.texts;
        if (runs.empty() || s >= int(page.size()))
            return -1;
        for (;;) {
            int p = m_matcher.Find(page, s);
            if (p < 0)
                return -1;
            while (m_nRun < runs.size() && runs[m_nRun].end < p + m_nLength)
                ++m_nRun;
            if (m_nRun == runs.size())
                return -1;
            const TEXT &t = runs[m_nRun];
            if (p < t.start) {
                s = t.start;
                continue;
            }
            return p;
        }
    }

    bool HtmlTextSearch::InElement(int p)
    {
        while (m_nOuter < m_outer.size() && m_outer[m_nOuter].second < p)
            ++m_nOuter;
        return m_nOuter < m_outer.size() && m_outer[m_nOuter].first <= p
            && p + m_nLength <= m_outer[m_nOuter].second;
    }

    bool HtmlTextSearch::InComment(int p)
    {
        const std::vector<HtmlComment> &comments = m_model.comments;
        while (m_nComment < comments.size() && comments[m_nComment].dataEnd < p)
            ++m_nComment;
        return m_nComment < comments.size() && comments[m_nComment].dataStart <= p
            && p + m_nLength <= comments[m_nComment].dataEnd;
    }

    int HtmlTextSearch::FindWithOption(std::string_view page, int s)
    {
        if (m_nOption < WITHIN_TAG || m_nOption > OUTSIDE_COMMENT)
            return -1;
        for (;;) {
            int p = m_matcher.Find(page, s);
            if (p < 0)
                return -1;
            bool accept;
            switch (m_nOption) {
            case WITHIN_TAG:
                accept = InElement(p);
                break;
            case NOT_WITHIN_TAG:
                accept = !InElement(p);
                break;
            case INSIDE_COMMENT:
                accept = InComment(p);
                break;
            default:
                accept = !InComment(p);
                break;
            }
            if (accept)
                return p;
            s = p + 1;
        }
    }

} // namespace detail

} // namespace sorvex
