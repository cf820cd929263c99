#include "html_internal.h"
#include "scan_internal.h"
#include "sorvexscan.h"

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

    // Answers "does some comment hold a match of length L beginning at p?" for rising p. Any
    // comment will do. The comments of one scan come in order with rising closing dashes, and then
    // the last comment opened at or before p is the only one to ask; other arrays are swept over
    // their spans sorted by start, keeping the furthest end reached so far.
    class AnyComment
    {
    public:
        AnyComment(const CArray<COMMENT, COMMENT> &comments, int length)
            : m_comments(comments)
            , m_length(length)
        {
            for (int i = 1; i < comments.GetSize() && m_inOrder; ++i)
                m_inOrder = comments.GetAt(i - 1).dashOpen <= comments.GetAt(i).dashOpen
                    && comments.GetAt(i - 1).dashClose <= comments.GetAt(i).dashClose;
            if (m_inOrder)
                return;
            for (const COMMENT &c : comments) {
                std::int64_t lo = c.dashOpen;
                std::int64_t hi = std::int64_t(c.dashClose) - length;
                if (lo <= hi)
                    m_spans.push_back({ lo, hi });
            }
            std::sort(m_spans.begin(), m_spans.end());
        }

        bool Holds(std::int64_t p)
        {
            if (m_inOrder) {
                while (m_next < std::size_t(m_comments.GetSize())
                    && m_comments.GetAt(int(m_next)).dashOpen <= p)
                    ++m_next;
                return m_next > 0
                    && p <= std::int64_t(m_comments.GetAt(int(m_next) - 1).dashClose) - m_length;
            }
            while (m_next < m_spans.size() && m_spans[m_next].first <= p)
                m_furthest = std::max(m_furthest, m_spans[m_next++].second);
            return m_furthest >= p;
        }

    private:
        const CArray<COMMENT, COMMENT> &m_comments;
        const int m_length;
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
        : length(findText.GetLength())
        , option(kind)
        , anyTag(name == ANY_TAG)
        , tagName(name)
        , matcher(findText.view(), modifier.matchCase != 0, modifier.ignoreWhitespace != 0)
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
            inComments.emplace(comments, length);
    }

    int FindInRuns(std::string_view d, int s);
    int FindWithOption(std::string_view d, int s);

    const int length;
    const int option;
    const bool anyTag;
    const CString tagName;
    const detail::FoldedMatcher matcher;
    const CArray<TAG *, TAG *> &tags;
    const CArray<COMMENT, COMMENT> &comments;
    const CArray<TEXT, TEXT> &texts;
    int run = 0; // no run before this one can stop or accept a candidate at or after the last
    std::unique_ptr<detail::HtmlTextSearch> html; // set for a page read by HTML rules
    std::optional<FirstElement> elements;
    std::optional<AnyComment> inComments;
    int reached = 0; // the last candidate the cursors have seen
};

// Candidates only move forward, within a call and from one call to the next, so the walk over
// the runs resumes where the previous candidate left it instead of starting again from the
// first run.
int TextFinder::State::FindInRuns(std::string_view d, int s)
{
    if (texts.GetSize() == 0 || s >= int(d.size()))
        return -1;
    for (;;) {
        int p = matcher.Find(d, s);
        if (p < 0)
            return -1;
        for (; run < texts.GetSize(); ++run) {
            const TEXT &t = texts.GetAt(run);
            if (p < t.start || std::int64_t(p) <= std::int64_t(t.end) - length)
                break;
        }
        if (run == texts.GetSize())
            return -1; // no run begins after the match
        const TEXT &t = texts.GetAt(run);
        if (p < t.start) {
            s = t.start;
            continue;
        }
        return p;
    }
}

int TextFinder::State::FindWithOption(std::string_view d, int s)
{
    if (!elements && !inComments)
        return -1; // no other option accepts anything, whatever the candidates
    for (;;) {
        int p = matcher.Find(d, s);
        if (p < 0)
            return -1;
        bool accept;
        if (elements) {
            int first = elements->Query(p);
            bool inElement = first >= 0 && (anyTag || tags.GetAt(first)->name == tagName);
            accept = (option == WITHIN_TAG) == inElement;
        } else {
            accept = (option == INSIDE_COMMENT) == inComments->Holds(p);
        }
        if (accept)
            return p;
        s = p + 1;
    }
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
    m_state->html = std::make_unique<detail::HtmlTextSearch>(
        findText, tagName, modifier, option, *page.m_model);
}

TextFinder::~TextFinder() = default;

int TextFinder::Find(const CString &document, int start)
{
    if (m_state->html)
        return m_state->html->Find(document.view(), start);
    // The cursors hold for candidates that never go back: a start before the previous answer
    // (or after none) reads the records again.
    if (start < m_state->reached)
        m_state->Restart();
    const int p = m_state->option == TEXT_RUNS ? m_state->FindInRuns(document.view(), start)
                                               : m_state->FindWithOption(document.view(), start);
    m_state->reached = p >= 0 ? p : INT_MAX;
    return p;
}

int _findText(CString &findText, CString &replaceText, MODIFIER modifier,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document)
{
    TextFinder finder(findText, CString(), modifier, TextFinder::TEXT_RUNS, tags, comments, texts);
    int p = finder.Find(document, modifier.start);
    if (p >= 0 && modifier.replace)
        ReplaceAt(document, p, findText.GetLength(), replaceText);
    return p;
}

int _findTextOption(CString &findText, CString &tagName, CString &replaceText, MODIFIER modifier,
    TYPEOPTION option, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts, CString &document)
{
    TextFinder finder(findText, tagName, modifier, option, tags, comments, texts);
    int p = finder.Find(document, modifier.start);
    if (p >= 0 && modifier.replace)
        ReplaceAt(document, p, findText.GetLength(), replaceText);
    return p;
}

} // namespace sorvex
