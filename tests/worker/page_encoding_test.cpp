// Pages in the encodings of the web: each is found by the UTF-8 text typed, and a change is
// written in the page's own encoding with every byte outside it as it was.
#include "page_encoding.h"
#include "pass_recorder.h"
#include "pass_variants.h"
#include "recording_host.h"
#include "search_pass.h"
#include "target_files.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <random>

using namespace sorvex;

namespace {

using Row = RecordingHost::Row;

// text (UTF-8) in the converter's encoding; the test's own conversion, apart from the program's.
std::string Encoded(const std::string &text, const char *converter)
{
    // iconv_open returns iconv_t(-1) when the converter name is unknown. That fails the test, and
    // the converter name goes into the message.
    const iconv_t cd = iconv_open(converter, "UTF-8");
    EXPECT_NE(cd, iconv_t(-1)) << converter;
    // The buffer is never grown, so it is sized in advance: four bytes for each input byte plus 16
    // for what the flush at the end may add.
    std::string out(text.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    char *o = out.data();
    std::size_t outLeft = out.size();
    // A character the target encoding lacks makes iconv fail. That fails the test, and the bytes
    // converted up to that point are kept.
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), std::size_t(-1)) << converter;
    // A call with null input flushes the converter, which lets a stateful encoding such as
    // ISO-2022-JP write its sequence for returning to the initial state.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    // outLeft counts the bytes still unused at the end of the buffer, so this resize keeps exactly
    // the bytes that were written.
    out.resize(out.size() - outLeft);
    return out;
}

// Converts the character to UTF-32LE and assembles the first four bytes with the last one most
// significant. For "é" the bytes are E9 00 00 00 and the result is 0xE9, which is 233.
char32_t CodePoint(const std::string &character)
{
    const std::string bytes = Encoded(character, "UTF-32LE");
    char32_t cp = 0;
    for (int i = 3; i >= 0; --i)
        cp = cp << 8 | static_cast<unsigned char>(bytes[std::size_t(i)]);
    return cp;
}

std::string ReplacedBytes(std::string bytes, const std::string &from, const std::string &to)
{
    // The next search begins after the inserted bytes, so a replacement that contains from can't
    // be found and replaced again.
    for (std::size_t at = bytes.find(from); at != std::string::npos;
         at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
    return bytes;
}

// Builds a find-all job over one file, with a resume-position array of size 1. The callers set the
// replace fields and the tag fields on top of it.
SearchJob PageJob(const TempTree &tree, const std::string &name, const std::string &find)
{
    SearchJob job;
    job.m_files.Add(tree.Path(name));
    job.m_resumePositions.SetSize(1);
    job.m_strFind = CString(find);
    job.m_bFindAll = 1;
    return job;
}

// Runs a find pass under a variant and an optional fallback encoding, which must finish as
// PASS_COMPLETED. Every row's path is renamed "page", so rows from the encoded page and from its
// UTF-8 copy can be compared directly.
std::vector<Row> FindRows(const TempTree &tree, const std::string &name, const std::string &find,
    const PassVariant &variant, const Encoding *fallback = nullptr)
{
    SearchJob job = PageJob(tree, name, find);
    PassSettings settings;
    variant.Apply(job, settings);
    settings.m_pFallbackEncoding = fallback;
    RecordingHost host;
    EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
    std::vector<Row> rows = host.Rows();
    for (Row &row : rows)
        row.path = "page";
    return rows;
}

// The record of a replace run, kept in memory: what each page held before and after.
class MemoryRecorder : public PassRecorder
{
public:
    void SetTargetCount(int) override { }
    bool RecordPage(const std::string &path, const std::string &, bool,
        std::optional<std::string_view> before, std::optional<std::string_view> after,
        bool) override
    {
        m_path = path;
        befores.emplace_back(before.value_or("<none>"));
        afters.emplace_back(after.value_or("<none>"));
        return true;
    }
    bool Sync() override { return true; }
    int PagesRecorded() const override { return int(befores.size()); }
    const std::string &LastPagePath() const override { return m_path; }
    void PageWritten(int, const std::string &) override { }
    const std::string &ErrorPath() const override { return m_path; }
    int ErrorNumber() const override { return 0; }
    void Finish(bool) override { }

    // Public, so the tests read what each page held before and after the change.
    std::vector<std::string> befores, afters;

private:
    std::string m_path;
};

// A replace-all of find by replace on the page; the host's calls and the record.
struct ReplaceRun
{
    RecordingHost host;
    // A shared pointer, because ReplaceAll hands it to settings.m_pJournal while the test keeps
    // reading it afterwards.
    std::shared_ptr<MemoryRecorder> record = std::make_shared<MemoryRecorder>();
};

// Like FindRows, except the job replaces every match and the pass's record goes into run.record.
void ReplaceAll(ReplaceRun &run, const TempTree &tree, const std::string &name,
    const std::string &find, const std::string &replace, const PassVariant &variant,
    const Encoding *fallback = nullptr)
{
    SearchJob job = PageJob(tree, name, find);
    job.m_strReplace = CString(replace);
    job.m_bReplace = 1;
    PassSettings settings;
    variant.Apply(job, settings);
    settings.m_pJournal = run.record;
    settings.m_pFallbackEncoding = fallback;
    EXPECT_EQ(RunSearchPass(job, settings, run.host, nullptr), PASS_COMPLETED);
}

// The first variant, used where a single run is enough rather than one under each variant.
const PassVariant ONE_THREAD = PASS_VARIANTS[0];

} // namespace

// FindEncoding trims surrounding blanks, ignores case and maps aliases such as "latin1" and
// "us-ascii" onto the name they stand for. "x-user-defined", "iso-2022-kr" and labels it does not
// know give null.
TEST(PageEncoding, LabelsNameTheStandardsEncodings)
{
    struct Case
    {
        const char *label;
        const char *name; // null: none
    } cases[] = {
        { "utf-8", "utf-8" },
        { "UTF8", "utf-8" },
        { " latin1\t", "windows-1252" },
        { "ISO-8859-1", "windows-1252" },
        { "us-ascii", "windows-1252" },
        { "iso-8859-2", "iso-8859-2" },
        { "EUC-KR", "euc-kr" },
        { "ks_c_5601-1987", "euc-kr" },
        { "Shift_JIS", "shift_jis" },
        { "x-sjis", "shift_jis" },
        { "gb2312", "gbk" },
        { "GB18030", "gb18030" },
        { "big5-hkscs", "big5" },
        { "utf-16", "utf-16le" },
        { "x-user-defined", nullptr },
        { "iso-2022-kr", nullptr }, // the standard's "replacement": never text
        { "latin-1", nullptr },
        { "", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Encoding *e = FindEncoding(c.label);
        EXPECT_EQ(e ? e->name : "none", c.name ? c.name : "none");
    }
    // The count of names is fixed at 38, and the trailing comment names the labels kept out of it.
    EXPECT_EQ(EncodingNames().size(), 38u); // all but "replacement" and "x-user-defined"
}

// DeclaredEncoding looks only within the first 1024 bytes. It skips comments, passes over an
// unknown label to a later declaration, reads a UTF-16 declaration as UTF-8 and reads
// x-user-defined as windows-1252.
TEST(PageEncoding, DeclarationsInTheFirstKilobyte)
{
    struct Case
    {
        const char *name;
        std::string page;
        const char *declared; // null: none
    } cases[] = {
        { "meta charset", "<html><head><meta charset=\"EUC-KR\">", "euc-kr" },
        { "unquoted, capitals", "<HTML><META CHARSET=shift_jis>", "shift_jis" },
        { "http-equiv",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
            "iso-8859-2" },
        { "xml declaration", "<?xml version=\"1.0\" encoding='GB18030'?><html>", "gb18030" },
        { "in a comment", "<!-- <meta charset=euc-kr> --><p>", nullptr },
        { "after a comment", "<!-- x --><meta charset=euc-kr>", "euc-kr" },
        { "unknown, then known", "<meta charset=klingon><meta charset=koi8-r>", "koi8-r" },
        { "utf-16 declared in ASCII", "<meta charset=utf-16>", "utf-8" },
        { "x-user-defined", "<meta charset=x-user-defined>", "windows-1252" },
        { "not a meta", "<metadata charset=euc-kr>", nullptr },
        { "past 1024 bytes", std::string(1024, ' ') + "<meta charset=euc-kr>", nullptr },
        { "none", "<html><p>charset=euc-kr</p>", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Encoding *e = DeclaredEncoding(c.page);
        EXPECT_EQ(e ? e->name : "none", c.declared ? c.declared : "none");
    }
}

TEST(PageEncoding, PagesInEachEncodingAreFoundAndChangedInPlace)
{
    struct Case
    {
        const char *name;
        const char *encoding;
        const char *converter;
        std::string mark;
        const char *declaration;
        const char *word; // found and replaced
        const char *other; // of the same script, left alone
        const char *replacement;
        const char *foreign; // a character the encoding lacks; null: it has them all
        // A rawTail is appended after conversion, so the test can check that bytes outside the
        // changed words stay as they were even when they are unusual for the encoding.
        std::string rawTail; // bytes put after the text as they are (a form a converter would
                             // not write itself)
    } cases[] = {
        { "utf-8", "utf-8", "UTF-8", "", "", "café", "naïve", "thé", nullptr, "" },
        { "utf-8 with a mark", "utf-8", "UTF-8", "\xEF\xBB\xBF", "", "café", "naïve", "thé",
            nullptr, "" },
        { "utf-16le", "utf-16le", "UTF-16LE", "\xFF\xFE", "", "지원", "서버", "thé", nullptr, "" },
        { "utf-16be", "utf-16be", "UTF-16BE", "\xFE\xFF", "", "café", "日本", "도움", nullptr, "" },
        { "windows-1252, undeclared", "windows-1252", "CP1252", "", "", "café", "naïve", "€uro",
            "ł", "\x81" },
        { "iso-8859-2", "iso-8859-2", "ISO-8859-2", "", "<meta charset=\"iso-8859-2\">\n", "łódź",
            "żółw", "Kraków", "€", "" },
        { "euc-kr", "euc-kr", "CP949", "",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-KR\">\n", "지원",
            "서버", "도움", "😀", "" },
        { "shift_jis", "shift_jis", "CP932", "", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n",
            "表示", "日本語", "ソ連", "😀", "\xED\x40" },
        { "gb18030", "gb18030", "GB18030", "", "<meta charset=gb18030>\n", "中文", "汉字", "😀字",
            nullptr, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string word = c.word, other = c.other;
        // The word appears three times, in an attribute, after a blank and between two copies of
        // other. The lines end in CR LF and in LF, and the page may start with a declaration.
        const std::string text = std::string(c.declaration) + "<html>\r\n<body><p title=\"" + word
            + "\">" + other + " " + word + "</p>\nline " + other + word + other + "\r\n"
            + "</body></html>\n";
        const std::string bytes = c.mark + Encoded(text, c.converter) + c.rawTail;
        // utf8.html holds the same text unconverted and is the reference the encoded page's rows
        // must equal.
        TempTree tree({ { "page.html", bytes }, { "utf8.html", text } });

        // Under every variant, the encoded page has to give exactly the rows of the UTF-8 copy.
        ForEachPassVariant([&](const PassVariant &variant) {
            const std::vector<Row> rows = FindRows(tree, "page.html", word, variant);
            EXPECT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows, FindRows(tree, "utf8.html", word, variant));
        });

        // Each change in the page's bytes, every other byte as it was, the mark kept.
        ReplaceRun run;
        ReplaceAll(run, tree, "page.html", word, c.replacement, ONE_THREAD);
        // The expected page is the original bytes with each encoded word swapped for the encoded
        // replacement, so the mark, the rawTail and every other byte stay as they were.
        const std::string changed =
            ReplacedBytes(bytes, Encoded(word, c.converter), Encoded(c.replacement, c.converter));
        EXPECT_EQ(tree.Read("page.html"), changed);
        // No "skipped" call: the page was read as text, not passed over.
        EXPECT_EQ(run.host.CallsStarting("skipped"), std::vector<std::string>());
        // The record holds bytes, so that an undo puts back the page as it was on disk.
        ASSERT_EQ(run.record->befores.size(), 1u);
        EXPECT_EQ(run.record->befores[0], bytes);
        EXPECT_EQ(run.record->afters[0], changed);

        // Replacing other, which is still on the page, with a character the encoding lacks has to
        // leave the page alone. The host has to be told the path, the encoding and the character's
        // code point, and nothing may be recorded.
        if (c.foreign) {
            ReplaceRun refused;
            ReplaceAll(refused, tree, "page.html", other, c.foreign, ONE_THREAD);
            EXPECT_EQ(tree.Read("page.html"), changed);
            EXPECT_EQ(refused.host.CallsStarting("not encodable"),
                std::vector<std::string> { "not encodable " + tree.PathString("page.html") + " "
                    + c.encoding + " " + std::to_string(CodePoint(c.foreign)) });
            EXPECT_TRUE(refused.record->befores.empty());
        }
    }
}

// Without find-all, only the first match is replaced, which is the one inside the class attribute,
// because expected swaps the bytes at bytes.find(from) alone.
TEST(PageEncoding, OneReplaceAndTagActionsAreWrittenInPlaceToo)
{
    const std::string bytes = Encoded("<meta charset=euc-kr>\r\n<p class=\"지원\">지원 서버</p>\r\n"
                                      "<b>지원</b>\n",
        "CP949");
    {
        TempTree tree({ { "page.html", bytes } });
        SearchJob job = PageJob(tree, "page.html", "지원");
        job.m_bFindAll = 0;
        job.m_strReplace = "도움";
        job.m_bReplace = 1;
        RecordingHost host;
        EXPECT_EQ(RunSearchPass(job, host, nullptr), PASS_COMPLETED);
        const std::string from = Encoded("지원", "CP949");
        std::string expected = bytes;
        expected.replace(expected.find(from), from.size(), Encoded("도움", "CP949"));
        EXPECT_EQ(tree.Read("page.html"), expected);
    }
    // A tag action that sets title on the p tag has to rewrite only that tag, in the page's own
    // encoding.
    ForEachPassVariant([&](const PassVariant &variant) {
        TempTree tree({ { "page.html", bytes } });
        SearchJob job = PageJob(tree, "page.html", "");
        job.m_nFindWhat = 1;
        job.m_strTagName = "p";
        job.m_bNoConditions = 1;
        job.m_rows.Add({});
        job.m_nAction = ACTION_SET_ATTRIBUTE;
        job.m_strActionName = "title";
        job.m_strActionValue = "서버";
        job.m_bReplace = 1;
        PassSettings settings;
        variant.Apply(job, settings);
        RecordingHost host;
        EXPECT_EQ(RunSearchPass(job, settings, host, nullptr), PASS_COMPLETED);
        const std::string after = tree.Read("page.html");
        EXPECT_NE(after, bytes);
        // Before the tag and after it, the bytes as they were.
        const std::size_t tag = bytes.find("<p");
        EXPECT_EQ(after.substr(0, tag), bytes.substr(0, tag));
        const std::size_t rest = bytes.find("</p>");
        // The after page is compared from the end: the last bytes.size() - rest bytes have to
        // equal the original bytes from "</p>" onward.
        EXPECT_EQ(after.substr(after.size() - (bytes.size() - rest)), bytes.substr(rest));
        EXPECT_NE(after.find(Encoded("title=\"서버\"", "CP949")), std::string::npos);
    });
}

// A declared encoding is dropped when the bytes are not valid in it. Valid UTF-8 is tried before
// the declaration, and the replace is written in the encoding the page was actually read in.
TEST(PageEncoding, ADeclarationThePageIsNotValidInGivesWay)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        const char *find;
        const char *replace;
        std::string expected;
    } cases[] = {
        // Windows-1252 bytes under an EUC-KR declaration: 0xE9 followed by a blank is no
        // EUC-KR; the page reads as windows-1252.
        { "euc-kr declared, windows-1252 bytes", "<meta charset=euc-kr><p>caf\xE9 ok\x81</p>",
            "café", "thé", "<meta charset=euc-kr><p>th\xE9 ok\x81</p>" },
        // UTF-8 bytes under a Shift_JIS declaration: valid UTF-8 comes first.
        { "shift_jis declared, utf-8 bytes", "<meta charset=shift_jis><p>caf\xC3\xA9</p>", "café",
            "thé", "<meta charset=shift_jis><p>th\xC3\xA9</p>" },
        // A UTF-8 declaration on bytes that are no UTF-8.
        { "utf-8 declared, latin bytes", "<meta charset=utf-8>na\xEFve", "naïve", "naive",
            "<meta charset=utf-8>naive" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree({ { "page.html", c.bytes } });
        EXPECT_EQ(FindRows(tree, "page.html", c.find, ONE_THREAD).size(), 1u);
        ReplaceRun run;
        ReplaceAll(run, tree, "page.html", c.find, c.replace, ONE_THREAD);
        EXPECT_EQ(tree.Read("page.html"), c.expected);
    }
}

// Pure ASCII text fits every encoding, so the inserted characters go into the declared encoding
// when there is one, otherwise into the fallback, otherwise into UTF-8. A utf-8 declaration wins
// over a fallback.
TEST(PageEncoding, AnAsciiPageTakesNewCharactersInItsEncoding)
{
    struct Case
    {
        const char *name;
        std::string page;
        const Encoding *fallback;
        std::string expected;
    } cases[] = {
        { "declared", "<meta charset=euc-kr><p>help</p>", nullptr,
            "<meta charset=euc-kr><p>" + Encoded("도움", "CP949") + "</p>" },
        { "the fallback", "<p>help</p>", FindEncoding("euc-kr"),
            "<p>" + Encoded("도움", "CP949") + "</p>" },
        { "neither: UTF-8", "<p>help</p>", nullptr, "<p>도움</p>" },
        { "declared utf-8 beats the fallback", "<meta charset=utf-8><p>help</p>",
            FindEncoding("euc-kr"), "<meta charset=utf-8><p>도움</p>" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree({ { "page.html", c.page } });
        ReplaceRun run;
        ReplaceAll(run, tree, "page.html", "help", "도움", ONE_THREAD, c.fallback);
        EXPECT_EQ(tree.Read("page.html"), c.expected);
    }
}

// Without a fallback, the ISO-8859-2 bytes are not read as Polish text and the word is not found.
// With "latin2" as the fallback, exactly one row is expected.
TEST(PageEncoding, TheFallbackReadsPagesThatTellNothing)
{
    const std::string bytes = "<p>" + Encoded("żółw łódź", "ISO-8859-2") + "</p>";
    TempTree tree({ { "page.html", bytes } });
    EXPECT_EQ(FindRows(tree, "page.html", "łódź", ONE_THREAD).size(), 0u);
    EXPECT_EQ(FindRows(tree, "page.html", "łódź", ONE_THREAD, FindEncoding("latin2")),
        (std::vector<Row> { { "page", 1, 12 } }));
}

// UTF-16 is read only with a leading mark. A page without the mark, with a zero character, or of
// odd length is passed over with a single "skipped" call and no rows.
TEST(PageEncoding, Utf16NeedsItsMarkAndNoZeroCharacter)
{
    const std::string text = "<p>\r\ncafé</p>";
    struct Case
    {
        const char *name;
        std::string bytes;
        bool binary;
    } cases[] = {
        { "marked", "\xFF\xFE" + Encoded(text, "UTF-16LE"), false },
        { "unmarked", Encoded(text, "UTF-16LE"), true },
        { "a zero character", "\xFE\xFF" + Encoded(text, "UTF-16BE") + std::string(2, '\0'), true },
        { "odd length", "\xFF\xFE" + Encoded(text, "UTF-16LE") + "x", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree({ { "page.html", c.bytes } });
        SearchJob job = PageJob(tree, "page.html", "café");
        RecordingHost host;
        RunSearchPass(job, host, nullptr);
        EXPECT_EQ(host.Rows().size(), c.binary ? 0u : 1u);
        EXPECT_EQ(host.CallsStarting("skipped").size(), c.binary ? 1u : 0u);
    }
}

// An ISO-2022-JP page can be searched, but the replace is refused as "not encodable" with code
// point 0, and the bytes on disk stay as they were.
TEST(PageEncoding, StatefulPagesAreSearchedButNeverChanged)
{
    const std::string bytes =
        "<meta charset=iso-2022-jp><p>" + Encoded("日本語のページ", "ISO-2022-JP") + "</p>";
    TempTree tree({ { "page.html", bytes } });
    EXPECT_EQ(FindRows(tree, "page.html", "ページ", ONE_THREAD).size(), 1u);
    ReplaceRun run;
    ReplaceAll(run, tree, "page.html", "ページ", "本", ONE_THREAD);
    EXPECT_EQ(tree.Read("page.html"), bytes);
    EXPECT_EQ(run.host.CallsStarting("not encodable"),
        std::vector<std::string> {
            "not encodable " + tree.PathString("page.html") + " iso-2022-jp 0" });
}

// Random pages of markup and of letters each encoding has, converted to it: the same rows as
// the UTF-8 page, and a replace-all writes what the UTF-8 page's replace-all reads as.
TEST(PageEncoding, RandomPagesGiveTheSameRowsInEveryEncoding)
{
    struct Case
    {
        const char *label;
        const char *converter;
        std::string mark;
        std::vector<std::string> letters;
    } cases[] = {
        { "utf-16le", "UTF-16LE", "\xFF\xFE", { "é", "지", "원", "日", "😀" } },
        { "windows-1252", "CP1252", "", { "é", "€", "ß", "Ž", "ÿ" } },
        { "iso-8859-2", "ISO-8859-2", "", { "ł", "ó", "ź", "Ż", "đ" } },
        { "euc-kr", "CP949", "", { "지", "원", "서", "버", "똠" } },
        { "shift_jis", "CP932", "", { "表", "示", "ソ", "日", "ｱ" } },
        { "gb18030", "GB18030", "", { "中", "文", "汉", "€", "😀" } },
    };
    const std::vector<std::string> markup = { "<p>", "</p>", "<a href=\"", "\">", "\n", "\r\n", " ",
        "x", "ab", "<!-- ", " -->" };
    std::mt19937 random(31);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (int round = 0; round < 12; ++round) {
            // Even rounds declare the encoding with a meta tag. utf-16le is never declared this
            // way, since its mark identifies it.
            std::string text = c.label == std::string("utf-16le") || round % 2
                ? ""
                : "<meta charset=" + std::string(c.label) + ">";
            const int pieces = int(random() % 80);
            for (int i = 0; i < pieces; ++i)
                text += random() % 2 ? markup[random() % markup.size()]
                                     : c.letters[random() % c.letters.size()];
            std::string find = c.letters[random() % c.letters.size()];
            if (random() % 2)
                find += c.letters[random() % c.letters.size()];
            // The replacement ends in "\n", so every replace adds a line end and tests how line
            // ends are written back.
            const std::string replacement = c.letters[random() % c.letters.size()] + "\n";
            const std::string bytes = c.mark + Encoded(text, c.converter);
            TempTree tree({ { "page.html", bytes }, { "utf8.html", text } });
            // Pages that declare nothing are read in the fallback.
            const Encoding *fallback = FindEncoding(c.label);
            EXPECT_EQ(FindRows(tree, "page.html", find, ONE_THREAD, fallback),
                FindRows(tree, "utf8.html", find, ONE_THREAD))
                << text;
            ReplaceRun run, utf8;
            ReplaceAll(run, tree, "page.html", find, replacement, ONE_THREAD, fallback);
            ReplaceAll(utf8, tree, "utf8.html", find, replacement, ONE_THREAD);
            // The encoded page after its replace has to equal the mark plus the UTF-8 page's
            // result converted to the same encoding.
            EXPECT_EQ(tree.Read("page.html"), c.mark + Encoded(tree.Read("utf8.html"), c.converter))
                << text;
        }
    }
}

// The walk 32 bytes at a time against the plain one, on bytes made of pieces of every kind of
// good and bad UTF-8, cut at every place around the blocks' edges.
TEST(PageEncoding, TheVectorScanAgreesWithThePlainOne)
{
    // The first eleven pieces are the good ones. The last two are runs of 31 and 29 letters, which
    // push whatever comes next to different offsets around the 32-byte block edges.
    const std::vector<std::string> pieces = { "a", "\r\n", "<p>", std::string(1, '\0'), "\x1B",
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD",
        "\xED\x9F\xBF", "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xE0\x80\x80", "\xE0\xA0",
        "\xED\xA0\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE9",
        std::string(31, 'x'), std::string(29, 'y') };
    std::mt19937 random(32);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (int i = int(random() % 12); i > 0; --i) {
            // Mostly good pieces, so that a page holds one fault or none.
            const std::size_t good = 11;
            // Three times in four the piece comes from the good eleven, otherwise from all of
            // them, so most pages hold at most one fault.
            bytes += pieces[random() % 4 ? random() % good : random() % pieces.size()];
            if (random() % 3 == 0)
                bytes += pieces[24 + random() % 2];
        }
        // ScanPage(bytes, false) is the plain byte-by-byte walk, and the default call is the
        // 32-byte walk being checked against it.
        const PageScan plain = ScanPage(bytes, false), vector = ScanPage(bytes);
        ASSERT_EQ(vector.bUtf8, plain.bUtf8) << ::testing::PrintToString(bytes);
        ASSERT_EQ(vector.bZero, plain.bZero);
        ASSERT_EQ(vector.bEscape, plain.bEscape);
        ASSERT_EQ(vector.bReturn, plain.bReturn);
        // (The plain walk stops at the first fault, so it tells ASCII only of valid pages.)
        if (plain.bUtf8) {
            ASSERT_EQ(vector.bAscii, plain.bAscii);
        }
    }
}
