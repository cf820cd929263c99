// The searches and tag actions on a page read by HTML rules.
#include "html_internal.h"
#include "tag_actions.h"
#include "test_hooks.h"

#include <algorithm>
#include <climits>

namespace sorvex {

namespace {

    using detail::HtmlAttribute;

    using detail::Verdict;

    Verdict evaluate(const HtmlPage::Model &model, std::string_view page, int element,
        const std::string &startText, const MODIFIEREX &row, detail::ConditionRegexes &regexes)
    {
        const std::string_view wanted = row.attribute.view();
        auto contains = [&] {
            return regexes.ContainsByRegex() ? regexes.Holds(row, startText, false)
                                             : startText.find(wanted) != std::string::npos;
        };
        switch (row.condition) {
        case 0: {
            const HtmlAttribute *a = model.FindAttribute(page, element, wanted);
            if (!a)
                return Verdict::Fail;
            std::string_view value;
            if (a->valueStart >= 0)
                value = page.substr(
                    std::size_t(a->valueStart), std::size_t(a->valueEnd - a->valueStart));
            // Compared as a browser reads it: "a&amp;b" is "a&b".
            if (value.find('&') == std::string_view::npos)
                return detail::CompareValue(value, row, regexes);
            return detail::CompareValue(detail::DecodeAttributeValue(value), row, regexes);
        }
        case 1:
            return model.FindAttribute(page, element, wanted) ? Verdict::Fail : Verdict::Pass;
        case 2:
            return contains() ? Verdict::Pass : Verdict::Fail;
        case 3:
            return contains() ? Verdict::Fail : Verdict::Pass;
        default:
            return Verdict::Neither;
        }
    }

    bool meetsConditions(const HtmlPage::Model &model, std::string_view page, int element,
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, detail::ConditionRegexes &regexes)
    {
        if (conditions.IsEmpty())
            return false;
        const detail::HtmlSpan &tags = model.Element(element);
        const std::string startText = detail::ConditionText(page, tags.openLt, tags.openGt);
        return detail::MeetsConditions(conditions, [&](const MODIFIEREX &row) {
            return evaluate(model, page, element, startText, row, regexes);
        });
    }

    // A value in double quotes, or in single quotes when it holds a double quote and no single
    // one, with what a browser would read otherwise written as references.
    std::string quotedValue(std::string_view value)
    {
        const bool hasDouble = value.find('"') != std::string_view::npos;
        const char quote = hasDouble && value.find('\'') == std::string_view::npos ? '\'' : '"';
        return quote + detail::AttributeValueText(value, quote) + quote;
    }

    bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    using detail::PageEdit;

    // Nothing when the tag must stay as it is.
    void removeAttribute(std::string_view page, const detail::HtmlSpan &element,
        const HtmlAttribute &a, const HtmlAttribute *prior, std::vector<PageEdit> &edits)
    {
        int from = a.nameStart;
        const int to = a.valueStart < 0 ? a.nameEnd : a.valueEnd + (a.quote ? 1 : 0);
        // An attribute without value before it would take a '=' that follows for the start of
        // its value: then the tag stays as it is rather than read differently.
        if (prior && prior->valueStart < 0) {
            int next = to;
            while (next < element.openGt && isSpace(page[std::size_t(next)]))
                ++next;
            if (page[std::size_t(next)] == '=')
                return;
        }
        const char before = page[std::size_t(from) - 1];
        const char after = page[std::size_t(to)];
        // One blank before the attribute goes with it when a blank or the '>' follows, so the
        // tag keeps its attributes apart. Before a '/' the blank stays: a bare value before it
        // would take the '/' in. A '/' that would meet the '>' keeps a blank between, or the
        // tag would become self-closed.
        if (isSpace(before) && (isSpace(after) || to == element.openGt))
            --from;
        const bool slashMeetsGt = page[std::size_t(from) - 1] == '/' && after == '>';
        edits.push_back({ from, to - from, slashMeetsGt ? " " : "" });
    }

    void setAttribute(const detail::HtmlSpan &element, const HtmlAttribute *a, const CString &name,
        const CString &value, int nameLength, bool selfClosed, const HtmlAttribute *last,
        std::vector<PageEdit> &edits)
    {
        const std::string written = quotedValue(value.view());
        if (!a) {
            // Before the '>', or the "/>" of a self-closed tag, which must stay together. A last
            // attribute whose '=' meets the '>' would take the new one for its value: then the
            // new one goes right after the tag name, where the tag reads on as it did.
            int at = selfClosed ? element.openGt - 1 : element.openGt;
            if (last && last->valueStart == element.openGt)
                at = element.openLt + 1 + nameLength;
            edits.push_back({ at, 0, " " + name.str() + "=" + written });
        } else if (a->valueStart < 0) {
            edits.push_back({ a->nameEnd, 0, "=" + written });
        } else if (a->quote && value.view().find(a->quote) == std::string_view::npos) {
            edits.push_back({ a->valueStart, a->valueEnd - a->valueStart,
                detail::AttributeValueText(value.view(), a->quote) });
        } else {
            // A bare value, or one whose quote the new value holds: written anew.
            const int from = a->quote ? a->valueStart - 1 : a->valueStart;
            const int to = a->quote ? a->valueEnd + 1 : a->valueEnd;
            edits.push_back({ from, to - from, written });
        }
    }

    // The '<' of the first "</" followed by the name lower (letter case aside) at or after from
    // and before to, or npos: an end tag of that name may begin there.
    std::size_t endTagNamedFrom(
        std::string_view page, std::size_t from, std::size_t to, std::string_view lower)
    {
        for (std::size_t p = page.find("</", from); p < to; p = page.find("</", p + 1)) {
            if (p + 2 + lower.size() > page.size())
                return std::string_view::npos;
            std::size_t i = 0;
            while (i < lower.size() && detail::LowerByte(page[p + 2 + i]) == lower[i])
                ++i;
            if (i == lower.size())
                return p;
        }
        return std::string_view::npos;
    }

} // namespace

int HtmlPage::Model::FindElement(std::string_view page, const CString &tagName, int start,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, bool useByName,
    bool regex)
{
    detail::ConditionRegexes regexes(conditions, !noConditions && regex);
    const bool anyTag = tagName.view() == ANY_TAG;
    const int offset = anyTag ? 0 : 1;
    auto startsBefore = [&](int index, int position) {
        return Element(index).openLt + offset < position;
    };
    auto matches = [&](int i) {
        return !Info(i).inserted
            && (noConditions || meetsConditions(*this, page, i, conditions, regexes));
    };
    const int id = anyTag ? -1 : NameId(detail::LowerName(tagName.view()));
    if (!anyTag && id < 0)
        return -1;
    if (anyTag || !useByName) {
        for (int i = FirstElementFrom(start - offset); i < ElementCount(); ++i)
            if ((anyTag || Info(i).nameId == id) && matches(i))
                return i;
        return -1;
    }
    const std::vector<int> &named = ElementsNamed(id);
    for (auto it = std::lower_bound(named.begin(), named.end(), start, startsBefore);
         it != named.end(); ++it)
        if (matches(*it))
            return *it;
    return -1;
}

int HtmlPage::FindTag(const CString &tagName, MODIFIER modifier,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CString &document)
{
    detail::SearchCall call;
    Model &model = *m_model;
    if (model.stale || document.GetLength() != model.length)
        model.Read(document.view());
    model.insertedEnd = -1;
    const std::string_view page = document.view();
    const int offset = tagName.view() == ANY_TAG ? 0 : 1;
    const int found = model.FindElement(
        page, tagName, modifier.start, conditions, noConditions, true, modifier.regex != 0);
    if (found < 0)
        return -1;

    const detail::HtmlSpan element = model.Element(found);
    int result = element.openLt + offset;
    if (!modifier.replace || conditions.IsEmpty() || !conditions[0])
        return result;

    detail::HtmlAction action;
    model.ActionEdits(page, found, *conditions[0], action);
    if (action.edits.empty())
        return result;
    // Later edits first, so the earlier positions still hold.
    std::string &bytes = document.str();
    for (auto edit = action.edits.rbegin(); edit != action.edits.rend(); ++edit)
        bytes.replace(std::size_t(edit->at), std::size_t(edit->removed), edit->text);
    if (action.insertedAt >= 0)
        model.insertedEnd = action.insertedAt + action.insertedLength;
    model.stale = true;
    return result + action.resultShift;
}

void HtmlPage::Model::ActionEdits(
    std::string_view page, int found, const MODIFIEREX &record, detail::HtmlAction &action) const
{
    const detail::HtmlSpan &element = Element(found);
    const detail::HtmlElementInfo &e = Info(found);
    // An element with an end has contents up to closeLt; an end of zero bytes (closeGt one
    // before closeLt) is where another tag closed it, and has no bytes to rename or take out.
    const bool hasEnd = element.closeLt >= 0;
    const bool hasEndTag = hasEnd && element.closeGt > element.closeLt;
    const std::string &text = record.actionText.str();
    const int n = NameLength(e);
    std::vector<PageEdit> &edits = action.edits;
    auto put = [&](int at, int removed, bool add) {
        edits.push_back({ at, removed, text });
        action.insertedAt = at;
        action.insertedLength = int(text.size());
        action.resultShift = add ? int(text.size()) : 0;
    };
    // The start tag's name and the end tag's name are as long: they compare without regard to
    // case.
    switch (record.action) {
    case ACTION_CHANGE_TAG:
        edits.push_back({ element.openLt + 1, n, record.actionName.str() });
        if (hasEndTag)
            edits.push_back({ element.closeLt + 2, n, record.actionName.str() });
        break;
    case ACTION_REMOVE_ATTRIBUTE:
        if (const HtmlAttribute *a = FindAttribute(page, found, record.actionName.view()))
            removeAttribute(page, element, *a,
                a - &attributes[std::size_t(e.firstAttribute)] > 0 ? a - 1 : nullptr, edits);
        break;
    case ACTION_STRIP_TAG:
        edits.push_back({ element.openLt, element.openGt - element.openLt + 1, {} });
        if (hasEndTag)
            edits.push_back({ element.closeLt, element.closeGt - element.closeLt + 1, {} });
        break;
    case ACTION_REMOVE_TAG:
        edits.push_back({ element.openLt,
            (hasEnd ? element.closeGt : element.openGt) - element.openLt + 1, {} });
        break;
    case ACTION_REPLACE_CONTENTS:
        if (hasEnd)
            put(element.openGt + 1, element.closeLt - element.openGt - 1, false);
        break;
    case ACTION_REPLACE_TAG:
        put(element.openLt, (hasEnd ? element.closeGt : element.openGt) - element.openLt + 1,
            false);
        break;
    case ACTION_SET_ATTRIBUTE:
        if (!record.actionName.IsEmpty())
            setAttribute(element, FindAttribute(page, found, record.actionName.view()),
                record.actionName, record.actionValue, NameLength(e), e.selfClosed,
                e.attributeCount > 0
                    ? &attributes[std::size_t(e.firstAttribute + e.attributeCount - 1)]
                    : nullptr,
                edits);
        break;
    case ACTION_ADD_AFTER_END:
        put(hasEnd ? element.closeGt + 1 : element.openGt + 1, 0, true);
        break;
    case ACTION_ADD_AFTER_START:
        if (hasEnd)
            put(element.openGt + 1, 0, true);
        break;
    case ACTION_ADD_BEFORE_END:
        if (hasEnd)
            put(element.closeLt, 0, true);
        break;
    case ACTION_ADD_BEFORE_START:
        put(element.openLt, 0, true);
        break;
    default:
        break;
    }
}

// The argument for these rules is written above the test that holds the sweep to the plain loop
// (tests/scan/tag_sweep_test.cpp).
unsigned HtmlPage::Model::ActionBreaksReading(std::string_view page, int found,
    const MODIFIEREX &record, const detail::HtmlAction &action, int before, bool newNameWaits)
{
    if (action.edits.empty())
        return 0;
    const detail::HtmlSpan &element = Element(found);
    const detail::HtmlElementInfo &e = Info(found);
    const std::string &lower = names[std::size_t(e.nameId)];
    const bool pushed = !detail::WithoutContents(e, lower);
    const bool raw = pushed && !e.foreign && detail::IsRawTextName(lower);
    const bool hasEnd = element.closeLt >= 0;
    const bool impliedEnd = hasEnd && element.closeGt < element.closeLt;
    const bool textHasLt = record.actionText.view().find('<') != std::string_view::npos;
    const detail::HtmlElement &asRead = byId[std::size_t(IdAt(found))];
    // The element's start tag closed others, its end is where another tag closed it, or its
    // name has a rule of the tree builder beyond opening and closing: taking out or renaming
    // its tags may change which elements the tags around close.
    // A foreign element's tags, and what stands inside it, follow the rules of foreign content
    // (breaking out, integration points): taking out or renaming them may change how all of
    // that reads.
    const bool treeRules = nameKinds[std::size_t(e.nameId)] != 0 || impliedEnd
        || asRead.before != asRead.parent || e.foreign;
    unsigned breaks = 0;
    auto fire = [&](unsigned rule, bool condition) {
        if (condition)
            breaks |= rule;
    };
    switch (record.action) {
    case ACTION_CHANGE_TAG: {
        const std::string_view name = record.actionName.view();
        fire(RULE_TREE, treeRules || detail::NameKinds(detail::LowerName(name)) != 0);
        fire(RULE_TAG_READS_ALIKE,
            name.empty() || detail::LowerByte(name[0]) < 'a' || detail::LowerByte(name[0]) > 'z'
                || name.find_first_of(" \t\n\f\r/>") != std::string_view::npos);
        const std::string newLower = detail::LowerName(name);
        if (newLower == lower)
            break;
        const bool newVoid = detail::IsVoidName(newLower);
        fire(RULE_RAW_TEXT, raw || detail::IsRawTextName(newLower));
        if (!hasEnd) {
            // An element left open under the new name is closed by no end tag as long as none
            // of that name comes behind it; one that leaves the stack was closed by none.
            const int id = NameId(newLower);
            fire(RULE_NEW_NAME_PAIRS,
                !newVoid
                    && (newNameWaits
                        || (id >= 0 && lastEndTag[std::size_t(id)] > element.openGt
                            && !ParentEndComesFirst(page, found, newLower))));
            break;
        }
        fire(RULE_NEW_NAME_PAIRS, newVoid || !RenameKeepsPairs(page, found, newLower));
        break;
    }
    case ACTION_REMOVE_ATTRIBUTE:
    case ACTION_SET_ATTRIBUTE: {
        const PageEdit &edit = action.edits.front();
        std::string tag(page.substr(
            std::size_t(element.openLt), std::size_t(element.openGt - element.openLt + 1)));
        tag.replace(std::size_t(edit.at - element.openLt), std::size_t(edit.removed), edit.text);
        const detail::HtmlTagEnd read = detail::ReadHtmlTag(tag, 1);
        fire(RULE_TAG_READS_ALIKE,
            read.gt != int(tag.size()) - 1 || read.nameEnd != 1 + NameLength(e)
                || read.selfClosed != e.selfClosed);
        break;
    }
    case ACTION_STRIP_TAG:
        fire(RULE_TREE, treeRules || ContextRulesInside(found) || element.openLt == quirksAt);
        fire(RULE_RAW_TEXT, raw);
        fire(RULE_LT_JOINS,
            before == '<'
                || (hasEnd && element.closeLt - 1 > element.openGt
                    && page[std::size_t(element.closeLt) - 1] == '<'));
        fire(RULE_LEFT_OPEN, hasEnd && LeavesOpen(found));
        break;
    case ACTION_REMOVE_TAG:
    case ACTION_REPLACE_TAG:
        fire(RULE_TREE,
            nameKinds[std::size_t(e.nameId)] != 0 || asRead.before != asRead.parent
                || element.openLt == quirksAt || e.foreign);
        fire(RULE_MARKUP_IN_TEXT, record.action == ACTION_REPLACE_TAG && textHasLt);
        fire(RULE_LT_JOINS, before == '<');
        fire(RULE_RAW_TEXT, raw && !hasEnd);
        break;
    case ACTION_ADD_BEFORE_END: {
        fire(RULE_MARKUP_IN_TEXT, textHasLt);
        // In raw text a '<' some bytes back may begin an end tag with the text; elsewhere only a
        // '<' just before it reads the text's first byte.
        const int from =
            std::max(element.openGt + 1, element.closeLt - (raw ? NameLength(e) + 2 : 1));
        fire(raw ? RULE_RAW_TEXT : RULE_LT_JOINS,
            page.substr(std::size_t(from), std::size_t(element.closeLt - from)).find('<')
                != std::string_view::npos);
        break;
    }
    case ACTION_ADD_BEFORE_START:
        fire(RULE_MARKUP_IN_TEXT, textHasLt);
        fire(RULE_LT_JOINS, before == '<');
        break;
    default: // Replace Contents and the Adds behind a '>'
        fire(RULE_MARKUP_IN_TEXT, textHasLt);
        break;
    }
    return breaks;
}

bool HtmlPage::Model::RenameKeepsPairs(
    std::string_view page, int found, std::string_view lower) const
{
    const detail::HtmlSpan &element = Element(found);
    const int id = NameId(lower);
    std::vector<int> ends; // of the elements of that name inside
    const int behind = FirstElementFrom(element.closeLt);
    for (int i = found + 1; id >= 0 && i < behind; ++i) {
        if (Info(i).nameId != id)
            continue;
        if (EndsWithoutEndTag(i))
            return false;
        if (Element(i).closeLt >= 0)
            ends.push_back(Element(i).closeLt);
    }
    std::sort(ends.begin(), ends.end());
    const std::size_t to = std::size_t(element.closeLt);
    for (std::size_t p = endTagNamedFrom(page, std::size_t(element.openGt) + 1, to, lower);
         p != std::string_view::npos; p = endTagNamedFrom(page, p + 1, to, lower))
        if (!std::binary_search(ends.begin(), ends.end(), int(p)))
            return false;
    return true;
}

bool HtmlPage::Model::ParentEndComesFirst(
    std::string_view page, int found, std::string_view lower) const
{
    const int parent = byId[std::size_t(IdAt(found))].parent;
    if (parent < 0)
        return false;
    const detail::HtmlElement &p = byId[std::size_t(parent)];
    if (p.info.gone || p.tag.closeGt <= p.tag.closeLt || names[std::size_t(p.info.nameId)] == lower)
        return false;
    return endTagNamedFrom(
               page, std::size_t(Element(found).openGt) + 1, std::size_t(p.tag.closeLt), lower)
        == std::string_view::npos;
}

bool HtmlPage::Model::StaysOpen(int found) const
{
    const detail::HtmlElementInfo &e = Info(found);
    return Element(found).closeLt < 0 && !detail::WithoutContents(e, names[std::size_t(e.nameId)]);
}

bool HtmlPage::Model::EndsWithoutEndTag(int found) const
{
    const detail::HtmlElementInfo &e = Info(found);
    const detail::HtmlSpan &element = Element(found);
    return element.closeGt <= element.closeLt
        && !detail::WithoutContents(e, names[std::size_t(e.nameId)]);
}

bool HtmlPage::Model::ContextRulesInside(int found) const
{
    const detail::HtmlSpan &element = Element(found);
    const int parent = byId[std::size_t(IdAt(found))].parent;
    if (parent >= 0) {
        const std::string &name = names[std::size_t(byId[std::size_t(parent)].info.nameId)];
        if (name == "head" || name == "colgroup")
            return true;
    }
    const int behind = element.closeLt < 0 ? ElementCount() : FirstElementFrom(element.closeLt);
    for (int i = found + 1; i < behind; ++i)
        if (nameKinds[std::size_t(Info(i).nameId)] & (detail::NAME_OPTION | detail::NAME_HEADING)
            || names[std::size_t(Info(i).nameId)] == "select")
            return true;
    return false;
}

// Whether an element inside the one at index found is still open at its end tag, which closes
// it along with its own element.
bool HtmlPage::Model::LeavesOpen(int found)
{
    if (leftOpenBefore.empty()) {
        leftOpenBefore.assign(std::size_t(ElementCount()) + 1, 0);
        for (int i = 0; i < ElementCount(); ++i)
            leftOpenBefore[std::size_t(i) + 1] =
                leftOpenBefore[std::size_t(i)] + (EndsWithoutEndTag(i) ? 1 : 0);
    }
    // The elements behind found's '<' and before its end tag's are inside it.
    const int inside = FirstElementFrom(Element(found).closeLt);
    return leftOpenBefore[std::size_t(inside)] != leftOpenBefore[std::size_t(found) + 1];
}

namespace detail {

    HtmlTextSearch::HtmlTextSearch(
        TextPattern &pattern, const CString &tagName, int option, HtmlPage::Model &model)
        : m_model(model)
        , m_nOption(option)
        , m_pattern(pattern)
    {
        if (option != WITHIN_TAG && option != NOT_WITHIN_TAG)
            return;
        m_bAnyTag = tagName.view() == ANY_TAG;
        m_nNameId = m_bAnyTag ? -1 : model.NameId(LowerName(tagName.view()));
        m_bWithin = m_bAnyTag || m_nNameId >= 0;
    }

    // The cursors for a search from start: the runs and comments that end before it are passed
    // over, and the outermost element of the name around start, if any, is in hand. Every
    // element whose contents hold start was on the stack of open elements when the last
    // element before start was read, or is that element: it stays on the stack up to its end
    // tag. The outermost of them lies deepest in that stack.
    void HtmlTextSearch::Restart(int start)
    {
        m_nRun = m_model.texts.FirstNot([&](const HtmlRun &t) { return t.end < start; });
        m_nComment =
            m_model.comments.FirstNot([&](const HtmlComment &c) { return c.dataEnd < start; });
        m_outer = NO_OUTER;
        if (!m_bWithin)
            return;
        m_nNextElement = std::size_t(m_model.FirstElementFrom(start));
        if (m_nNextElement == 0)
            return;
        for (int e = m_model.IdAt(int(m_nNextElement) - 1); e >= 0;
             e = m_model.byId[std::size_t(e)].parent) {
            const HtmlElement &element = m_model.byId[std::size_t(e)];
            if (element.tag.closeLt >= start && (m_bAnyTag || element.info.nameId == m_nNameId))
                m_outer = { element.tag.openGt + 1, element.tag.closeLt };
        }
    }

    // The next outermost element of the name, after the one in hand, if it opens before p: one
    // that opens later holds nothing at p.
    bool HtmlTextSearch::NextOuter(int p)
    {
        // Elements come in order of their '<', so their contents in order of their start.
        for (; m_nNextElement < m_model.order.size(); ++m_nNextElement) {
            const HtmlElement &element = m_model.byId[std::size_t(m_model.order[m_nNextElement])];
            const HtmlSpan &e = element.tag;
            if (e.openLt >= p)
                return false;
            if (e.closeLt < 0 || (!m_bAnyTag && element.info.nameId != m_nNameId))
                continue;
            if (e.openGt + 1 < m_outer.second)
                continue; // inside the outer one, which holds all it holds
            m_outer = { e.openGt + 1, e.closeLt };
            ++m_nNextElement;
            return true;
        }
        return false;
    }

    Match HtmlTextSearch::Find(std::string_view page, int start)
    {
        // Runs and comments never wait on how end tags pair; elements do.
        if (m_bWithin)
            DecideBefore(page, start);
        if (start < m_nReached)
            Restart(start);
        Match m;
        if (m_nOption == TextFinder::TEXT_RUNS)
            m = FindInRuns(page, start);
        else
            m = FindWithOption(page, start);
        m_nReached = m.Found() ? m.start : INT_MAX;
        return m;
    }

    // A run that ends before a candidate begins holds no later one; nor, when every match is as
    // long as the find text, does one that the candidate's end overruns. Runs neither overlap
    // nor touch, so a candidate before the run in hand lies in none up to that run's start, where
    // a literal's search goes on; a regex's goes on behind the refused match (see TextPattern).
    Match HtmlTextSearch::FindInRuns(std::string_view page, int s)
    {
        const GapArray<HtmlRun> &runs = m_model.texts;
        if (runs.empty() || s >= int(page.size()))
            return {};
        for (;;) {
            const Match m = m_pattern.Find(page, s);
            if (!m.Found())
                return {};
            const bool fixed = m_pattern.FixedLength();
            while (m_nRun < runs.size()
                && (runs[m_nRun].end < m.start || (fixed && runs[m_nRun].end < m.end)))
                ++m_nRun;
            if (m_nRun == runs.size())
                return {};
            const HtmlRun &t = runs[m_nRun];
            if (m.start >= t.start && m.end <= t.end)
                return m;
            s = m.start < t.start && !m_pattern.IsRegex() ? t.start : m_pattern.NextAfter(m);
        }
    }

    // Where a reading again left the pairing undecided (see HtmlPage::Replaced), reads on until
    // every element of the name whose '<' lies before p is decided. Reading on reads the same
    // bytes again: the elements, runs and comments keep their indexes, only parents and ends
    // change.
    void HtmlTextSearch::DecideBefore(std::string_view page, int p)
    {
        const int nameId = m_bAnyTag ? -1 : m_nNameId;
        if (m_nDecidedBefore < 0)
            m_nDecidedBefore = m_model.DecidedBefore(nameId);
        if (p <= m_nDecidedBefore || (m_model.brokenForTest & FINDER_SKIPS_DECIDE))
            return;
        m_model.Decide(page, p, nameId);
        m_nDecidedBefore = m_model.DecidedBefore(nameId);
    }

    bool HtmlTextSearch::InElement(std::string_view page, const Match &m)
    {
        if (!m_bWithin)
            return false;
        DecideBefore(page, m.start);
        // Positions are never negative: NO_OUTER ends before every one.
        while (m_outer.second < m.start)
            if (!NextOuter(m.start))
                return false;
        return m_outer.first <= m.start && m.end <= m_outer.second;
    }

    bool HtmlTextSearch::InComment(const Match &m)
    {
        const GapArray<HtmlComment> &comments = m_model.comments;
        while (m_nComment < comments.size() && comments[m_nComment].dataEnd < m.start)
            ++m_nComment;
        return m_nComment < comments.size() && comments[m_nComment].dataStart <= m.start
            && m.end <= comments[m_nComment].dataEnd;
    }

    Match HtmlTextSearch::FindWithOption(std::string_view page, int s)
    {
        if (m_nOption < WITHIN_TAG || m_nOption > OUTSIDE_COMMENT)
            return {};
        for (;;) {
            const Match m = m_pattern.Find(page, s);
            if (!m.Found())
                return {};
            bool accept;
            switch (m_nOption) {
            case WITHIN_TAG:
                accept = InElement(page, m);
                break;
            case NOT_WITHIN_TAG:
                accept = !InElement(page, m);
                break;
            case INSIDE_COMMENT:
                accept = InComment(m);
                break;
            default:
                accept = !InComment(m);
                break;
            }
            if (accept)
                return m;
            s = m_pattern.NextAfter(m);
        }
    }

} // namespace detail

} // namespace sorvex
