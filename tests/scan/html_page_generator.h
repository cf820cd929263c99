// Random pages for the tests of the reading by HTML rules: nested elements of a few names
// (void, raw text, upper case), attributes of every quoting, comments and declarations made of
// the bytes that end them, and loose markup bytes; a page may end anywhere. With
// AllRawText, also the raw text of every element that has one, the escapes of script text and
// "/>" on elements it does not close; with Foreign, also svg and math with what a browser reads
// otherwise there (self-closed tags, CDATA sections, integration points, the tags that end
// foreign content). Without either, the pages of a seed stay what they were, so that a test
// that shows a fault caught on them keeps catching it.
#pragma once

#include "tag_generator.h"

#include <string>

namespace sorvex::testing {

class PageGenerator : public Generator
{
public:
    using Generator::Generator;

    PageGenerator &AllRawText()
    {
        m_bAllRawText = true;
        return *this;
    }

    PageGenerator &Foreign()
    {
        m_bForeign = true;
        return *this;
    }

    // Bits of foreign content, for pages and for replacements in them.
    std::string foreignBit() { return pick(FOREIGN); }

    std::string page()
    {
        std::string doc;
        int pieces = below(12);
        for (int i = 0; i < pieces; ++i)
            piece(doc, 0);
        if (chance(15))
            doc.resize(std::size_t(below(int(doc.size()) + 1))); // the page ends anywhere
        return doc;
    }

private:
    bool m_bAllRawText = false;
    bool m_bForeign = false;
    static constexpr const char *FOREIGN[] = { "<svg>", "</svg>", "<math>", "</MATH>",
        "<path d=\"x\"/>", "<g>", "</g>", "<circle/>", "<foreignObject>", "</foreignObject>",
        "<desc>", "<mi>", "</mi>", "<mglyph/>", "<annotation-xml encoding=text/html>", "<![CDATA[",
        "]]>", "<![CDATA[x<b>]]>", "<font color=red>", "<style><g/>", "<title>", "</p>", "<svg/>",
        "<b/>", "/>", "<table>", "<tr>", "<li>", "<option>" };

    void attributes(std::string &doc)
    {
        static const char *const ATTRIBUTES[] = { " a=\"1\"", " A='2'", " a=3", " alt", " alt=\"\"",
            " width=150", " width='90'", " title=\"x>y\"", " title='a\"b'", " a = \"5\"", "\ta=x/",
            "\na=\"-2\"", " a=", " =b", " b=\"<i>\"", "/", " /", "a=\"1\"b=2", " alt=x",
            " src=\"a.png\"", " x=\"1", " y='", " =" };
        int n = below(4);
        for (int i = 0; i < n; ++i)
            doc += pick(ATTRIBUTES);
        // Character references, whole, cut short, numeric, and old names without ';'.
        static const char *const REFERENCES[] = { " a=\"1&amp;2\"", " a=&#49;", " a='&#x31'",
            " a=\"&#0;&#x80;&#xD800;\"", " a=\"&notin;&notit;\"", " a=\"x&copy=1\"", " a=&amp",
            " a=\"&#;&#x;&\"", " a=\"&AMP&lt;\"", " a=\"2&#x10FFFF;&#99999999;\"" };
        if (m_bAllRawText && chance(20))
            doc += pick(REFERENCES);
    }

    void piece(std::string &doc, int depth)
    {
        static const char *const RAW_TEXT[] = { "<xmp><b>x</b></xmp>", "<iframe src=x><i>",
            "</iframe>", "<noembed><b></noembed>", "<noframes>x</noframes>",
            "<script><!--<script></script><img>--></script>", "<script><!-- x --></script>",
            "<script>", "<!--<script>", "<script ", "-->", "</script", "<p/>", "<div/>x</div>",
            "<XMP>", "<plaintext>" };
        if (m_bAllRawText && chance(6)) {
            doc += pick(RAW_TEXT);
            return;
        }
        if (m_bForeign && chance(12)) {
            doc += pick(FOREIGN);
            return;
        }
        static const char *const NAMES[] = { "b", "b", "i", "p", "P", "div", "td", "TD", "img",
            "IMG", "br", "input", "script", "SCRIPT", "style", "title", "textarea", "x" };
        static const char *const BYTES[] = { "<", ">", "</", "<!", "--", "-->", "\"", "'", "=", " ",
            "\t", "\r\n", "\n", "a", "cat", "b", "< b", "<3", "</>", "</ x>", "<!x>",
            "<!DOCTYPE html>", "<?xml?>", "<!-- cat -->", "<!-->", "<!--->", "<!-- a --!>",
            "<!-- a", "&amp;", "</b>", "</i>", "</td>", "</TD>", "</p>", "</script>", "</br>",
            "</style >", "<br>", "<img src=x>", "<b", "<i/>", "<x/>", "cat dog", "--!>" };
        if (chance(8)) {
            // A comment or declaration made of the bytes that end them.
            static const char *const SOUP[] = { "-", "-", "!", ">", "x", " ", "<" };
            doc += chance(70) ? "<!--" : "<!";
            for (int i = 0, n = below(6); i < n; ++i)
                doc += pick(SOUP);
            return;
        }
        if (depth < 3 && chance(depth == 0 ? 55 : 35)) {
            std::string name = pick(NAMES);
            doc += "<" + name;
            attributes(doc);
            if (chance(15))
                doc += "/";
            doc += ">";
            int inner = below(3);
            for (int i = 0; i < inner; ++i)
                piece(doc, depth + 1);
            if (chance(75)) {
                std::string end = chance(85) ? name : pick(NAMES);
                if (chance(20))
                    end = chance(50) ? "B" : "Td";
                doc += "</" + end + (chance(15) ? " x=\">\"" : "") + ">";
            }
        } else {
            doc += pick(BYTES);
        }
    }
};

inline std::string escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

} // namespace sorvex::testing
