// Builds pages that look like real ones for the benchmarks: nested elements with attributes,
// text runs, comments, a doctype, and scripts whose comparisons put stray '<' into the page.
// The same size and seed always give the same page.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace sorvex::bench {

// The only state is the random engine, so each Page call continues its sequence: two calls on one
// generator give different pages, while a fresh generator with the same seed repeats them.
class PageGenerator
{
public:
    explicit PageGenerator(unsigned seed = 1)
        : m_rng(seed)
    { }

    /// A whole page of at least targetBytes bytes (a little more, to close its elements).
    std::string Page(std::size_t targetBytes)
    {
        std::string out;
        // Leaves room for the overshoot past targetBytes: the last section plus the closing tags.
        out.reserve(targetBytes + 4096);
        out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Quarterly report</title>\n";
        out += "<meta name=\"description\" content=\"Figures and notes\">\n";
        Script(out);
        out += "<style>td { padding: 2px } p > b { color: red }</style>\n</head>\n<body>\n";
        int section = 0;
        // Size is checked only before each section, so a page at 20,400 of a 20,480 target still
        // gets one whole section more.
        while (out.size() < targetBytes)
            Section(out, section++);
        out += "</body>\n</html>\n";
        return out;
    }

private:
    // Uniform in 0 to n - 1; Pick(1) is always 0.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    void Words(std::string &out, int count)
    {
        static const char *const WORDS[] = { "the", "cat", "sat", "on", "mat", "report", "quarter",
            "figures", "Sales", "grew", "in", "every", "region", "and", "costs", "fell", "while",
            "the", "team", "hired", "two", "engineers", "Table", "shows", "details", "see", "notes",
            "below", "for", "more" };
        for (int i = 0; i < count; ++i) {
            // Eleven times in twelve a space, else a newline; no separator before the first word.
            if (i)
                out += Pick(12) ? " " : "\n";
            // "the" appears twice in WORDS, so it is drawn twice as often as any other word.
            out += WORDS[Pick(int(std::size(WORDS)))];
        }
    }

    void Script(std::string &out)
    {
        // The comparisons a<b and i<b put a '<' that starts no tag inside the script body.
        out += "<script type=\"text/javascript\">\nfunction check(a, b) {\n"
               "  if (a<b && b>0) { return a; }\n  for (var i=0; i<b; i++) { a += i; }\n"
               "  return b;\n}\n</script>\n";
    }

    void Paragraph(std::string &out)
    {
        out += Pick(3) ? "<p>" : "<p class=\"note\">";
        Words(out, 4 + Pick(10));
        // Cases 0 to 3 each come one time in five; the remaining fifth gets an img, which has no
        // end tag.
        switch (Pick(5)) {
        case 0:
            out += " <b>";
            Words(out, 1 + Pick(3));
            out += "</b> ";
            break;
        case 1:
            out += " <a href=\"/page" + std::to_string(Pick(500)) + ".html\" title=\"more\">";
            Words(out, 2);
            out += "</a> ";
            break;
        case 2:
            out += " <i>";
            Words(out, 2);
            out += "</i><br>";
            break;
        case 3:
            // Spaces around '=' in size = "2" give an attribute written in that looser form.
            out += " <font face=\"Arial\" size = \"2\" color=\"blue\">";
            Words(out, 3);
            out += "</font> ";
            break;
        default:
            out += " <img src=\"pic" + std::to_string(Pick(50)) + ".png\" alt=\"chart\"> ";
        }
        Words(out, 3 + Pick(8));
        out += "</p>\n";
    }

    void Table(std::string &out)
    {
        out += "<table border=\"1\" width=\"" + std::to_string(50 + Pick(100)) + "%\">\n";
        // Two to five rows, each of three cells.
        int rows = 2 + Pick(4);
        for (int r = 0; r < rows; ++r) {
            out += "<tr>";
            for (int c = 0; c < 3; ++c) {
                // The first cell carries nowrap, an attribute with no value.
                out += c == 0 ? "<td nowrap align=\"left\">"
                              : "<td width=\"" + std::to_string(40 + Pick(120)) + "\">";
                Words(out, 1 + Pick(3));
                out += "</td>";
            }
            out += "</tr>\n";
        }
        out += "</table>\n";
    }

    void List(std::string &out)
    {
        out += "<ul>\n";
        // Two to five items.
        for (int i = 2 + Pick(4); i > 0; --i) {
            out += "<li>";
            Words(out, 2 + Pick(5));
            out += "</li>\n";
        }
        out += "</ul>\n";
    }

    void Section(std::string &out, int number)
    {
        out += "<div class=\"section\" id=\"s" + std::to_string(number) + "\">\n<h2>";
        Words(out, 3);
        out += "</h2>\n";
        // A comment in about one section in three.
        if (Pick(3) == 0) {
            out += "<!-- section ";
            out += std::to_string(number);
            out += ": ";
            Words(out, 4);
            out += " -->\n";
        }
        for (int i = 1 + Pick(4); i > 0; --i) {
            // Values 3 to 5 all fall to a paragraph, so half the blocks are plain paragraphs.
            switch (Pick(6)) {
            case 0:
                Table(out);
                break;
            case 1:
                List(out);
                break;
            case 2:
                out += "<div class=\"inner\">\n";
                Paragraph(out);
                out += "</div>\n";
                break;
            default:
                Paragraph(out);
            }
        }
        // A script in about one section in ten.
        if (Pick(10) == 0)
            Script(out);
        out += "</div>\n";
    }

    std::mt19937 m_rng;
};

} // namespace sorvex::bench
