#include "html_internal.h"
#include "scan_internal.h"
#include "sorvexscan.h"
#include "text_pattern.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>

namespace sorvex {

namespace {

    void ReplaceAt(CString &document, int pos, int length, const CString &replaceText)
    {
        document.Delete(pos, length);
        document.Insert(pos, replaceText);
    }

    // Answers "which tag record, first in array order, has contents holding p?" for the rising
    // candidates of one call. Records are read only as far as an answer needs: a record seen once
    // is either waiting for its contents to begin, open, or behind the candidates for good.
    class FirstElement
    {
    public:
        explicit FirstElement(const CArray<TAG *, TAG *> &tags)
            : m_tags(tags)
        { }

        /// Index of the first record with openGt <= p <= closeLt, or -1. p must not decrease
        /// between questions.
        int Query(std::int64_t p)
        {
            while (!m_waiting.empty() && m_waiting.top().first <= p) {
                int index = m_waiting.top().second;
                m_waiting.pop();
                m_open.push(index);
            }
            while (!m_open.empty() && m_tags.GetAt(m_open.top())->closeLt < p)
                m_open.pop();
            if (!m_open.empty())
                return m_open.top();
            // Every record seen so far either waits or lies behind p; unseen ones come later in
            // array order, so the first of them holding p is the answer.
            while (m_seen < m_tags.GetSize()) {
                int index = m_seen++;
                const TAG *t = m_tags.GetAt(index);
                if (t->openGt > p) {
                    m_waiting.push({ t->openGt, index });
                } else if (p <= t->closeLt) {
                    m_open.push(index);
                    return index;
                }
            }
            return -1;
        }

    private:
        using Waiting = std::pair<std::int64_t, int>; // openGt, index
        const CArray<TAG *, TAG *> &m_tags;
        int m_seen = 0;
        std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> m_waiting;
        std::priority_queue<int, std::vector<int>, std::greater<int>> m_open;
    };

    // Answers "does some comment hold the match from p up to end?" for rising p: some comment
    // has dashOpen <= p and end <= dashClose. Any comment will do. The comments of one scan come in
    // order with rising closing dashes, and then the last comment opened at or before p is the
    // only one to ask; other arrays are swept over their spans sorted by start, keeping the
    // furthest closing dashes reached so far.
    class AnyComment
    {
    public:
        explicit AnyComment(const CArray<COMMENT, COMMENT> &comments)
            : m_comments(comments)
        {
            for (int i = 1; i < comments.GetSize() && m_inOrder; ++i)
                m_inOrder = comments.GetAt(i - 1).dashOpen <= comments.GetAt(i).dashOpen
                    && comments.GetAt(i - 1).dashClose <= comments.GetAt(i).dashClose;
            if (m_inOrder)
                return;
            for (const COMMENT &c : comments)
                m_spans.push_back({ c.dashOpen, c.dashClose });
            std::sort(m_spans.begin(), m_spans.end());
        }

        bool Holds(std::int64_t p, std::int64_t end)
        {
            if (m_inOrder) {
                while (m_next < std::size_t(m_comments.GetSize())
                    && m_comments.GetAt(int(m_next)).dashOpen <= p)
                    ++m_next;
                return m_next > 0 && end <= m_comments.GetAt(int(m_next) - 1).dashClose;
            }
            while (m_next < m_spans.size() && m_spans[m_next].first <= p)
                m_furthest = std::max(m_furthest, m_spans[m_next++].second);
            return m_furthest >= end;
        }

    private:
        const CArray<COMMENT, COMMENT> &m_comments;
        bool m_inOrder = true;
        std::vector<std::pair<std::int64_t, std::int64_t>> m_spans;
        std::size_t m_next = 0;
        std::int64_t m_furthest = INT64_MIN;
    };

} // namespace

namespace {
    // The classic records a finder on a page read by HTML rules keeps in their place: none.
    const CArray<TAG *, TAG *> NO_TAGS;
    const CArray<COMMENT, COMMENT> NO_COMMENTS;
    const CArray<TEXT, TEXT> NO_TEXTS;
} // namespace

struct TextFinder::State
{
    State(const CString &findText, const CString &name, MODIFIER modifier, int kind,
        const CArray<TAG *, TAG *> &elementRecords, const CArray<COMMENT, COMMENT> &commentRecords,
        const CArray<TEXT, TEXT> &runRecords)
        : option(kind)
        , anyTag(name == ANY_TAG)
        , tagName(name)
        , regex(modifier.regex != 0)
        , pattern(findText.view(), modifier)
        , tags(elementRecords)
        , comments(commentRecords)
        , texts(runRecords)
    {
        Restart();
    }

    void Restart()
    {
        run = 0;
        elements.reset();
        inComments.reset();
        if (option == WITHIN_TAG || option == NOT_WITHIN_TAG)
            elements.emplace(tags);
        else if (option == INSIDE_COMMENT || option == OUTSIDE_COMMENT)
            inComments.emplace(comments);
    }

    detail::Match FindInRuns(std::string_view d, int s);
    detail::Match FindWithOption(std::string_view d, int s);
    detail::Match FindAnywhere(std::string_view d, int s);

    const int option;
    const bool anyTag;
    const CString tagName;
    const bool regex;
    detail::TextPattern pattern;
    const CArray<TAG *, TAG *> &tags;
    const CArray<COMMENT, COMMENT> &comments;
    const CArray<TEXT, TEXT> &texts;
    int run = 0; // no run before this one can stop or accept a candidate at or after the last
    std::unique_ptr<detail::HtmlTextSearch> html; // set for a page read by HTML rules
    std::optional<FirstElement> elements;
    std::optional<AnyComment> inComments;
    int reached = 0; // the last candidate the cursors have seen
    detail::Match last; // the last match Find returned
};

// Candidates only move forward, within a call and from one call to the next, so the walk over
// the runs resumes where the previous candidate left it instead of starting again from the
// first run. A run that ends before a candidate begins can hold no later one; nor, when every
// match is as long as the find text, can one that the candidate's end overruns. A candidate
// that begins before the first run the walk has not passed lies in no run, and neither does
// any before that run's start: a literal's search goes on there. A regex's matches are those
// of one run over the page, so its search goes on behind the refused match.
detail::Match TextFinder::State::FindInRuns(std::string_view d, int s)
{
    if (texts.GetSize() == 0 || s >= int(d.size()))
        return {};
    for (;;) {
        const detail::Match m = pattern.Find(d, s);
        if (!m.Found())
            return {};
        const bool fixed = pattern.FixedLength();
        for (; run < texts.GetSize(); ++run) {
            const TEXT &t = texts.GetAt(run);
            if (m.start < t.start || (m.start <= t.end && (!fixed || m.end <= t.end)))
                break;
        }
        if (run == texts.GetSize())
            return {}; // no run begins after the match
        for (int i = run; i < texts.GetSize(); ++i) {
            const TEXT &t = texts.GetAt(i);
            if (m.start < t.start) {
                if (i == run && !regex) {
                    s = t.start;
                    break;
                }
                s = pattern.NextAfter(m);
                break;
            }
            if (std::int64_t(m.end) <= std::int64_t(t.end))
                return m;
            if (i + 1 == texts.GetSize())
                s = pattern.NextAfter(m);
        }
        if (s > int(d.size()))
            return {};
    }
}

detail::Match TextFinder::State::FindWithOption(std::string_view d, int s)
{
    if (!elements && !inComments)
        return {}; // no other option accepts anything, whatever the candidates
    for (;;) {
        const detail::Match m = pattern.Find(d, s);
        if (!m.Found())
            return {};
        bool accept;
        if (elements) {
            int first = elements->Query(m.start);
            bool inElement = first >= 0 && (anyTag || tags.GetAt(first)->name == tagName);
            accept = (option == WITHIN_TAG) == inElement;
        } else {
            accept = (option == INSIDE_COMMENT) == inComments->Holds(m.start, m.end);
        }
        if (accept)
            return m;
        s = pattern.NextAfter(m);
    }
}

detail::Match TextFinder::State::FindAnywhere(std::string_view d, int s)
{
    return pattern.Find(d, s);
}

TextFinder::TextFinder(const CString &findText, const CString &tagName, MODIFIER modifier,
    int option, const CArray<TAG *, TAG *> &tags, const CArray<COMMENT, COMMENT> &comments,
    const CArray<TEXT, TEXT> &texts)
    : m_state(std::make_unique<State>(findText, tagName, modifier, option, tags, comments, texts))
{ }

TextFinder::TextFinder(const CString &findText, const CString &tagName, MODIFIER modifier,
    int option, const HtmlPage &page)
    : m_state(std::make_unique<State>(
        findText, tagName, modifier, option, NO_TAGS, NO_COMMENTS, NO_TEXTS))
{
    if (option != ANY_INSTANCE)
        m_state->html = std::make_unique<detail::HtmlTextSearch>(
            m_state->pattern, tagName, option, *page.m_model);
}

TextFinder::~TextFinder() = default;

int TextFinder::Find(const CString &document, int start)
{
    detail::SearchCall call;
    State &state = *m_state;
    detail::Match m;
    if (state.option == ANY_INSTANCE) {
        m = state.FindAnywhere(document.view(), start);
    } else if (state.html) {
        m = state.html->Find(document.view(), start);
    } else {
        // The cursors hold for candidates that never go back: a start before the previous
        // answer (or after none) reads the records again.
        if (start < state.reached)
            state.Restart();
        m = state.option == TEXT_RUNS ? state.FindInRuns(document.view(), start)
                                      : state.FindWithOption(document.view(), start);
        state.reached = m.Found() ? m.start : INT_MAX;
    }
    state.last = m;
    return m.start;
}

int TextFinder::MatchEnd() const
{
    return m_state->last.end;
}

int TextFinder::NextStart() const
{
    return m_state->pattern.NextAfter(m_state->last);
}

CString TextFinder::Replacement(const CString &document, const CString &replaceText) const
{
    const detail::ReplacementTemplate replacement(replaceText.view(), m_state->regex);
    std::string out;
    m_state->pattern.AppendReplacement(document.view(), m_state->last, replacement, out);
    return CString(std::move(out));
}

namespace {

    // The search of a _find function: one finder for one call, and its replacement in place.
    int findOnce(
        TextFinder &finder, CString &replaceText, const MODIFIER &modifier, CString &document)
    {
        const int p = finder.Find(document, modifier.start);
        if (p >= 0 && modifier.replace) {
            const CString replacement = finder.Replacement(document, replaceText);
            ReplaceAt(document, p, finder.MatchEnd() - p, replacement);
        }
        return p;
    }

} // namespace

int _findText(CString &findText, CString &replaceText, MODIFIER modifier,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document)
{
    detail::SearchCall call;
    TextFinder finder(findText, CString(), modifier, TextFinder::TEXT_RUNS, tags, comments, texts);
    return findOnce(finder, replaceText, modifier, document);
}

int _findTextOption(CString &findText, CString &tagName, CString &replaceText, MODIFIER modifier,
    TYPEOPTION option, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts, CString &document)
{
    detail::SearchCall call;
    TextFinder finder(findText, tagName, modifier, option, tags, comments, texts);
    return findOnce(finder, replaceText, modifier, document);
}

// The matcher compares folded bytes on the fly, so a search costs the distance to its match
// rather than a copy of the whole document.
int _findHTMLSource(CString &findText, CString &replaceText, MODIFIER modifier, CString &document)
{
    detail::SearchCall call;
    TextFinder finder(
        findText, CString(), modifier, TextFinder::ANY_INSTANCE, NO_TAGS, NO_COMMENTS, NO_TEXTS);
    return findOnce(finder, replaceText, modifier, document);
}

} // namespace sorvex
