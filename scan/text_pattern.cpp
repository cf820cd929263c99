// Find texts as the searches use them: literals with their folds, regular expressions through
// PCRE2 with its JIT, replacement templates and the letter case of hits.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text_pattern.h"

#include "scan_internal.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <pcre2.h>
#include <unordered_map>

namespace sorvex {

namespace detail {

    // Owns one result of pcre2_compile. Copying is deleted, so the compiled code has a single
    // owner and is shared through shared_ptr. The destructor frees it, and pcre2_code_free ignores
    // a null pointer.
    struct CompiledRegex
    {
        // Null when compilation failed; error and offset then say why and where.
        pcre2_code *code = nullptr;
        // Set when the form was compiled with PCRE2_UTF. RunRegex then passes PCRE2_NO_UTF_CHECK,
        // so only validated subjects may be matched against such a form.
        bool utf = false;
        // PCRE2 error code from compilation, turned into a message by RegexProblem.
        int error = 0;
        // Offset in the pattern where compilation stopped, reported as the problem's offset.
        PCRE2_SIZE offset = 0;

        CompiledRegex() = default;
        CompiledRegex(const CompiledRegex &) = delete;
        CompiledRegex &operator=(const CompiledRegex &) = delete;
        ~CompiledRegex() { pcre2_code_free(code); }
    };

    namespace {

        // Enough for "$0" to "$99"; a match of an expression with more groups still reports the
        // first hundred.
        constexpr std::uint32_t GROUP_SLOTS = 100;
        // The JIT's stack grows up to this for patterns that need it; past it a match stops
        // like one at the match limit.
        constexpr std::size_t JIT_STACK_START = 32 * 1024;
        // The JIT stack starts at JIT_STACK_START (32 KiB) and may grow to this 8 MiB.
        constexpr std::size_t JIT_STACK_MOST = 8 * 1024 * 1024;
        // Compiled forms kept per thread; a search uses a handful, so a full cache is simply
        // emptied.
        constexpr std::size_t CACHE_MOST = 64;

        // What each thread keeps for its matches: one thread's searches never wait on
        // another's.
        struct ThreadRegexState
        {
            // Compile context that carries the newline setting for every compile on this thread.
            pcre2_compile_context *compile = nullptr;
            // Match context that carries the thread's JIT stack into each pcre2_match call.
            pcre2_match_context *match = nullptr;
            pcre2_jit_stack *jitStack = nullptr;
            // One match data block, reused by every match on the thread. Each RunRegex call
            // overwrites the offsets of the previous call, so callers copy what they need.
            pcre2_match_data *data = nullptr;
            // Keyed by the option bits followed by the pattern bytes. Values are shared, so a
            // RegexForms keeps its form alive after the cache is emptied.
            std::unordered_map<std::string, std::shared_ptr<const CompiledRegex>> cache;

            // All contexts use PCRE2's default allocator. The match data holds GROUP_SLOTS offset
            // pairs, so group numbers up to 99 fit.
            ThreadRegexState()
            {
                compile = pcre2_compile_context_create(nullptr);
                // Lines end at LF, CR or CRLF, so pages of any platform read alike.
                pcre2_set_newline(compile, PCRE2_NEWLINE_ANYCRLF);
                match = pcre2_match_context_create(nullptr);
                jitStack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MOST, nullptr);
                // Assigning the stack to the match context makes every JIT match that uses
                // state.match run on it instead of the small default stack.
                pcre2_jit_stack_assign(match, nullptr, jitStack);
                data = pcre2_match_data_create(GROUP_SLOTS, nullptr);
            }
            ~ThreadRegexState()
            {
                // The cache is cleared before the contexts are freed. Forms still held elsewhere
                // survive through their shared_ptr.
                cache.clear();
                pcre2_match_data_free(data);
                pcre2_jit_stack_free(jitStack);
                pcre2_match_context_free(match);
                pcre2_compile_context_free(compile);
            }
        };

        ThreadRegexState &threadState()
        {
            // Built on the first use in each thread and destroyed when that thread exits.
            thread_local ThreadRegexState state;
            return state;
        }

        // Returns the thread's cached form for this pattern and option set, or compiles one.
        // Failed compilations are cached too, so a bad pattern is not recompiled on every call.
        std::shared_ptr<const CompiledRegex> compileShared(
            std::string_view pattern, std::uint32_t options)
        {
            ThreadRegexState &state = threadState();
            // The raw bytes of options lead the key, so "a+" compiled with and without
            // PCRE2_CASELESS becomes two separate entries.
            std::string key(reinterpret_cast<const char *>(&options), sizeof options);
            key.append(pattern);
            auto found = state.cache.find(key);
            if (found != state.cache.end())
                return found->second;
            // Emptying the whole cache keeps it at most CACHE_MOST entries without tracking use.
            if (state.cache.size() >= CACHE_MOST)
                state.cache.clear();
            auto compiled = std::make_shared<CompiledRegex>();
            compiled->utf = (options & PCRE2_UTF) != 0;
            compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                pattern.size(), options, &compiled->error, &compiled->offset, state.compile);
            if (compiled->code)
                pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE); // the interpreter if not
            state.cache.emplace(std::move(key), compiled);
            return compiled;
        }

        // Builds the compile options. MULTILINE makes ^ and $ match at each line break of the
        // page. UCP makes \w, \d and case folding follow Unicode properties in UTF mode.
        std::uint32_t regexOptions(bool utf, bool caseless)
        {
            std::uint32_t options = PCRE2_MULTILINE;
            if (caseless)
                options |= PCRE2_CASELESS;
            // \C could split a character of a UTF-8 page; the pattern is checked beforehand.
            if (utf)
                options |= PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_NO_UTF_CHECK;
            return options;
        }

        // The five blank bytes: space, LF, tab, backspace and CR.
        bool isBlank(unsigned char c)
        {
            return c == ' ' || c == '\n' || c == '\t' || c == '\b' || c == '\r';
        }

        // A literal as an expression of UTF mode: letters stand for themselves (and fold with
        // the caseless option), every other ASCII byte is escaped, and with Ignore Whitespace a
        // blank stands for any of the five.
        std::string literalExpression(std::string_view text, bool ignoreWhitespace)
        {
            // Builds the expression byte by byte. For example "a.b" becomes "a\x2eb", and "k s"
            // with Ignore Whitespace becomes "k[\x20\x0a\x09\x08\x0d]s". Bytes from 0x80 are
            // copied unchanged, so multi-byte characters stay whole for UTF mode.
            std::string out;
            for (char ch : text) {
                const unsigned char c = (unsigned char)ch;
                if (ignoreWhitespace && isBlank(c)) {
                    out += "[\\x20\\x0a\\x09\\x08\\x0d]";
                } else if (c >= 0x80 || std::isalnum(c)) {
                    out += ch;
                } else {
                    static const char HEX[] = "0123456789abcdef";
                    out += "\\x";
                    // The high nibble, then the low one: '.' (0x2e) gives "\x2e".
                    out += HEX[c >> 4];
                    out += HEX[c & 15];
                }
            }
            return out;
        }

        // The first fault noted since the outermost SearchCall on this thread began; later faults
        // do not replace it.
        thread_local SearchFault lastFault = SearchFault::NONE;
        // Counts live SearchCall objects on this thread, so only the outermost one resets
        // lastFault.
        thread_local int searchDepth = 0;

        bool isWordByte(char c)
        {
            return std::isalnum((unsigned char)c) || c == '_';
        }

        // ---- The literal every match holds ------------------------------------------------

        struct RequiredLiteral
        {
            // The literal's bytes; empty means no literal is known.
            std::string text;
            bool prefix = false; // every match begins with it
        };

        // Past a quantifier at i, if one stands there; min receives its least count (1 when
        // there is none). False for a '{' that this reading does not take for sure.
        bool skipQuantifier(std::string_view p, std::size_t &i, int &min)
        {
            // Trace of "{2,5}": low becomes 2, the upper count is skipped, and i moves past '}'
            // with min 2. "{,3}" and a '{' at the pattern's end give false. A '{' followed by
            // something else returns true with i unchanged, and the caller then reads that '{' as
            // a plain byte. Counts are capped at 1000 so that long digit strings cannot overflow.
            min = 1;
            if (i >= p.size())
                return true;
            const char c = p[i];
            if (c == '?' || c == '*' || c == '+') {
                min = c == '+' ? 1 : 0;
                ++i;
            } else if (c == '{') {
                std::size_t j = i + 1;
                int low = 0;
                bool digits = false;
                while (j < p.size() && std::isdigit((unsigned char)p[j])) {
                    low = std::min(low * 10 + (p[j] - '0'), 1000);
                    digits = true;
                    ++j;
                }
                if (!digits)
                    return j < p.size() && p[j] != ','; // a '{' that stands for itself
                if (j < p.size() && p[j] == ',') {
                    ++j;
                    while (j < p.size() && std::isdigit((unsigned char)p[j]))
                        ++j;
                }
                if (j >= p.size() || p[j] != '}')
                    return false;
                min = low;
                i = j + 1;
            } else {
                return true;
            }
            // A trailing '?' or '+' changes greediness but not the least count, so min stays as
            // read.
            if (i < p.size() && (p[i] == '?' || p[i] == '+'))
                ++i; // lazy or possessive
            return true;
        }

        // Past the class that begins at i.
        bool skipClass(std::string_view p, std::size_t &i)
        {
            // A ']' right after '[' or '[^' is a member of the class, not its end. POSIX names
            // such as [:alpha:] are skipped whole. \Q, or a class with no closing ']', gives
            // false.
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '^')
                ++j;
            if (j < p.size() && p[j] == ']')
                ++j;
            while (j < p.size()) {
                if (p[j] == '\\') {
                    if (j + 1 < p.size() && p[j + 1] == 'Q')
                        return false;
                    // An escape inside the class spans two bytes, so "\]" does not close it.
                    j += 2;
                } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
                    const std::size_t close = p.find(":]", j + 2);
                    if (close == std::string_view::npos)
                        return false;
                    j = close + 2;
                } else if (p[j] == ']') {
                    i = j + 1;
                    return true;
                } else {
                    ++j;
                }
            }
            return false;
        }

        // Past the group that begins at i; false for groups that set options, call, branch on
        // conditions or hold verbs, which may change how what follows them reads.
        bool skipGroup(std::string_view p, std::size_t &i)
        {
            // Only capturing groups, non-capturing groups, lookarounds, atomic groups,
            // branch-reset groups and named groups are accepted. For example "(?i)abc" gives false
            // because 'i' sets an option.
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '*')
                return false;
            if (j < p.size() && p[j] == '?') {
                const char k = j + 1 < p.size() ? p[j + 1] : '\0';
                const char after = j + 2 < p.size() ? p[j + 2] : '\0';
                const bool plain = k == ':' || k == '=' || k == '!' || k == '>' || k == '|'
                    || k == '\''
                    || (k == '<' && (after == '=' || after == '!' || isWordByte(after)))
                    || (k == 'P' && after == '<');
                if (!plain)
                    return false;
            }
            // Nested parentheses raise depth. Escapes and classes are skipped whole, so a ')'
            // inside "[)]" or "\)" does not end the group.
            int depth = 0;
            while (j <= p.size()) {
                // The pattern ended before the group closed.
                if (j == p.size())
                    return false;
                const char c = p[j];
                if (c == '\\') {
                    if (j + 1 < p.size() && p[j + 1] == 'Q')
                        return false;
                    j += 2;
                } else if (c == '[') {
                    if (!skipClass(p, j))
                        return false;
                } else if (c == '(') {
                    ++depth;
                    ++j;
                } else if (c == ')') {
                    if (depth == 0) {
                        i = j + 1;
                        return true;
                    }
                    --depth;
                    ++j;
                } else {
                    ++j;
                }
            }
            return false;
        }

        // Past an escape of a letter or digit at i (a backslash); false for those whose length
        // or meaning this reading does not follow.
        bool skipLetterEscape(std::string_view p, std::size_t &i)
        {
            // Needs a byte at i + 1; requiredLiteral checks for it before calling. The listed
            // escapes have fixed meanings. \x{..} and \p{..} run to '}', a bare \x takes up to two
            // hex digits, and \pL takes one letter. Other escapes, such as back references or \Q,
            // give false.
            const char d = p[i + 1];
            i += 2;
            if (std::strchr("dDwWsShHvVRXbBAzZntrfea", d))
                return true;
            if (d == 'x' || d == 'p' || d == 'P') {
                if (i < p.size() && p[i] == '{') {
                    const std::size_t close = p.find('}', i);
                    if (close == std::string_view::npos)
                        return false;
                    i = close + 1;
                } else if (d == 'x') {
                    for (int k = 0; k < 2 && i < p.size() && std::isxdigit((unsigned char)p[i]);
                         ++k)
                        ++i;
                } else if (i < p.size()) {
                    ++i;
                }
                return true;
            }
            return false;
        }

        // The literal that every match of the expression holds, read conservatively from its
        // top level: anything this reading is not sure of gives none. Runs of plain bytes
        // between other atoms are the candidates; a top-level alternative gives none.
        RequiredLiteral requiredLiteral(std::string_view p)
        {
            // Trace of "foo\d+bar": "foo" is the run before any atom, so it becomes the prefix at
            // \d. Then "bar" forms a run that is no longer than best "foo". The result is {"foo",
            // true}. A top-level '|' means no branch is required, so the result is empty.
            std::string run, best, prefix;
            bool runIsPrefix = true; // nothing stands before the run
            bool prefixTaken = false;
            auto flush = [&] {
                if (runIsPrefix && !prefixTaken) {
                    prefix = run;
                    prefixTaken = true;
                }
                if (run.size() > best.size())
                    best = run;
                run.clear();
                runIsPrefix = false;
            };
            std::size_t i = 0;
            int min = 1;
            while (i < p.size()) {
                const char c = p[i];
                // Quantifiers after atoms are consumed by skipQuantifier, so one seen here stands
                // first or follows another quantifier. The reading gives up on that.
                if (c == '|' || c == ')' || c == '*' || c == '+' || c == '?')
                    return {};
                // Groups, classes, the dot, anchors and letter or digit escapes are not plain
                // bytes. Each one ends the current run, which is flushed once the atom and its
                // quantifier are skipped.
                if (c == '(' || c == '[' || c == '.' || c == '^' || c == '$'
                    || (c == '\\' && i + 1 < p.size() && std::isalnum((unsigned char)p[i + 1]))) {
                    const bool done = c == '(' ? skipGroup(p, i)
                        : c == '['             ? skipClass(p, i)
                        : c == '\\'            ? skipLetterEscape(p, i)
                                               : (++i, true);
                    if (!done || !skipQuantifier(p, i, min))
                        return {};
                    flush();
                    continue;
                }
                char literal = c;
                // An escaped punctuation byte stands for itself, so "\." adds '.' to the run. A
                // backslash at the very end gives no literal.
                if (c == '\\') {
                    if (i + 1 >= p.size())
                        return {};
                    literal = p[i + 1];
                    i += 2;
                } else {
                    ++i;
                }
                const std::size_t before = i;
                if (!skipQuantifier(p, i, min))
                    return {};
                if (i != before && (unsigned char)literal >= 0x80)
                    return {}; // a quantifier applies to a whole character or to one byte
                // An unquantified byte extends the run.
                if (i == before) {
                    run += literal;
                    continue;
                }
                // In "ab+c", the 'b' is kept because it appears at least once. The run is still
                // flushed, because further copies of 'b' may stand between it and 'c'.
                if (min > 0)
                    run += literal;
                flush();
            }
            flush();
            // A prefix is preferred when it is at least 3 bytes or as long as the best run. With
            // prefix "ab" and best "xyz", the best run wins and no prefix is reported.
            if (!prefix.empty() && (prefix.size() >= 3 || prefix.size() >= best.size()))
                return { prefix, true };
            return { best, false };
        }

        // ---- Letter case ------------------------------------------------------------------

        locale_t unicodeLocale()
        {
            // Created once per process. It is locale_t(0) when "C.UTF-8" is unavailable, and then
            // letters beyond ASCII keep their case.
            static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
            return locale;
        }

        // The code points of valid UTF-8.
        std::u32string decodeUtf8(std::string_view text)
        {
            // Expects UTF-8 that IsValidUtf8 has already accepted, as both callers ensure. The
            // lead byte gives the count of continuation bytes: "é" (C3 A9) decodes to (0x03 << 6)
            // | 0x29 = 0xE9.
            std::u32string out;
            for (std::size_t i = 0; i < text.size();) {
                const unsigned char c = (unsigned char)text[i];
                int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
                char32_t cp = extra == 0 ? c
                    : extra == 1         ? (c & 0x1F)
                    : extra == 2         ? (c & 0x0F)
                                         : (c & 0x07);
                for (int k = 1; k <= extra; ++k)
                    cp = (cp << 6) | ((unsigned char)text[i + std::size_t(k)] & 0x3F);
                out += cp;
                i += std::size_t(extra) + 1;
            }
            return out;
        }

        char32_t toUpper(char32_t c, bool unicode)
        {
            // ASCII is mapped directly, so the result never depends on the locale for those
            // letters.
            if (c < 0x80)
                return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
            locale_t locale = unicodeLocale();
            return unicode && locale ? char32_t(towupper_l(wint_t(c), locale)) : c;
        }

        char32_t toLower(char32_t c, bool unicode)
        {
            if (c < 0x80)
                return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
            locale_t locale = unicodeLocale();
            return unicode && locale ? char32_t(towlower_l(wint_t(c), locale)) : c;
        }

    } // namespace

    // Eight bytes at a time are skipped while none has its top bit set. Leads C0, C1 and F5 to FF
    // are rejected. Overlong forms, surrogates D800 to DFFF and code points past 10FFFF fail.
    // Empty text is valid. For example E2 84 AA decodes to 0x212A and passes.
    bool IsValidUtf8(std::string_view text)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        const unsigned char *end = p + text.size();
        while (p < end) {
            if (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    p += 8;
                    continue;
                }
            }
            const unsigned c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int extra;
            std::uint32_t cp;
            if (c >= 0xC2 && c <= 0xDF) {
                extra = 1;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            // The lead needs extra more bytes after it, so fewer than extra + 1 bytes left means a
            // cut-off character.
            if (end - p <= extra)
                return false;
            for (int k = 1; k <= extra; ++k) {
                if ((p[k] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (p[k] & 0x3F);
            }
            if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
                || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
                return false;
            p += extra + 1;
        }
        return true;
    }

    void NoteSearchFault(SearchFault fault)
    {
        // Keeps the first fault, so an earlier cause is not hidden by a later one.
        if (lastFault == SearchFault::NONE)
            lastFault = fault;
    }

    SearchCall::SearchCall()
    {
        // Only the outermost call resets the fault, so nested searches add to the same report.
        if (searchDepth++ == 0)
            lastFault = SearchFault::NONE;
    }

    SearchCall::~SearchCall()
    {
        --searchDepth;
    }

    // ---- Regular expressions --------------------------------------------------------------

    RegexForms::RegexForms(std::string_view pattern, bool caseless)
        : m_pattern(pattern)
        , m_bCaseless(caseless)
    { }

    RegexForms::~RegexForms() = default;
    RegexForms::RegexForms(RegexForms &&) noexcept = default;
    RegexForms &RegexForms::operator=(RegexForms &&) noexcept = default;

    // Slot 0 holds the byte-mode form and slot 1 the UTF form. Each is compiled at most once per
    // object, and a pattern that is not valid UTF-8 never gets a UTF form. Returns null when there
    // is no form or when compilation failed.
    const CompiledRegex *RegexForms::Form(bool utf)
    {
        const int at = utf ? 1 : 0;
        if (!m_bTried[at]) {
            m_bTried[at] = true;
            if (!utf || IsValidUtf8(m_pattern))
                m_forms[at] = compileShared(m_pattern, regexOptions(utf, m_bCaseless));
        }
        const CompiledRegex *form = m_forms[at].get();
        return form && form->code ? form : nullptr;
    }

    // The mode follows the pattern's own validity. The compiled record is returned even when its
    // code is null, so the caller can read error and offset.
    const CompiledRegex *RegexForms::CheckedForm()
    {
        const bool utf = IsValidUtf8(m_pattern);
        Form(utf);
        return m_forms[utf ? 1 : 0].get();
    }

    // Matches from start with the thread's match data and context. On success, groups receives
    // offset pairs, with -1 for unset groups. For "(a)(b)?" matching "a" at 3, rc is 2 and groups
    // becomes {3,4,3,4}.
    Match RunRegex(
        const CompiledRegex &form, std::string_view text, int start, std::vector<int> *groups)
    {
        ThreadRegexState &state = threadState();
        const int rc =
            pcre2_match(form.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                PCRE2_SIZE(start), form.utf ? PCRE2_NO_UTF_CHECK : 0, state.data, state.match);
        if (rc == PCRE2_ERROR_NOMATCH)
            return {};
        if (rc < 0) {
            // The match limit, the JIT's stack, memory: the expression gave up on this page.
            NoteSearchFault(SearchFault::MATCH_LIMIT);
            return {};
        }
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(state.data);
        // rc 0 means more groups were set than the 100 slots hold. All slots are then copied.
        const std::uint32_t pairs =
            rc == 0 ? pcre2_get_ovector_count(state.data) : std::uint32_t(rc);
        // The end is kept no lower than the start, since \K inside a lookaround can report an end
        // before the start.
        Match match { int(vector[0]), int(std::max(vector[0], vector[1])) };
        if (groups) {
            groups->clear();
            for (std::uint32_t k = 0; k < 2 * pairs; ++k)
                groups->push_back(vector[k] == PCRE2_UNSET ? -1 : int(vector[k]));
        }
        return match;
    }

    std::string RequiredText(std::string_view regex)
    {
        return requiredLiteral(regex).text;
    }

    PatternProblem RegexProblem(std::string_view pattern)
    {
        // Compiled case-sensitively, in UTF mode when the pattern is valid UTF-8.
        RegexForms forms(pattern, false);
        const CompiledRegex *form = forms.CheckedForm();
        if (form && form->code)
            return {};
        PatternProblem problem;
        problem.kind = PatternProblem::BAD_REGEX;
        problem.offset = form ? int(form->offset) : 0;
        PCRE2_UCHAR message[256];
        // pcre2_get_error_message returns the message length, or a negative code when it cannot
        // fill the buffer. A generic reason is used then.
        if (form && pcre2_get_error_message(form->error, message, sizeof message) > 0)
            problem.reason = reinterpret_cast<const char *>(message);
        else
            problem.reason = "the expression does not compile";
        return problem;
    }

    // ---- Replacement templates ------------------------------------------------------------

    ReplacementTemplate::ReplacementTemplate(std::string_view text, bool regex)
        : m_text(text)
    {
        // A template that is not a regex keeps no pieces, and its text is used verbatim. For a
        // regex, "$1-${name}$$" gives the pieces group 1, literal "-", name "name" and literal
        // "$". Each piece records its offset in the template for error reports.
        if (!regex)
            return;
        auto literal = [&](std::string_view bytes, std::size_t at) {
            // A new literal piece is started only after a group or name piece; otherwise adjacent
            // literal bytes merge into one piece.
            if (m_pieces.empty() || m_pieces.back().group >= 0 || !m_pieces.back().name.empty())
                m_pieces.push_back({ {}, -1, {}, int(at) });
            m_pieces.back().text.append(bytes);
        };
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '$' && next == '$') {
                literal("$", i);
                i += 2;
            } else if (c == '$' && std::isdigit((unsigned char)next)) {
                // At most two digits are read: "$123" is group 12 followed by the literal "3".
                int group = next - '0';
                std::size_t end = i + 2;
                if (end < text.size() && std::isdigit((unsigned char)text[end]))
                    group = group * 10 + (text[end++] - '0');
                m_pieces.push_back({ {}, group, {}, int(i) });
                i = end;
            } else if (c == '$' && next == '{') {
                const std::size_t close = text.find('}', i + 2);
                const std::string_view inner = close == std::string_view::npos
                    ? std::string_view()
                    : text.substr(i + 2, close - i - 2);
                // At most five digits, so std::stoi cannot overflow: "${007}" is group 7. Anything
                // else inside braces leaves the '$' literal and resumes at the next byte, so "${x
                // y}" is copied as it stands.
                const bool number = !inner.empty() && inner.size() <= 5
                    && std::all_of(inner.begin(), inner.end(),
                        [](char d) { return std::isdigit((unsigned char)d); });
                const bool name = !inner.empty() && !std::isdigit((unsigned char)inner[0])
                    && std::all_of(inner.begin(), inner.end(), isWordByte);
                if (number) {
                    m_pieces.push_back({ {}, std::stoi(std::string(inner)), {}, int(i) });
                    i = close + 1;
                } else if (name) {
                    m_pieces.push_back({ {}, -1, std::string(inner), int(i) });
                    i = close + 1;
                } else {
                    literal("$", i);
                    ++i;
                }
            } else if (c == '\\' && (next == 'n' || next == 't' || next == '\\')) {
                literal(next == 'n' ? "\n" : next == 't' ? "\t" : "\\", i);
                i += 2;
            } else {
                literal(text.substr(i, 1), i);
                ++i;
            }
        }
    }

    bool ReplacementTemplate::IsFixed() const
    {
        // A template with no pieces, as every non-regex template has, counts as fixed.
        return std::none_of(m_pieces.begin(), m_pieces.end(),
            [](const Piece &piece) { return piece.group >= 0 || !piece.name.empty(); });
    }

    PatternProblem ReplacementTemplate::Problem(const CompiledRegex &form) const
    {
        // Group 0 is the whole match and always passes, since it never exceeds the capture count.
        std::uint32_t groups = 0;
        pcre2_pattern_info(form.code, PCRE2_INFO_CAPTURECOUNT, &groups);
        // Returns the first piece that refers to a group number above the expression's capture
        // count or to a name the expression lacks. The reason holds that number or name.
        for (const Piece &piece : m_pieces) {
            PatternProblem problem;
            problem.kind = PatternProblem::UNKNOWN_GROUP;
            problem.offset = piece.offset;
            if (piece.group > int(groups)) {
                problem.reason = std::to_string(piece.group);
                return problem;
            }
            if (!piece.name.empty()
                && pcre2_substring_number_from_name(
                       form.code, reinterpret_cast<PCRE2_SPTR>(piece.name.c_str()))
                    < 0) {
                problem.reason = piece.name;
                return problem;
            }
        }
        return {};
    }

    void ReplacementTemplate::AppendTo(std::string_view document, const std::vector<int> &groups,
        const CompiledRegex *form, std::string &out) const
    {
        // A template with no pieces is copied whole when there is no form.
        if (m_pieces.empty() && !m_text.empty() && !form) {
            out += m_text;
            return;
        }
        // Names are resolved against the form that made the match. Groups are read as pairs from
        // the vector that RunRegex filled. With groups {3,7,5,7}, "$1" appends document bytes 5 to
        // 7. An unknown name, an unset group or a group past the vector adds nothing.
        for (const Piece &piece : m_pieces) {
            int group = piece.group;
            if (!piece.name.empty())
                group = form ? pcre2_substring_number_from_name(
                            form->code, reinterpret_cast<PCRE2_SPTR>(piece.name.c_str()))
                             : -1;
            if (group < 0 && piece.name.empty()) {
                out += piece.text;
                continue;
            }
            const std::size_t at = std::size_t(group) * 2;
            if (group >= 0 && at + 1 < groups.size() && groups[at] >= 0 && groups[at + 1] >= 0)
                out.append(document.substr(
                    std::size_t(groups[at]), std::size_t(groups[at + 1] - groups[at])));
        }
    }

    std::string PreserveCase(std::string_view hit, std::string_view replacement)
    {
        // Letters are compared as code points only when both texts are valid UTF-8. Otherwise each
        // byte counts alone and only ASCII changes case.
        const bool unicode = IsValidUtf8(hit) && IsValidUtf8(replacement);
        std::u32string letters;
        if (unicode) {
            letters = decodeUtf8(hit);
        } else {
            for (char c : hit)
                letters += char32_t((unsigned char)c);
        }
        bool hasUpper = false, hasLower = false;
        // A letter that lowercasing changes is a capital, and one that uppercasing changes is
        // small. Digits and marks change under neither.
        for (char32_t c : letters) {
            hasUpper = hasUpper || toLower(c, unicode) != c;
            hasLower = hasLower || toUpper(c, unicode) != c;
        }
        // "FOO" gives form 1, "foo" gives form 2 and "Foo" gives form 3. "fOO" or "123" give form
        // 0, which leaves the replacement as typed. letters[0] exists because a nonzero form needs
        // at least one letter.
        const int form = !hasUpper && !hasLower          ? 0
            : !hasLower                                  ? 1 // all capitals
            : !hasUpper                                  ? 2 // all small letters
            : toLower(letters[0], unicode) != letters[0] ? 3 // a capital first letter
                                                         : 0;
        if (form == 0)
            return std::string(replacement);
        std::u32string text;
        if (unicode) {
            text = decodeUtf8(replacement);
        } else {
            for (char c : replacement)
                text += char32_t((unsigned char)c);
        }
        bool first = true;
        std::string out;
        for (char32_t c : text) {
            char32_t mapped = c;
            if (form == 1)
                mapped = toUpper(c, unicode);
            else if (form == 2)
                mapped = toLower(c, unicode);
            else if (first)
                mapped = toUpper(c, unicode);
            first = false;
            if (unicode)
                detail::AppendUtf8(out, unsigned(mapped));
            else
                out += char(mapped);
        }
        return out;
    }

    // ---- Find texts -----------------------------------------------------------------------

    TextPattern::TextPattern(std::string_view findText, const MODIFIER &modifier)
        : m_bRegex(modifier.regex != 0)
        , m_bCaseless(modifier.matchCase == 0)
        , m_bIgnoreWhitespace(modifier.regex == 0 && modifier.ignoreWhitespace != 0)
        , m_bPreserveCase(modifier.preserveCase != 0)
        , m_find(findText)
        , m_bytes(m_bRegex ? std::string_view() : findText, !m_bCaseless, m_bIgnoreWhitespace)
    {
        // For a regex, the byte searcher gets empty text, and the literal that every match holds
        // becomes a plain pattern with the same case setting. It is used to skip quickly to where
        // a match can begin.
        if (m_bRegex) {
            m_regex = std::make_unique<RegexForms>(findText, m_bCaseless);
            RequiredLiteral literal = requiredLiteral(findText);
            if (!literal.text.empty()) {
                MODIFIER plain;
                plain.matchCase = modifier.matchCase;
                m_required = std::make_unique<TextPattern>(literal.text, plain);
                m_bPrefix = literal.prefix;
            }
            m_bFixedLength = false;
            return;
        }
        // A case-sensitive literal always uses the byte searcher.
        if (!m_bCaseless)
            return;
        const bool ascii = std::all_of(
            findText.begin(), findText.end(), [](char c) { return (unsigned char)c < 0x80; });
        // Of A to Z, only k and s have fold partners beyond ASCII (the Kelvin sign and the long
        // s); letters beyond ASCII fold by Unicode where page and text are UTF-8.
        m_bMayFoldWide = ascii && findText.find_first_of("kKsS") != std::string_view::npos;
        // A caseless fold through PCRE2 is prepared for ASCII text holding k or s, and for
        // non-ASCII text that is valid UTF-8. Other text folds only byte by byte.
        if ((ascii && m_bMayFoldWide) || (!ascii && IsValidUtf8(findText)))
            m_unicodeLiteral = std::make_unique<RegexForms>(
                literalExpression(findText, m_bIgnoreWhitespace), true);
    }

    TextPattern::~TextPattern() = default;

    // m_nUtf8 is -1 until checked. Prepare resets it for each new document, so a page is scanned
    // at most once.
    bool TextPattern::DocumentIsUtf8(std::string_view document)
    {
        if (m_nUtf8 < 0)
            m_nUtf8 = IsValidUtf8(document) ? 1 : 0;
        return m_nUtf8 == 1;
    }

    void TextPattern::Prepare(std::string_view document)
    {
        // Cached state stays in use while the document's data pointer and size are unchanged.
        if (document.data() == m_pDocument && document.size() == m_nDocument)
            return;
        m_pDocument = document.data();
        m_nDocument = document.size();
        m_nUtf8 = -1;
        m_nRequiredAt = -1;
        m_bUnicodeLiteral = false;
        if (m_unicodeLiteral) {
            // An ASCII text meets a wider fold partner only where the page holds one.
            const bool partners = !m_bMayFoldWide
                || (m_find.find_first_of("kK") != std::string::npos
                    && document.find("\xE2\x84\xAA") != std::string_view::npos)
                || (m_find.find_first_of("sS") != std::string::npos
                    && document.find("\xC5\xBF") != std::string_view::npos);
            m_bUnicodeLiteral = partners && DocumentIsUtf8(document);
        }
        // A literal's hits have the text's own length only while the byte searcher is in use.
        if (!m_bRegex)
            m_bFixedLength = !m_bUnicodeLiteral;
    }

    Match TextPattern::FindLiteral(std::string_view document, int start)
    {
        // When UTF mode is available, the start is moved forward off continuation bytes, because a
        // UTF match checked with PCRE2_NO_UTF_CHECK must begin at the start of a character.
        // Otherwise the byte searcher runs.
        if (m_bUnicodeLiteral) {
            if (const CompiledRegex *form = m_unicodeLiteral->Form(true)) {
                if (start < 0)
                    start = 0;
                const int n = int(document.size());
                while (start < n && ((unsigned char)document[std::size_t(start)] & 0xC0) == 0x80)
                    ++start;
                if (start > n)
                    return {};
                return RunRegex(*form, document, start);
            }
        }
        const int p = m_bytes.Find(document, start);
        if (p < 0)
            return {};
        // The byte searcher's hit spans Length() bytes from its position.
        return { p, p + m_bytes.Length() };
    }

    Match TextPattern::FindRegex(std::string_view document, int start)
    {
        // The UTF form is used when the page is valid UTF-8 and the pattern compiles in that mode;
        // otherwise the byte form is used. When neither compiles, the page's fault is noted.
        if (start < 0)
            start = 0;
        const int n = int(document.size());
        if (start > n)
            return {};
        const CompiledRegex *form = DocumentIsUtf8(document) ? m_regex->Form(true) : nullptr;
        const bool utf = form != nullptr;
        if (!form)
            form = m_regex->Form(false);
        if (!form) {
            NoteSearchFault(SearchFault::NOT_FOR_PAGE);
            return {};
        }
        if (utf) {
            while (start < n && ((unsigned char)document[std::size_t(start)] & 0xC0) == 0x80)
                ++start;
        }
        if (m_required) {
            // Every match holds the literal: none at or after start, no match; with a prefix,
            // the leftmost match begins at one of its places, the first of which is here.
            if (m_nRequiredAt < start) {
                const Match literal = m_required->Find(document, start);
                if (!literal.Found()) {
                    m_nRequiredAt = INT_MAX;
                    return {};
                }
                m_nRequiredAt = literal.start;
            }
            if (m_nRequiredAt == INT_MAX)
                return {};
            if (m_bPrefix)
                start = m_nRequiredAt;
        }
        // The form and groups are kept for AppendReplacement, which reads them from the latest
        // match.
        m_pLastForm = form;
        return RunRegex(*form, document, start, &m_groups);
    }

    Match TextPattern::Find(std::string_view document, int start)
    {
        // Prepare must run first, since both searches rely on the per-document state it resets.
        Prepare(document);
        return m_bRegex ? FindRegex(document, start) : FindLiteral(document, start);
    }

    int TextPattern::NextAfter(const Match &match) const
    {
        // Literal searches resume one byte past the hit's start, so overlapping hits are found. An
        // empty regex match also advances one byte, so it is not found again.
        if (!m_bRegex || match.end <= match.start)
            return match.start + 1;
        return match.end;
    }

    bool TextPattern::MayMatch(std::string_view document, int start)
    {
        Prepare(document);
        // For a regex, this checks only the required literal: true when there is none, and true
        // does not promise a match.
        if (!m_bRegex)
            return FindLiteral(document, start).Found();
        return !m_required || m_required->Find(document, start).Found();
    }

    void TextPattern::AppendReplacement(std::string_view document, const Match &match,
        const ReplacementTemplate &replacement, std::string &out) const
    {
        // A plain literal without Preserve Case appends the template text as it is.
        if (!m_bRegex && !m_bPreserveCase) {
            out += replacement.Text();
            return;
        }
        std::string text;
        // Groups come from this object's latest regex match, so match must be the last one that
        // Find returned.
        if (m_bRegex)
            replacement.AppendTo(document, m_groups, m_pLastForm, text);
        else
            text = replacement.Text();
        if (m_bPreserveCase)
            text = PreserveCase(
                document.substr(std::size_t(match.start), std::size_t(match.end - match.start)),
                text);
        out += text;
    }

    // ---- Condition rows -------------------------------------------------------------------

    ConditionRegexes::ConditionRegexes(
        const CArray<MODIFIEREX *, MODIFIEREX *> &conditions, bool regex)
        : m_bRegex(regex)
    {
        // Null rows are skipped. Rows with condition 2 or 3 get their attribute compiled when
        // regex is set, and rows with condition 0 and comparison 4 get their value compiled. Both
        // are compiled case-sensitively and keyed by the row's address.
        for (const MODIFIEREX *row : conditions) {
            if (!row)
                continue;
            if (regex && (row->condition == 2 || row->condition == 3))
                m_texts.emplace_back(
                    row, std::make_unique<RegexForms>(row->attribute.view(), false));
            if (row->condition == 0 && row->comparison == 4)
                m_values.emplace_back(row, std::make_unique<RegexForms>(row->value.view(), false));
        }
    }

    ConditionRegexes::~ConditionRegexes() = default;

    bool ConditionRegexes::Holds(const MODIFIEREX &row, std::string_view text, bool value)
    {
        // Rows are found by address, so only the same MODIFIEREX objects given to the constructor
        // match. Any other row yields false.
        auto &list = value ? m_values : m_texts;
        auto entry = std::find_if(
            list.begin(), list.end(), [&](const auto &item) { return item.first == &row; });
        if (entry == list.end())
            return false;
        RegexForms &forms = *entry->second;
        // The UTF form is used when the text is valid UTF-8 and the pattern compiles that way;
        // otherwise the byte form is used.
        const CompiledRegex *form = IsValidUtf8(text) ? forms.Form(true) : nullptr;
        if (!form)
            form = forms.Form(false);
        if (!form) {
            NoteSearchFault(SearchFault::NOT_FOR_PAGE);
            return false;
        }
        // The expression may match anywhere in the text, searching from its first byte.
        return RunRegex(*form, text, 0).Found();
    }

} // namespace detail

SearchFault LastSearchFault()
{
    // Reports the fault for the calling thread only.
    return detail::lastFault;
}

PatternProblem CheckPattern(const CString &findText, const CString &replaceText, MODIFIER modifier)
{
    // Literal find texts have no syntax to check.
    if (!modifier.regex)
        return {};
    // Compiled with the same case setting as the search, so a compile error is reported before the
    // replacement's group references are checked against its capture count.
    detail::RegexForms forms(findText.view(), modifier.matchCase == 0);
    const detail::CompiledRegex *form = forms.CheckedForm();
    if (!form || !form->code)
        return detail::RegexProblem(findText.view());
    return detail::ReplacementTemplate(replaceText.view(), true).Problem(*form);
}

PatternProblem CheckRegex(const CString &pattern)
{
    return detail::RegexProblem(pattern.view());
}

bool MayFind(const CString &findText, MODIFIER modifier, const CString &document, int start)
{
    // A pattern is built on every call; its compiled forms still come from the thread's cache.
    detail::TextPattern pattern(findText.view(), modifier);
    return pattern.MayMatch(document.view(), start);
}

} // namespace sorvex
