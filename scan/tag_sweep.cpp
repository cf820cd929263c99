// A tag replace-all in one sweep. The elements come from one scan of a source document; each
// action becomes a list of edits of that source, and the changed document is written out, front
// to back, as far as later searches can no longer change it. Why one scan serves the searches
// after an action, and when it does not, is argued above the differential test that holds this
// sweep to the plain loop (tests/scan/tag_sweep_test.cpp): in short, an element that a later
// search can reach has a start tag of the source scan, unless the action puts a '<' or '>' into a
// tag, leaves a '<' just before the next start, or joins brackets inside the element (the Rules
// name these); the classic reading pairs it with the end tags of the changed document, which the
// sweep keeps as its actions rename and take them out. Under HTML rules, where a rule fires
// after an action that leaves no edit behind the next search, the sweep reads the changed page
// again from the element on only, as far as it reads differently.
#include "classic_pairing.h"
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
    , m_deltas(std::make_unique<detail::PendingDeltas>(m_source.GetLength()))
    , m_nLength(m_source.GetLength())
    , m_html(htmlRules ? std::make_unique<HtmlPage>(m_source) : nullptr)
{
    if (!htmlRules) {
        m_classic = std::make_unique<detail::ClassicPairing>();
        m_classic->Scan(m_source.view());
    }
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
    // The classic search of TagIndex::FindTag over the candidates, each paired with the end
    // tags of the changed document: one without end is no element.
    detail::ClassicPairing &classic = *m_classic;
    detail::ConditionRegexes regexes(conditions, !noConditions && modifier.regex != 0);
    const std::vector<detail::ClassicPairing::Candidate> &all = classic.Candidates();
    std::string_view doc = m_source.view();
    auto element = [&](int i, int end) {
        const detail::ClassicPairing::Candidate &c = all[std::size_t(i)];
        m_found.openLt = c.openLt;
        m_found.openGt = c.openGt;
        m_found.closeLt = end;
        m_found.closeGt = int(doc.find('>', std::size_t(end) + 2)); // an end tag's name holds none
        return noConditions || detail::ClassicConditionsMet(doc, m_found, conditions, regexes);
    };
    auto found = [&](int i) {
        const detail::ClassicPairing::Candidate &c = all[std::size_t(i)];
        m_nFoundNameId = c.nameId;
        m_found.name = CString(
            doc.substr(std::size_t(c.openLt) + 1, std::size_t(classic.NameLength(c.nameId))));
        return i;
    };
    if (tagName.view() == ANY_TAG) {
        auto first = std::lower_bound(all.begin(), all.end(), start,
            [](const detail::ClassicPairing::Candidate &c, int p) { return c.openLt < p; });
        for (int i = int(first - all.begin()); i < int(all.size()); ++i) {
            const int end =
                classic.EndBehind(all[std::size_t(i)].nameId, all[std::size_t(i)].openGt);
            if (end >= 0 && element(i, end))
                return found(i);
        }
        return -1;
    }
    const int id = classic.NameId(tagName.view());
    if (id < 0)
        return -1;
    const std::vector<int> &named = classic.CandidatesNamed(id);
    auto first = std::lower_bound(named.begin(), named.end(), start,
        [&](int i, int p) { return all[std::size_t(i)].openLt + 1 < p; });
    for (auto it = first; it != named.end(); ++it) {
        // A later candidate of the name pairs with an end tag behind this one's, if any.
        const int end = classic.EndBehind(id, all[std::size_t(*it)].openGt);
        if (end < 0)
            return -1;
        if (element(*it, end))
            return found(*it);
    }
    return -1;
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
    return m_html ? m_html->GetSize() : int(m_classic->Candidates().size());
}

TAG TagSweep::ElementAt(int index) const
{
    return m_html ? m_html->GetAt(index) : m_found;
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
// there begins before every later search. The brackets are those of the changed document: of
// the source less those of the tags that earlier strips took out; an edit of another kind
// waiting may remove or add bytes anywhere: then a scan decides.
bool TagSweep::StripKeepsBrackets(const TAG &element)
{
    if (m_nUntracked > 0)
        return false;
    std::string_view doc = m_source.view();
    const int last = m_classic->BracketBefore(element.closeLt);
    if (last < 0 || last <= element.openGt || doc[std::size_t(last)] != '<')
        return true;
    const int next = m_classic->BracketBehind(element.closeGt);
    return next < 0 || doc[std::size_t(next)] != '>';
}

// The action's edits of the source, in document order, as PerformTagAction makes them; returns
// whether the scan still serves the searches after the element. The element's end tag is the
// one the changed document pairs it with (FindInSource), which an earlier action may have
// renamed: its name is then that of the element, its bytes in the source another, and the edit
// of this one takes the place of that action's (AddEdit). The end tags it renames or takes out
// pair anew from here on (ClassicPairing).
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
        edits.push_back({ closeLt + 2, closeGt - closeLt - 2, std::string(newName) });
        // A tag inside of the new name may pair with the renamed end tag, and one of the old
        // name that paired with it pairs with the next.
        m_classic->TakeOutEnd(m_nFoundNameId, closeLt);
        m_classic->PutInEnd(newName, closeLt);
        return Holds(RULE_BRACKETS, !hasBracket(newName));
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
    case ACTION_STRIP_TAG: {
        const bool keeps = StripKeepsBrackets(element);
        edits.push_back({ openLt, openGt - openLt + 1, {}, true });
        edits.push_back({ closeLt, closeGt - closeLt + 1, {}, true });
        m_classic->TakeOutEnd(m_nFoundNameId, closeLt);
        m_classic->TakeOutTag(openLt, openGt);
        m_classic->TakeOutTag(closeLt, closeGt);
        return Holds(RULE_STRIP_JOIN, keeps);
    }
    // The two below take out end tags that only elements before the next search's start pair
    // with: a later element's '>' lies behind them.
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

// Puts an edit among those waiting. Those that lie in the bytes it takes out go with those bytes:
// in the classic reading, an end tag that an earlier action renamed and that this one renames
// again or takes out, or those inside an element taken out (see ActionEdits).
void TagSweep::AddEdit(Edit &&edit)
{
    if (m_classic && edit.removed > 0) {
        const int end = edit.at + edit.removed;
        auto first = std::lower_bound(m_pending.begin(), m_pending.end(), edit.at,
            [](const Edit &e, int position) { return e.at < position; });
        auto last = first;
        for (; last != m_pending.end() && last->at < end; ++last) {
            Untrack(*last);
            m_nLength -= int(last->text.size()) - last->removed;
        }
        m_pending.erase(first, last);
    }
    m_nLength += int(edit.text.size()) - edit.removed;
    m_deltas->Add(edit.at + edit.removed, int(edit.text.size()) - edit.removed);
    if (!edit.tagTakenOut)
        ++m_nUntracked;
    // Under HTML rules only Add After End's text can meet an edit waiting at its place: the end
    // tag of an element around this one, which the text stands before.
    auto at = m_html ? std::lower_bound(m_pending.begin(), m_pending.end(), edit.at,
                  [](const Edit &e, int position) { return e.at < position; })
                     : std::upper_bound(m_pending.begin(), m_pending.end(), edit.at,
                         [](int position, const Edit &e) { return position < e.at; });
    m_pending.insert(at, std::move(edit));
}

// An edit leaves those waiting (written out, or gone with the bytes it stood in).
void TagSweep::Untrack(const Edit &edit)
{
    m_deltas->Add(edit.at + edit.removed, -(int(edit.text.size()) - edit.removed));
    if (!edit.tagTakenOut)
        --m_nUntracked;
}

// The changed document's position of the source byte at position, at or behind the cursor and
// in no edit's removed bytes: the edits that end at or before it have moved it.
int TagSweep::ChangedAt(int position) const
{
    long long moved = m_deltas->BeforeBlockOf(position);
    const int block = (position >> detail::PendingDeltas::BLOCK_BITS)
        << detail::PendingDeltas::BLOCK_BITS;
    auto edit = std::lower_bound(m_pending.begin(), m_pending.end(), block,
        [](const Edit &e, int p) { return e.at + e.removed < p; });
    for (; edit != m_pending.end() && edit->at + edit->removed <= position; ++edit)
        moved += int(edit->text.size()) - edit->removed;
    return int(position + (m_out.GetLength() - m_nCursor) + moved);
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
        Untrack(edit);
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
    m_nUntracked = 0;
    m_nCursor = m_out.GetLength();
    std::swap(m_source.str(), bytes);
    if (m_bKeepFirst && m_nRescans == 0)
        std::swap(m_first.str(), bytes);
    m_deltas = std::make_unique<detail::PendingDeltas>(m_source.GetLength());
    if (m_html)
        m_html->Rescan(m_source);
    else
        m_classic->Scan(m_source.view());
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
    // (The classic reading pairs its elements with the changed document's end tags, which is
    // all an edit waiting there can change: see ActionEdits.)
    if (found >= 0 && m_html && !Holds(RULE_WAITING_EDITS, SpanIsClear(ElementAt(found)))) {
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
    if (m_html) {
        m_last.closeLt += shift;
        m_last.closeGt += shift;
    } else {
        m_last.closeLt = ChangedAt(element.closeLt);
        m_last.closeGt = ChangedAt(element.closeGt);
    }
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
    for (Edit &edit : edits)
        if (edit.removed > 0 || !edit.text.empty())
            AddEdit(std::move(edit));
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
        m_classic->Scan(m_source.view());
    m_deltas = std::make_unique<detail::PendingDeltas>(0);
    m_nUntracked = 0;
    m_nCursor = 0;
    m_nLength = 0;
    m_bOutIsSource = true;
}

} // namespace sorvex
