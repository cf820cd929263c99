// The reading of a page by HTML rules: one pass of a tokenizer that follows the standard's
// states for tags, attributes, comments, declarations and raw text, and a stack of open
// elements that pairs end tags with start tags. Every position is a byte of the page as given.
// Each part of the tokenizer below is titled with the section of the HTML standard's
// tokenization (13.2.5) whose states it follows; a state that only moves to the next one is
// folded into the code of that one.
//
// Where this reading differs from the standard on purpose:
//  - The page is bytes as written: no decoding and no preprocessing of the input stream, so a
//    carriage return stays a byte of its own, and counts as a blank wherever the standard's
//    states test for white space (the standard reads it as the line feed it becomes).
//  - Raw text: script, style, textarea, title, xmp, iframe, noembed and noframes hold raw text up
//    to their own end tag, and plaintext to the page's end; noscript is read as markup, as a
//    browser with scripts off reads it. Character references in the text of title and textarea
//    are not read (see below).
//  - Character references are read only in the attribute values that "With Attribute" compares
//    (html_references.cpp); text, and what the other conditions test, are bytes as written.
//  - Tree construction by the stack of open elements alone (see Reader::StartTagCloses and
//    EndTag): the rules by which start and end tags close elements (p, li, dd, dt, option,
//    table parts, headings, ruby, head) with their scopes and special elements. Left out:
//    the elements a browser adds that the page does not hold (html, head, body, tbody), the
//    adoption agency for misnested formatting elements and their reconstruction, foster
//    parenting of what stands misplaced in a table, the insertion modes' ignoring of start tags
//    (a td outside a table is an element here), and the form pointer. Quirks mode (decided by
//    the DOCTYPE, as the standard decides it) keeps a table from closing a p, the one rule here
//    that it changes. "</body>" and "</html>" close what is open. An element still open at
//    the page's end has no end. A "/>" makes no HTML element self-closing: a void element has
//    no contents anyway, and any other opens as if the tag ended with ">".
//  - Foreign content (13.2.6.5): inside svg and math a "/>" makes an element without contents,
//    style, title and script hold markup, the tags that break out end the foreign elements
//    open, and the integration points (foreignObject, desc, title; mi, mo, mn, ms, mtext; an
//    annotation-xml of HTML) hold HTML again. An element's namespace is that of the reading
//    that put it in; a foreign element's end tag closes the nearest open one of its name
//    (compared in lower case) above every HTML element.
#include "html_internal.h"
#include "tag_actions.h"
#include "test_hooks.h"

#include <algorithm>
#include <cassert>
#include <climits>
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

    unsigned NameKinds(std::string_view lower)
    {
        struct Kinds
        {
            std::string_view name;
            unsigned kinds;
        };
        // 13.2.4.2 The stack of open elements (the special category and the scopes), 13.2.6.3
        // (implied end tags) and the rules of 13.2.6.4.7 "in body" and the table modes.
        static constexpr unsigned S = NAME_SPECIAL | NAME_SPECIAL_NOT_ADP, P = NAME_CLOSES_P;
        static constexpr Kinds KINDS[] = { { "address", NAME_SPECIAL | P },
            { "applet", S | NAME_SCOPE }, { "area", S }, { "article", S | P }, { "aside", S | P },
            { "base", S | NAME_HEAD_CONTENT }, { "basefont", S | NAME_HEAD_CONTENT },
            { "bgsound", S | NAME_HEAD_CONTENT }, { "blockquote", S | P },
            { "body", S | NAME_OTHER_RULES }, { "br", S },
            { "button", S | NAME_BUTTON_SCOPE | NAME_OTHER_RULES },
            { "caption", S | NAME_SCOPE | NAME_OTHER_RULES }, { "center", S | P },
            { "col", S | NAME_OTHER_RULES }, { "colgroup", S | NAME_OTHER_RULES },
            { "dd", S | NAME_IMPLIED_END | P }, { "details", S | P }, { "dialog", P },
            { "dir", S | P }, { "div", NAME_SPECIAL | P }, { "dl", S | P },
            { "dt", S | NAME_IMPLIED_END | P }, { "embed", S }, { "fieldset", S | P },
            { "figcaption", S | P }, { "figure", S | P }, { "footer", S | P }, { "form", S | P },
            { "frame", S }, { "frameset", S }, { "h1", S | P | NAME_HEADING },
            { "h2", S | P | NAME_HEADING }, { "h3", S | P | NAME_HEADING },
            { "h4", S | P | NAME_HEADING }, { "h5", S | P | NAME_HEADING },
            { "h6", S | P | NAME_HEADING }, { "head", S | NAME_HEAD_CONTENT | NAME_OTHER_RULES },
            { "header", S | P }, { "hgroup", S | P }, { "hr", S | P },
            { "html", S | NAME_SCOPE | NAME_TABLE_SCOPE | NAME_OTHER_RULES }, { "iframe", S },
            { "img", S }, { "input", S }, { "keygen", S }, { "li", S | NAME_IMPLIED_END | P },
            { "link", S | NAME_HEAD_CONTENT }, { "listing", S | P }, { "main", S | P },
            { "marquee", S | NAME_SCOPE }, { "math", NAME_OTHER_RULES }, { "menu", S | P },
            { "meta", S | NAME_HEAD_CONTENT }, { "nav", S | P }, { "noembed", S },
            { "noframes", S | NAME_HEAD_CONTENT }, { "noscript", S | NAME_HEAD_CONTENT },
            { "object", S | NAME_SCOPE }, { "ol", S | NAME_LIST_SCOPE | P },
            { "optgroup", NAME_IMPLIED_END | NAME_OPTION },
            { "option", NAME_IMPLIED_END | NAME_OPTION },
            { "p", NAME_SPECIAL | NAME_IMPLIED_END | P }, { "param", S }, { "plaintext", S | P },
            { "pre", S | P }, { "rb", NAME_IMPLIED_END }, { "rp", NAME_IMPLIED_END },
            { "rt", NAME_IMPLIED_END }, { "rtc", NAME_IMPLIED_END }, { "ruby", NAME_OTHER_RULES },
            { "script", S | NAME_HEAD_CONTENT }, { "search", S | P }, { "section", S | P },
            { "select", S | NAME_OTHER_RULES }, { "source", S }, { "style", S | NAME_HEAD_CONTENT },
            { "summary", S | P }, { "svg", NAME_OTHER_RULES },
            { "table", S | NAME_SCOPE | NAME_TABLE_SCOPE | P | NAME_OTHER_RULES },
            { "tbody", S | NAME_TABLE_SECTION }, { "td", S | NAME_SCOPE | NAME_CELL },
            { "template", S | NAME_SCOPE | NAME_TABLE_SCOPE | NAME_HEAD_CONTENT },
            { "textarea", S }, { "tfoot", S | NAME_TABLE_SECTION },
            { "th", S | NAME_SCOPE | NAME_CELL }, { "thead", S | NAME_TABLE_SECTION },
            { "title", S | NAME_HEAD_CONTENT }, { "tr", S | NAME_OTHER_RULES }, { "track", S },
            { "ul", S | NAME_LIST_SCOPE | P }, { "wbr", S }, { "xmp", S | P } };
        unsigned kinds = (IsVoidName(lower) ? unsigned(NAME_VOID) : 0u)
            | (IsRawTextName(lower) ? unsigned(NAME_RAW_TEXT) : 0u);
        for (const Kinds &k : KINDS)
            if (k.name == lower)
                return k.kinds | kinds;
        return kinds;
    }

    bool IsRawTextName(std::string_view lower)
    {
        static constexpr std::string_view RAW_TEXT_NAMES[] = { "script", "style", "textarea",
            "title", "xmp", "iframe", "noembed", "noframes", "plaintext" };
        return std::find(std::begin(RAW_TEXT_NAMES), std::end(RAW_TEXT_NAMES), lower)
            != std::end(RAW_TEXT_NAMES);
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
        // 13.2.5.8 Tag name state.
        while (pos < n && !isSpace(d[pos]) && d[pos] != '/' && d[pos] != '>')
            ++pos;
        tag.nameEnd = pos;
        for (;;) {
            // 13.2.5.32 Before attribute name state.
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            if (d[pos] == '>') {
                tag.gt = pos;
                return tag;
            }
            if (d[pos] == '/') {
                // 13.2.5.40 Self-closing start tag state: only "/>" closes; any other byte is
                // read again as the start of an attribute name.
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
            // 13.2.5.33 Attribute name state.
            HtmlAttribute attribute { pos, pos, -1, -1, 0 };
            if (d[pos] == '=')
                ++pos; // a name may begin with '='
            while (pos < n && !isSpace(d[pos]) && d[pos] != '/' && d[pos] != '>' && d[pos] != '=')
                ++pos;
            attribute.nameEnd = pos;
            // 13.2.5.34 After attribute name state.
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            if (d[pos] != '=') {
                if (attributes)
                    attributes->push_back(attribute);
                continue; // '/', '>' or the next name, read by the loop
            }
            // 13.2.5.35 Before attribute value state.
            ++pos;
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos >= n)
                return tag;
            const char c = d[pos];
            if (c == '"' || c == '\'') {
                // 13.2.5.36 Attribute value (double-quoted) state and 13.2.5.37 (single-quoted).
                const void *close = std::memchr(d.data() + pos + 1, c, std::size_t(n - pos - 1));
                if (!close)
                    return tag;
                attribute.quote = c;
                attribute.valueStart = pos + 1;
                attribute.valueEnd = int(static_cast<const char *>(close) - d.data());
                pos = attribute.valueEnd + 1;
                // 13.2.5.39 After attribute value (quoted) state: anything but a blank, '/' or
                // '>' begins the next name.
            } else if (c == '>') {
                attribute.valueStart = attribute.valueEnd = pos; // missing value: empty
            } else {
                // 13.2.5.38 Attribute value (unquoted) state.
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
    // 13.2.5.43 Comment start state to 13.2.5.52 Comment end bang state: a comment ends at the
    // first '>' that follows "--" (the opener's own dashes count, so "<!-->" and "<!--->" are
    // whole comments) or "--!" whose dashes lie past the opener.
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
    // comment (13.2.5.41 Bogus comment state); a DOCTYPE (13.2.5.53 DOCTYPE state and those
    // after it) ends at its first '>' too, even one inside its quoted identifiers.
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
    // 13.2.5.2 RCDATA state, 13.2.5.3 RAWTEXT state and 13.2.5.4 Script data state, with their
    // less-than sign, end tag open and end tag name states (13.2.5.9 to 13.2.5.17): only an
    // appropriate end tag ends the text.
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

    // Whether a DOCTYPE (its bytes from '<' to its '>') puts the page in quirks mode: 13.2.5.53
    // DOCTYPE state to 13.2.5.68 Bogus DOCTYPE state for its name and identifiers, and 13.2.6.4.1
    // "initial" for what they say.
    bool doctypeQuirks(std::string_view d)
    {
        const std::size_t n = d.size() && d.back() == '>' ? d.size() - 1 : d.size();
        if (n == d.size())
            return true; // the page ends inside it
        std::size_t p = 9; // past "<!DOCTYPE"
        auto skipBlanks = [&] {
            while (p < n && isSpace(d[p]))
                ++p;
        };
        skipBlanks();
        if (p == n)
            return true; // no name
        std::string name;
        while (p < n && !isSpace(d[p]))
            name += detail::LowerByte(d[p++]);
        skipBlanks();
        std::string publicId, systemId;
        bool hasPublic = false, hasSystem = false;
        // A quoted identifier after a keyword; false where the standard forces quirks.
        auto identifier = [&](std::string &id) {
            skipBlanks();
            if (p == n || (d[p] != '"' && d[p] != '\''))
                return false;
            const char quote = d[p++];
            const std::size_t close = d.find(quote, p);
            if (close == std::string_view::npos || close >= n)
                return false; // the '>' came first
            id.assign(d.substr(p, close - p));
            p = close + 1;
            return true;
        };
        if (p < n) {
            const std::string keyword = detail::LowerName(d.substr(p, 6));
            if (keyword == "public") {
                p += 6;
                if (!identifier(publicId))
                    return true;
                hasPublic = true;
                skipBlanks();
                if (p < n) {
                    if (!identifier(systemId))
                        return true;
                    hasSystem = true;
                }
            } else if (keyword == "system") {
                p += 6;
                if (!identifier(systemId))
                    return true;
                hasSystem = true;
            } else {
                return true; // a bogus DOCTYPE
            }
        }
        if (name != "html")
            return true;
        const std::string id = detail::LowerName(publicId);
        static constexpr std::string_view EXACT[] = { "-//w3o//dtd w3 html strict 3.0//en//",
            "-/w3c/dtd html 4.0 transitional/en", "html" };
        static constexpr std::string_view PREFIXES[] = {
            "+//silmaril//dtd html pro v0r11 19970101//",
            "-//as//dtd html 3.0 aswedit + extensions//",
            "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
            "-//ietf//dtd html 2.0 level 1//", "-//ietf//dtd html 2.0 level 2//",
            "-//ietf//dtd html 2.0 strict level 1//", "-//ietf//dtd html 2.0 strict level 2//",
            "-//ietf//dtd html 2.0 strict//", "-//ietf//dtd html 2.0//", "-//ietf//dtd html 2.1e//",
            "-//ietf//dtd html 3.0//", "-//ietf//dtd html 3.2 final//", "-//ietf//dtd html 3.2//",
            "-//ietf//dtd html 3//", "-//ietf//dtd html level 0//", "-//ietf//dtd html level 1//",
            "-//ietf//dtd html level 2//", "-//ietf//dtd html level 3//",
            "-//ietf//dtd html strict level 0//", "-//ietf//dtd html strict level 1//",
            "-//ietf//dtd html strict level 2//", "-//ietf//dtd html strict level 3//",
            "-//ietf//dtd html strict//", "-//ietf//dtd html//",
            "-//metrius//dtd metrius presentational//",
            "-//microsoft//dtd internet explorer 2.0 html strict//",
            "-//microsoft//dtd internet explorer 2.0 html//",
            "-//microsoft//dtd internet explorer 2.0 tables//",
            "-//microsoft//dtd internet explorer 3.0 html strict//",
            "-//microsoft//dtd internet explorer 3.0 html//",
            "-//microsoft//dtd internet explorer 3.0 tables//",
            "-//netscape comm. corp.//dtd html//", "-//netscape comm. corp.//dtd strict html//",
            "-//o'reilly and associates//dtd html 2.0//",
            "-//o'reilly and associates//dtd html extended 1.0//",
            "-//o'reilly and associates//dtd html extended relaxed 1.0//",
            "-//sq//dtd html 2.0 hotmetal + extensions//",
            "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
            "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
            "-//spyglass//dtd html 2.0 extended//", "-//sun microsystems corp.//dtd hotjava html//",
            "-//sun microsystems corp.//dtd hotjava strict html//",
            "-//w3c//dtd html 3 1995-03-24//", "-//w3c//dtd html 3.2 draft//",
            "-//w3c//dtd html 3.2 final//", "-//w3c//dtd html 3.2//",
            "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//",
            "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental 19960712//",
            "-//w3c//dtd html experimental 970421//", "-//w3c//dtd w3 html//",
            "-//w3o//dtd w3 html 3.0//", "-//webtechs//dtd mozilla html 2.0//",
            "-//webtechs//dtd mozilla html//"
        };
        if (hasPublic) {
            for (std::string_view exact : EXACT)
                if (id == exact)
                    return true;
            for (std::string_view prefix : PREFIXES)
                if (id.compare(0, prefix.size(), prefix) == 0)
                    return true;
            if (!hasSystem
                && (id.compare(0, 32, "-//w3c//dtd html 4.01 frameset//") == 0
                    || id.compare(0, 36, "-//w3c//dtd html 4.01 transitional//") == 0))
                return true;
        }
        return hasSystem
            && detail::LowerName(systemId)
            == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";
    }

    bool isTagNameEnd(char c)
    {
        return isSpace(c) || c == '/' || c == '>';
    }

    // Position of the '<' of the end tag that ends the text of a script, at or after from, or
    // -1. 13.2.5.4 Script data state to 13.2.5.31 Script data double escape end state: the text
    // of "<!--" up to "-->" is escaped, and inside it "<script" begins a stretch, up to
    // "</script", where "</script" ends nothing.
    int endOfScriptData(std::string_view d, int from)
    {
        enum { DATA, ESCAPED, DOUBLE_ESCAPED } mode = DATA;
        const int n = int(d.size());
        int dashes = 0; // dashes just read in an escaped mode (the escape start's count)
        // "script" in any case at at, then a blank, '/' or '>'.
        auto scriptAt = [&](int at) {
            return at + 6 < n && equalsIgnoringCase(d.substr(std::size_t(at), 6), "script")
                && isTagNameEnd(d[std::size_t(at) + 6]);
        };
        for (int p = from; p < n;) {
            if (mode == DATA) {
                // 13.2.5.4 Script data state: only a '<' begins anything.
                const void *lt = std::memchr(d.data() + p, '<', std::size_t(n - p));
                if (!lt)
                    return -1;
                p = int(static_cast<const char *>(lt) - d.data());
                // 13.2.5.15 Script data less-than sign state.
                if (p + 1 < n && d[std::size_t(p) + 1] == '/') {
                    // 13.2.5.16 and 13.2.5.17: end tag open and end tag name.
                    if (scriptAt(p + 2))
                        return p;
                    p += 2;
                    continue;
                }
                // 13.2.5.18 Script data escape start state and 13.2.5.19, its dash state.
                if (p + 3 < n && d[std::size_t(p) + 1] == '!' && d[std::size_t(p) + 2] == '-'
                    && d[std::size_t(p) + 3] == '-') {
                    mode = ESCAPED;
                    dashes = 2;
                    p += 4;
                    continue;
                }
                ++p;
                continue;
            }
            // 13.2.5.20 Script data escaped state, 13.2.5.21 and 13.2.5.22 its dash states, and
            // 13.2.5.27 to 13.2.5.29, the same in double escaped script data.
            const char c = d[std::size_t(p)];
            if (c == '-') {
                ++dashes;
                ++p;
                continue;
            }
            if (c == '>' && dashes >= 2) {
                mode = DATA;
                dashes = 0;
                ++p;
                continue;
            }
            dashes = 0;
            if (c != '<') {
                ++p;
                continue;
            }
            if (mode == ESCAPED) {
                // 13.2.5.23 Script data escaped less-than sign state.
                if (p + 1 < n && d[std::size_t(p) + 1] == '/') {
                    // 13.2.5.24 and 13.2.5.25: the end tag of the script ends it here too.
                    if (scriptAt(p + 2))
                        return p;
                    p += 2;
                    continue;
                }
                // 13.2.5.26 Script data double escape start state.
                if (scriptAt(p + 1))
                    mode = DOUBLE_ESCAPED;
                ++p;
                continue;
            }
            // 13.2.5.30 Script data double escaped less-than sign state and 13.2.5.31 Script data
            // double escape end state.
            if (p + 1 < n && d[std::size_t(p) + 1] == '/' && scriptAt(p + 2))
                mode = ESCAPED;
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
        for (int i = 0; i < ElementCount(); ++i)
            if (Info(i).nameId == nameId)
                it->second.push_back(i);
    }
    return it->second;
}

const HtmlAttribute *HtmlPage::Model::FindAttribute(
    std::string_view page, int element, std::string_view name) const
{
    const HtmlElementInfo &e = Info(element);
    for (int i = 0; i < e.attributeCount; ++i) {
        const HtmlAttribute &a = attributes[std::size_t(e.firstAttribute + i)];
        if (equalsIgnoringCase(
                page.substr(std::size_t(a.nameStart), std::size_t(a.nameEnd - a.nameStart)), name))
            return &a;
    }
    return nullptr;
}

namespace {

    // Where the records of a reading go.
    struct Records
    {
        std::vector<detail::HtmlElement> &elements;
        std::vector<HtmlAttribute> &attributes;
        std::vector<detail::HtmlRun> &texts;
        std::vector<HtmlComment> &comments;
    };

    // The tokenizer and the stack of open elements, reading d from a position on; positions are
    // d's. The elements it reads are numbered from base on; the stack may start with elements
    // read before (ids below base), whose ends it then notes in closed. Without whole, d is
    // only the start of the rest of the page, and where a token would need a byte past d's end
    // the reader gives up (MORE).
    //
    // The stack of open elements keeps, per name, where its open elements stand, and per kind of
    // boundary (a scope's, or the special elements that stop a walk) where the topmost one
    // stands: whether an element is in scope is one comparison, and every tag pops only
    // elements that it closes, each once. So the pairing costs linear time whatever the
    // nesting. An element closed by a tag of another element (a p by a div, an li by the next
    // li, a td by its row's end tag) ends there with an end of zero bytes: closeLt at that tag's
    // '<', closeGt one before.
    class Reader
    {
    public:
        enum Outcome { END, STOPPED, MORE };
        struct Close
        {
            int element;
            int lt;
            int gt; // lt - 1 for an end of zero bytes
        };

        Reader(HtmlPage::Model &model, std::string_view bytes, bool toTheEnd, int firstNumber,
            Records records)
            : m(model)
            , d(bytes)
            , n(int(bytes.size()))
            , whole(toTheEnd)
            , base(firstNumber)
            , out(records)
            , openAt(model.names.size())
        { }

        // Whether an element of that name (any name, for -1) is open.
        bool HoldsOpen(int nameId) const
        {
            return nameId < 0
                ? !open.empty()
                : std::size_t(nameId) < openAt.size() && !openAt[std::size_t(nameId)].empty();
        }

        // Puts an element read before on the stack, bottom first.
        void Push(int element)
        {
            const HtmlElementInfo &info = m.byId[std::size_t(element)].info;
            PushOpen(element, info.nameId, info.foreign);
        }

        // Reads from p on. stop(p) is asked at the '<' of each start tag, once the text before
        // it is recorded; true ends the reading there.
        template <class Stop> Outcome Run(int p, Stop stop);

        std::vector<int> open; // element numbers, the top last
        std::vector<Close> closed; // of elements below base, in the order popped
        bool recordLastEndTag = false;
        // 13.2.6.4.1 "initial": the first token that is no comment or white space decides
        // whether the page is read in quirks mode, where a table does not close a p: a DOCTYPE
        // by what it says, anything else for quirks. quirksAt: where that token stands, -1
        // while none has come.
        bool quirks = true;
        int quirksAt = -1;
        void DecideQuirks(int at, bool value)
        {
            if (quirksAt < 0) {
                quirksAt = at;
                quirks = value;
            }
        }

    private:
        // The boundaries kept: the stack indexes of the open elements that bound each scope or
        // stop each walk.
        enum Bound { SCOPE, LIST, BUTTON, TABLE, SELECT, SPECIAL, SPECIAL_NOT_ADP, BOUNDS };

        int NameIdOf(std::string_view name);
        void EndText(int at);
        int Number(int index) const { return base + index; }
        detail::HtmlSpan &Element(int number)
        {
            return out.elements[std::size_t(number - base)].tag;
        }
        int NameIdOfNumber(int number) const
        {
            return number < base ? m.byId[std::size_t(number)].info.nameId
                                 : out.elements[std::size_t(number - base)].info.nameId;
        }
        unsigned KindsOf(int nameId) const { return m.nameKinds[std::size_t(nameId)]; }
        bool Bounds(Bound bound, unsigned kinds) const;
        // foreign: the element's ForeignBits, 0 for an HTML element.
        void PushOpen(int number, int nameId, unsigned char foreign);
        // 13.2.6 Tree construction's dispatcher: whether a start tag of that name is read by
        // the rules of HTML content (or by those of foreign content, 13.2.6.5).
        bool HtmlRulesFor(std::string_view tagName) const;
        // 13.2.6.5: pops the foreign elements above the nearest HTML element or integration
        // point, closed at lt by a tag that breaks out of foreign content.
        void BreakOut(int lt);
        // The ForeignBits of an element named lower whose start tag is read by HTML rules or
        // not, with its attributes from first on.
        unsigned char ForeignOf(bool htmlRules, std::string_view tagName, std::size_t first) const;
        bool BreaksOut(std::string_view tagName, std::size_t first) const;
        std::string_view AttributeValue(std::size_t first, std::string_view name) const;
        // Pops the current node, which ends at lt (its end tag's '>' at gt, lt - 1 for none).
        void PopTop(int lt, int gt);
        // Pops the elements above stack index at with ends of zero bytes at lt, then the one at
        // index at, which ends at lt with its end tag's '>' at gt (lt - 1 for none).
        void PopTo(int at, int lt, int gt);
        // The stack index of the topmost open element of that name, -1 when none.
        int Topmost(int nameId) const;
        int TopmostNamed(detail::KnownName name) const;
        // Whether the element at stack index at (-1: none) has no boundary of that kind above it.
        bool InScope(int at, Bound bound) const
        {
            return at >= 0 && (bounds[bound].empty() || at >= bounds[bound].back());
        }
        std::string_view CurrentName() const;
        // The tree builder's rules for a start tag of an HTML element named nameId, before it is
        // put in, and for an end tag; each closes what it closes at the tag's '<'.
        void StartTagCloses(int nameId, int lt);
        void EndTag(int nameId, int lt, int gt);
        void CloseP(int lt);
        void PopWhileCurrentIsNot(unsigned kinds, std::string_view name, int lt);

        HtmlPage::Model &m;
        const std::string_view d;
        const int n;
        const bool whole;
        const int base;
        Records out;
        std::vector<std::vector<int>> openAt; // by name id: stack indexes, the topmost last
        // By stack index: the ForeignBits of the element, and the kinds it has there (a foreign
        // element has none of an HTML one's of its name).
        std::vector<unsigned char> openForeign;
        std::vector<unsigned> openKinds;
        std::vector<int> htmlAt; // the stack indexes of HTML elements, the topmost last
        std::vector<int> bounds[BOUNDS];
        std::string lower;
        int textStart = -1; // start of the text run being read
    };

    int Reader::NameIdOf(std::string_view name)
    {
        lower.assign(name);
        for (char &c : lower)
            c = detail::LowerByte(c);
        auto [it, added] = m.nameIds.try_emplace(lower, int(m.names.size()));
        if (added) {
            m.names.push_back(lower);
            m.nameKinds.push_back(detail::NameKinds(lower));
            m.lastEndTag.push_back(-1);
            for (int k = 0; k < detail::KNOWN_NAMES; ++k)
                if (lower == detail::KNOWN_NAME_TEXTS[k])
                    m.knownIds[std::size_t(k)] = it->second;
        }
        if (openAt.size() < m.names.size())
            openAt.resize(m.names.size());
        return it->second;
    }

    bool Reader::Bounds(Bound bound, unsigned kinds) const
    {
        using namespace detail;
        switch (bound) {
        case SCOPE:
            return kinds & NAME_SCOPE;
        case LIST:
            return kinds & (NAME_SCOPE | NAME_LIST_SCOPE);
        case BUTTON:
            return kinds & (NAME_SCOPE | NAME_BUTTON_SCOPE);
        case TABLE:
            return kinds & NAME_TABLE_SCOPE;
        case SELECT:
            return !(kinds & NAME_OPTION);
        case SPECIAL:
            return kinds & NAME_SPECIAL;
        default:
            return kinds & NAME_SPECIAL_NOT_ADP;
        }
    }

    void Reader::PushOpen(int number, int nameId, unsigned char foreign)
    {
        using namespace detail;
        const int at = int(open.size());
        // Of the foreign elements, the integration points alone are special and bound the
        // scopes (13.2.4.2).
        const unsigned kinds = !foreign ? KindsOf(nameId)
            : foreign & (FOREIGN_HTML_POINT | FOREIGN_TEXT_POINT)
            ? unsigned(NAME_SPECIAL | NAME_SPECIAL_NOT_ADP | NAME_SCOPE)
            : 0u;
        for (int b = 0; b < BOUNDS; ++b)
            if (Bounds(Bound(b), kinds))
                bounds[b].push_back(at);
        openAt[std::size_t(nameId)].push_back(at);
        open.push_back(number);
        openForeign.push_back(foreign);
        openKinds.push_back(kinds);
        if (!foreign)
            htmlAt.push_back(at);
    }

    bool Reader::HtmlRulesFor(std::string_view tagName) const
    {
        using namespace detail;
        const unsigned char current = openForeign.empty() ? 0 : openForeign.back();
        return !current || (current & FOREIGN_HTML_POINT)
            || ((current & FOREIGN_TEXT_POINT) && tagName != "mglyph" && tagName != "malignmark")
            || ((current & FOREIGN_MATH) && tagName == "svg" && CurrentName() == "annotation-xml");
    }

    void Reader::BreakOut(int lt)
    {
        using namespace detail;
        while (!openForeign.empty() && openForeign.back()
            && !(openForeign.back() & (FOREIGN_HTML_POINT | FOREIGN_TEXT_POINT)))
            PopTop(lt, lt - 1);
    }

    std::string_view Reader::AttributeValue(std::size_t first, std::string_view name) const
    {
        for (std::size_t i = first; i < out.attributes.size(); ++i) {
            const HtmlAttribute &a = out.attributes[i];
            if (equalsIgnoringCase(
                    d.substr(std::size_t(a.nameStart), std::size_t(a.nameEnd - a.nameStart)), name))
                return a.valueStart < 0
                    ? std::string_view("")
                    : d.substr(std::size_t(a.valueStart), std::size_t(a.valueEnd - a.valueStart));
        }
        return std::string_view();
    }

    // 13.2.6.5 The rules for parsing tokens in foreign content: the start tags that end the
    // foreign elements open, as a browser ends them where a page forgot to close its svg.
    bool Reader::BreaksOut(std::string_view tagName, std::size_t first) const
    {
        static constexpr std::string_view BREAKOUT[] = { "b", "big", "blockquote", "body", "br",
            "center", "code", "dd", "div", "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5",
            "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
            "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt",
            "u", "ul", "var" };
        if (std::find(std::begin(BREAKOUT), std::end(BREAKOUT), tagName) != std::end(BREAKOUT))
            return true;
        return tagName == "font"
            && (AttributeValue(first, "color").data() || AttributeValue(first, "face").data()
                || AttributeValue(first, "size").data());
    }

    unsigned char Reader::ForeignOf(
        bool htmlRules, std::string_view tagName, std::size_t first) const
    {
        using namespace detail;
        const unsigned char space = !htmlRules ? (openForeign.back() & (FOREIGN_SVG | FOREIGN_MATH))
            : tagName == "svg"                 ? FOREIGN_SVG
            : tagName == "math"                ? FOREIGN_MATH
                                               : 0;
        if (space == FOREIGN_SVG
            && (tagName == "foreignobject" || tagName == "desc" || tagName == "title"))
            return space | FOREIGN_HTML_POINT;
        if (space == FOREIGN_MATH
            && (tagName == "mi" || tagName == "mo" || tagName == "mn" || tagName == "ms"
                || tagName == "mtext"))
            return space | FOREIGN_TEXT_POINT;
        if (space == FOREIGN_MATH && tagName == "annotation-xml") {
            const std::string_view encoding = AttributeValue(first, "encoding");
            if (equalsIgnoringCase(encoding, "text/html")
                || equalsIgnoringCase(encoding, "application/xhtml+xml"))
                return space | FOREIGN_HTML_POINT;
        }
        return space;
    }

    void Reader::PopTop(int lt, int gt)
    {
        const int at = int(open.size()) - 1;
        const int number = open.back();
        for (std::vector<int> &b : bounds)
            if (!b.empty() && b.back() == at)
                b.pop_back();
        openAt[std::size_t(NameIdOfNumber(number))].pop_back();
        open.pop_back();
        if (!openForeign.back())
            htmlAt.pop_back();
        openForeign.pop_back();
        openKinds.pop_back();
        if (number < base) {
            closed.push_back({ number, lt, gt });
        } else {
            Element(number).closeLt = lt;
            Element(number).closeGt = gt;
        }
    }

    void Reader::PopTo(int at, int lt, int gt)
    {
        while (int(open.size()) > at + 1)
            PopTop(lt, lt - 1);
        PopTop(lt, gt);
    }

    int Reader::Topmost(int nameId) const
    {
        const std::vector<int> &at = openAt[std::size_t(nameId)];
        return at.empty() ? -1 : at.back();
    }

    int Reader::TopmostNamed(detail::KnownName name) const
    {
        const int id = m.knownIds[name];
        return id < 0 ? -1 : Topmost(id);
    }

    std::string_view Reader::CurrentName() const
    {
        return open.empty() ? std::string_view()
                            : std::string_view(m.names[std::size_t(NameIdOfNumber(open.back()))]);
    }

    void Reader::CloseP(int lt)
    {
        const int p = TopmostNamed(detail::KNOWN_P);
        if (InScope(p, BUTTON))
            PopTo(p, lt, lt - 1);
    }

    // Pops until the current node has one of the kinds, or is named name, or is html or template.
    void Reader::PopWhileCurrentIsNot(unsigned kinds, std::string_view name, int lt)
    {
        while (!open.empty()) {
            const int id = NameIdOfNumber(open.back());
            const std::string_view current = m.names[std::size_t(id)];
            if ((openKinds.back() & kinds) || current == name || current == "html"
                || current == "template")
                return;
            PopTop(lt, lt - 1);
        }
    }

    // 13.2.6.4.7 The "in body" insertion mode, with the start tags of the table modes (13.2.6.4.9
    // to 13.2.6.4.15) and of "in select" (13.2.6.4.16) as the stack tells which mode holds, and
    // the end of head (13.2.6.4.4) and of a column group (13.2.6.4.12) at a start tag that has
    // no place in them. Nothing the browser would insert is made.
    void Reader::StartTagCloses(int nameId, int lt)
    {
        using namespace detail;
        const unsigned kinds = KindsOf(nameId);
        const std::string_view name = m.names[std::size_t(nameId)];
        if (!open.empty() && (openKinds.back() & NAME_OTHER_RULES)) {
            const std::string_view current = CurrentName();
            if (current == "head" && !(kinds & NAME_HEAD_CONTENT))
                PopTop(lt, lt - 1);
            else if (current == "colgroup" && name != "col")
                PopTop(lt, lt - 1);
        }
        if (kinds == 0)
            return; // a name no rule names closes nothing but head and colgroup, above
        const int table = TopmostNamed(KNOWN_TABLE);
        if (kinds & (NAME_CELL | NAME_TABLE_SECTION) || name == "tr" || name == "caption"
            || name == "colgroup" || name == "col") {
            // A table's parts close the open caption, cell, row and section of their table, as
            // far as the part needs.
            if (!InScope(table, TABLE))
                return;
            const int caption = TopmostNamed(KNOWN_CAPTION);
            if (InScope(caption, TABLE) && name != "caption")
                PopTo(caption, lt, lt - 1);
            if (name == "col" && CurrentName() == "colgroup")
                return;
            const int cell = std::max(TopmostNamed(KNOWN_TD), TopmostNamed(KNOWN_TH));
            if (InScope(cell, TABLE))
                PopTo(cell, lt, lt - 1);
            const int row = TopmostNamed(KNOWN_TR);
            if (kinds & NAME_CELL) {
                if (InScope(row, TABLE))
                    PopWhileCurrentIsNot(0, "tr", lt);
                else
                    PopWhileCurrentIsNot(NAME_TABLE_SECTION, "table", lt);
                return;
            }
            if (InScope(row, TABLE))
                PopTo(row, lt, lt - 1);
            if (name == "tr") {
                PopWhileCurrentIsNot(NAME_TABLE_SECTION, "table", lt);
                return;
            }
            const int section = std::max({ TopmostNamed(KNOWN_TBODY), TopmostNamed(KNOWN_THEAD),
                TopmostNamed(KNOWN_TFOOT) });
            if (InScope(section, TABLE))
                PopTo(section, lt, lt - 1);
            PopWhileCurrentIsNot(0, "table", lt);
            return;
        }
        if (name == "li" || name == "dd" || name == "dt") {
            const int item = name == "li"
                ? TopmostNamed(KNOWN_LI)
                : std::max(TopmostNamed(KNOWN_DD), TopmostNamed(KNOWN_DT));
            if (InScope(item, SPECIAL_NOT_ADP))
                PopTo(item, lt, lt - 1);
        }
        if (name == "table") {
            // A table where a table's part belongs closes the table open there.
            const std::string_view now = CurrentName();
            if (table >= 0
                && (now == "table" || now == "tbody" || now == "thead" || now == "tfoot"
                    || now == "tr"))
                PopTo(table, lt, lt - 1);
        }
        if ((kinds & NAME_CLOSES_P) && !(quirks && name == "table"))
            CloseP(lt);
        if ((kinds & NAME_HEADING) && !open.empty() && (openKinds.back() & NAME_HEADING))
            PopTop(lt, lt - 1);
        if (name == "button") {
            const int button = TopmostNamed(KNOWN_BUTTON);
            if (InScope(button, SCOPE))
                PopTo(button, lt, lt - 1);
        }
        const bool inSelect = (kinds & NAME_OPTION || name == "select")
            && InScope(TopmostNamed(KNOWN_SELECT), SELECT);
        if (name == "option" || name == "optgroup") {
            if (CurrentName() == "option")
                PopTop(lt, lt - 1);
            if (name == "optgroup" && inSelect && CurrentName() == "optgroup")
                PopTop(lt, lt - 1);
        }
        if (name == "select" && inSelect)
            PopTo(TopmostNamed(KNOWN_SELECT), lt, lt - 1);
        if (name == "rb" || name == "rtc" || name == "rp" || name == "rt") {
            if (InScope(TopmostNamed(KNOWN_RUBY), SCOPE))
                while (!open.empty() && (openKinds.back() & NAME_IMPLIED_END)
                    && !((name == "rp" || name == "rt") && CurrentName() == "rtc"))
                    PopTop(lt, lt - 1);
        }
    }

    // 13.2.6.4.7 "in body" and the table and select modes, for an end tag: it closes the element
    // it names, and whatever stands above it, where the element is in the scope its rule asks
    // for; otherwise it is ignored.
    void Reader::EndTag(int nameId, int lt, int gt)
    {
        using namespace detail;
        const unsigned kinds = KindsOf(nameId);
        const std::string_view name = m.names[std::size_t(nameId)];
        const int at = Topmost(nameId);
        // The rules of HTML content close HTML elements only; a foreign one of that name lies
        // below an integration point, which stops every walk and scope.
        if (at >= 0 && openForeign[std::size_t(at)])
            return;
        if (kinds == 0) {
            // Any other end tag: the nearest open element of its name, unless a special element
            // stands above it.
            if (at >= 0 && (bounds[SPECIAL].empty() || at >= bounds[SPECIAL].back()))
                PopTo(at, lt, gt);
            return;
        }
        if (name == "p") {
            if (InScope(at, BUTTON))
                PopTo(at, lt, gt);
        } else if (name == "li") {
            if (InScope(at, LIST))
                PopTo(at, lt, gt);
        } else if (kinds & NAME_HEADING) {
            int heading = -1;
            for (int h = KNOWN_H1; h <= KNOWN_H6; ++h)
                heading = std::max(heading, TopmostNamed(detail::KnownName(h)));
            if (InScope(heading, SCOPE))
                PopTo(heading, lt, gt);
        } else if (kinds & (NAME_CELL | NAME_TABLE_SECTION) || name == "tr" || name == "table"
            || name == "caption") {
            if (InScope(at, TABLE))
                PopTo(at, lt, gt);
        } else if (name == "colgroup" || name == "option") {
            if (CurrentName() == name)
                PopTop(lt, gt);
        } else if (name == "optgroup") {
            if (CurrentName() == "option" && open.size() >= 2
                && m.names[std::size_t(NameIdOfNumber(open[open.size() - 2]))] == "optgroup")
                PopTop(lt, lt - 1);
            if (CurrentName() == "optgroup")
                PopTop(lt, gt);
        } else if (name == "select") {
            if (InScope(at, SELECT))
                PopTo(at, lt, gt);
        } else if ((kinds & NAME_SPECIAL) && !(kinds & NAME_HEAD_CONTENT) && name != "br"
            && !(kinds & (NAME_RAW_TEXT | NAME_VOID))) {
            // The end tags of blocks (div, ul, form, dd...) and of body, html, head.
            if (InScope(at, SCOPE) || ((name == "body" || name == "html") && at >= 0))
                PopTo(at, lt, gt);
        } else if (at >= 0 && (bounds[SPECIAL].empty() || at >= bounds[SPECIAL].back())) {
            // Any other end tag: the nearest open element of its name, unless a special element
            // stands above it.
            PopTo(at, lt, gt);
        }
    }

    void Reader::EndText(int at)
    {
        if (textStart >= 0 && at > textStart) {
            detail::HtmlRun t;
            t.start = textStart;
            t.end = at;
            out.texts.push_back(t);
        }
        textStart = -1;
    }

    template <class Stop> Reader::Outcome Reader::Run(int p, Stop stop)
    {
        while (p < n) {
            // 13.2.5.1 Data state: text up to the next '<'.
            const void *lt = std::memchr(d.data() + p, '<', std::size_t(n - p));
            const int at = lt ? int(static_cast<const char *>(lt) - d.data()) : n;
            if (at > p && textStart < 0)
                textStart = p;
            for (int k = p; quirksAt < 0 && k < at; ++k)
                if (!isSpace(d[std::size_t(k)]))
                    DecideQuirks(k, true);
            if (at >= n) {
                if (!whole)
                    return MORE;
                p = n;
                break;
            }
            p = at;
            // 13.2.5.6 Tag open state. What a '<' begins shows in at most its next three bytes.
            if (!whole && p + 4 > n)
                return MORE;
            const char c1 = p + 1 < n ? d[std::size_t(p) + 1] : '\0';
            if (p + 1 < n && isAlpha(c1)) {
                // A start tag, read by the states of readTag; then the tree builder's stack.
                EndText(p);
                DecideQuirks(p, true);
                if (stop(p))
                    return STOPPED;
                const std::size_t firstAttribute = out.attributes.size();
                TagToken tag = readTag(d, p + 1, &out.attributes);
                if (tag.gt < 0) {
                    if (!whole)
                        return MORE;
                    out.attributes.resize(firstAttribute);
                    p = n; // the page ends inside the tag: the standard makes nothing of it
                    break;
                }
                const std::string_view name =
                    d.substr(std::size_t(p) + 1, std::size_t(tag.nameEnd - p - 1));
                const int id = NameIdOf(name);
                int spelling = -1; // the name as written is its lower case one
                if (name != m.names[std::size_t(id)]) {
                    auto [it, added] =
                        m.spellingIds.try_emplace(std::string(name), int(m.spellings.size()));
                    if (added)
                        m.spellings.emplace_back(name);
                    spelling = it->second;
                }
                detail::HtmlSpan element;
                element.openLt = p;
                element.openGt = tag.gt;
                const int number = Number(int(out.elements.size()));
                const int before = open.empty() ? -1 : open.back();
                const std::string &lowerName = m.names[std::size_t(id)];
                bool htmlRules = HtmlRulesFor(lowerName);
                if (!htmlRules && BreaksOut(lowerName, firstAttribute)) {
                    BreakOut(p);
                    htmlRules = true;
                }
                const unsigned char foreign = ForeignOf(htmlRules, lowerName, firstAttribute);
                if (foreign)
                    m.foreignRead = true;
                if (htmlRules)
                    StartTagCloses(id, p);
                const int parent = open.empty() ? -1 : open.back();
                out.elements.push_back({ element,
                    { id, spelling, int(firstAttribute),
                        int(out.attributes.size() - firstAttribute), tag.selfClosed, false, false,
                        foreign },
                    parent, before });
                p = tag.gt + 1;
                if (foreign) {
                    // Foreign content holds no raw text, and a "/>" there makes an element
                    // without contents, as in XML.
                    if (!tag.selfClosed)
                        PushOpen(number, id, foreign);
                    continue;
                }
                // A "/>" closes nothing on an HTML element: a void one has no contents anyway,
                // and any other opens as if it were ">".
                if (KindsOf(id) & detail::NAME_VOID)
                    continue;
                PushOpen(number, id, 0);
                if (KindsOf(id) & detail::NAME_RAW_TEXT) {
                    // Raw text (see endOfRawText and endOfScriptData): no markup and no text up to
                    // the element's own end tag, which the next turn of the loop reads; 13.2.5.5
                    // PLAINTEXT state: up to the page's end.
                    const int close = lowerName == "plaintext" ? -1
                        : lowerName == "script"                ? endOfScriptData(d, p)
                                                               : endOfRawText(d, p, lowerName);
                    if (close < 0 && !whole)
                        return MORE;
                    p = close < 0 ? n : close;
                }
                continue;
            }
            if (c1 == '/' && p + 2 < n && isAlpha(d[std::size_t(p) + 2])) {
                // 13.2.5.7 End tag open state: an end tag.
                TagToken tag = readTag(d, p + 2, nullptr);
                EndText(p);
                if (tag.gt < 0) {
                    if (!whole)
                        return MORE;
                    p = n;
                    break;
                }
                DecideQuirks(p, true);
                const int id =
                    NameIdOf(d.substr(std::size_t(p) + 2, std::size_t(tag.nameEnd - p - 2)));
                if (recordLastEndTag)
                    m.lastEndTag[std::size_t(id)] = p;
                if (!openForeign.empty() && openForeign.back()) {
                    // 13.2.6.5, an end tag in foreign content: the nearest open element of its
                    // name closes if no HTML element stands above it; otherwise the rules of
                    // HTML content read the tag. "</br>" and "</p>" break out first.
                    const std::string &lowerName = m.names[std::size_t(id)];
                    const int named = Topmost(id);
                    if (lowerName == "br" || lowerName == "p") {
                        BreakOut(p);
                    } else if (named > (htmlAt.empty() ? -1 : htmlAt.back())) {
                        PopTo(named, p, tag.gt);
                        p = tag.gt + 1;
                        continue;
                    }
                }
                EndTag(id, p, tag.gt);
                p = tag.gt + 1;
                continue;
            }
            // 13.2.5.42 Markup declaration open state: in foreign content "<![CDATA[" opens a
            // CDATA section (13.2.5.69), text up to its "]]>" or the page's end.
            if (c1 == '!' && !openForeign.empty() && openForeign.back()
                && d.substr(std::size_t(p) + 2, 7) == "[CDATA[") {
                EndText(p);
                const std::size_t close = d.find("]]>", std::size_t(p) + 9);
                if (close == std::string_view::npos && !whole)
                    return MORE;
                const int textEnd = close == std::string_view::npos ? n : int(close);
                textStart = p + 9;
                EndText(textEnd);
                p = close == std::string_view::npos ? n : textEnd + 3;
                continue;
            }
            // "<!--" opens a comment.
            if (c1 == '!' && p + 3 < n && d[std::size_t(p) + 2] == '-'
                && d[std::size_t(p) + 3] == '-') {
                EndText(p);
                HtmlComment comment;
                readComment(d, p, comment);
                if (!whole && comment.dataEnd == n)
                    return MORE; // no end in sight
                out.comments.push_back(comment);
                p = comment.end;
                continue;
            }
            if (c1 == '!' || c1 == '?' || (c1 == '/' && p + 2 < n)) {
                // A declaration, a processing instruction, "</>" or "</" before a byte that
                // starts no name: markup up to the next '>', neither a tag nor a comment (see
                // endOfDeclaration).
                EndText(p);
                const int end = endOfDeclaration(d, p + 2);
                if (!whole && (end == n && d[std::size_t(n) - 1] != '>'))
                    return MORE;
                if (c1 == '!' && equalsIgnoringCase(d.substr(std::size_t(p), 9), "<!doctype"))
                    DecideQuirks(p, doctypeQuirks(d.substr(std::size_t(p), std::size_t(end - p))));
                p = end;
                continue;
            }
            // 13.2.5.6 Tag open state, anything else: a '<' that opens nothing is text, and so
            // are "</" and "<" at the page's end (13.2.5.7, end of file).
            DecideQuirks(p, true);
            if (textStart < 0)
                textStart = p;
            p += c1 == '/' ? 2 : 1;
        }
        if (!whole)
            return MORE; // what follows the last token is not in d
        EndText(std::min(p, n));
        return END;
    }

} // namespace

void HtmlPage::Model::Read(std::string_view d)
{
    byId.clear();
    attributes.clear();
    replaced.clear();
    leftOpenBefore.clear();
    lastEndTag.clear();
    names.clear();
    spellings.clear();
    spellingIds.clear();
    nameKinds.clear();
    knownIds.fill(-1);
    nameIds.clear();
    byName.clear();
    undecidedFrom = -1;
    undecidedStack.clear();
    endsBehind.clear();
    stale = false;
    foreignRead = false;
    insertedEnd = -1;
    length = int(d.size());
    std::vector<detail::HtmlRun> runs;
    std::vector<HtmlComment> readComments;
    // Every element and comment begins at a '<', and every run but one ends at one: room for
    // that many is address space until used, and spares the copies of growing by doubling,
    // which at their peak hold the records one and a half times over.
    const std::size_t lts = std::size_t(std::count(d.begin(), d.end(), '<'));
    byId.reserve(lts);
    runs.reserve(lts + 1);
    Reader reader(*this, d, true, 0, { byId, attributes, runs, readComments });
    reader.recordLastEndTag = true;
    reader.Run(0, [](int) { return false; });
    quirks = reader.quirks;
    quirksAt = reader.quirksAt;
    std::vector<int> ids(byId.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = int(i);
    order.assign(std::move(ids));
    texts.assign(std::move(runs));
    comments.assign(std::move(readComments));
}

int HtmlPage::Model::PositionRead(int position, int outLength, int cursor, bool *inserted) const
{
    if (inserted)
        *inserted = false;
    if (position >= outLength)
        return position - outLength + cursor;
    auto it = std::upper_bound(replaced.begin(), replaced.end(), position,
        [](int x, const Replacement &r) { return x < r.outAt; });
    if (it == replaced.begin())
        return position;
    const Replacement &r = *(it - 1);
    if (position < r.outAt + r.outLength) {
        if (inserted)
            *inserted = true;
        return r.at;
    }
    return position - (r.outAt + r.outLength) + r.at + r.removed;
}

// Where a reading again starts, and what it may do.
struct HtmlPage::Model::RunStart
{
    int base = 0; // index of the element at whose '<' it starts (0 at the page's start)
    std::vector<int> stack; // the open elements there (ids, the top first)
    int restartRead = 0; // that '<' in the page read
    int restart = 0; // and in the changed page out + source[cursor...]
    bool fromStart = false; // no element before: the run starts at the page's start
    int firstCandidate = 0; // the first byte of the run where the readings may meet
    bool mayStop = false; // it may stop where the tokens read alike, the pairing undecided
    bool resumes = false; // it starts where the pairing was left undecided, with its stack
    // Or it may stop so at a start tag at or behind this position of the page read where no
    // element of the name decidedName (any, for -1) is open.
    int decidedTo = INT_MAX;
    int decidedName = -1;
};

// Why the records that come out equal those of a fresh reading of the changed page (in the
// positions of the page read): invariants 2 to 10 of scan/html_reading.md.
void HtmlPage::Model::ReadAgain(std::string_view source, std::string_view out, int cursor,
    int restartElement, int restartOut, bool mayStop)
{
    if (undecidedFrom >= 0 && !mayStop)
        Decide(source);
    const Replacement &last = replaced.back();
    // The reading restarts at the '<' of the last start tag before the replacement: there the
    // tokenizer is in its data state, with the stack of open elements it had then (invariant
    // 10). Where the pairing was left undecided before that, it restarts there, with the stack
    // it had there (invariant 6).
    RunStart start;
    start.base = restartElement;
    if (start.base < 0) {
        start.base = FirstElementFrom(last.at) - 1;
        while (start.base >= 0 && Info(start.base).inserted)
            --start.base;
    }
    start.resumes = undecidedFrom >= 0 && undecidedFrom <= start.base
        && !(brokenForTest & RESTART_PAST_UNDECIDED);
    if (start.resumes) {
        start.base = undecidedFrom;
        start.stack = undecidedStack;
    } else if (start.base >= 0) {
        for (int e = byId[std::size_t(IdAt(start.base))].before; e >= 0;
             e = byId[std::size_t(e)].parent)
            if (!byId[std::size_t(e)].info.gone)
                start.stack.push_back(e);
    }
    start.fromStart = start.base < 0;
    start.restartRead = start.fromStart ? 0 : Element(start.base).openLt;
    // Its place in the changed page: behind every replacement that ends at or before it.
    start.restart = start.restartRead;
    if (start.fromStart) {
        start.base = 0;
    } else if (restartElement >= 0 && !start.resumes) {
        start.restart = restartOut;
    } else {
        auto it = std::upper_bound(replaced.begin(), replaced.end(), start.restartRead,
            [](int x, const Replacement &r) { return x < r.at + r.removed; });
        if (it != replaced.begin()) {
            const Replacement &r = *(it - 1);
            start.restart = start.restartRead - (r.at + r.removed) + r.outAt + r.outLength;
        }
    }
    start.firstCandidate = int(out.size()) - start.restart; // the first byte behind the replacement
    start.mayStop = mayStop;
    ReadFrom(start, source, out, cursor);
}

void HtmlPage::Model::Decide(std::string_view source, int position, int nameId)
{
    if (undecidedFrom < 0)
        return;
    // The page read itself, from that '<' on: no replacement lies behind it that changes how it
    // reads. The run may meet the reading before at any start tag behind it.
    RunStart start;
    start.base = undecidedFrom;
    start.stack = undecidedStack;
    start.restartRead = Element(undecidedFrom).openLt;
    start.restart = 0;
    start.fromStart = false;
    start.firstCandidate = 1;
    start.mayStop = false;
    start.resumes = true;
    start.decidedTo = position;
    start.decidedName = nameId;
    ReadFrom(start, source, {}, start.restartRead);
}

int HtmlPage::Model::DecidedBefore(int nameId) const
{
    if (undecidedFrom < 0)
        return INT_MAX;
    // Before the element left undecided every element is decided but those open at its '<'.
    int before = Element(undecidedFrom).openLt;
    for (int id : undecidedStack) {
        const detail::HtmlElement &e = byId[std::size_t(id)];
        if (nameId < 0 || e.info.nameId == nameId)
            before = std::min(before, e.tag.openLt);
    }
    return before;
}

// One run of the reader over the changed page, and what it read: the records in the order read,
// numbered from firstNew on, and how the run ended.
struct HtmlPage::Model::Run
{
    int firstNew = 0; // the elements read now are numbered from here on
    // Left undecided by an earlier run, with this one starting before it (see ReadUntilMet).
    bool beforeUndecided = false;
    std::vector<detail::HtmlElement> elements;
    std::vector<HtmlAttribute> attributes;
    std::vector<detail::HtmlRun> texts;
    std::vector<HtmlComment> comments;
    std::vector<std::pair<int, int>> pairs; // (element read before, its counterpart read now)
    std::vector<Reader::Close> closed; // elements read before that the run popped
    std::vector<int> open; // the stack where the run ended, the top last
    int meets = 0; // the index of the element where the run ended (ElementCount() at the end)
    // MEETS: the readings meet at element meets; STOPS: the tokens read alike from there on but
    // the stacks differ, and the pairing behind is left undecided; ENDS: the page's end.
    enum { MEETS, STOPS, ENDS } outcome = ENDS;
    std::vector<int> ids; // by element read now: its id
    bool quirks = true; // as the run decided it, from the page's start
    int quirksAt = -1;
};

// The reading again in five phases, each below: read until the readings meet (or stop, or the
// page ends); put the records read in positions of the page read; carry the ends over; splice
// the records in; note what is left undecided. The argument is in scan/html_reading.md.
void HtmlPage::Model::ReadFrom(
    const RunStart &start, std::string_view source, std::string_view out, int cursor)
{
    Run run;
    ReadUntilMet(start, source, out, cursor, run);
    PlaceRecords(run, start.restart, int(out.size()), cursor);
    CarryEnds(run);
    SpliceRecords(start, run);
    if (start.fromStart) {
        quirks = run.quirks;
        quirksAt = run.quirksAt;
    }
    NoteUndecided(start, run);
    stale = true; // the tag search reads the page again
    byName.clear();
    leftOpenBefore.clear();
}

// Phase 1: the reader runs from the restart over a window of the changed page, the window
// doubled as long as a token runs past its end, until it reaches a start tag behind the
// replacement where the readings meet (invariant 2) or may stop (invariant 5), or the page's
// end.
void HtmlPage::Model::ReadUntilMet(
    const RunStart &start, std::string_view source, std::string_view out, int cursor, Run &run)
{
    const std::vector<int> &stack = start.stack;
    const int restart = start.restart;
    const int outLength = int(out.size());
    const int rest = int(source.size()) - cursor;
    // Window positions from here on lie behind the replacement, in bytes of source.
    const int behind = outLength - restart;
    // Left undecided by an earlier run, with this one starting before it: the records from
    // there on are of the reading before that run, whose ends of elements open at the restart
    // that run may have changed. So this one meets only the records before or the stack left
    // there, and otherwise stops there, undecided again (invariant 6).
    run.beforeUndecided =
        undecidedFrom >= 0 && !start.resumes && !(brokenForTest & UNDECIDED_MEETS_ANY);
    run.firstNew = int(byId.size());
    run.meets = ElementCount();
    const int firstNew = run.firstNew;
    std::vector<std::pair<int, int>> &pairs = run.pairs;
    // Whether an element was read before the restart: its '<' lies before it, or at the same
    // byte (put in by a replacement there) with an index before the restart's.
    std::vector<int> tiedBefore;
    if (!start.fromStart)
        for (int i = FirstElementFrom(start.restartRead); i < start.base; ++i)
            tiedBefore.push_back(IdAt(i));
    auto readBefore = [&](int o) {
        const int lt = byId[std::size_t(o)].tag.openLt;
        return lt < start.restartRead
            || (lt == start.restartRead
                && std::find(tiedBefore.begin(), tiedBefore.end(), o) != tiedBefore.end());
    };
    std::string joined; // the tail of out and the start of the rest, where out has a tail
    for (int take = std::min(rest, firstWindow);;
         take = int(std::min<long long>(rest, 2LL * take))) {
        const bool whole = take == rest || (brokenForTest & WINDOW_IS_PAGE);
        // Deciding reads the page read itself: no copy of it is needed.
        std::string_view window = source.substr(std::size_t(cursor), std::size_t(take));
        if (restart < outLength) {
            joined.assign(out.substr(std::size_t(restart)));
            joined.append(window);
            window = joined;
        }
        run.elements.clear();
        run.attributes.clear();
        run.texts.clear();
        run.comments.clear();
        Reader reader(*this, window, whole, firstNew,
            { run.elements, run.attributes, run.texts, run.comments });
        for (auto e = stack.rbegin(); e != stack.rend(); ++e)
            reader.Push(*e);
        // A run from the page's start decides the mode anew; one that differs from the page
        // read's never meets it.
        if (!start.fromStart) {
            reader.quirks = quirks;
            reader.quirksAt = 0;
        }
        int old = FirstElementFrom(cursor);
        // The readings meet at a start tag behind the replacement that the page read has at the
        // same byte, with the same stack of open elements: from there on they read alike.
        // The stacks compared top down, the one read before given element by element (-1 past
        // its bottom) by before(i). An element of it whose '<' lies before the restart was not
        // read again: the run's stack must hold that very element there, and below it the
        // stacks are the one it was pushed on. (Behind an undecided element the records' stacks
        // may hold elements read before the restart that the run's stack lacks.)
        static constexpr int STACK_DIFFERS = INT_MIN;
        auto sameStack = [&](auto before) {
            pairs.clear();
            if (brokenForTest & ANY_STACK_MEETS)
                return true;
            int k = int(reader.open.size()) - 1;
            for (std::size_t i = 0;; ++i, --k) {
                const int o = before(i);
                if (o == STACK_DIFFERS)
                    return false;
                if (k < 0 || o < 0)
                    return k < 0 && o < 0;
                const int x = reader.open[std::size_t(k)];
                if (x < firstNew || readBefore(o))
                    return x == o;
                if (run.elements[std::size_t(x - firstNew)].info.nameId
                    != byId[std::size_t(o)].info.nameId)
                    return false;
                pairs.push_back({ o, x });
            }
        };
        // The stack the records give at the '<' of the element at index j: the element on top
        // there, and its parents, in turn. A gone element is left out only where no rule of
        // the reading names it: one that bounds a scope, is special, closes or is closed by
        // other tags, or puts what follows in foreign content reads the tags behind it
        // otherwise than its absence does, so such a stack meets none (STACK_DIFFERS).
        auto recordedStack = [&](int j) {
            int o = IdAt(j);
            bool first = true;
            return [this, o, first](std::size_t) mutable {
                do {
                    o = first ? byId[std::size_t(o)].before : byId[std::size_t(o)].parent;
                    first = false;
                    if (o >= 0 && byId[std::size_t(o)].info.gone
                        && (byId[std::size_t(o)].info.foreign
                            || nameKinds[std::size_t(byId[std::size_t(o)].info.nameId)] != 0))
                        return STACK_DIFFERS;
                } while (o >= 0 && byId[std::size_t(o)].info.gone);
                return o;
            };
        };
        auto notedStack = [&](std::size_t i) {
            return i < undecidedStack.size() ? undecidedStack[i] : -1;
        };
        bool stops = false;
        int reached = int(window.size());
        const Reader::Outcome read = reader.Run(0, [&](int w) {
            if (w < start.firstCandidate || reader.quirks != quirks)
                return false;
            reached = w;
            const int at = w - behind + cursor;
            while (old < ElementCount() && Element(old).openLt < at)
                ++old;
            if (old == ElementCount() || Element(old).openLt != at)
                return false;
            if (run.beforeUndecided) {
                if (old < undecidedFrom)
                    return sameStack(recordedStack(old));
                if (old > undecidedFrom)
                    return false; // the replacement took out that '<': read on to the end
                stops = !sameStack(notedStack);
                return !stops || !foreignRead;
            }
            if (sameStack(recordedStack(old)))
                return true;
            stops = !foreignRead
                && (start.mayStop
                    || (at >= start.decidedTo
                        && ((brokenForTest & DECIDES_ANY_NAME)
                            || !reader.HoldsOpen(start.decidedName))));
            return stops;
        });
        if (read == Reader::MORE && !whole)
            continue;
        ++reReads;
        reReadBytes += read == Reader::STOPPED ? reached : int(window.size());
        if (read == Reader::STOPPED) {
            run.meets = old;
            run.outcome = stops ? Run::STOPS : Run::MEETS;
        }
        run.closed = std::move(reader.closed);
        run.quirks = reader.quirks;
        run.quirksAt = reader.quirksAt;
        if (run.outcome != Run::MEETS)
            pairs.clear();
        run.open = reader.open;
        return;
    }
}

// Phase 2: the records read now, and the ends the run gave elements read before, in positions of
// the page read; a byte a replacement put in stands at the replacement's place (invariant 3).
void HtmlPage::Model::PlaceRecords(Run &run, int restart, int outLength, int cursor) const
{
    auto place = [&](int &position, bool *inserted = nullptr) {
        if (position >= 0)
            position = PositionRead(restart + position, outLength, cursor, inserted);
    };
    // An end of zero bytes stays one: its '>' one before its '<', wherever that '<' is placed.
    auto placeEnd = [&](int &lt, int &gt) {
        const bool zeroBytes = gt == lt - 1;
        place(lt);
        if (zeroBytes)
            gt = lt - 1;
        else
            place(gt);
    };
    for (detail::HtmlElement &e : run.elements) {
        place(e.tag.openLt, &e.info.inserted);
        place(e.tag.openGt);
        placeEnd(e.tag.closeLt, e.tag.closeGt);
    }
    for (HtmlAttribute &a : run.attributes) {
        place(a.nameStart);
        place(a.nameEnd);
        place(a.valueStart);
        place(a.valueEnd);
    }
    for (detail::HtmlRun &t : run.texts) {
        place(t.start);
        place(t.end);
    }
    for (HtmlComment &c : run.comments) {
        place(c.start);
        place(c.dataStart);
        place(c.dataEnd);
        place(c.end);
    }
    for (Reader::Close &c : run.closed)
        placeEnd(c.lt, c.gt);
    place(run.quirksAt);
}

// Phase 3: the ends of elements read before that the run popped; of those it leaves open at
// the page's end (none); and, where the readings meet, of the elements on the stack there,
// which the end tags behind close as they closed their counterparts (invariant 2).
// While the records behind an undecided element are of an earlier reading, the ends that
// reading gave the elements read before are kept aside where a run gives them others: a run
// that meets that reading gives them back to those open there (invariant 7).
void HtmlPage::Model::CarryEnds(Run &run)
{
    const bool behindUndecided = undecidedFrom >= 0 || run.outcome == Run::STOPS;
    for (const Reader::Close &c : run.closed) {
        detail::HtmlSpan &tag = byId[std::size_t(c.element)].tag;
        if (behindUndecided)
            endsBehind.try_emplace(c.element, tag.closeLt, tag.closeGt);
        tag.closeLt = c.lt;
        tag.closeGt = c.gt;
    }
    if (run.outcome == Run::MEETS && !run.beforeUndecided && !(brokenForTest & ENDS_BEHIND_LOST)) {
        for (int e : run.open) {
            auto kept = endsBehind.find(e);
            if (e < run.firstNew && kept != endsBehind.end()) {
                byId[std::size_t(e)].tag.closeLt = kept->second.first;
                byId[std::size_t(e)].tag.closeGt = kept->second.second;
            }
        }
    }
    if (run.outcome == Run::ENDS)
        for (int e : run.open)
            if (e < run.firstNew)
                byId[std::size_t(e)].tag.closeLt = byId[std::size_t(e)].tag.closeGt = -1;
    if (!(brokenForTest & PAIRED_ENDS_LOST)) {
        for (const auto &[o, x] : run.pairs) {
            detail::HtmlSpan &counterpart = run.elements[std::size_t(x - run.firstNew)].tag;
            counterpart.closeLt = byId[std::size_t(o)].tag.closeLt;
            counterpart.closeGt = byId[std::size_t(o)].tag.closeGt;
        }
    }
}

// Phase 4: the records read now take the place of the old ones between the restart and the
// meeting. An element read now takes the id of its counterpart where the readings meet: the
// elements behind, whose parent that is, stay as they are (invariant 4). The others get ids of
// their own.
void HtmlPage::Model::SpliceRecords(const RunStart &start, Run &run)
{
    const int firstNew = run.firstNew;
    const int meetsAt = run.meets < ElementCount() ? Element(run.meets).openLt : INT_MAX;
    std::vector<int> &ids = run.ids;
    ids.assign(run.elements.size(), -1);
    if (!(brokenForTest & COUNTERPARTS_NEW_IDS))
        for (const auto &[o, x] : run.pairs)
            ids[std::size_t(x - firstNew)] = o;
    int nextId = firstNew;
    for (int &id : ids)
        if (id < 0)
            id = nextId++;
    byId.resize(std::size_t(nextId));
    const int firstAttribute = int(attributes.size());
    attributes.insert(attributes.end(), run.attributes.begin(), run.attributes.end());
    for (std::size_t k = 0; k < run.elements.size(); ++k) {
        detail::HtmlElement &e = run.elements[k];
        e.info.firstAttribute += firstAttribute;
        if (e.parent >= firstNew)
            e.parent = ids[std::size_t(e.parent - firstNew)];
        if (e.before >= firstNew)
            e.before = ids[std::size_t(e.before - firstNew)];
        byId[std::size_t(ids[k])] = std::move(e);
    }
    order.Splice(std::size_t(start.base), std::size_t(run.meets), ids); // ints: moved is copied
    // A run or comment before the restart ends at or before its '<'; one read again ends
    // behind it (and both end before where the readings meet). Without a start tag to restart
    // at, all is read again, runs and comments that replacements put at the page's start too.
    const int restartRead = start.restartRead;
    texts.Splice(start.fromStart ? 0 : texts.FirstNot([&](const detail::HtmlRun &t) {
        return t.end <= restartRead;
    }),
        texts.FirstNot([&](const detail::HtmlRun &t) { return t.start < meetsAt; }), run.texts);
    comments.Splice(start.fromStart ? 0 : comments.FirstNot([&](const HtmlComment &c) {
        return c.end <= restartRead;
    }),
        comments.FirstNot([&](const HtmlComment &c) { return c.start < meetsAt; }), run.comments);
}

// Phase 5: what is left undecided: where this run stopped, with its stack (invariant 5); or,
// where it met the records before an undecided part, that part, which follows the records read
// now (invariant 6).
void HtmlPage::Model::NoteUndecided(const RunStart &start, const Run &run)
{
    const int readNow = int(run.ids.size());
    if (run.outcome == Run::STOPS) {
        undecidedFrom = start.base + readNow;
        undecidedStack.clear();
        for (auto e = run.open.rbegin(); e != run.open.rend(); ++e)
            undecidedStack.push_back(
                *e < run.firstNew ? *e : run.ids[std::size_t(*e - run.firstNew)]);
    } else if (run.outcome == Run::MEETS && run.beforeUndecided) {
        undecidedFrom += readNow - (run.meets - start.base);
    } else {
        undecidedFrom = -1;
        undecidedStack.clear();
        endsBehind.clear();
    }
}

void TestHooks::BreakReadingAgain(HtmlPage &page, unsigned faults, int firstWindow)
{
    page.m_model->brokenForTest = faults;
    page.m_model->firstWindow = std::max(1, firstWindow);
}

void HtmlPage::Replaced(const CString &source, int at, int length, const CString &out,
    int replacementLength, bool keepsReading)
{
    Model &m = *m_model;
    m.replaced.push_back({ at, length, out.GetLength() - replacementLength, replacementLength });
    if (!keepsReading)
        m.ReadAgain(source.view(), out.view(), at + length, -1, -1, true);
}

int HtmlPage::UndecidedFrom(std::vector<int> *open) const
{
    const Model &m = *m_model;
    if (open) {
        open->clear();
        for (int id : m.undecidedStack) {
            // Elements that replacements put in share their place: the one of this id (-1 when
            // a re-reading broken for a test lost it).
            const int lt = m.byId[std::size_t(id)].tag.openLt;
            int index = m.FirstElementFrom(lt);
            while (index < m.ElementCount() && m.Element(index).openLt == lt && m.IdAt(index) != id)
                ++index;
            open->push_back(index < m.ElementCount() && m.IdAt(index) == id ? index : -1);
        }
    }
    return m.undecidedFrom;
}

void HtmlPage::Decide(const CString &source)
{
    m_model->Decide(source.view());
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
    return m_model->ElementCount();
}

TAG HtmlPage::Model::ElementTag(int index) const
{
    const detail::HtmlElement &e = byId[std::size_t(IdAt(index))];
    TAG tag;
    tag.name = CString(e.info.spelling < 0 ? names[std::size_t(e.info.nameId)]
                                           : spellings[std::size_t(e.info.spelling)]);
    tag.openLt = e.tag.openLt;
    tag.openGt = e.tag.openGt;
    tag.closeLt = e.tag.closeLt;
    tag.closeGt = e.tag.closeGt;
    return tag;
}

TAG HtmlPage::GetAt(int index) const
{
    assert(index >= 0 && index < GetSize());
    return m_model->ElementTag(index);
}

int HtmlPage::GetTextCount() const
{
    return int(m_model->texts.size());
}

TEXT HtmlPage::GetText(int index) const
{
    assert(index >= 0 && index < GetTextCount());
    const detail::HtmlRun &run = m_model->texts[std::size_t(index)];
    TEXT text;
    text.start = run.start;
    text.end = run.end;
    return text;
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
    const T *lastStartingAtOrBefore(const detail::GapArray<T> &records, int position, Start start)
    {
        const std::size_t behind =
            records.FirstNot([&](const T &record) { return start(record) <= position; });
        return behind == 0 ? nullptr : &records[behind - 1];
    }

} // namespace

// Why each case leaves the reading as it is: invariant 1 of scan/html_reading.md.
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
    if (const detail::HtmlRun *run =
            lastStartingAtOrBefore(m.texts, at, [](const detail::HtmlRun &t) { return t.start; });
        run && end <= run->end) {
        const bool endsInLt = !before.empty() && before.back() == '<';
        const bool endsInLtSlash = end == int(page.size()) && before.size() >= 2
            && before.substr(before.size() - 2) == "</";
        // A CDATA section's text (the only run that begins right behind "<![CDATA[") ends at
        // the first "]]>": as in a comment, with no ']' or '>' in the stretch and a replacement
        // that is not empty and holds none either, none is made or broken.
        if (run->start >= 9 && page.substr(std::size_t(run->start) - 9, 9) == "<![CDATA[")
            return !text.empty() && !holdsAny(stretch, "]>") && !holdsAny(text, "]>");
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
    const int index = m.FirstElementFrom(at + 1) - 1;
    if (index < 0)
        return false;
    const detail::HtmlSpan *element = &m.Element(index);
    const detail::HtmlElementInfo &info = m.Info(index);
    if (at > element->openGt) {
        // Raw text ends at the first "</" + its name + a blank, '/' or '>': without a '<' in
        // the stretch, the replacement and the bytes just before, where one could begin such an
        // end with the replacement, the element's end tag stays the first.
        const std::string &lower = m.names[std::size_t(info.nameId)];
        if (!detail::IsRawTextName(lower) || info.foreign || element->closeLt < 0
            || end > element->closeLt)
            return false;
        const std::size_t reach = std::min(before.size(), std::size_t(m.NameLength(info)) + 2);
        const bool keeps = !holdsAny(stretch, "<") && !holdsAny(text, "<")
            && !holdsAny(before.substr(before.size() - reach), "<");
        // Script text also changes state at "<!--" and "-->": with no '-' or '>' in the stretch
        // and a replacement that is not empty and holds none either, no such sequence is made
        // or broken (as in a comment), and "<script" needs a '<' within reach.
        if (lower == "script")
            return keeps && !text.empty() && !holdsAny(stretch, "->") && !holdsAny(text, "->");
        return keeps;
    }

    // An attribute value: a quoted one ends at its quote; a bare one at a blank or the '>', and
    // begins as bare only when its first byte is no quote. The values of a foreign element's
    // attributes may decide how what it holds reads (annotation-xml's encoding).
    if (info.foreign)
        return false;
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
