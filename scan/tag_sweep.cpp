// A tag replace-all in one sweep. The elements come from one scan of a source document; each
// action becomes a list of edits of that source, and the changed document is written out, front
// to back, as far as later searches can no longer change it. Why one scan serves the searches
// after an action, and when it does not, is argued above the differential test that holds this
// sweep to the plain loop (tests/scan/tag_sweep_test.cpp): in short, an element that a later
// search can reach is an element of the source scan, with the same name, start tag and end tag,
// unless the action puts a '<' or '>' into a tag, leaves a '<' just before the next start, joins
// brackets inside the element, or gives an end tag to a tag inside it; the Rule names these.
// Under HTML rules, where a rule fires after an action that leaves no edit behind the next
// search, the sweep reads the changed page again from the element on only, as far as it reads
// differently.
#include "html_internal.h"
#include "scan_internal.h"
#include "sorvexscan.h"
#include "tag_actions.h"
#include "test_hooks.h"
#include "text_pattern.h"

#include <algorithm>

namespace sorvex {
namespace {

    bool hasBracket(std::string_view text)
    {
        return text.find_first_of("<>") != std::string_view::npos;
    }

    bool endsWithLt(std::string_view text)
    {
        return !text.empty() && text.back() == '<';
    }

    // Whether a start tag's '<' followed by the name occurs between from and to.
    bool namedStartTagBetween(std::string_view doc, int from, int to, std::string_view name)
    {
        if (from >= to)
            return false;
        std::string_view inside = doc.substr(std::size_t(from), std::size_t(to - from));
        for (std::size_t at = inside.find('<'); at != std::string_view::npos;
             at = inside.find('<', at + 1)) {
            if (inside.substr(at + 1, name.size()) == name)
                return true;
        }
        return false;
    }

    // Under HTML rules, the actions whose edits all lie before the next search's start (a
    // start behind the text they put in, or behind the element's name when they put none; Add
    // Before End thus passes over the element's contents): the changed page is then written out
    // up to the source's cursor, with no edit waiting behind it.
    bool readsAgainBehind(int action)
    {
        switch (action) {
        case ACTION_REPLACE_TAG:
        case ACTION_REMOVE_TAG:
        case ACTION_REPLACE_CONTENTS:
        case ACTION_ADD_AFTER_START:
        case ACTION_ADD_BEFORE_START:
        case ACTION_ADD_AFTER_END:
        case ACTION_ADD_BEFORE_END:
            return true;
        default:
            return false;
        }
    }

} // namespace

namespace {
    CString takeBytes(CString &document)
    {
        CString bytes;
        std::swap(bytes.str(), document.str());
        return bytes;
    }
} // namespace

TagSweep::TagSweep(CString &document, bool keepOriginal, bool htmlRules)
    : m_bKeepFirst(keepOriginal)
    , m_source(takeBytes(document))
    , m_index(htmlRules ? CString() : m_source)
    , m_nLength(m_source.GetLength())
    , m_html(htmlRules ? std::make_unique<HtmlPage>(m_source) : nullptr)
{
    m_out.str().reserve(std::size_t(m_source.GetLength()) + std::size_t(m_source.GetLength()) / 8);
}

TagSweep::~TagSweep() = default;

// The first byte of the source, at or after which the changed document holds position: a byte
// put in by an edit counts as the first kept byte behind it. Kept bytes keep their order, so the
// first element at or after position in the changed document is the first element of the
// source at or after this byte.
int TagSweep::SourceAt(int position) const
{
    int here = m_out.GetLength(); // the changed document's position of m_source[m_nCursor]
    int from = m_nCursor;
    if (position <= here) // what is written out is the source's start here (see FindTag)
        return from - (here - position);
    for (const Edit &edit : m_pending) {
        if (position < here + (edit.at - from))
            return from + (position - here);
        here += edit.at - from;
        if (position < here + int(edit.text.size()))
            return edit.at + edit.removed;
        here += int(edit.text.size());
        from = edit.at + edit.removed;
    }
    return from + (position - here);
}

int TagSweep::FindInSource(const CString &tagName, MODIFIER modifier, int start,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions)
{
    // The reading may hold elements that a replacement put in, and (read again only in part)
    // is no fresh reading of m_source: it is asked directly, without a reading of its own.
    if (m_html)
        return m_html->m_model->FindElement(
            m_source.view(), tagName, start, conditions, noConditions, false, modifier.regex != 0);
    modifier.replace = 0;
    modifier.start = start;
    const int found = m_index.FindTag(tagName, modifier, conditions, noConditions, m_source);
    if (found < 0)
        return -1;
    const int lt = tagName.view() == ANY_TAG ? found : found - 1;
    int low = 0, high = ElementCount();
    while (low < high) {
        int mid = low + (high - low) / 2;
        if (ElementAt(mid).openLt < lt)
            low = mid + 1;
        else
            high = mid;
    }
    return low < ElementCount() && ElementAt(low).openLt == lt ? low : -1;
}

int TagSweep::GetReReadCount() const
{
    return m_html ? m_html->m_model->reReads : 0;
}

long long TagSweep::GetReReadBytes() const
{
    return m_html ? m_html->m_model->reReadBytes : 0;
}

int TagSweep::ElementCount() const
{
    return m_html ? m_html->GetSize() : m_index.GetSize();
}

const TAG &TagSweep::ElementAt(int index) const
{
    return m_html ? m_html->GetAt(index) : m_index.GetAt(index);
}

// No edit waits inside the element or at its edges: the bytes from its '<' to just past its
// '>' are in the changed document as in the source.
bool TagSweep::SpanIsClear(const TAG &element) const
{
    if (element.openLt < m_nCursor)
        return false;
    // An element without end (HTML rules only) is its start tag. Classic actions may put text
    // just behind the element, before an edit waiting there; under HTML rules such text goes
    // in front of the edits waiting at its place (see FindTag).
    const int last = element.closeGt >= 0 ? element.closeGt : element.openGt;
    const int reach = m_html ? last : last + 1;
    for (const Edit &edit : m_pending) {
        if (edit.at > reach)
            break;
        if (edit.at + edit.removed > element.openLt)
            return false;
    }
    return true;
}

// Stripping takes out the end tag; the bracket before it and the one after it then meet. A '<'
// meeting a '>' makes a new tag (or end tag) inside the element, where later searches look. When
// the contents hold no bracket, the bracket before is in front of the element: whatever pairs
// there begins before every later search.
bool TagSweep::StripKeepsBrackets(const TAG &element) const
{
    std::string_view doc = m_source.view();
    std::size_t last = doc.find_last_of("<>", std::size_t(element.closeLt) - 1);
    if (last == std::string_view::npos || int(last) <= element.openGt || doc[last] != '<')
        return true;
    std::size_t next = doc.find_first_of("<>", std::size_t(element.closeGt) + 1);
    if (next == std::string_view::npos)
        return true;
    // An edit waiting between them may remove or add bytes there: let a scan decide.
    if (!m_pending.empty() && m_pending.front().at <= int(next))
        return false;
    return doc[next] != '>';
}

// The action's edits of the source, in document order, as PerformTagAction makes them; returns
// whether the scan still serves the searches after the element.
bool TagSweep::ActionEdits(const TAG &element, const MODIFIEREX &record, std::vector<Edit> &edits)
{
    std::string_view doc = m_source.view();
    const std::string_view name = element.name.view();
    const std::string text = record.actionText.str();
    const int openLt = element.openLt, openGt = element.openGt;
    const int closeLt = element.closeLt, closeGt = element.closeGt;
    switch (record.action) {
    case ACTION_CHANGE_TAG: {
        const std::string_view newName = record.actionName.view();
        edits.push_back({ openLt + 1, int(name.size()), std::string(newName) });
        edits.push_back({ closeLt + 2, int(name.size()), std::string(newName) });
        // A tag inside of the new name may pair with the renamed end tag. (One of the old name
        // that paired with it is found with that edit still waiting inside it.)
        return Holds(RULE_BRACKETS, !hasBracket(newName))
            && Holds(RULE_NEW_END_TAG,
                newName.empty() || !namedStartTagBetween(doc, openGt + 1, closeLt, newName));
    }
    case ACTION_REMOVE_ATTRIBUTE:
    case ACTION_SET_ATTRIBUTE: {
        // The action reads the start tag only; it runs on a copy of it, and the change is what
        // lies between the parts the copy kept.
        CString tag(doc.substr(std::size_t(openLt), std::size_t(openGt - openLt + 1)));
        const std::string before = tag.str();
        TAG local = element;
        local.openLt = 0;
        local.openGt = tag.GetLength() - 1;
        local.closeLt = local.closeGt = -1;
        detail::PerformTagAction(tag, local, record);
        const std::string &after = tag.str();
        std::size_t head = 0;
        while (head < before.size() && head < after.size() && before[head] == after[head])
            ++head;
        std::size_t tail = 0;
        while (tail < before.size() - head && tail < after.size() - head
            && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        const std::string_view removed(before.data() + head, before.size() - head - tail);
        const std::string_view added(after.data() + head, after.size() - head - tail);
        if (!removed.empty() || !added.empty())
            edits.push_back({ openLt + int(head), int(removed.size()), std::string(added) });
        return Holds(RULE_BRACKETS, !hasBracket(removed) && !hasBracket(added));
    }
    case ACTION_STRIP_TAG:
        edits.push_back({ openLt, openGt - openLt + 1, {} });
        edits.push_back({ closeLt, closeGt - closeLt + 1, {} });
        return Holds(RULE_STRIP_JOIN, StripKeepsBrackets(element));
    case ACTION_REMOVE_TAG:
        edits.push_back({ openLt, closeGt - openLt + 1, {} });
        return true;
    // The text these put in lies wholly before the next search's start, which only the
    // element whose '<' is the text's last byte reaches (by its name just behind the text).
    case ACTION_REPLACE_CONTENTS:
        edits.push_back({ openGt + 1, closeLt - openGt - 1, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    case ACTION_REPLACE_TAG:
        edits.push_back({ openLt, closeGt - openLt + 1, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    case ACTION_ADD_AFTER_END:
        edits.push_back({ closeGt + 1, 0, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    case ACTION_ADD_AFTER_START:
        edits.push_back({ openGt + 1, 0, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    case ACTION_ADD_BEFORE_END:
        edits.push_back({ closeLt, 0, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    case ACTION_ADD_BEFORE_START:
        edits.push_back({ openLt, 0, text });
        return Holds(RULE_LAST_LT, !endsWithLt(text));
    default:
        return true;
    }
}

// Writes the changed document out up to the source position, or up to the changed document's
// position for a prefix: edits before it go out whole, and so does an edit that holds it.
void TagSweep::FlushTo(int position, bool whole)
{
    std::string_view doc = m_source.view();
    std::size_t done = 0;
    for (; done < m_pending.size(); ++done) {
        const Edit &edit = m_pending[done];
        if (whole ? edit.at > position || (edit.at == position && edit.removed > 0)
                  : m_out.GetLength() + (edit.at - m_nCursor) >= position)
            break;
        m_out.str().append(doc.substr(std::size_t(m_nCursor), std::size_t(edit.at - m_nCursor)));
        if (m_pLog)
            m_pLog->Edit(m_out.GetLength(), edit.removed, int(edit.text.size()));
        if (m_html) // where the reading finds the bytes of the page read, should it read again
            m_html->m_model->replaced.push_back(
                { edit.at, edit.removed, m_out.GetLength(), int(edit.text.size()) });
        m_out.str().append(edit.text);
        m_nCursor = edit.at + edit.removed;
        m_bOutIsSource = false;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(done));
    int to = whole ? position : m_nCursor + (position - m_out.GetLength());
    to = std::min(to, m_pending.empty() ? m_source.GetLength() : m_pending.front().at);
    if (to > m_nCursor) {
        m_out.str().append(doc.substr(std::size_t(m_nCursor), std::size_t(to - m_nCursor)));
        m_nCursor = to;
    }
}

// Makes the changed document the new source and scans it. What is already written out stays:
// it is the start of the new source, and the cursor stands just behind it.
void TagSweep::Rebase()
{
    CString whole = m_out;
    std::string_view doc = m_source.view();
    std::string &bytes = whole.str();
    bytes.reserve(std::size_t(m_nLength));
    int from = m_nCursor;
    for (const Edit &edit : m_pending) {
        bytes.append(doc.substr(std::size_t(from), std::size_t(edit.at - from)));
        if (m_pLog)
            m_pLog->Edit(int(bytes.size()), edit.removed, int(edit.text.size()));
        bytes.append(edit.text);
        from = edit.at + edit.removed;
    }
    bytes.append(doc.substr(std::size_t(from)));
    m_pending.clear();
    m_nCursor = m_out.GetLength();
    std::swap(m_source.str(), bytes);
    if (m_bKeepFirst && m_nRescans == 0)
        std::swap(m_first.str(), bytes);
    if (m_html)
        m_html->Rescan(m_source);
    else
        m_index.Rescan(m_source);
    m_bOutIsSource = true;
    ++m_nRescans;
}

int TagSweep::FindTag(const CString &tagName, MODIFIER modifier,
    const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions)
{
    detail::SearchCall call;
    // A start inside what is written out only comes after an edit whose text holds the last
    // result; the written bytes then become the source's own.
    if (modifier.start < m_out.GetLength() && !m_bOutIsSource)
        Rebase();
    m_nInsertedEnd = -1;
    int found = FindInSource(tagName, modifier, SourceAt(modifier.start), conditions, noConditions);
    if (found >= 0 && !Holds(RULE_WAITING_EDITS, SpanIsClear(ElementAt(found)))) {
        // An edit still waiting inside the element (tags that overlap): work on the document as
        // it is now.
        Rebase();
        found = FindInSource(tagName, modifier, SourceAt(modifier.start), conditions, noConditions);
    }
    if (found < 0)
        return -1;
    const TAG element = ElementAt(found);
    FlushTo(element.openLt, true);
    // From here on the element's positions in the changed document differ by one amount.
    const int shift = m_out.GetLength() - element.openLt;
    m_last = element;
    m_last.openLt += shift;
    m_last.openGt += shift;
    m_last.closeLt += shift;
    m_last.closeGt += shift;
    const int result = m_last.openLt + (tagName.view() == ANY_TAG ? 0 : 1);
    if (!modifier.replace || conditions.IsEmpty() || !conditions[0])
        return result;

    const MODIFIEREX &record = *conditions[0];
    std::vector<Edit> edits;
    bool scanServes;
    int resultShift = 0;
    bool readsFromElement = false; // a reading may restart at the element's '<'
    if (m_html) {
        HtmlPage::Model &model = *m_html->m_model;
        detail::HtmlAction action;
        model.ActionEdits(m_source.view(), found, record, action);
        if ((record.action == ACTION_REPLACE_TAG || record.action == ACTION_REMOVE_TAG)
            && !(m_nFaultsForTest & OPEN_REMOVED_KEPT))
            model.byId[std::size_t(model.IdAt(found))].info.gone = model.StaysOpen(found);
        const int before = m_out.IsEmpty() ? -1 : m_out[m_out.GetLength() - 1];
        bool newNameWaits = false;
        if (record.action == ACTION_CHANGE_TAG) {
            const std::string newName = detail::LowerName(record.actionName.view());
            for (const Edit &edit : m_pending)
                newNameWaits = newNameWaits || detail::LowerName(edit.text) == newName;
        }
        scanServes =
            (model.ActionBreaksReading(m_source.view(), found, record, action, before, newNameWaits)
                & ~m_nIgnoredRules)
            == 0;
        // A '<' just before the element reads the first byte of what stands at its '<' now.
        readsFromElement =
            !action.edits.empty() && (before != '<' || action.edits.front().at > element.openLt);
        for (detail::PageEdit &edit : action.edits)
            edits.push_back({ edit.at, edit.removed, std::move(edit.text) });
        if (action.insertedAt >= 0)
            m_nInsertedEnd = action.insertedAt + shift + action.insertedLength;
        resultShift = action.resultShift;
    } else {
        scanServes = ActionEdits(element, record, edits);
        const bool adds =
            record.action >= ACTION_ADD_AFTER_END && record.action <= ACTION_ADD_BEFORE_START;
        resultShift = adds ? record.actionText.GetLength() : 0;
    }
    for (Edit &edit : edits) {
        if (edit.removed == 0 && edit.text.empty())
            continue;
        m_nLength += int(edit.text.size()) - edit.removed;
        // Under HTML rules only Add After End's text can meet an edit waiting at its place: the
        // end tag of an element around this one, which the text stands before.
        auto at = m_html ? std::lower_bound(m_pending.begin(), m_pending.end(), edit.at,
                      [](const Edit &e, int position) { return e.at < position; })
                         : std::upper_bound(m_pending.begin(), m_pending.end(), edit.at,
                             [](int position, const Edit &e) { return position < e.at; });
        m_pending.insert(at, std::move(edit));
    }
    if (!scanServes) {
        if (m_html && readsFromElement && readsAgainBehind(record.action))
            ReadAgain(found, shift + element.openLt);
        else
            Rebase();
    }
    return result + resultShift;
}

// Writes out the edits of the action on the element at index found, whose '<' stands at
// restartOut of the changed page, and reads that page again from there, as far as it reads
// differently from the reading held. The argument is above the differential test of the sweep
// (tests/scan/tag_sweep_test.cpp).
void TagSweep::ReadAgain(int found, int restartOut)
{
    if (m_pending.empty())
        return; // the action put in nothing and took nothing out
    const Edit &last = m_pending.back();
    FlushTo(last.at + last.removed, true);
    HtmlPage::Model &model = *m_html->m_model;
    if (m_nFaultsForTest & RESTART_AT_REPLACEMENT)
        model.ReadAgain(m_source.view(), m_out.view(), m_nCursor);
    else
        model.ReadAgain(m_source.view(), m_out.view(), m_nCursor,
            (m_nFaultsForTest & RESTART_ONE_LATE) ? std::min(found + 1, model.ElementCount() - 1)
                                                  : found,
            restartOut);
}

void TestHooks::IgnoreRules(TagSweep &sweep, unsigned rules)
{
    sweep.m_nIgnoredRules = rules;
}

void TestHooks::BreakSweep(TagSweep &sweep, unsigned faults)
{
    sweep.m_nFaultsForTest = faults;
}

const CString &TagSweep::Prefix(int position)
{
    if (position > m_out.GetLength())
        FlushTo(std::min(position, m_nLength), false);
    return m_out;
}

void TagSweep::Finish(CString &document, CString *original)
{
    FlushTo(m_source.GetLength(), true);
    std::swap(document.str(), m_out.str());
    if (original)
        std::swap(original->str(), m_nRescans == 0 ? m_source.str() : m_first.str());
    m_first.Empty();
    m_out.Empty();
    m_source.Empty();
    if (m_html)
        m_html->Rescan(m_source);
    else
        m_index.Rescan(m_source);
    m_nCursor = 0;
    m_nLength = 0;
    m_bOutIsSource = true;
}

} // namespace sorvex
