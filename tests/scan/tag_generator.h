// Seeded small documents and tag queries, rich in the markup and the bytes that trouble the tag
// scanner, its search and its actions. Shared by the tag tests that compare with a reference.
#pragma once

#include "tag_test_support.h"

#include <random>
#include <string>

namespace sorvex::testing {

// Every draw comes from the one m_rng seeded in the constructor, so a given seed repeats the same
// documents and queries as long as the calls come in the same order. document and query share that
// stream, so adding a call shifts every draw after it.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_rng(seed)
    { }

    // Takes the remainder of a 32-bit draw, giving 0 to n-1. n must be positive, because zero
    // would be a remainder by zero.
    int below(int n) { return int(m_rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // Picks uniformly by position, so a value listed more than once is drawn that many times as
    // often.
    template <class T, std::size_t N> const T &pick(const T (&items)[N])
    {
        return items[std::size_t(below(int(N)))];
    }

    // A small document rich in markup and in the bytes that trouble it.
    std::string document(int most = 10)
    {
        std::string doc;
        // Draws 0 to most-1 top-level pieces. With the default of 10 that is up to nine pieces,
        // and an empty document about one time in ten.
        int pieces = below(most);
        for (int i = 0; i < pieces; ++i)
            piece(doc, 0);
        return doc;
    }

    Query query(int length)
    {
        // '[any tag]' fills four of the eighteen slots and 'b' three, so those two names dominate.
        // The rest mix case and add trailing blanks, an empty name and '[ANY TAG]'.
        static const char *const NAMES[] = { "[any tag]", "[any tag]", "[any tag]", "[any tag]",
            "b", "b", "b", "B", "td", "td", "TD", "i", "p", "", "[ANY TAG]", "t", "b ", "td\t" };
        static const char *const ATTRIBUTES[] = { "a", "a", "width", "align", "nowrap", "td", "=",
            "\"", "", "A", "title", "b" };
        static const char *const VALUES[] = { "1", "2", "3", "150", "100", "top", "x", "", " 1",
            "-2", "+3", "99999999999", "a nowrap" };
        static const char *const ACTION_NAMES[] = { "a", "a", "nowrap", "width", "align", "div",
            "b", "", "x y", "title", "td", "i" };
        static const char *const ACTION_VALUES[] = { "V", "", "\"q\"", "'" };
        static const char *const ACTION_TEXTS[] = { "", "y", "<b>", "ZZ", "</b>", "<i>q</i>" };
        Query q;
        q.tagName = pick(NAMES);
        // Four in five queries get one or two rows. The rest get zero to three, so queries without
        // rows also occur.
        int rows = chance(80) ? 1 + below(2) : below(4);
        for (int i = 0; i < rows; ++i) {
            Row row;
            // Kinds and comparisons stay in 0 to 3 nine times in ten, and otherwise take a listed
            // value outside that range.
            row.condition = chance(90) ? below(4) : pick({ -1, 4, 7 });
            row.comparison = chance(90) ? below(4) : pick({ -1, 5 });
            row.attribute = pick(ATTRIBUTES);
            row.value = pick(VALUES);
            q.rows.push_back(row);
        }
        q.noConditions = chance(35);
        // matchCase is 0 half the time, and otherwise 0, 1 or 2.
        q.matchCase = chance(50) ? below(3) : 0;
        q.ignoreWhitespace = chance(50);
        q.replace = chance(50);
        // Three in five searches start at 0. The rest draw 0 to length+2, which can be up to two
        // bytes past the end of the document.
        q.start = chance(60) ? 0 : below(length + 3);
        // Mostly action values 0 to 10, and one time in twenty -1 or 11.
        q.action = chance(95) ? below(11) : pick({ -1, 11 });
        q.actionName = pick(ACTION_NAMES);
        q.actionValue = pick(ACTION_VALUES);
        q.actionText = pick(ACTION_TEXTS);
        return q;
    }

private:
    void attributes(std::string &doc)
    {
        static const char *const ATTRIBUTES[] = { " a=\"1\"", " a='2'", " a=3", " nowrap",
            " width=\"150\"", " width=\"90\"", " align=\"top\"", " valign=\"x\"",
            " title=\"a nowrap\"", " a = \"5\"", "\ta=\"\"", "\na=\"-2\"", " a=", " b=\"x>y\"",
            " =\"", " \"", " td", " A=\"1\"", " a=\"1", " width=99999999999", "b=\"2\"", "/" };
        // Adds zero to three attributes, with repeats allowed. Among them are malformed ones such
        // as an unclosed quote, a bare '=', a '>' inside a value, and one glued on without a
        // blank.
        int n = below(4);
        for (int i = 0; i < n; ++i)
            doc += pick(ATTRIBUTES);
    }

    void piece(std::string &doc, int depth)
    {
        static const char *const NAMES[] = { "b", "b", "td", "i", "p", "B", "TD" };
        static const char *const BYTES[] = { "<", ">", "</", "<!", "--", "\"", "'", "=", " ", "\t",
            "\r", "\n", "\b", "b", "B", "td", "TD", "i", "x", "1", "<b>", "</b>", "<td>", "</td>",
            "</TD>", "<i>", "</i>", "<p>", "</p>", "<!-- ", " -->", "<br>", "<b", "<td" };
        // Depth stops at 3, which bounds the recursion. Elements are likelier at the top level
        // (60%) than when nested (35%); otherwise a single byte or fragment is added.
        if (depth < 3 && chance(depth == 0 ? 60 : 35)) {
            // An element, possibly with attributes, contents and another of its name inside.
            std::string name = pick(NAMES);
            // One element in ten gets a name holding a tab or a carriage return.
            if (chance(10))
                name = chance(50) ? "td\t" : "\rb";
            doc += "<" + name;
            attributes(doc);
            doc += ">";
            int inner = below(3);
            for (int i = 0; i < inner; ++i)
                piece(doc, depth + 1);
            // About 15% of elements get no end tag. Of the rest, a tenth close with 'B' whatever
            // the start name was, so the case of the two tags may disagree.
            if (chance(85))
                doc += "</" + (chance(90) ? name : std::string("B")) + ">";
        } else {
            doc += pick(BYTES);
        }
    }

    std::mt19937 m_rng;
};

} // namespace sorvex::testing
