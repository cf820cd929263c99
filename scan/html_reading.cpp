// The reading of a page by HTML rules: one pass of a tokenizer that follows the standard's
// states for tags, attributes, comments, declarations and raw text, and a stack of open
// elements that pairs end tags with start tags. Every position is a byte of the page as given.
#include "html_internal.h"
#include "tag_actions.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace sorvex {

namespace detail {

    std::string LowerName(std::string_view name)
    {
        std::string lower(name);
        for (char &c : lower)
            c = LowerByte(c);
        return lower;
    }

    bool IsVoidName(std::string_view lower)
    {
        static constexpr std::string_view VOID_NAMES[] = { "area", "base", "br", "col", "embed",
            "hr", "img", "input", "link", "meta", "source", "track", "wbr", "param", "keygen" };
        return std::find(std::begin(VOID_NAMES), std::end(VOID_NAMES), lower)
            != std::end(VOID_NAMES);
    }

    bool IsRawTextName(std::string_view lower)
    {
        return lower == "script" || lower == "style" || lower == "textarea" || lower == "title";
    }

} // namespace detail

namespace {

    using detail::HtmlAttribute;
    using detail::HtmlElementInfo;

    // The standard's white space in tags, with a carriage return: the standard reads a page
    // whose line breaks are already line feeds.
    inline bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    inline bool isAlpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool equalsIgnoringCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (detail::LowerByte(a[i]) != detail::LowerByte(b[i]))
                return false;
        return true;
    }

    // One tag as the tokenizer read it.
    struct TagToken
    {
        int nameEnd = -1;
        int gt = -1; // its '>'; -1 when the page ends inside the tag, which then makes nothing
        bool selfClosed = false;
    };

    // Reads the tag whose name begins at pos (just past "<" or "</"), following the standard's
    // tag name, attribute and self-closing states. Attributes go to attributes when it is not
    // null.
    TagToken readTag(std::string_view d, int pos, std::vector<HtmlAttribute> *attributes)
    {
        const int n = int(d.size());
        TagToken tag;
        while (pos < n && !isSpace(d[pos]) && d[pos] != '/' && d[pos] != '>')
            ++pos;
        tag.nameEnd = pos;
        for (;;) {
            // Before attribute name.
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            if (d[pos] == '>') {
                tag.gt = pos;
                return tag;
            }
            if (d[pos] == '/') {
                // Self-closing start tag: only "/>" closes; any other byte is read again as the
                // start of an attribute name.
                ++pos;
                if (pos >= n)
                    return tag;
                if (d[pos] == '>') {
                    tag.gt = pos;
                    tag.selfClosed = true;
                    return tag;
                }
                continue;
            }
            HtmlAttribute attribute { pos, pos, -1, -1, 0 };
            if (d[pos] == '=')
                ++pos; // a name may begin with '='
            while (pos < n && !isSpace(d[pos]) && d[pos] != '/' && d[pos] != '>' && d[pos] != '=')
                ++pos;
            attribute.nameEnd = pos;
            // After attribute name.
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            if (d[pos] != '=') {
                if (attributes)
                    attributes->push_back(attribute);
                continue; // '/', '>' or the next name, read by the loop
            }
            // Before attribute value.
            ++pos;
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            const char c = d[pos];
            if (c == '"' || c == '\'') {
                const void *close = std::memchr(d.data() + pos + 1, c, std::size_t(n - pos - 1));
                if (!close)
                    return tag;
                attribute.quote = c;
                attribute.valueStart = pos + 1;
                attribute.valueEnd = int(static_cast<const char *>(close) - d.data());
                pos = attribute.valueEnd + 1;
                // After a quoted value anything but a blank, '/' or '>' begins the next name.
            } else if (c == '>') {
                attribute.valueStart = attribute.valueEnd = pos; // missing value: empty
            } else {
                attribute.valueStart = pos;
                while (pos < n && !isSpace(d[pos]) && d[pos] != '>')
                    ++pos;
                if (pos >= n)
                    return tag;
                attribute.valueEnd = pos;
            }
            if (attributes)
                attributes->push_back(attribute);
        }
    }

    // Position just past the '>' that ends a comment begun at start ("<!--"), or the page's end.
    // The standard's comment states end a comment at the first '>' that follows "--" (the
    // opener's own dashes count, so "<!-->" and "<!--->" are whole comments) or "--!" whose
    // dashes lie past the opener.
    void readComment(std::string_view d, int start, HtmlComment &comment)
    {
        const int n = int(d.size());
        comment.start = start;
        comment.dataStart = std::min(start + 4, n);
        for (int e = start + 4; e < n;) {
            const void *gt = std::memchr(d.data() + e, '>', std::size_t(n - e));
            if (!gt)
                break;
            e = int(static_cast<const char *>(gt) - d.data());
            if (d[e - 1] == '-' && d[e - 2] == '-') {
                comment.dataEnd = std::max(comment.dataStart, e - 2);
                comment.end = e + 1;
                return;
            }
            if (e >= start + 7 && d[e - 1] == '!' && d[e - 2] == '-' && d[e - 3] == '-') {
                comment.dataEnd = e - 3;
                comment.end = e + 1;
                return;
            }
            ++e;
        }
        comment.dataEnd = n;
        comment.end = n;
    }

    // Position just past the first '>' at or after from, or the page's end: the end of a
    // declaration, a processing instruction or any other markup the standard reads as a bogus
    // comment.
    int endOfDeclaration(std::string_view d, int from)
    {
        const int n = int(d.size());
        if (from >= n)
            return n;
        const void *gt = std::memchr(d.data() + from, '>', std::size_t(n - from));
        return gt ? int(static_cast<const char *>(gt) - d.data()) + 1 : n;
    }

    // Position of the '<' of the end tag that ends the raw text of an element named lower, at
    // or after from: "</", the name in any case, then a blank, '/' or '>'. -1 when none.
    int endOfRawText(std::string_view d, int from, std::string_view lower)
    {
        const int n = int(d.size());
        const int length = int(lower.size());
        for (int p = from; p < n;) {
            const void *lt = std::memchr(d.data() + p, '<', std::size_t(n - p));
            if (!lt)
                return -1;
            p = int(static_cast<const char *>(lt) - d.data());
            if (p + 2 + length < n && d[p + 1] == '/'
                && equalsIgnoringCase(d.substr(std::size_t(p) + 2, std::size_t(length)), lower)) {
                const char after = d[std::size_t(p + 2 + length)];
                if (isSpace(after) || after == '/' || after == '>')
                    return p;
            }
            ++p;
        }
        return -1;
    }

} // namespace

detail::HtmlTagEnd detail::ReadHtmlTag(std::string_view text, int pos)
{
    const TagToken tag = readTag(text, pos, nullptr);
    return { tag.nameEnd, tag.gt, tag.selfClosed };
}

int HtmlPage::Model::NameId(std::string_view lowerName) const
{
    auto it = nameIds.find(std::string(lowerName));
    return it == nameIds.end() ? -1 : it->second;
}

const std::vector<int> &HtmlPage::Model::ElementsNamed(int nameId)
{
    auto [it, added] = byName.try_emplace(nameId);
    if (added) {
        for (int i = 0; i < int(info.size()); ++i)
            if (info[std::size_t(i)].nameId == nameId)
                it->second.push_back(i);
    }
    return it->second;
}

const HtmlAttribute *HtmlPage::Model::FindAttribute(
    std::string_view page, int element, std::string_view name) const
{
    const HtmlElementInfo &e = info[std::size_t(element)];
    for (int i = 0; i < e.attributeCount; ++i) {
        const HtmlAttribute &a = attributes[std::size_t(e.firstAttribute + i)];
        if (equalsIgnoringCase(
                page.substr(std::size_t(a.nameStart), std::size_t(a.nameEnd - a.nameStart)), name))
            return &a;
    }
    return nullptr;
}

// The stack of open elements counts, per name, how many are open: an end tag whose name has
// none open is ignored at once, and every other pops only elements that it closes or leaves
// without an end, each once. So the pairing costs linear time whatever the nesting.
void HtmlPage::Model::Read(std::string_view d)
{
    elements.clear();
    info.clear();
    attributes.clear();
    texts.clear();
    comments.clear();
    leftOpenBefore.clear();
    lastEndTag.clear();
    names.clear();
    nameIds.clear();
    byName.clear();
    stale = false;
    insertedEnd = -1;
    length = int(d.size());
    const int n = length;

    std::vector<int> open; // element indexes
    std::vector<int> openCount; // by name id
    std::string lower;
    int textStart = -1; // start of the text run being read
    auto endText = [&](int at) {
        if (textStart >= 0 && at > textStart) {
            TEXT t;
            t.start = textStart;
            t.end = at;
            texts.push_back(t);
        }
        textStart = -1;
    };
    auto nameIdOf = [&](std::string_view name) {
        lower.assign(name);
        for (char &c : lower)
            c = detail::LowerByte(c);
        auto [it, added] = nameIds.try_emplace(lower, int(names.size()));
        if (added) {
            names.push_back(lower);
            openCount.push_back(0);
            lastEndTag.push_back(-1);
        }
        return it->second;
    };

    int p = 0;
    while (p < n) {
        const void *lt = std::memchr(d.data() + p, '<', std::size_t(n - p));
        const int at = lt ? int(static_cast<const char *>(lt) - d.data()) : n;
        if (at > p && textStart < 0)
            textStart = p;
        if (at >= n) {
            p = n;
            break;
        }
        p = at;
        const char c1 = p + 1 < n ? d[std::size_t(p) + 1] : '\0';
        if (p + 1 < n && isAlpha(c1)) {
            // A start tag.
            const std::size_t firstAttribute = attributes.size();
            TagToken tag = readTag(d, p + 1, &attributes);
            endText(p);
            if (tag.gt < 0) {
                attributes.resize(firstAttribute);
                p = n; // the page ends inside the tag: the standard makes nothing of it
                break;
            }
            const std::string_view name =
                d.substr(std::size_t(p) + 1, std::size_t(tag.nameEnd - p - 1));
            const int id = nameIdOf(name);
            TAG element;
            element.name = CString(name);
            element.openLt = p;
            element.openGt = tag.gt;
            const int index = int(elements.size());
            elements.push_back(std::move(element));
            info.push_back({ id, int(name.size()), int(firstAttribute),
                int(attributes.size() - firstAttribute), tag.selfClosed });
            p = tag.gt + 1;
            const std::string &lowerName = names[std::size_t(id)];
            if (tag.selfClosed || detail::IsVoidName(lowerName))
                continue;
            open.push_back(index);
            ++openCount[std::size_t(id)];
            if (detail::IsRawTextName(lowerName)) {
                // Raw text: no markup and no text up to the element's own end tag, which the
                // next turn of the loop reads.
                const int close = endOfRawText(d, p, lowerName);
                p = close < 0 ? n : close;
            }
            continue;
        }
        if (c1 == '/' && p + 2 < n && isAlpha(d[std::size_t(p) + 2])) {
            // An end tag.
            TagToken tag = readTag(d, p + 2, nullptr);
            endText(p);
            if (tag.gt < 0) {
                p = n;
                break;
            }
            const int id = nameIdOf(d.substr(std::size_t(p) + 2, std::size_t(tag.nameEnd - p - 2)));
            lastEndTag[std::size_t(id)] = p;
            if (openCount[std::size_t(id)] > 0) {
                for (;;) {
                    const int top = open.back();
                    open.pop_back();
                    const int topId = info[std::size_t(top)].nameId;
                    --openCount[std::size_t(topId)];
                    if (topId == id) {
                        elements[std::size_t(top)].closeLt = p;
                        elements[std::size_t(top)].closeGt = tag.gt;
                        break;
                    }
                }
            }
            p = tag.gt + 1;
            continue;
        }
        if (c1 == '!' && p + 3 < n && d[std::size_t(p) + 2] == '-'
            && d[std::size_t(p) + 3] == '-') {
            endText(p);
            HtmlComment comment;
            readComment(d, p, comment);
            comments.push_back(comment);
            p = comment.end;
            continue;
        }
        if (c1 == '!' || c1 == '?' || (c1 == '/' && p + 2 < n)) {
            // A declaration, a processing instruction, "</>" or "</" before a byte that starts no
            // name: markup up to the next '>', neither a tag nor a comment.
            endText(p);
            p = endOfDeclaration(d, p + 2);
            continue;
        }
        // A '<' that opens nothing is text, and so are "</" and "<" at the page's end.
        if (textStart < 0)
            textStart = p;
        p += c1 == '/' ? 2 : 1;
    }
    endText(std::min(p, n));
}

HtmlPage::HtmlPage(const CString &document)
    : m_model(std::make_unique<Model>())
{
    m_model->Read(document.view());
}

HtmlPage::~HtmlPage() = default;

void HtmlPage::Rescan(const CString &document)
{
    m_model->Read(document.view());
}

int HtmlPage::GetSize() const
{
    return int(m_model->elements.size());
}

const TAG &HtmlPage::GetAt(int index) const
{
    assert(index >= 0 && index < GetSize());
    return m_model->elements[std::size_t(index)];
}

int HtmlPage::GetTextCount() const
{
    return int(m_model->texts.size());
}

const TEXT &HtmlPage::GetText(int index) const
{
    assert(index >= 0 && index < GetTextCount());
    return m_model->texts[std::size_t(index)];
}

int HtmlPage::GetCommentCount() const
{
    return int(m_model->comments.size());
}

const HtmlComment &HtmlPage::GetComment(int index) const
{
    assert(index >= 0 && index < GetCommentCount());
    return m_model->comments[std::size_t(index)];
}

int HtmlPage::InsertedEnd() const
{
    return m_model->insertedEnd;
}

namespace {

    bool holdsAny(std::string_view text, std::string_view bytes)
    {
        return text.find_first_of(bytes) != std::string_view::npos;
    }

    // The last record whose start lies at or before position, or null.
    template <class T, class Start>
    const T *lastStartingAtOrBefore(const std::vector<T> &records, int position, Start start)
    {
        auto it = std::upper_bound(records.begin(), records.end(), position,
            [&](int p, const T &record) { return p < start(record); });
        return it == records.begin() ? nullptr : &*(it - 1);
    }

} // namespace

// Why each case leaves the reading as it is: see the test that holds this to fresh readings
// (tests/scan/html_reading_test.cpp).
bool HtmlPage::ReplacementKeepsReading(const CString &document, int at, int length,
    const CString &replacement, std::string_view before) const
{
    const std::string_view page = document.view();
    const std::string_view text = replacement.view();
    if (at < 0 || length < 0 || std::size_t(at) + std::size_t(length) > page.size())
        return false;
    if (length == 0 && text.empty())
        return true;
    const std::string_view stretch = page.substr(std::size_t(at), std::size_t(length));
    const int end = at + length;
    const Model &m = *m_model;

    // In a text run the tokenizer is in its data state, where only a '<' begins anything. A '<'
    // just before reads the next byte ('<' and "</" at the page's end are text), and a run
    // replaced whole by nothing would vanish.
    if (const TEXT *run =
            lastStartingAtOrBefore(m.texts, at, [](const TEXT &t) { return t.start; });
        run && end <= run->end) {
        const bool endsInLt = !before.empty() && before.back() == '<';
        const bool endsInLtSlash = end == int(page.size()) && before.size() >= 2
            && before.substr(before.size() - 2) == "</";
        return !endsInLt && !endsInLtSlash && !holdsAny(stretch, "<") && !holdsAny(text, "<")
            && !(text.empty() && at == run->start && end == run->end);
    }

    // A comment ends at the first '>' behind "--" or "--!" (dashes of its opener counting for
    // the first): with no '-', '!' or '>' in the stretch and a replacement that is not empty,
    // none is made and none broken.
    if (const HtmlComment *comment =
            lastStartingAtOrBefore(m.comments, at, [](const HtmlComment &c) { return c.start; });
        comment && comment->dataStart < comment->dataEnd && at >= comment->dataStart
        && end <= comment->dataEnd)
        return !text.empty() && !holdsAny(stretch, "-!>") && !holdsAny(text, "-!>");

    // The element whose start tag or raw text holds the stretch: no element begins inside
    // either.
    const TAG *element =
        lastStartingAtOrBefore(m.elements, at, [](const TAG &t) { return t.openLt; });
    if (!element)
        return false;
    const std::size_t index = std::size_t(element - m.elements.data());
    const detail::HtmlElementInfo &info = m.info[index];
    if (at > element->openGt) {
        // Raw text ends at the first "</" + its name + a blank, '/' or '>': without a '<' in
        // the stretch, the replacement and the bytes just before, where one could begin such an
        // end with the replacement, the element's end tag stays the first.
        const std::string &lower = m.names[std::size_t(info.nameId)];
        if (info.selfClosed || !detail::IsRawTextName(lower) || element->closeLt < 0
            || end > element->closeLt)
            return false;
        const std::size_t reach = std::min(before.size(), std::size_t(info.nameLength) + 2);
        return !holdsAny(stretch, "<") && !holdsAny(text, "<")
            && !holdsAny(before.substr(before.size() - reach), "<");
    }

    // An attribute value: a quoted one ends at its quote; a bare one at a blank or the '>', and
    // begins as bare only when its first byte is no quote.
    for (int i = 0; i < info.attributeCount; ++i) {
        const detail::HtmlAttribute &a = m.attributes[std::size_t(info.firstAttribute + i)];
        if (a.valueStart < 0 || at < a.valueStart || end > a.valueEnd)
            continue;
        if (a.quote) {
            const char quote[2] = { a.quote, 0 };
            return !holdsAny(stretch, quote) && !holdsAny(text, quote);
        }
        const std::string_view ends(" \t\n\f\r>");
        return !holdsAny(stretch, ends) && !holdsAny(text, ends)
            && (at > a.valueStart || (!text.empty() && text[0] != '"' && text[0] != '\''));
    }
    return false;
}

} // namespace sorvex
