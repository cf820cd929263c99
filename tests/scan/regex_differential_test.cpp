// Holds each search kind with the regex option to a slow reference on seeded random pages: the
// expression runs over the whole page, one match behind the other, straight through PCRE2 with
// no literal found first; each match is then kept when it satisfies the scope by the literal
// rules of its kind, walked over every record. Pages mix markup with letters of several
// scripts, fold partners of different widths and bytes that are not UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "html_page_generator.h"
#include "reference_html.h"
#include "scan_test_util.h"

#include <gtest/gtest.h>
#include <pcre2.h>
#include <random>

using namespace sorvex;
using namespace sorvex::test;

namespace {

// Each test seeds its generator from SEED plus its own offset, so a failing page comes back on
// every run.
constexpr unsigned SEED = 20260525;
// The number of pages each test tries.
constexpr int PAGES = 3000;

// RandomPage joins these pieces at random, so tags, quotes and comment dashes come out whole or
// torn, and line ends mix LF, CR and CRLF.
const char *const PIECES[] = { "<", ">", "</", "<!", "--", "-", "\"", "=", " ", "\t", "\r\n", "\n",
    "\r", "a", "b", "B", "p", "x", "k", "s", "S", "<b>", "</b>", "<p>", "</p>",
    "<a href=\"http://x\">", "</a>", "<!--", "-->", "<i>", "</i>", "cat", "CAT", "caf\xc3\xa9",
    "CAF\xc3\x89", "\xce\xa3", "\xcf\x83", "\xcf\x82", "\xd0\x94", "\xd0\xb4", "\xe2\x84\xaa",
    "\xc5\xbf", "\xc3\x9f", "\xe1\xba\x9e", "deprecated", "deprecation", "12/31/2026", "\xe9",
    "\xc3", "aaa" };

// The list includes expressions that can match empty, such as x*, ^ and $, and groups that may
// stay unset. It also has nested repeats, lookbehind and inline flags, so the walk's step past
// empty matches and the handling of unset groups both get exercised.
const char *const REGEXES[] = { "a+", "b|p", "c.t", "[a-z]+", "x*", "(a)(b)?", "\\w+", "<[^>]*>",
    "^a", "a$", "(?s)a.b", "caf\xc3\xa9", "\\bcat\\b", "(?<=<)b", "ab*", "-{2}", "(c|C)at",
    "deprecat(ed|ion)", "k", "s+", "\xcf\x83", "(\\d+)/(\\d+)/(\\d+)", "href=\"(https?)://",
    "<(b|p)>", "^", "$", ".", "\\s", "a.*b", "[^<]+", "(?i)CAT", "\xc3\x9f", "p>", "x{0,2}a",
    "(a+)+b", "\\x{3a3}", "\\p{Lu}", "</?b>", "\\Qa\\E+" };

std::string RandomPage(std::mt19937 &rng)
{
    // A page holds from 0 to 22 pieces, so the empty page is among the cases.
    std::uniform_int_distribution<int> count(0, 22);
    std::uniform_int_distribution<int> piece(0, int(std::size(PIECES)) - 1);
    std::string out;
    for (int i = count(rng); i > 0; --i)
        out += PIECES[piece(rng)];
    return out;
}

// The expression as the library defines it, compiled afresh and run without a JIT: UTF mode
// with Unicode properties for pages of valid UTF-8 (as PCRE2 itself checks them), byte mode
// otherwise; lines end at LF, CR or CRLF.
class ReferenceRegex
{
public:
    ReferenceRegex(const std::string &pattern, bool caseless, const std::string &page)
    {
        pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
        // ANYCRLF makes ^ and $ under MULTILINE treat LF, CR and CRLF as line ends.
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        const std::uint32_t base = PCRE2_MULTILINE | (caseless ? PCRE2_CASELESS : 0);
        int error = 0;
        PCRE2_SIZE offset = 0;
        // UTF mode is tried only on a page that is valid UTF-8. NEVER_BACKSLASH_C makes PCRE2
        // refuse \C, which could match part of a character.
        if (PageIsUtf8(page))
            m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                base | PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &error, &offset, context);
        // m_utf records whether the UTF compile succeeded. When it fails, or the page is not
        // UTF-8, a byte-mode compile follows, and if that fails too, Usable reports false.
        m_utf = m_code != nullptr;
        if (!m_code)
            m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                base, &error, &offset, context);
        pcre2_compile_context_free(context);
        // Twenty pairs leave room for the whole match and every group the listed expressions have.
        m_data = pcre2_match_data_create(20, nullptr);
    }
    ~ReferenceRegex()
    {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }

    bool Usable() const { return m_code != nullptr; }

    // The next match of one run over the page from s; groups as start and end pairs.
    bool Next(const std::string &page, int s, int &p, int &e, std::vector<int> &groups) const
    {
        const int n = int(page.size());
        // A start past the end finds nothing, but a start equal to the size may still match empty
        // at the end.
        if (s > n)
            return false;
        // In UTF mode PCRE2 rejects a start offset inside a character, so the start moves past
        // continuation bytes to the next character's first byte.
        while (m_utf && s < n && (static_cast<unsigned char>(page[std::size_t(s)]) & 0xC0) == 0x80)
            ++s;
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(),
            PCRE2_SIZE(s), 0, m_data, nullptr);
        // A negative code means no match or a match error, and either one ends the walk.
        if (rc < 0)
            return false;
        const PCRE2_SIZE *v = pcre2_get_ovector_pointer(m_data);
        p = int(v[0]);
        e = int(v[1]);
        groups.clear();
        // rc counts the pairs up to the highest group that took part. Groups before it that did
        // not take part come back as PCRE2_UNSET and are stored as -1, so (a)(b)? on a gives 0 1 0
        // 1.
        for (int k = 0; k < 2 * rc; ++k)
            groups.push_back(v[k] == PCRE2_UNSET ? -1 : int(v[k]));
        return true;
    }

    // An empty match steps one byte so the walk cannot stall. x* on ab matches empty at 0 and the
    // next search starts at 1, while a match from 2 to 5 resumes at 5.
    static int After(int p, int e) { return e > p ? e : p + 1; }

private:
    static bool PageIsUtf8(const std::string &page)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // An empty pattern matches any subject at offset 0, so a failure can only come from
        // PCRE2's UTF check of the whole subject. An empty page therefore counts as UTF-8.
        pcre2_code *empty =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &error, &offset, nullptr);
        pcre2_match_data *data = pcre2_match_data_create(1, nullptr);
        const int rc = pcre2_match(
            empty, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), 0, 0, data, nullptr);
        pcre2_match_data_free(data);
        pcre2_code_free(empty);
        return rc >= 0;
    }

    pcre2_code *m_code = nullptr;
    pcre2_match_data *m_data = nullptr;
    bool m_utf = false;
};

// One run's matches from start, the first that accept(p, e) keeps; -1 when none.
template <class Accept>
int FirstKept(const ReferenceRegex &regex, const std::string &page, int start, Accept accept,
    std::vector<int> *groups = nullptr)
{
    std::vector<int> found;
    int p = 0, e = 0;
    // Matches follow one another from the end of the last, as one find-all run produces them,
    // rather than being retried from every position. A negative start is read as 0. Groups are
    // copied only for the match that is kept.
    for (int s = std::max(start, 0); regex.Next(page, s, p, e, found);
         s = ReferenceRegex::After(p, e)) {
        if (accept(p, e)) {
            if (groups)
                *groups = found;
            return p;
        }
    }
    return -1;
}

struct Scanned
{
    OwningArray<TAG> tags;
    CArray<COMMENT, COMMENT> comments;
    CArray<TEXT, TEXT> texts;

    explicit Scanned(CString &page)
    {
        // The text runs are worked out from the tags and comments, so they are scanned last.
        _identTags(page, tags);
        _identComments(page, comments);
        _identText(page, tags, comments, texts);
    }
};

// The literal rules of each kind, with the match's end for the end of a find text.
bool InRunsClassic(const CArray<TEXT, TEXT> &texts, int p, int e)
{
    // The runs are taken to be in ascending order. The walk refuses at the first run that begins
    // after p and accepts at the first run whose end reaches e. With runs 3 to 8 and 12 to 20, a
    // match from 5 to 8 is kept, and one from 6 to 13 is refused at the second run.
    for (const TEXT &t : texts) {
        if (p < t.start)
            return false;
        if (e <= t.end)
            return true;
    }
    return false;
}

bool WithOptionClassic(const Scanned &scan, const std::string &tagName, int option, int p, int e)
{
    if (option == WITHIN_TAG || option == NOT_WITHIN_TAG) {
        // Only the first record in scan order whose span from '>' to the closing '<' holds p
        // decides. Only p is tested, not the match's end. The record's name must equal tagName
        // exactly, case included.
        const TAG *first = nullptr;
        for (const TAG *t : scan.tags)
            if (!first && t->openGt <= p && p <= t->closeLt)
                first = t;
        const bool in = first && (tagName == ANY_TAG || first->name.str() == tagName);
        return in == (option == WITHIN_TAG);
    }
    if (option == INSIDE_COMMENT || option == OUTSIDE_COMMENT) {
        bool in = false;
        // A match counts as inside when some comment's span from dashOpen to dashClose holds all
        // of it.
        for (const COMMENT &c : scan.comments)
            in = in || (c.dashOpen <= p && e <= c.dashClose);
        return in == (option == INSIDE_COMMENT);
    }
    // Options past the four scopes keep nothing.
    return false;
}

std::string Lowered(std::string text)
{
    // Only ASCII letters are lowered, so tagName can be compared with the lower-case names refhtml
    // records.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool AcceptedHtml(const refhtml::Page &page, const std::string &tagName, int option, int p, int e)
{
    if (option == TextFinder::TEXT_RUNS) {
        // A match is accepted when it lies wholly inside any run, whatever order the runs come in.
        for (auto [s, end] : page.texts)
            if (s <= p && e <= end)
                return true;
        return false;
    }
    if (option == WITHIN_TAG || option == NOT_WITHIN_TAG) {
        bool within = false;
        for (const refhtml::Element &x : page.elements)
            within = within
                || (x.closeLt >= 0 && (tagName == ANY_TAG || x.name == Lowered(tagName))
                    && x.openGt + 1 <= p && e <= x.closeLt);
        return within == (option == WITHIN_TAG);
    }
    if (option == INSIDE_COMMENT || option == OUTSIDE_COMMENT) {
        bool inside = false;
        for (const refhtml::Comment &c : page.comments)
            inside = inside || (c.dataStart <= p && e <= c.dataEnd);
        return inside == (option == INSIDE_COMMENT);
    }
    return false;
}

// The replacement of a match by the templates the test uses: "$0" and "$1" and plain bytes.
std::string Filled(
    const std::string &page, const std::string &replacement, const std::vector<int> &groups)
{
    std::string out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        // A '$' followed by a byte takes that byte as a group number. A group that does not exist
        // or was left unset adds nothing, and a '$' as the last byte is copied as it is. With
        // groups 3 7 4 5, [$1] gives [, the page's byte at 4, then ].
        if (replacement[i] == '$' && i + 1 < replacement.size()) {
            const std::size_t g = std::size_t(replacement[++i] - '0');
            if (2 * g + 1 < groups.size() && groups[2 * g] >= 0)
                out += page.substr(
                    std::size_t(groups[2 * g]), std::size_t(groups[2 * g + 1] - groups[2 * g]));
        } else {
            out += replacement[i];
        }
    }
    return out;
}

struct Case
{
    std::string pattern;
    MODIFIER modifier;
};

Case RandomCase(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(REGEXES)) - 1);
    std::uniform_int_distribution<int> flag(0, 1);
    Case c;
    c.pattern = REGEXES[pick(rng)];
    // Every case sets the regex option. matchCase is drawn as 0 or 1, and a 0 makes the reference
    // caseless.
    c.modifier.regex = 1;
    c.modifier.matchCase = flag(rng);
    return c;
}

std::string Trace(const std::string &page, const Case &c)
{
    std::string out = "page \"";
    for (char ch : page) {
        const unsigned char u = static_cast<unsigned char>(ch);
        // Control bytes and every byte from 0x7f up are written as \xNN, so the trace stays on one
        // readable line and shows bytes that are not UTF-8.
        if (u < 0x20 || u >= 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\" regex \"" + c.pattern + "\" case " + std::to_string(c.modifier.matchCase);
}

// A find-all walk: each search starts where the finder says the next one does. An expression
// that compiles for UTF-8 pages only finds nothing on another page, and says why.
// (A text option none of the four searches nothing at all.)
template <class Expected>
void WalkAgrees(const ReferenceRegex &regex, TextFinder &finder, CString &document,
    Expected expected, bool searches = true)
{
    if (!regex.Usable()) {
        // An expression the reference cannot compile for this page must make the finder return -1.
        // The fault must be NOT_FOR_PAGE, or SearchFault::NONE when the option searches nothing.
        ASSERT_EQ(finder.Find(document, 0), -1);
        ASSERT_EQ(LastSearchFault(), searches ? SearchFault::NOT_FOR_PAGE : SearchFault::NONE);
        return;
    }
    // A page gets at most twelve steps. Each start comes from the finder's NextStart, so the
    // reference is asked from exactly where the finder resumes, and the walk ends once both answer
    // -1.
    for (int start = 0, steps = 0; steps < 12; ++steps) {
        const int want = expected(start);
        const int got = finder.Find(document, start);
        ASSERT_EQ(got, want) << "start " << start;
        ASSERT_EQ(LastSearchFault(), SearchFault::NONE);
        if (want < 0)
            return;
        start = finder.NextStart();
    }
}

TEST(RegexDifferential, AnyInstanceKeepsEveryMatchOfOneRun)
{
    std::mt19937 rng(SEED);
    // The templates cycle with the page index: deletion, a fixed byte, the whole match wrapped in
    // angle brackets, and group 1 in square brackets.
    const char *const TEMPLATES[] = { "", "X", "<$0>", "[$1]" };
    for (int i = 0; i < PAGES; ++i) {
        const std::string page = RandomPage(rng);
        const Case c = RandomCase(rng);
        SCOPED_TRACE(Trace(page, c));
        ReferenceRegex regex(c.pattern, c.modifier.matchCase == 0, page);
        CString document(page);
        TextFinder finder(CString(c.pattern), CString(), c.modifier, TextFinder::ANY_INSTANCE,
            CArray<TAG *, TAG *>(), CArray<COMMENT, COMMENT>(), CArray<TEXT, TEXT>());
        WalkAgrees(regex, finder, document, [&](int start) {
            // With ANY_INSTANCE every match of the run is kept.
            return FirstKept(regex, page, start, [](int, int) { return true; });
        });

        // The replacement check needs a compiled expression.
        if (!regex.Usable())
            continue;
        // One replacement in place, as a single Replace makes it.
        const std::string replacement = TEMPLATES[std::size_t(i) % std::size(TEMPLATES)];
        std::vector<int> groups;
        // The first match from 0 and its groups decide where the replacement lands and what fills
        // it.
        const int want = FirstKept(
            regex, page, 0, [](int, int) { return true; }, &groups);
        CString changed(page), find(c.pattern), replaceText(replacement);
        MODIFIER m = c.modifier;
        m.replace = 1;
        ASSERT_EQ(_findHTMLSource(find, replaceText, m, changed), want);
        std::string expected = page;
        // The replaced span is groups[1] - groups[0], the length of the whole match, so an empty
        // match becomes a pure insertion.
        if (want >= 0)
            expected.replace(std::size_t(want), std::size_t(groups[1] - groups[0]),
                Filled(page, replacement, groups));
        ASSERT_EQ(changed.str(), expected);
    }
}

TEST(RegexDifferential, TextKeepsTheMatchesInsideOneRun)
{
    std::mt19937 rng(SEED + 1);
    for (int i = 0; i < PAGES; ++i) {
        const std::string page = RandomPage(rng);
        const Case c = RandomCase(rng);
        SCOPED_TRACE(Trace(page, c));
        CString document(page);
        Scanned scan(document);
        ReferenceRegex regex(c.pattern, c.modifier.matchCase == 0, page);
        TextFinder finder(CString(c.pattern), CString(), c.modifier, TextFinder::TEXT_RUNS,
            scan.tags, scan.comments, scan.texts);
        WalkAgrees(regex, finder, document, [&](int start) {
            // With no text runs, or a start at or past the page end, the reference expects no
            // match without running the expression.
            if (scan.texts.IsEmpty() || start >= int(page.size()))
                return -1;
            return FirstKept(
                regex, page, start, [&](int p, int e) { return InRunsClassic(scan.texts, p, e); });
        });
    }
}

TEST(RegexDifferential, TextOptionKeepsTheMatchesInItsScope)
{
    const char *const NAMES[] = { "[any tag]", "b", "p", "a", "i", "B" };
    std::mt19937 rng(SEED + 2);
    std::uniform_int_distribution<int> pickName(0, int(std::size(NAMES)) - 1);
    // Option values run from 0 to 4. Any value past OUTSIDE_COMMENT searches nothing, and
    // WalkAgrees is told so through its last argument.
    std::uniform_int_distribution<int> pickOption(0, 4);
    for (int i = 0; i < PAGES; ++i) {
        const std::string page = RandomPage(rng);
        const Case c = RandomCase(rng);
        const std::string tagName = NAMES[pickName(rng)];
        const int option = pickOption(rng);
        SCOPED_TRACE(Trace(page, c) + " tag " + tagName + " option " + std::to_string(option));
        CString document(page);
        Scanned scan(document);
        ReferenceRegex regex(c.pattern, c.modifier.matchCase == 0, page);
        TextFinder finder(CString(c.pattern), CString(tagName), c.modifier, option, scan.tags,
            scan.comments, scan.texts);
        WalkAgrees(
            regex, finder, document,
            [&](int start) {
                return FirstKept(regex, page, start,
                    [&](int p, int e) { return WithOptionClassic(scan, tagName, option, p, e); });
            },
            option <= OUTSIDE_COMMENT);
    }
}

TEST(RegexDifferential, PagesReadByHtmlRulesKeepTheMatchesInTheirScope)
{
    const char *const NAMES[] = { "[any tag]", "b", "td", "p", "script", "i" };
    sorvex::testing::PageGenerator gen(SEED + 3);
    std::mt19937 rng(SEED + 3);
    for (int i = 0; i < PAGES; ++i) {
        std::string page = gen.page();
        // Some generated pages get random pieces appended, so torn markup follows the generated
        // HTML.
        if (gen.chance(30))
            page += RandomPage(rng);
        const Case c = RandomCase(rng);
        const std::string tagName = gen.pick(NAMES);
        // The option is TEXT_RUNS or one of the four scope values drawn by below(4).
        const int option = gen.chance(30) ? TextFinder::TEXT_RUNS : gen.below(4);
        SCOPED_TRACE(Trace(page, c) + " tag " + tagName + " option " + std::to_string(option));
        CString document(page);
        HtmlPage html(document);
        // The library's HtmlPage reading drives the finder, while refhtml::Read gives the slow
        // reading whose scopes decide the expected match.
        const refhtml::Page want = refhtml::Read(page);
        ReferenceRegex regex(c.pattern, c.modifier.matchCase == 0, page);
        TextFinder finder(CString(c.pattern), CString(tagName), c.modifier, option, html);
        WalkAgrees(regex, finder, document, [&](int start) {
            if (option == TextFinder::TEXT_RUNS
                && (want.texts.empty() || start >= int(page.size())))
                return -1;
            return FirstKept(regex, page, start,
                [&](int p, int e) { return AcceptedHtml(want, tagName, option, p, e); });
        });
    }
}

// The classic tag search whose Containing and Not Containing rows hold expressions, and whose
// With Attribute rows compare by "~": each element in turn, its condition text searched whole.
TEST(RegexDifferential, TagConditionsHoldTheStartTagsToTheirExpressions)
{
    const char *const NAMES[] = { "[any tag]", "a", "b", "p" };
    const char *const TEXTS[] = { "href=\"https?:", "b", "^a", "\\w+=", "x$", "(?i)HREF",
        "\xc3\xa9", "a|p", "=\"" };
    const char *const VALUES[] = { "^https?:", "x", "^$", ".", "\xc3\xa9" };
    std::mt19937 rng(SEED + 4);
    auto pick = [&](auto &items) {
        return items[std::uniform_int_distribution<int>(0, int(std::size(items)) - 1)(rng)];
    };
    for (int i = 0; i < PAGES; ++i) {
        const std::string page = RandomPage(rng);
        const std::string tagName = pick(NAMES);
        CArray<MODIFIEREX *, MODIFIEREX *> rows;
        std::vector<std::unique_ptr<MODIFIEREX>> owned;
        // Each case has one or two rows. About a third hold an href value expression under
        // condition 0; the rest are condition 2 or 3 expressions over the start tag text.
        const int rowCount = 1 + int(rng() % 2);
        for (int r = 0; r < rowCount; ++r) {
            auto row = std::make_unique<MODIFIEREX>();
            row->condition = rng() % 3 == 0 ? 0 : 2 + int(rng() % 2);
            row->comparison = 4;
            row->attribute = row->condition == 0 ? CString("href") : CString(pick(TEXTS));
            row->value = pick(VALUES);
            rows.Add(row.get());
            owned.push_back(std::move(row));
        }
        SCOPED_TRACE("page \"" + page + "\" tag " + tagName);
        CString document(page);
        TagIndex index(document);
        MODIFIER m;
        m.regex = 1;
        for (int start = 0, steps = 0; steps < 10; ++steps) {
            int want = -1;
            // Records are tried in index order, and the first whose rows all hold is the answer. A
            // named search reports the position after '<', where the name starts; any tag reports
            // the '<' itself.
            for (int k = 0; k < index.GetSize() && want < 0; ++k) {
                const TAG &t = index.GetAt(k);
                const int at = t.openLt + (tagName == ANY_TAG ? 0 : 1);
                if (at < start || (tagName != ANY_TAG && t.name.str() != tagName))
                    continue;
                std::string text;
                // The condition text drops spaces, tabs, newlines and backspaces, as the classic
                // tag search does.
                for (int b = t.openLt + 1; b < t.openGt; ++b)
                    if (page[std::size_t(b)] != ' ' && page[std::size_t(b)] != '\t'
                        && page[std::size_t(b)] != '\n' && page[std::size_t(b)] != '\b')
                        text += page[std::size_t(b)];
                bool meets = true;
                for (const MODIFIEREX *row : rows) {
                    std::vector<int> groups;
                    int p = 0, e = 0;
                    if (row->condition == 0) {
                        // The href value is taken as testRow takes it: the first href, the first
                        // =" after it, and the next double quote searched from one byte into the
                        // value. A missing href, =" or closing quote fails the row.
                        const std::size_t a = text.find("href");
                        const std::size_t q = a == std::string::npos ? a : text.find("=\"", a + 1);
                        const std::size_t close = q == std::string::npos || q + 3 > text.size()
                            ? std::string::npos
                            : text.find('"', q + 3);
                        if (close == std::string::npos) {
                            meets = false;
                            continue;
                        }
                        const std::string value = text.substr(q + 2, close - q - 2);
                        // The value expression is compiled against the value alone and matched
                        // case-sensitively, and any match in the value meets the row.
                        ReferenceRegex regex(row->value.str(), false, value);
                        meets = meets && regex.Next(value, 0, p, e, groups);
                    } else {
                        ReferenceRegex regex(row->attribute.str(), false, text);
                        // Condition 2 needs the expression to match somewhere in the text;
                        // condition 3 needs it to match nowhere.
                        meets = meets && regex.Next(text, 0, p, e, groups) == (row->condition == 2);
                    }
                }
                if (meets)
                    want = at;
            }
            m.start = start;
            ASSERT_EQ(index.FindTag(CString(tagName), m, rows, 0, document), want)
                << "start " << start;
            if (want < 0)
                break;
            // The next search starts one byte after the reported position.
            start = want + 1;
        }
    }
}

} // namespace
