/*
 * Reads a page the way HTML rules do, then answers find queries over the result by brute force.
 * Read runs a byte-by-byte tokenizer whose states follow the standard's names. It feeds each tag
 * to a reduced tree builder, which keeps a stack of open elements and records where each element's
 * start tag and its written or implied end lie. Comments get their data spans, and the bytes read
 * as text become runs. FindText tries every position against those records; FindElement walks the
 * elements in page order, testing attribute and tag-text conditions, and is the only place
 * character references are read.
 */
#include "reference_html.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sorvex::refhtml {

namespace {

    // HTML white space: tab, LF, FF, CR and space; '\b' is not one of them.
    bool space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    bool alpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    char lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    std::string lowered(std::string s)
    {
        for (char &c : s)
            c = lower(c);
        return s;
    }

    // The RAWTEXT states serve every raw-text element except script and plaintext, textarea and
    // title included, and none of these states marks its contents as text.
    enum State {
        DATA,
        RAWTEXT,
        RAWTEXT_LT,
        RAWTEXT_END_OPEN,
        RAWTEXT_END_NAME,
        TAG_OPEN,
        END_TAG_OPEN,
        TAG_NAME,
        BEFORE_ATTR_NAME,
        ATTR_NAME,
        AFTER_ATTR_NAME,
        BEFORE_ATTR_VALUE,
        ATTR_VALUE_DQ,
        ATTR_VALUE_SQ,
        ATTR_VALUE_UNQ,
        AFTER_ATTR_VALUE_Q,
        SELF_CLOSING,
        BOGUS_COMMENT,
        MARKUP_DECL,
        COMMENT_START,
        COMMENT_START_DASH,
        COMMENT,
        COMMENT_END_DASH,
        COMMENT_END,
        COMMENT_END_BANG,
        PLAINTEXT,
        SCRIPT_DATA,
        SCRIPT_LT,
        SCRIPT_END_OPEN,
        SCRIPT_END_NAME,
        SCRIPT_ESCAPE_START,
        SCRIPT_ESCAPE_START_DASH,
        SCRIPT_ESCAPED,
        SCRIPT_ESCAPED_DASH,
        SCRIPT_ESCAPED_DASH_DASH,
        SCRIPT_ESCAPED_LT,
        SCRIPT_ESCAPED_END_OPEN,
        SCRIPT_ESCAPED_END_NAME,
        SCRIPT_DOUBLE_ESCAPE_START,
        SCRIPT_DOUBLE_ESCAPED,
        SCRIPT_DOUBLE_ESCAPED_DASH,
        SCRIPT_DOUBLE_ESCAPED_DASH_DASH,
        SCRIPT_DOUBLE_ESCAPED_LT,
        SCRIPT_DOUBLE_ESCAPE_END,
    };

    // An HTML element with one of these names is recorded but never pushed, so pop never sets its
    // closeLt or closeGt.
    const char *const VOIDS[] = { "area", "base", "br", "col", "embed", "hr", "img", "input",
        "link", "meta", "source", "track", "wbr", "param", "keygen" };
    // A start tag with one of these names takes the tokenizer out of DATA until its own end tag,
    // which for plaintext never comes.
    const char *const RAWS[] = { "script", "style", "textarea", "title", "xmp", "iframe", "noembed",
        "noframes", "plaintext" };

    // Exact, case-sensitive comparison, so names are lowered before they are looked up.
    template <std::size_t N> bool among(const std::string &name, const char *const (&list)[N])
    {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    }

    // The tree builder's lists, as the standard writes them.
    const char *const SPECIAL[] = { "address", "applet", "area", "article", "aside", "base",
        "basefont", "bgsound", "blockquote", "body", "br", "button", "caption", "center", "col",
        "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption",
        "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head",
        "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link",
        "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
        "object", "ol", "p", "param", "plaintext", "pre", "script", "search", "section", "select",
        "source", "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th",
        "thead", "title", "tr", "track", "ul", "wbr", "xmp" };
    // Boundaries for inScope: the search for a name stops at the first open element listed here.
    // LIST_SCOPE adds ol and ul, and BUTTON_SCOPE adds button.
    const char *const SCOPE[] = { "applet", "caption", "html", "table", "td", "th", "marquee",
        "object", "template" };
    const char *const LIST_SCOPE[] = { "applet", "caption", "html", "table", "td", "th", "marquee",
        "object", "template", "ol", "ul" };
    const char *const BUTTON_SCOPE[] = { "applet", "caption", "html", "table", "td", "th",
        "marquee", "object", "template", "button" };
    // inScope recognises this array by its address and then lets foreign elements through, so the
    // array itself must be passed, never a copy.
    const char *const TABLE_SCOPE[] = { "html", "table", "template" };
    // The elements that a ruby part's start tag ends while a ruby is in scope.
    const char *const IMPLIED[] = { "dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt",
        "rtc" };
    const char *const CLOSES_P[] = { "address", "article", "aside", "blockquote", "center",
        "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer",
        "header", "hgroup", "main", "menu", "nav", "ol", "p", "search", "section", "summary", "ul",
        "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "plaintext", "table", "hr",
        "xmp", "li", "dd", "dt" };
    const char *const HEADINGS[] = { "h1", "h2", "h3", "h4", "h5", "h6" };
    const char *const HEAD_CONTENT[] = { "base", "basefont", "bgsound", "link", "meta", "title",
        "noscript", "noframes", "style", "script", "template", "head" };
    const char *const TABLE_PARTS[] = { "td", "th", "tbody", "thead", "tfoot", "tr", "caption",
        "colgroup", "col" };
    const char *const SECTIONS[] = { "tbody", "thead", "tfoot" };
    // The end tags that close their element only where it is in scope.
    const char *const BLOCK_ENDS[] = { "address", "applet", "article", "aside", "blockquote",
        "button", "center", "dd", "details", "dir", "div", "dl", "dt", "fieldset", "figcaption",
        "figure", "footer", "form", "frame", "frameset", "header", "hgroup", "listing", "main",
        "marquee", "menu", "nav", "object", "ol", "pre", "search", "section", "summary", "ul" };

    // One named character reference: the name after '&', which may end in ';', and the bytes it
    // reads as.
    struct Reference
    {
        const char *name;
        const char *bytes;
    };
    const Reference REFERENCES[] = {
#include "html_entities.inc"
    };

    // Encodes a code point as UTF-8, choosing the byte count by range: 0xE9 becomes 0xC3 (0xC0 |
    // 3), then 0xA9 (0x80 | 0x29).
    std::string utf8(unsigned long c)
    {
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    }

    bool alnum(char c)
    {
        return alpha(c) || (c >= '0' && c <= '9');
    }

    // An attribute value with its character references read, one state after the other.
    std::string decoded(const std::string &v)
    {
        // Numeric references from 0x80 to 0x9F are read through this table, indexed by the value
        // minus 0x80.
        static const unsigned long WINDOWS_1252[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E,
            0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
            0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
            0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
        std::string out;
        std::size_t i = 0;
        while (i < v.size()) {
            if (v[i] != '&') {
                out += v[i++];
                continue;
            }
            // A numeric reference is "&#" followed by decimal digits, or "&#x" or "&#X" followed
            // by hex digits, with an optional ';'; "&#65;" and "&#x41" both read as "A".
            if (i + 1 < v.size() && v[i + 1] == '#') {
                std::size_t k = i + 2;
                const bool hex = k < v.size() && (v[k] == 'x' || v[k] == 'X');
                if (hex)
                    ++k;
                std::string digits;
                while (k < v.size()
                    && (hex ? std::isxdigit((unsigned char)v[k])
                            : std::isdigit((unsigned char)v[k])))
                    digits += v[k++];
                // With no digits, the "&#" and any 'x' are kept as written, and reading resumes
                // after them.
                if (digits.empty()) {
                    out += v.substr(i, k - i);
                    i = k;
                    continue;
                }
                if (k < v.size() && v[k] == ';')
                    ++k;
                unsigned long c = 0;
                for (char d : digits) {
                    c = c * (hex ? 16 : 10) + unsigned(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                    // Capping at 0x110000 keeps the sum from overflowing on long digit strings,
                    // while still marking it as out of range.
                    if (c > 0x10FFFF)
                        c = 0x110000;
                }
                // Zero, values past 0x10FFFF and surrogates all become U+FFFD.
                if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                    c = 0xFFFD;
                else if (c >= 0x80 && c <= 0x9F)
                    c = WINDOWS_1252[c - 0x80];
                out += utf8(c);
                i = k;
                continue;
            }
            // A named reference takes the longest name in the table that follows the '&'. With no
            // match, or with no letter or digit after the '&', the '&' is plain text.
            std::string best;
            const char *bytes = nullptr;
            for (const Reference &r : REFERENCES) {
                const std::string name = r.name;
                if (name.size() > best.size() && v.compare(i + 1, name.size(), name) == 0) {
                    best = name;
                    bytes = r.bytes;
                }
            }
            if (best.empty() || !alnum(v[i + 1])) {
                out += v[i++];
                continue;
            }
            const std::size_t after = i + 1 + best.size();
            // A name matched without its ';' and followed by '=', a letter or a digit stays as
            // written; otherwise its bytes replace it.
            if (best.back() != ';' && after < v.size() && (v[after] == '=' || alnum(v[after])))
                out += v.substr(i, after - i);
            else
                out += bytes;
            i = after;
        }
        return out;
    }

    // Compares f with the document at p, folding both sides first. With ws, LF, tab, backspace and
    // CR count as space; without matchCase, ASCII letters are lowered. FindText keeps p + f.size()
    // within the document.
    bool matchesAt(const std::string &doc, const std::string &f, int p, bool matchCase, bool ws)
    {
        auto fold = [&](char c) {
            if (ws && (c == 10 || c == 9 || c == 8 || c == 13))
                c = ' ';
            if (!matchCase)
                c = lower(c);
            return c;
        };
        for (std::size_t i = 0; i < f.size(); ++i)
            if (fold(doc[std::size_t(p) + i]) != fold(f[i]))
                return false;
        return true;
    }

} // namespace

// One forward pass over the bytes, then a pass that gathers text runs. The loop runs up to i == n
// so that states can react to the page's end. A state that must read the current byte again
// decrements i before breaking, and the loop's ++i brings it back.
Page Read(const std::string &d)
{
    Page page;
    const int n = int(d.size());
    State state = DATA;
    // Indexes into page.elements, the last one being the current node. Indexes rather than
    // references stay valid while the vector grows.
    std::vector<int> open;
    // One flag per byte, set for bytes read as text in DATA, and in CDATA under foreign content;
    // the runs are gathered from these flags at the end.
    std::vector<bool> isText(std::size_t(n), false);

    // The token under construction.
    int tokenStart = 0;
    bool endTag = false;
    std::string name;
    // Where the tag name ends, so that written can be cut from the page as the name was typed.
    int nameEnd = 0;
    Element element;
    Attribute attribute;
    // Whether attribute still holds an attribute to store. finishAttribute stores it at most once,
    // whether the next attribute or the tag's end comes first.
    bool inAttribute = false;
    std::string rawName; // the element whose raw text is being read
    std::string buffer; // the name after "</" in raw text
    Comment comment;

    auto finishAttribute = [&] {
        if (inAttribute)
            element.attributes.push_back(attribute);
        inAttribute = false;
    };
    // The stack of open elements, walked literally.
    auto openElement = [&](int k) -> const Element & {
        return page.elements[std::size_t(open[std::size_t(k)])];
    };
    // The rules of HTML content name HTML elements only: a foreign element answers to none.
    static const std::string FOREIGN = "#foreign";
    auto nameAt = [&](int k) -> const std::string & {
        return openElement(k).space == Element::HTML ? openElement(k).name : FOREIGN;
    };
    // The foreign elements the standard counts as special, and as bounds of every scope but
    // the table's and the select's.
    auto foreignBound = [&](int k) {
        const Element &e = openElement(k);
        return (e.space == Element::SVG
                   && (e.name == "foreignobject" || e.name == "desc" || e.name == "title"))
            || (e.space == Element::MATHML
                && (e.name == "mi" || e.name == "mo" || e.name == "mn" || e.name == "ms"
                    || e.name == "mtext" || e.name == "annotation-xml"));
    };
    auto special = [&](int k) { return among(nameAt(k), SPECIAL) || foreignBound(k); };
    // Empty when nothing is open, and the empty string matches no name in any list.
    auto current = [&]() { return open.empty() ? std::string() : nameAt(int(open.size()) - 1); };
    // Pops the current node, which ends at lt with its '>' at gt (lt - 1: an end of zero bytes).
    auto pop = [&](int lt, int gt) {
        // Only the top of the stack is closed here; popTo reaches a deeper element by popping
        // everything above it first.
        Element &e = page.elements[std::size_t(open.back())];
        e.closeLt = lt;
        e.closeGt = gt;
        open.pop_back();
    };
    // Pops up to and including the element at stack index k; it ends with an end tag's '>' at
    // gt, or with zero bytes.
    auto popTo = [&](int k, int lt, int gt) {
        // Example: with div and p open, "</div>" with '<' at 9 and '>' at 14 ends p at 9 with
        // closeGt 8, and div at 9 with closeGt 14.
        while (int(open.size()) > k + 1)
            pop(lt, lt - 1);
        pop(lt, gt);
    };
    // The stack index of the element named one of names in the scope given by its boundaries
    // (or, with select, in select scope), or -1.
    auto inScope = [&](std::vector<std::string> names, const auto &boundaries,
                       bool select = false) {
        // Walks down from the current node. The first element with a wanted name wins, and a
        // boundary reached first means not in scope. In select scope, every element but option and
        // optgroup is a boundary.
        for (int k = int(open.size()) - 1; k >= 0; --k) {
            if (std::find(names.begin(), names.end(), nameAt(k)) != names.end())
                return k;
            const bool tableScope =
                static_cast<const void *>(&boundaries) == static_cast<const void *>(&TABLE_SCOPE);
            if (select ? nameAt(k) != "option" && nameAt(k) != "optgroup"
                       : among(nameAt(k), boundaries) || (!tableScope && foreignBound(k)))
                return -1;
        }
        return -1;
    };
    // Pops with zero-byte ends until the current node is one of names, html or template, or until
    // nothing is open.
    auto popWhileCurrentIsNot = [&](std::vector<std::string> names, int lt) {
        names.push_back("html");
        names.push_back("template");
        while (!open.empty() && std::find(names.begin(), names.end(), current()) == names.end())
            pop(lt, lt - 1);
    };
    // The first token that is no comment or white space decides the mode: a DOCTYPE that names
    // html and nothing else reads in no-quirks mode, anything else in quirks mode, where a
    // table does not close a p.
    bool quirks = true, decided = false;
    // Only the first call sets the mode. Comments and white-space text never call it, so they
    // cannot decide.
    auto decide = [&](bool value) {
        if (!decided)
            quirks = value;
        decided = true;
    };
    // Applies the ends that a start tag implies under HTML rules, before the new element is
    // pushed, so each element closed here ends with zero bytes at the new tag's '<'.
    auto startTagCloses = [&](const std::string &x, int lt) {
        if (current() == "head" && !among(x, HEAD_CONTENT))
            pop(lt, lt - 1);
        else if (current() == "colgroup" && x != "col")
            pop(lt, lt - 1);
        // Table parts do anything only while a table is in table scope. Without one, this returns
        // at once and skips every later rule, so such a tag closes no p and no list item.
        if (among(x, TABLE_PARTS)) {
            if (inScope({ "table" }, TABLE_SCOPE) < 0)
                return;
            // Any part but caption closes an open caption. After that, col stays inside a current
            // colgroup, and an open cell is closed.
            if (x != "caption") {
                const int caption = inScope({ "caption" }, TABLE_SCOPE);
                if (caption >= 0)
                    popTo(caption, lt, lt - 1);
            }
            if (x == "col" && current() == "colgroup")
                return;
            const int cell = inScope({ "td", "th" }, TABLE_SCOPE);
            if (cell >= 0)
                popTo(cell, lt, lt - 1);
            const bool row = inScope({ "tr" }, TABLE_SCOPE) >= 0;
            // A cell clears the stack back to its row, or back to a section or the table when no
            // row is open.
            if (x == "td" || x == "th") {
                if (row)
                    popWhileCurrentIsNot({ "tr" }, lt);
                else
                    popWhileCurrentIsNot({ "tbody", "thead", "tfoot", "table" }, lt);
                return;
            }
            // The other parts close an open row. Then tr clears back to a section or the table,
            // and the rest also close an open section and clear back to the table.
            if (row)
                popTo(inScope({ "tr" }, TABLE_SCOPE), lt, lt - 1);
            if (x == "tr") {
                popWhileCurrentIsNot({ "tbody", "thead", "tfoot", "table" }, lt);
                return;
            }
            const int section = inScope({ "tbody", "thead", "tfoot" }, TABLE_SCOPE);
            if (section >= 0)
                popTo(section, lt, lt - 1);
            popWhileCurrentIsNot({ "table" }, lt);
            return;
        }
        // li closes the nearest open li, and dd or dt the nearest dd or dt, looking down only
        // until a special element other than address, div and p.
        if (x == "li" || x == "dd" || x == "dt") {
            for (int k = int(open.size()) - 1; k >= 0; --k) {
                const std::string &node = nameAt(k);
                if (x == "li" ? node == "li" : node == "dd" || node == "dt") {
                    popTo(k, lt, lt - 1);
                    break;
                }
                if (special(k) && node != "address" && node != "div" && node != "p")
                    break;
            }
        }
        // A table started while a table, a section or a row is current closes the nearest open
        // table first.
        if (x == "table") {
            const std::string now = current();
            if (now == "table" || among(now, SECTIONS) || now == "tr")
                for (int k = int(open.size()) - 1; k >= 0; --k)
                    if (nameAt(k) == "table") {
                        popTo(k, lt, lt - 1);
                        break;
                    }
        }
        // In quirks mode a table leaves an open p alone; every other listed tag closes a p that is
        // in button scope.
        if (among(x, CLOSES_P) && !(quirks && x == "table")) {
            const int p = inScope({ "p" }, BUTTON_SCOPE);
            if (p >= 0)
                popTo(p, lt, lt - 1);
        }
        // A heading closes another heading only when that heading is the current node.
        if (among(x, HEADINGS) && among(current(), HEADINGS))
            pop(lt, lt - 1);
        if (x == "button") {
            const int button = inScope({ "button" }, SCOPE);
            if (button >= 0)
                popTo(button, lt, lt - 1);
        }
        // Computed once for the option, optgroup and select rules below; an optgroup pops a
        // current optgroup only inside a select.
        const int select = inScope({ "select" }, SCOPE, true);
        if (x == "option" || x == "optgroup") {
            if (current() == "option")
                pop(lt, lt - 1);
            if (x == "optgroup" && select >= 0 && current() == "optgroup")
                pop(lt, lt - 1);
        }
        if (x == "select" && select >= 0)
            popTo(select, lt, lt - 1);
        // Ruby parts pop implied-end elements while a ruby is in scope; rp and rt leave an open
        // rtc in place.
        if ((x == "rb" || x == "rtc" || x == "rp" || x == "rt") && inScope({ "ruby" }, SCOPE) >= 0)
            while (among(current(), IMPLIED) && !((x == "rp" || x == "rt") && current() == "rtc"))
                pop(lt, lt - 1);
    };
    // Finds the stack index that an end tag closes, each kind in its own scope. If none is found,
    // the tag is ignored. Otherwise the element gets the tag's '<' and '>', and the elements above
    // it get zero-byte ends at the '<'.
    auto endTagCloses = [&](const std::string &x, int lt, int gt) {
        int k = -1;
        // p is looked up in button scope and li in list scope. A heading end tag matches any open
        // heading, so "</h2>" closes an open h1. colgroup and option close only when current.
        if (x == "p")
            k = inScope({ "p" }, BUTTON_SCOPE);
        else if (x == "li")
            k = inScope({ "li" }, LIST_SCOPE);
        else if (among(x, HEADINGS))
            k = inScope({ "h1", "h2", "h3", "h4", "h5", "h6" }, SCOPE);
        else if (among(x, TABLE_PARTS) && x != "col" && x != "colgroup")
            k = inScope({ x }, TABLE_SCOPE);
        else if (x == "table")
            k = inScope({ x }, TABLE_SCOPE);
        else if (x == "colgroup" || x == "option")
            k = current() == x ? int(open.size()) - 1 : -1;
        else if (x == "optgroup") {
            // An option directly above the optgroup is popped first, so "</optgroup>" still closes
            // the optgroup.
            if (current() == "option" && open.size() >= 2 && nameAt(int(open.size()) - 2) == x)
                pop(lt, lt - 1);
            k = current() == x ? int(open.size()) - 1 : -1;
        } else if (x == "select")
            k = inScope({ "select" }, SCOPE, true);
        else if (among(x, BLOCK_ENDS))
            k = inScope({ x }, SCOPE);
        else if (x == "body" || x == "html") {
            // body and html close the nearest open element of that name, with no boundary at all.
            for (int j = int(open.size()) - 1; j >= 0 && k < 0; --j)
                if (nameAt(j) == x)
                    k = j;
        } else {
            // Any other end tag: the nearest element of its name, unless a special one is nearer.
            for (int j = int(open.size()) - 1; j >= 0; --j) {
                if (nameAt(j) == x) {
                    k = j;
                    break;
                }
                // A special element nearer than any element of the name leaves the end tag without
                // effect.
                if (special(j))
                    break;
            }
        }
        if (k >= 0)
            popTo(k, lt, gt);
    };

    // 13.2.6: the current node decides whether the rules of HTML content or those of foreign
    // content read a start tag.
    auto htmlRulesFor = [&](const std::string &x) {
        // HTML rules apply with nothing open or with an HTML current node. Integration points
        // admit them too: a text point for every tag but mglyph and malignmark, and a MathML
        // annotation-xml for svg.
        if (open.empty())
            return true;
        const Element &c = openElement(int(open.size()) - 1);
        return c.space == Element::HTML || c.htmlPoint
            || (c.textPoint && x != "mglyph" && x != "malignmark")
            || (c.space == Element::MATHML && c.name == "annotation-xml" && x == "svg");
    };
    // 13.2.6.5: the start tags that end the foreign elements open.
    auto breaksOut = [&](const Element &e) {
        static const char *const BREAKOUT[] = { "b", "big", "blockquote", "body", "br", "center",
            "code", "dd", "div", "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6",
            "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre",
            "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u",
            "ul", "var" };
        // font breaks out only with a color, face or size attribute; attribute names are already
        // lowered when they are read.
        if (among(e.name, BREAKOUT))
            return true;
        for (const Attribute &a : e.attributes)
            if (e.name == "font" && (a.name == "color" || a.name == "face" || a.name == "size"))
                return true;
        return false;
    };
    // Pops foreign elements until the current node is HTML or an integration point, each ending
    // with zero bytes at lt.
    auto popForeign = [&](int lt) {
        while (!open.empty()) {
            const Element &c = openElement(int(open.size()) - 1);
            if (c.space == Element::HTML || c.htmlPoint || c.textPoint)
                return;
            pop(lt, lt - 1);
        }
    };
    auto currentSpace = [&]() {
        return open.empty() ? Element::HTML : openElement(int(open.size()) - 1).space;
    };

    // Called at the tag's '>' with gt as its position. It sets the next state itself, so a caller
    // must not set a state after calling it.
    auto emitTag = [&](int gt) {
        finishAttribute();
        state = DATA;
        if (endTag) {
            const std::string x = lowered(name);
            if (currentSpace() != Element::HTML) {
                // 13.2.6.5, any other end tag: the nearest foreign element of its name above
                // every HTML element; "</br>" and "</p>" end foreign content first.
                if (x == "br" || x == "p")
                    popForeign(tokenStart);
                else
                    for (int k = int(open.size()) - 1; k >= 0; --k) {
                        if (openElement(k).space == Element::HTML)
                            break;
                        if (openElement(k).name == x) {
                            popTo(k, tokenStart, gt);
                            return;
                        }
                    }
            }
            // With no foreign element of the name above the nearest HTML one, or for br and p, the
            // HTML end-tag rules decide.
            endTagCloses(x, tokenStart, gt);
            return;
        }
        // Names are lowered in every namespace, so svg's "foreignObject" is matched as
        // "foreignobject".
        element.name = lowered(name);
        bool htmlRules = htmlRulesFor(element.name);
        if (!htmlRules && breaksOut(element)) {
            popForeign(tokenStart);
            htmlRules = true;
        }
        // Under foreign rules an element joins the current node's namespace; under HTML rules, svg
        // and math each start their own.
        element.space = !htmlRules   ? currentSpace()
            : element.name == "svg"  ? Element::SVG
            : element.name == "math" ? Element::MATHML
                                     : Element::HTML;
        if (element.space == Element::SVG)
            element.htmlPoint = element.name == "foreignobject" || element.name == "desc"
                || element.name == "title";
        if (element.space == Element::MATHML) {
            element.textPoint = element.name == "mi" || element.name == "mo" || element.name == "mn"
                || element.name == "ms" || element.name == "mtext";
            // The first encoding attribute decides, and its value is compared without case.
            for (const Attribute &a : element.attributes)
                if (a.name == "encoding") {
                    const std::string encoding = lowered(a.value);
                    element.htmlPoint = element.name == "annotation-xml"
                        && (encoding == "text/html" || encoding == "application/xhtml+xml");
                    break;
                }
        }
        // Implied ends run before the push, so the new element is never among the elements they
        // close.
        if (htmlRules)
            startTagCloses(element.name, tokenStart);
        // The name bytes as typed, from after '<' up to nameEnd.
        element.written =
            d.substr(std::size_t(tokenStart) + 1, std::size_t(nameEnd - tokenStart - 1));
        element.openLt = tokenStart;
        element.openGt = gt;
        page.elements.push_back(element);
        // Foreign elements never switch to raw text, and they are pushed unless the tag is
        // self-closed.
        if (element.space != Element::HTML) {
            // No raw text in foreign content, and "/>" makes an element without contents.
            if (!element.selfClosed)
                open.push_back(int(page.elements.size()) - 1);
            return;
        }
        // An HTML element's trailing "/" changes nothing: voids are never pushed, and every other
        // element is.
        if (among(element.name, VOIDS))
            return;
        open.push_back(int(page.elements.size()) - 1);
        if (among(element.name, RAWS)) {
            rawName = element.name;
            state = rawName == "plaintext" ? PLAINTEXT
                : rawName == "script"      ? SCRIPT_DATA
                                           : RAWTEXT;
        }
    };
    // Resets the token. element is rebuilt, so selfClosed and the namespace flags of a former tag
    // do not carry over.
    auto startTag = [&](int at, bool end) {
        tokenStart = at;
        endTag = end;
        name.clear();
        element = Element();
        inAttribute = false;
    };
    auto newAttribute = [&](int at) {
        finishAttribute();
        attribute = Attribute();
        attribute.nameStart = at;
        inAttribute = true;
    };

    for (int i = 0; i <= n; ++i) {
        // The extra pass at i == n lets states that reach the page's end decide what their
        // unfinished bytes become.
        const bool eof = i == n;
        const char c = eof ? '\0' : d[std::size_t(i)];
        switch (state) {
        case DATA:
            if (eof)
                break;
            // A '<' is not marked as text here; TAG_OPEN marks it only when no tag, comment or
            // declaration follows.
            if (c == '<') {
                tokenStart = i;
                state = TAG_OPEN;
            } else {
                isText[std::size_t(i)] = true;
                if (!space(c))
                    decide(true);
            }
            break;
        case TAG_OPEN:
            if (!eof && c == '!') {
                state = MARKUP_DECL;
            } else if (!eof && c == '/') {
                state = END_TAG_OPEN;
            } else if (!eof && alpha(c)) {
                decide(true);
                startTag(tokenStart, false);
                state = TAG_NAME;
                // Reconsumes the letter so that TAG_NAME puts it into the name.
                --i;
            } else if (!eof && c == '?') {
                // "<?" starts a bogus comment; its bytes become neither text nor a comment record.
                state = BOGUS_COMMENT;
            } else {
                // Anything else, the page's end included, makes the '<' text and reads the byte
                // again in DATA.
                decide(true);
                isText[std::size_t(tokenStart)] = true; // the '<' was text
                state = DATA;
                --i;
            }
            break;
        case END_TAG_OPEN:
            if (!eof && alpha(c)) {
                decide(true);
                startTag(tokenStart, true);
                state = TAG_NAME;
                --i;
            } else if (!eof && c == '>') {
                // "</>" is dropped: it makes no text and no tag.
                state = DATA;
            } else if (eof) {
                // At the page's end a bare "</" is text.
                isText[std::size_t(tokenStart)] = isText[std::size_t(tokenStart) + 1] = true;
            } else {
                state = BOGUS_COMMENT;
                --i;
            }
            break;
        case TAG_NAME:
            // A tag cut off by the page's end is dropped, leaving no record and no text.
            if (eof)
                break;
            if (space(c) || c == '/' || c == '>') {
                nameEnd = i;
                // The state is set before emitTag, because emitTag sets the next state itself; for
                // '>' this assignment is overwritten.
                state = space(c) ? BEFORE_ATTR_NAME : c == '/' ? SELF_CLOSING : BEFORE_ATTR_NAME;
                if (c == '>')
                    emitTag(i);
            } else {
                name += c;
            }
            break;
        case BEFORE_ATTR_NAME:
            if (eof)
                break;
            if (space(c))
                break;
            if (c == '/' || c == '>') {
                state = AFTER_ATTR_NAME;
                --i;
            } else {
                newAttribute(i);
                attribute.name += lower(c); // '=' too
                state = ATTR_NAME;
            }
            break;
        case ATTR_NAME:
            if (eof)
                break;
            if (space(c) || c == '/' || c == '>') {
                state = AFTER_ATTR_NAME;
                --i;
            } else if (c == '=') {
                state = BEFORE_ATTR_VALUE;
            } else {
                attribute.name += lower(c);
            }
            break;
        case AFTER_ATTR_NAME:
            if (eof)
                break;
            if (space(c))
                break;
            if (c == '/') {
                state = SELF_CLOSING;
            } else if (c == '=') {
                state = BEFORE_ATTR_VALUE;
            } else if (c == '>') {
                emitTag(i);
            } else {
                newAttribute(i);
                state = ATTR_NAME;
                --i;
            }
            break;
        case BEFORE_ATTR_VALUE:
            if (eof)
                break;
            if (space(c))
                break;
            if (c == '"') {
                state = ATTR_VALUE_DQ;
            } else if (c == '\'') {
                state = ATTR_VALUE_SQ;
            } else if (c == '>') {
                // A '>' where a value should start ends the tag, and the attribute keeps an empty
                // value.
                emitTag(i);
            } else {
                state = ATTR_VALUE_UNQ;
                --i;
            }
            break;
        case ATTR_VALUE_DQ:
        case ATTR_VALUE_SQ:
            if (eof)
                break;
            // Values are stored raw; only FindElement reads their references, through decoded.
            if (c == (state == ATTR_VALUE_DQ ? '"' : '\''))
                state = AFTER_ATTR_VALUE_Q;
            else
                attribute.value += c;
            break;
        case ATTR_VALUE_UNQ:
            if (eof)
                break;
            if (space(c))
                state = BEFORE_ATTR_NAME;
            else if (c == '>')
                emitTag(i);
            else
                attribute.value += c;
            break;
        case AFTER_ATTR_VALUE_Q:
            if (eof)
                break;
            if (space(c)) {
                state = BEFORE_ATTR_NAME;
            } else if (c == '/') {
                state = SELF_CLOSING;
            } else if (c == '>') {
                emitTag(i);
            } else {
                // A byte right after a closing quote starts the next attribute, as if a space
                // stood there.
                state = BEFORE_ATTR_NAME;
                --i;
            }
            break;
        case SELF_CLOSING:
            if (eof)
                break;
            if (c == '>') {
                // Set before emitTag reads it; startTag clears it again for the next tag.
                element.selfClosed = true;
                emitTag(i);
            } else {
                state = BEFORE_ATTR_NAME;
                --i;
            }
            break;
        case BOGUS_COMMENT:
            // A bogus comment keeps no record, and its bytes are not text.
            if (!eof && c == '>')
                state = DATA;
            break;
        case MARKUP_DECL:
            // Here i is the byte after "<!". CDATA is read as such only under foreign content. i
            // jumps to the last byte of "]]>", so the loop resumes after it, or to n when "]]>" is
            // missing.
            if (currentSpace() != Element::HTML && d.compare(std::size_t(i), 7, "[CDATA[") == 0) {
                // 13.2.5.69 CDATA section state: text up to "]]>" or the page's end.
                const std::size_t close = d.find("]]>", std::size_t(i) + 7);
                const int end = close == std::string::npos ? n : int(close);
                for (int k = i + 7; k < end; ++k)
                    isText[std::size_t(k)] = true;
                i = close == std::string::npos ? n : end + 2;
                state = DATA;
                break;
            }
            // After "<!--" the data starts two bytes on, and ++i consumes the second dash.
            if (i + 1 < n && d[std::size_t(i)] == '-' && d[std::size_t(i) + 1] == '-') {
                comment = Comment();
                comment.start = tokenStart;
                comment.dataStart = i + 2;
                ++i;
                state = COMMENT_START;
            } else {
                state = BOGUS_COMMENT; // DOCTYPE, CDATA and the rest all end at the next '>'
                // A DOCTYPE decides the mode from the bytes up to its '>', with white space
                // dropped; only exactly "html" gives no-quirks mode. "<!DOCTYPE html>" does, while
                // "<!doctype html public>" leaves "htmlpublic" and does not; with no '>', the mode
                // is quirks.
                if (lowered(d.substr(std::size_t(i), 7)) == "doctype") {
                    const std::size_t gt = d.find('>', std::size_t(i));
                    std::string rest = gt == std::string::npos
                        ? std::string("?")
                        : lowered(d.substr(std::size_t(i) + 7, gt - std::size_t(i) - 7));
                    std::string words;
                    for (char w : rest)
                        if (!space(w))
                            words += w;
                    decide(words != "html" || gt == std::string::npos);
                }
                // Reconsumes the byte so that BOGUS_COMMENT can find a '>' at once.
                --i;
            }
            break;
        case COMMENT_START:
        case COMMENT_START_DASH:
        case COMMENT:
        case COMMENT_END_DASH:
        case COMMENT_END:
        case COMMENT_END_BANG:
            // An unclosed comment runs to the page's end, and its data does too.
            if (eof) {
                comment.dataEnd = comment.end = n;
                page.comments.push_back(comment);
                break;
            }
            // One branch per comment state. "-->" and "--!>" close the comment, and so do the
            // abrupt "<!-->" and "<!--->".
            if (state == COMMENT_START) {
                if (c == '-')
                    state = COMMENT_START_DASH;
                else if (c == '>')
                    state = DATA;
                else {
                    state = COMMENT;
                    --i;
                }
            } else if (state == COMMENT_START_DASH) {
                if (c == '-')
                    state = COMMENT_END;
                else if (c == '>')
                    state = DATA;
                else {
                    state = COMMENT;
                    --i;
                }
            } else if (state == COMMENT) {
                if (c == '-')
                    state = COMMENT_END_DASH;
            } else if (state == COMMENT_END_DASH) {
                if (c == '-')
                    state = COMMENT_END;
                else {
                    state = COMMENT;
                    --i;
                }
            } else if (state == COMMENT_END) {
                if (c == '>') {
                    state = DATA;
                } else if (c == '!') {
                    state = COMMENT_END_BANG;
                } else if (c != '-') {
                    state = COMMENT;
                    --i;
                }
            } else {
                if (c == '-')
                    state = COMMENT_END_DASH;
                else if (c == '>')
                    state = DATA;
                else {
                    state = COMMENT;
                    --i;
                }
            }
            if (state == DATA) {
                // The text ends before the dashes (and bang) that closed it, never before it
                // began.
                int e = i;
                // Example: "<!-- a -->" closes at 9 with data [4, 7). "<!--->" closes at 5, where
                // 5 - 2 = 3 falls before its data start of 4, so its data is empty at 4.
                int back = d[std::size_t(e) - 1] == '!' ? 3 : 2;
                comment.dataEnd = std::max(comment.dataStart, e - back);
                comment.end = e + 1;
                page.comments.push_back(comment);
            }
            break;
        // Raw text contents are never marked as text, so they make no runs; only their element's
        // own end tag, found through RAWTEXT_END_NAME, ends them.
        case RAWTEXT:
            if (!eof && c == '<')
                state = RAWTEXT_LT;
            break;
        // Nothing ends plaintext: the rest of the page is its content.
        case PLAINTEXT:
            break;
        case SCRIPT_DATA:
            if (!eof && c == '<')
                state = SCRIPT_LT;
            break;
        // After '<' in script data, "</" may begin the end tag and "<!" may begin an escape;
        // anything else is script content again.
        case SCRIPT_LT:
            if (!eof && c == '/') {
                buffer.clear();
                state = SCRIPT_END_OPEN;
            } else if (!eof && c == '!') {
                state = SCRIPT_ESCAPE_START;
            } else {
                state = SCRIPT_DATA;
                --i;
            }
            break;
        case SCRIPT_END_OPEN:
        case SCRIPT_ESCAPED_END_OPEN:
            if (!eof && alpha(c))
                state = state == SCRIPT_END_OPEN ? SCRIPT_END_NAME : SCRIPT_ESCAPED_END_NAME;
            else
                state = state == SCRIPT_END_OPEN ? SCRIPT_DATA : SCRIPT_ESCAPED;
            --i;
            break;
        case SCRIPT_END_NAME:
        case SCRIPT_ESCAPED_END_NAME:
            if (!eof && alpha(c)) {
                buffer += lower(c);
            } else if (!eof && (space(c) || c == '/' || c == '>') && buffer == "script") {
                // For "</script>" with '<' at 10 and the '>' at 18, the buffer holds 6 bytes. i
                // becomes 9, tokenStart 10, then i = 10, so the loop's ++i hands the '/' at 11 to
                // TAG_OPEN and the tag is read as an end tag.
                i = i - int(buffer.size()) - 3;
                tokenStart = i + 1;
                state = TAG_OPEN;
                i = tokenStart;
            } else {
                state = state == SCRIPT_END_NAME ? SCRIPT_DATA : SCRIPT_ESCAPED;
                --i;
            }
            break;
        case SCRIPT_ESCAPE_START:
        case SCRIPT_ESCAPE_START_DASH:
            // After "<!" a dash moves on to "<!-", and a second dash enters the escaped states.
            if (!eof && c == '-') {
                state = state == SCRIPT_ESCAPE_START ? SCRIPT_ESCAPE_START_DASH
                                                     : SCRIPT_ESCAPED_DASH_DASH;
            } else {
                state = SCRIPT_DATA;
                --i;
            }
            break;
        case SCRIPT_ESCAPED:
        case SCRIPT_ESCAPED_DASH:
        case SCRIPT_ESCAPED_DASH_DASH:
            if (eof)
                break;
            // Dashes count toward "-->", which returns to plain script data after two dashes; a
            // '<' may start an end tag or a nested script tag.
            if (c == '-')
                state = state == SCRIPT_ESCAPED ? SCRIPT_ESCAPED_DASH : SCRIPT_ESCAPED_DASH_DASH;
            else if (c == '<')
                state = SCRIPT_ESCAPED_LT;
            else if (c == '>' && state == SCRIPT_ESCAPED_DASH_DASH)
                state = SCRIPT_DATA;
            else
                state = SCRIPT_ESCAPED;
            break;
        case SCRIPT_ESCAPED_LT:
            if (!eof && c == '/') {
                buffer.clear();
                state = SCRIPT_ESCAPED_END_OPEN;
            } else if (!eof && alpha(c)) {
                // A letter after '<' may start a nested script tag, so its name is collected to
                // choose whether to double-escape.
                buffer.clear();
                state = SCRIPT_DOUBLE_ESCAPE_START;
                --i;
            } else {
                state = SCRIPT_ESCAPED;
                --i;
            }
            break;
        case SCRIPT_DOUBLE_ESCAPE_START:
        case SCRIPT_DOUBLE_ESCAPE_END:
            // The collected name decides. "script" enters double escaping from the start state and
            // leaves it from the end state; any other name keeps the current state.
            if (!eof && (space(c) || c == '/' || c == '>')) {
                const bool script = buffer == "script";
                if (state == SCRIPT_DOUBLE_ESCAPE_START)
                    state = script ? SCRIPT_DOUBLE_ESCAPED : SCRIPT_ESCAPED;
                else
                    state = script ? SCRIPT_ESCAPED : SCRIPT_DOUBLE_ESCAPED;
            } else if (!eof && alpha(c)) {
                buffer += lower(c);
            } else {
                state =
                    state == SCRIPT_DOUBLE_ESCAPE_START ? SCRIPT_ESCAPED : SCRIPT_DOUBLE_ESCAPED;
                --i;
            }
            break;
        case SCRIPT_DOUBLE_ESCAPED:
        case SCRIPT_DOUBLE_ESCAPED_DASH:
        case SCRIPT_DOUBLE_ESCAPED_DASH_DASH:
            // Inside double escaping, "</script>" only leads back to escaping, while "-->" still
            // returns to script data.
            if (eof)
                break;
            if (c == '-')
                state = state == SCRIPT_DOUBLE_ESCAPED ? SCRIPT_DOUBLE_ESCAPED_DASH
                                                       : SCRIPT_DOUBLE_ESCAPED_DASH_DASH;
            else if (c == '<')
                state = SCRIPT_DOUBLE_ESCAPED_LT;
            else if (c == '>' && state == SCRIPT_DOUBLE_ESCAPED_DASH_DASH)
                state = SCRIPT_DATA;
            else
                state = SCRIPT_DOUBLE_ESCAPED;
            break;
        case SCRIPT_DOUBLE_ESCAPED_LT:
            if (!eof && c == '/') {
                buffer.clear();
                state = SCRIPT_DOUBLE_ESCAPE_END;
            } else {
                state = SCRIPT_DOUBLE_ESCAPED;
                --i;
            }
            break;
        case RAWTEXT_LT:
            if (!eof && c == '/') {
                state = RAWTEXT_END_OPEN;
            } else {
                state = RAWTEXT;
                --i;
            }
            break;
        case RAWTEXT_END_OPEN:
            if (!eof && alpha(c)) {
                buffer.clear();
                state = RAWTEXT_END_NAME;
                --i;
            } else {
                state = RAWTEXT;
                --i;
            }
            break;
        case RAWTEXT_END_NAME:
            // Only rawName ends raw text, so "</b>" inside a style stays content.
            if (!eof && alpha(c)) {
                buffer += lower(c);
            } else if (!eof && (space(c) || c == '/' || c == '>') && buffer == rawName) {
                // The appropriate end tag: read again from its '<' as an end tag.
                i = i - int(buffer.size()) - 3;
                tokenStart = i + 1;
                state = TAG_OPEN;
                i = tokenStart;
            } else {
                state = RAWTEXT;
                --i;
            }
            break;
        }
    }

    // Consecutive text bytes become one half-open run {start, end}; any byte that is not text
    // splits two runs.
    for (int i = 0; i < n;) {
        if (!isText[std::size_t(i)]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && isText[std::size_t(j)])
            ++j;
        page.texts.push_back({ i, j });
        i = j;
    }
    return page;
}

// Tries every start position from start on, in order, and returns the first match the option
// accepts, or -1; an unknown option accepts nothing.
int FindText(const Page &page, const std::string &doc, const std::string &f,
    const std::string &tagName, bool matchCase, bool ws, int option, int start)
{
    const int n = int(doc.size());
    const int length = int(f.size());
    // For runs, an empty run list or a start at or past the end gives -1 before any search.
    if (option == TextFinder::TEXT_RUNS && (page.texts.empty() || start >= n))
        return -1;
    for (int p = std::max(start, 0); p + length <= n; ++p) {
        if (!matchesAt(doc, f, p, matchCase, ws))
            continue;
        bool accept = false;
        if (option == TextFinder::TEXT_RUNS) {
            // A run accepts the match only if it holds all of it.
            for (auto [s, e] : page.texts)
                accept = accept || (s <= p && p + length <= e);
        } else if (option == WITHIN_TAG || option == NOT_WITHIN_TAG) {
            bool within = false;
            // Counts any element whose closeLt is not negative, whose name fits, and whose
            // contents, from after its '>' to its end's '<', hold the whole match. WITHIN_TAG
            // wants such an element; NOT_WITHIN_TAG wants none.
            for (const Element &e : page.elements)
                within = within
                    || (e.closeLt >= 0 && (tagName == ANY_TAG || e.name == lowered(tagName))
                        && e.openGt + 1 <= p && p + length <= e.closeLt);
            accept = within == (option == WITHIN_TAG);
        } else if (option == INSIDE_COMMENT || option == OUTSIDE_COMMENT) {
            bool inside = false;
            // A comment holds the match only within its data span, never within its dashes.
            for (const Comment &c : page.comments)
                inside = inside || (c.dataStart <= p && p + length <= c.dataEnd);
            accept = inside == (option == INSIDE_COMMENT);
        }
        if (accept)
            return p;
    }
    return -1;
}

// Returns the page-order index of the first element with the name, at or after start, that passes
// the conditions, or -1.
int FindElement(const Page &page, const std::string &doc, const std::string &tagName,
    const std::vector<MODIFIEREX> &conditions, bool noConditions, int start)
{
    const bool anyTag = tagName == ANY_TAG;
    for (int i = 0; i < int(page.elements.size()); ++i) {
        const Element &e = page.elements[std::size_t(i)];
        // A named tag may start one byte before start: with start 5, a '<' at 4 still qualifies,
        // while any tag needs openLt of at least 5.
        if (e.openLt + (anyTag ? 0 : 1) < start || (!anyTag && e.name != lowered(tagName)))
            continue;
        if (noConditions)
            return i;
        // The start tag's inner bytes, with ' ', tab, LF and backspace dropped; conditions 2 and 3
        // look for the attribute text in them.
        std::string text;
        for (int k = e.openLt + 1; k < e.openGt; ++k) {
            char c = doc[std::size_t(k)];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\b')
                text += c;
        }
        // With no rows, failed starts true, so an element passes only with at least one row. Every
        // row must give verdict 1, unless an earlier row has already passed.
        bool passed = false, failed = conditions.empty();
        for (const MODIFIEREX &row : conditions) {
            const std::string wanted = row.attribute.str();
            const Attribute *a = nullptr;
            // The first attribute with the lowered name answers, and later duplicates are ignored.
            for (const Attribute &x : e.attributes)
                if (!a && x.name == lowered(wanted))
                    a = &x;
            int verdict = 0; // 1 pass, -1 fail, 0 neither
            if (row.condition == 0) {
                if (!a) {
                    verdict = -1;
                } else {
                    // The value is compared after its references are read. The numeric comparisons
                    // read a leading integer with atoll, so "12px" is 12 and "abc" is 0, clamped
                    // to the int range.
                    const std::string value = decoded(a->value);
                    const char *w = value.c_str();
                    const char *v = row.value.GetString();
                    long long x = std::clamp(std::atoll(w), -2147483648LL, 2147483647LL);
                    long long y = std::clamp(std::atoll(v), -2147483648LL, 2147483647LL);
                    switch (row.comparison) {
                    case 0:
                        // Comparison 0 compares the decoded text exactly; comparisons 1 to 3
                        // compare the numbers.
                        verdict = value == row.value.str() ? 1 : -1;
                        break;
                    case 1:
                        verdict = x != y ? 1 : -1;
                        break;
                    case 2:
                        verdict = x > y ? 1 : -1;
                        break;
                    case 3:
                        verdict = x < y ? 1 : -1;
                        break;
                    }
                }
            } else if (row.condition == 1) {
                // Condition 1 passes when the attribute is absent.
                verdict = a ? -1 : 1;
            } else if (row.condition == 2 || row.condition == 3) {
                // The row's attribute text is searched as given, not lowered, in the tag's
                // stripped bytes.
                bool has = text.find(wanted) != std::string::npos;
                verdict = has == (row.condition == 2) ? 1 : -1;
            }
            // A verdict of 0 fails only before any row has passed; once one has, it is passed
            // over.
            if (verdict < 0 || (verdict == 0 && !passed)) {
                failed = true;
                break;
            }
            if (verdict > 0)
                passed = true;
        }
        if (!failed && passed)
            return i;
    }
    return -1;
}

} // namespace sorvex::refhtml
