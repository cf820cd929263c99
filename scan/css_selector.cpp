// Selectors are read by recursive descent straight from the text, with the few token rules of
// CSS syntax they need (identifiers and strings with their escapes, comments, white space), and
// matched right to left from the element, as the Selectors standard defines a match: every
// combinator tries each element it may reach. That is plain and exact; it costs more than
// linear time only on selectors that nest :has() or long chains of descendant combinators.
#include "css_selector.h"

#include "html_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace sorvex {

namespace {

    // Parses CSS selector text into lists of complex selectors and tests them against elements of
    // a SelectorTree, where an element is an integer index and a negative index means none. Reader
    // walks the text once with a single forward position p and builds Complex, Compound, Pseudo
    // and AttributeTest values. On the first error it throws a Refusal, which Selector's
    // constructor catches and turns into a message with a 1-based column. Matcher holds only a
    // reference to the tree: it starts at a complex selector's last compound and walks back
    // through parents and previous siblings until compound 0 is matched. Selector::Matches returns
    // false when reading failed.
    enum class Combinator { DESCENDANT, CHILD, NEXT_SIBLING, SUBSEQUENT_SIBLING };

    // One bracketed test. "[name]" keeps op EXISTS with an empty value. DEFAULT case lets the
    // matcher decide, per element, whether to fold letter case.
    struct AttributeTest
    {
        enum Op { EXISTS, EQUALS, INCLUDES, DASH_MATCH, PREFIX, SUFFIX, SUBSTRING };
        enum Case { DEFAULT, INSENSITIVE, SENSITIVE };
        std::string name; // lower case
        Op op = EXISTS;
        // Escapes are already resolved and letter case is kept as written; folding, if any,
        // happens at match time.
        std::string value;
        Case letterCase = DEFAULT;
    };

    // An index matches when it equals a*n + b for some n >= 0; with a == 0 only index b matches.
    // The reader clamps the magnitude of each number at INT_MAX.
    struct Nth
    {
        long long a = 0, b = 0;
    };

    struct Compound;

    // Compounds joined by combinators: combinators[i] stands between compounds[i] and
    // compounds[i + 1]. A relative selector's first combinator joins the element :has() is
    // asked of to compounds[0].
    struct Complex
    {
        // Never empty once read; combinators always holds one entry fewer.
        std::vector<Compound> compounds;
        std::vector<Combinator> combinators;
        Combinator leading = Combinator::DESCENDANT; // relative selectors only
    };

    // :where is read as IS, since both match the same way here.
    struct Pseudo
    {
        enum Kind {
            NOT,
            IS,
            HAS,
            FIRST_CHILD,
            LAST_CHILD,
            ONLY_CHILD,
            NTH_CHILD,
            NTH_LAST_CHILD,
            FIRST_OF_TYPE,
            LAST_OF_TYPE,
            ONLY_OF_TYPE,
            NTH_OF_TYPE,
            NTH_LAST_OF_TYPE,
            EMPTY,
            ROOT,
        };
        Kind kind = NOT;
        // Read only for the four nth kinds; otherwise left at zero.
        Nth nth;
        std::vector<Complex> list; // of :not, :is, :where, :has, and the "of S" of nth-child
    };

    // Every part must hold on the element. A compound read from a bare "*" has all fields empty
    // and so matches any element.
    struct Compound
    {
        std::string type; // lower case; empty for '*' or none
        std::vector<std::string> ids, classes;
        std::vector<AttributeTest> attributes;
        std::vector<Pseudo> pseudos;
    };

    bool isSpace(char c)
    {
        // The five white space characters of CSS syntax.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }
    bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    bool isNameStart(unsigned char c)
    {
        // Any byte of 0x80 or above counts, so UTF-8 sequences pass whole into identifiers.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    }
    bool isName(unsigned char c)
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
    }
    using detail::LowerByte;
    // Compares byte by byte through LowerByte; different lengths never match.
    bool equalsFolded(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (LowerByte(a[i]) != LowerByte(b[i]))
                return false;
        return true;
    }

    // The error of a reading: thrown from deep in the descent, caught once.
    struct Refusal
    {
        // Byte offset into the text where the error is reported; the constructor clamps it to the
        // text's size.
        std::string message;
        std::size_t at;
    };

    // Recursive descent over t with cursor p. p only moves forward, except that ReadNth restores
    // it after looking ahead for a sign. inHas is the only other state.
    class Reader
    {
    public:
        explicit Reader(std::string_view text)
            : t(text)
        { }

        // ReadList stops at anything that is not a comma, so anything still left here (a stray ')'
        // or '{', say) is refused.
        std::vector<Complex> List()
        {
            std::vector<Complex> list = ReadList(false, 0);
            SkipBlanks();
            if (p < t.size())
                Refuse("\"" + Part() + "\" is not part of a selector", p);
            return list;
        }

    private:
        std::string_view t;
        std::size_t p = 0;

        [[noreturn]] void Refuse(std::string message, std::size_t at) const
        {
            throw Refusal { std::move(message), at };
        }

        // The text from p up to where a reader would see the part end, for messages.
        std::string Part(std::size_t from) const
        {
            // Stops at white space, a comma, a ')' that is not the first byte, or 24 bytes. At
            // "foo) bar" it gives "foo"; at ")" it gives ")"; at the end it gives the fixed
            // phrase.
            std::size_t e = from;
            while (e < t.size() && !isSpace(t[e]) && t[e] != ',' && (e == from || t[e] != ')')
                && e - from < 24)
                ++e;
            return e == from ? std::string("end of the selector")
                             : std::string(t.substr(from, e - from));
        }
        std::string Part() const { return Part(p); }

        bool At(char c) const { return p < t.size() && t[p] == c; }
        bool AtEnd() const { return p >= t.size(); }

        // White space and comments; whether there was white space, which a comment is not.
        bool SkipBlanks(bool comments = false)
        {
            bool blank = false;
            for (;;) {
                while (!comments && p < t.size() && isSpace(t[p])) {
                    ++p;
                    blank = true;
                }
                if (p + 1 < t.size() && t[p] == '/' && t[p + 1] == '*') {
                    const std::size_t close = t.find("*/", p + 2);
                    if (close == std::string_view::npos)
                        Refuse("unclosed comment", p);
                    p = close + 2;
                    continue;
                }
                return blank;
            }
        }
        // Comments alone: they part no compound.
        void SkipComments() { SkipBlanks(true); }

        bool StartsEscape(std::size_t at) const
        {
            // A backslash before a line end, or as the last byte, starts no escape.
            return at + 1 < t.size() && t[at] == '\\' && t[at + 1] != '\n' && t[at + 1] != '\r'
                && t[at + 1] != '\f';
        }

        // An escape at p ('\' first): the character it stands for.
        void ReadEscape(std::string &out)
        {
            // Precondition: StartsEscape(p) held. Up to six hex digits are read, and one white
            // space after them is taken. "\31 a" gives '1' and then 'a'. Zero, surrogates and
            // values beyond 0x10FFFF become U+FFFD. Otherwise the next byte stands for itself, so
            // "\." gives '.'.
            ++p;
            if (isHex(t[p])) {
                unsigned long c = 0;
                for (int k = 0; k < 6 && p < t.size() && isHex(t[p]); ++k, ++p)
                    c = c * 16 + unsigned(t[p] <= '9' ? t[p] - '0' : LowerByte(t[p]) - 'a' + 10);
                if (p < t.size() && isSpace(t[p]))
                    ++p;
                if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                    c = 0xFFFD;
                detail::AppendUtf8(out, unsigned(c));
                return;
            }
            out += t[p++];
        }

        bool StartsIdent(std::size_t at) const
        {
            // A digit never starts an identifier, and a lone '-' or "-1" is none either. "--x" and
            // "-\31" are.
            if (at >= t.size())
                return false;
            if (t[at] == '-') {
                return at + 1 < t.size()
                    && (isNameStart((unsigned char)t[at + 1]) || t[at + 1] == '-'
                        || StartsEscape(at + 1));
            }
            return isNameStart((unsigned char)t[at]) || StartsEscape(at);
        }

        // The caller checks the start with StartsIdent. This takes digits and hyphens too, and
        // stops at the first byte that is neither a name byte nor an escape.
        std::string ReadName()
        {
            std::string out;
            while (p < t.size()) {
                if (isName((unsigned char)t[p]))
                    out += t[p++];
                else if (StartsEscape(p))
                    ReadEscape(out);
                else
                    break;
            }
            return out;
        }

        std::string ReadIdent(const char *what)
        {
            if (!StartsIdent(p))
                Refuse(std::string("expected ") + what + " at \"" + Part() + "\"", p);
            return ReadName();
        }

        std::string ReadString()
        {
            // Precondition: p is at a single or double quote, and the same quote must close the
            // string.
            const char quote = t[p];
            const std::size_t from = p++;
            std::string out;
            while (p < t.size() && t[p] != quote) {
                if (t[p] == '\n' || t[p] == '\r' || t[p] == '\f')
                    Refuse("a line end inside a quoted value", p);
                if (t[p] == '\\') {
                    // A backslash before '\n' or '\f' is a line continuation and adds nothing.
                    if (p + 1 < t.size() && (t[p + 1] == '\n' || t[p + 1] == '\f')) {
                        p += 2;
                        continue;
                    }
                    // A backslash as the very last byte ends the loop with p at the end, so the
                    // string is refused as unclosed.
                    if (p + 1 >= t.size()) {
                        ++p;
                        break;
                    }
                    ReadEscape(out);
                    continue;
                }
                out += t[p++];
            }
            if (p >= t.size())
                Refuse("unclosed quote", from);
            ++p;
            return out;
        }

        // A list of complex selectors, up to the end or the ')' that closes a function.
        std::vector<Complex> ReadList(bool relative, int depth)
        {
            // depth grows by one per functional pseudo-class, which bounds the recursion and the
            // matcher's nesting.
            if (depth > 32)
                Refuse("selectors nested too deep", p);
            std::vector<Complex> list;
            for (;;) {
                SkipBlanks();
                list.push_back(ReadComplex(relative, depth));
                SkipBlanks();
                // Returns at a ')' or the end alike; the caller decides which one is right.
                if (!At(','))
                    return list;
                ++p;
            }
        }

        bool ReadCombinator(Combinator &c)
        {
            // Only a sign is read here. The descendant combinator is bare white space, which
            // ReadComplex detects from SkipBlanks.
            if (At('>'))
                c = Combinator::CHILD;
            else if (At('+'))
                c = Combinator::NEXT_SIBLING;
            else if (At('~'))
                c = Combinator::SUBSEQUENT_SIBLING;
            else
                return false;
            ++p;
            return true;
        }

        bool StartsCompound() const
        {
            return !AtEnd()
                && (StartsIdent(p) || At('*') || At('#') || At('.') || At('[') || At(':')
                    || At('|'));
        }

        Complex ReadComplex(bool relative, int depth)
        {
            Complex complex;
            // Inside :has() a selector may begin with a sign, as in ":has(> a)"; without one,
            // leading stays DESCENDANT.
            if (relative && ReadCombinator(complex.leading))
                SkipBlanks();
            if (!StartsCompound())
                Refuse(AtEnd() || At(',') || At(')') ? "a selector is missing"
                                                     : "expected a selector at \"" + Part() + "\"",
                    p);
            complex.compounds.push_back(ReadCompound(depth));
            for (;;) {
                // "a b" gives a descendant combinator only because white space was seen and a
                // compound follows. "a , b" sees the ',' after the blank and returns.
                const bool blank = SkipBlanks();
                Combinator c = Combinator::DESCENDANT;
                if (ReadCombinator(c)) {
                    // The sign just consumed, quoted in the message.
                    const char sign = t[p - 1];
                    SkipBlanks();
                    if (!StartsCompound())
                        Refuse("a selector is missing after \"" + std::string(1, sign) + "\"", p);
                } else if (!blank || !StartsCompound()) {
                    return complex;
                }
                complex.combinators.push_back(c);
                complex.compounds.push_back(ReadCompound(depth));
            }
        }

        // The type or '*' comes first, then #, ., [ and : parts in any order. White space ends the
        // compound, but comments between parts do not. If nothing at all was consumed, the
        // compound is refused.
        Compound ReadCompound(int depth)
        {
            Compound compound;
            const std::size_t from = p;
            if (At('*')) {
                ++p;
            } else if (StartsIdent(p)) {
                compound.type = detail::LowerName(ReadName());
            }
            // "ns|a" and "*|a" are refused. StartsCompound admits '|', so "|a" also reaches this
            // check and is refused.
            if (At('|'))
                Refuse("namespaces are not supported: \"" + Part(from) + "\"", from);
            for (;;) {
                SkipComments();
                const std::size_t part = p;
                if (At('#')) {
                    ++p;
                    if (!StartsIdent(p))
                        Refuse("an id is missing after '#'", part);
                    compound.ids.push_back(ReadName());
                } else if (At('.')) {
                    ++p;
                    if (!StartsIdent(p))
                        Refuse("a class name is missing after '.'", part);
                    compound.classes.push_back(ReadName());
                } else if (At('[')) {
                    // ReadAttribute and ReadPseudo each consume their opening character
                    // themselves.
                    compound.attributes.push_back(ReadAttribute());
                } else if (At(':')) {
                    compound.pseudos.push_back(ReadPseudo(depth));
                } else {
                    break;
                }
            }
            if (p == from)
                Refuse("expected a selector at \"" + Part() + "\"", p);
            return compound;
        }

        AttributeTest ReadAttribute()
        {
            // open marks the '[' for the messages. White space is allowed just inside the
            // brackets.
            const std::size_t open = p++;
            AttributeTest test;
            SkipBlanks();
            if (At('|') || At('*'))
                Refuse("namespaces are not supported: \"" + Part(open) + "\"", open);
            test.name = detail::LowerName(ReadIdent("an attribute name"));
            // A '|' followed by '=' is the DASH_MATCH operator and passes on to the operator
            // table.
            if (At('|') && !(p + 1 < t.size() && t[p + 1] == '='))
                Refuse("namespaces are not supported: \"" + Part(open) + "\"", open);
            SkipBlanks();
            if (AtEnd())
                Refuse("unclosed \"[\"", open);
            if (At(']')) {
                ++p;
                return test;
            }
            // Each operator begins with a different character, so at most one entry can match and
            // the order does not matter.
            static const struct
            {
                const char *text;
                AttributeTest::Op op;
            } OPS[] = { { "=", AttributeTest::EQUALS }, { "~=", AttributeTest::INCLUDES },
                { "|=", AttributeTest::DASH_MATCH }, { "^=", AttributeTest::PREFIX },
                { "$=", AttributeTest::SUFFIX }, { "*=", AttributeTest::SUBSTRING } };
            bool found = false;
            for (const auto &op : OPS) {
                const std::string_view text = op.text;
                if (t.substr(p, text.size()) == text) {
                    test.op = op.op;
                    p += text.size();
                    found = true;
                    break;
                }
            }
            if (!found)
                Refuse("expected ']' or an operator such as '=' at \"" + Part() + "\"", p);
            SkipBlanks();
            // An unquoted value must be an identifier, so "[a=1]" is refused while "[a=\"1\"]" is
            // read.
            if (At('"') || At('\''))
                test.value = ReadString();
            else
                test.value = ReadIdent("a value");
            SkipBlanks();
            // The flag is read case-blind, so "I" and "S" work too; any other identifier is
            // refused.
            if (StartsIdent(p)) {
                const std::size_t flag = p;
                const std::string f = detail::LowerName(ReadName());
                if (f == "i")
                    test.letterCase = AttributeTest::INSENSITIVE;
                else if (f == "s")
                    test.letterCase = AttributeTest::SENSITIVE;
                else
                    Refuse("\"" + f + "\" is no flag of an attribute selector (i or s)", flag);
                SkipBlanks();
            }
            if (AtEnd())
                Refuse("unclosed \"[\"", open);
            if (!At(']'))
                Refuse("expected ']' at \"" + Part() + "\"", p);
            ++p;
            return test;
        }

        Pseudo ReadPseudo(int depth)
        {
            // colon marks the ':' for messages. A second ':' means a pseudo-element, which is
            // refused.
            const std::size_t colon = p++;
            if (At(':'))
                Refuse("pseudo-elements are not supported: \"" + Part(colon) + "\"", colon);
            const std::string name = detail::LowerName(ReadIdent("a pseudo-class after ':'"));
            Pseudo pseudo;
            static const struct
            {
                const char *name;
                Pseudo::Kind kind;
            } PLAIN[] = { { "first-child", Pseudo::FIRST_CHILD },
                { "last-child", Pseudo::LAST_CHILD }, { "only-child", Pseudo::ONLY_CHILD },
                { "first-of-type", Pseudo::FIRST_OF_TYPE },
                { "last-of-type", Pseudo::LAST_OF_TYPE }, { "only-of-type", Pseudo::ONLY_OF_TYPE },
                { "empty", Pseudo::EMPTY }, { "root", Pseudo::ROOT } };
            static const struct
            {
                const char *name;
                Pseudo::Kind kind;
            } FUNCTIONS[] = { { "not", Pseudo::NOT }, { "is", Pseudo::IS }, { "where", Pseudo::IS },
                { "has", Pseudo::HAS }, { "nth-child", Pseudo::NTH_CHILD },
                { "nth-last-child", Pseudo::NTH_LAST_CHILD },
                { "nth-of-type", Pseudo::NTH_OF_TYPE },
                { "nth-last-of-type", Pseudo::NTH_LAST_OF_TYPE } };
            // Without '(' only the plain names are accepted, so ":not" is refused. With '(' only
            // the functional names are, so ":first-child()" is refused too.
            if (!At('(')) {
                for (const auto &plain : PLAIN)
                    if (name == plain.name) {
                        pseudo.kind = plain.kind;
                        return pseudo;
                    }
                Refuse("\":" + name + "\" is not supported", colon);
            }
            bool known = false;
            for (const auto &function : FUNCTIONS)
                if (name == function.name) {
                    pseudo.kind = function.kind;
                    known = true;
                }
            if (!known)
                Refuse("\":" + name + "()\" is not supported", colon);
            ++p; // '('
            SkipBlanks();
            switch (pseudo.kind) {
            case Pseudo::HAS:
                // inHas is set only while :has's own list is read. It therefore also catches a
                // :has nested through :is or :not inside it.
                if (inHas)
                    Refuse("\":has()\" inside \":has()\" is not allowed", colon);
                inHas = true;
                pseudo.list = ReadList(true, depth + 1);
                inHas = false;
                break;
            case Pseudo::NOT:
            case Pseudo::IS:
                pseudo.list = ReadList(false, depth + 1);
                break;
            default:
                pseudo.nth = ReadNth(colon, name);
                SkipBlanks();
                // Only the nth-child kinds take "of S". "of" must be followed by white space, so
                // "2n of.a" is refused.
                if ((pseudo.kind == Pseudo::NTH_CHILD || pseudo.kind == Pseudo::NTH_LAST_CHILD)
                    && StartsIdent(p)) {
                    const std::size_t of = p;
                    if (detail::LowerName(ReadName()) != "of" || !SkipBlanks())
                        Refuse("expected \"of\" and a selector at \"" + Part(of) + "\"", of);
                    pseudo.list = ReadList(false, depth + 1);
                }
                break;
            }
            SkipBlanks();
            if (!At(')'))
                Refuse("\":" + name + "(\" is not closed", colon);
            ++p;
            return pseudo;
        }

        long long ReadDigits()
        {
            long long v = 0;
            while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
                // Clamped at every step, so a long run of digits stays at INT_MAX instead of
                // overflowing: "99999999999" reads as 2147483647.
                v = std::min<long long>(v * 10 + (t[p] - '0'), INT_MAX);
                ++p;
            }
            return v;
        }

        // An+B (CSS Syntax 6), with "odd" and "even".
        Nth ReadNth(std::size_t colon, const std::string &name)
        {
            Nth nth;
            const std::size_t from = p;
            auto refuse = [&] {
                Refuse("\"" + Part(from) + "\" is no An+B in \":" + name + "()\"", colon);
            };
            // A '+' must lead straight into an identifier that does not begin with '-', so "+-n"
            // and "+ n" are refused.
            if (StartsIdent(p) || (At('+') && StartsIdent(p + 1) && t[p + 1] != '-')) {
                const bool plus = At('+');
                p += plus ? 1 : 0;
                const std::size_t word = p;
                std::string w = detail::LowerName(ReadName());
                if (!plus && w == "odd")
                    return { 2, 1 };
                if (!plus && w == "even")
                    return { 2, 0 };
                // "n", "-n", "n-3", "-n-3" read as one identifier.
                bool minus = false;
                // Only "-n..." without a leading '+' gives a = -1. w.size() > 1 holds here,
                // because StartsIdent admits no lone "-".
                if (!plus && w.size() > 1 && w[0] == '-') {
                    minus = true;
                    w.erase(0, 1);
                }
                if (w.empty() || w[0] != 'n')
                    refuse();
                nth.a = minus ? -1 : 1;
                // "n-3": w[1] is '-' and the digits after it give b = 3, so nth.b = -3. "n-" and
                // "n3" are refused. "-n-3" gives a = -1 and b = -3.
                if (w.size() > 1) {
                    // "n-3": the rest is a signed number.
                    if (w[1] != '-' || w.size() == 2)
                        refuse();
                    long long b = 0;
                    for (std::size_t k = 2; k < w.size(); ++k) {
                        if (w[k] < '0' || w[k] > '9')
                            refuse();
                        b = std::min<long long>(b * 10 + (w[k] - '0'), INT_MAX);
                    }
                    nth.b = -b;
                    return nth;
                }
                (void)word;
            } else {
                // Here "3" gives a = 0 and b = 3, "-2n" gives a = -2, and "+5" gives b = 5.
                bool minus = false;
                if (At('+') || At('-')) {
                    minus = At('-');
                    ++p;
                }
                if (!(p < t.size() && t[p] >= '0' && t[p] <= '9'))
                    refuse();
                const long long v = ReadDigits();
                if (!(At('n') || At('N'))) {
                    nth.b = minus ? -v : v;
                    return nth;
                }
                nth.a = minus ? -v : v;
                ++p;
                // "2n-1" keeps "-1" joined to the n, so it is read here: a = 2, b = -1.
                if (At('-') && p + 1 < t.size() && t[p + 1] >= '0' && t[p + 1] <= '9') {
                    ++p;
                    nth.b = -ReadDigits();
                    return nth;
                }
                // Letters joined to "2n", as in "2nd", make no An+B.
                if (StartsIdent(p))
                    refuse();
            }
            // After An: optionally a sign, blanks, and B.
            const std::size_t before = p;
            // "2n + 1" gives b = 1, and "2n- 1" also reaches this part and gives b = -1. Blanks
            // around the sign are allowed, but a sign must be followed by digits.
            SkipBlanks();
            if (At('+') || At('-')) {
                const bool minus = At('-');
                ++p;
                SkipBlanks();
                if (!(p < t.size() && t[p] >= '0' && t[p] <= '9'))
                    refuse();
                const long long v = ReadDigits();
                nth.b = minus ? -v : v;
            } else {
                // With no sign ahead, the skipped blanks are given back so that the caller reads
                // them.
                p = before;
            }
            return nth;
        }

        bool inHas = false;
    };

    // HTML's attributes whose values a selector compares without letter case on HTML elements
    // (the HTML standard, "case-sensitivity of selectors").
    bool caseInsensitiveAttribute(std::string_view name)
    {
        // Looked up by exact text. Attribute names in tests are already lower case from the
        // reader.
        static constexpr std::string_view NAMES[] = { "accept", "accept-charset", "align", "alink",
            "axis", "bgcolor", "charset", "checked", "clear", "codetype", "color", "compact",
            "declare", "defer", "dir", "direction", "disabled", "enctype", "face", "frame",
            "hreflang", "http-equiv", "lang", "language", "link", "media", "method", "multiple",
            "nohref", "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope",
            "scrolling", "selected", "shape", "target", "text", "type", "valign", "valuetype",
            "vlink" };
        return std::find(std::begin(NAMES), std::end(NAMES), name) != std::end(NAMES);
    }

    bool isAsciiSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    // Whether the space-separated list holds the word.
    bool holdsWord(std::string_view list, std::string_view word, bool folded)
    {
        // Runs of ASCII white space separate the words, and empty words are skipped. With folded
        // set, each word is compared through equalsFolded.
        std::size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && isAsciiSpace(list[i]))
                ++i;
            std::size_t e = i;
            while (e < list.size() && !isAsciiSpace(list[e]))
                ++e;
            if (e > i) {
                const std::string_view w = list.substr(i, e - i);
                if (folded ? equalsFolded(w, word) : w == word)
                    return true;
            }
            i = e;
        }
        return false;
    }

    bool nthMatches(const Nth &nth, long long index)
    {
        // "2n+1" (a = 2, b = 1): index 5 gives diff 4, which divides by 2 with quotient 2 >= 0, so
        // it matches. "-n+3": index 2 gives diff -1 and quotient 1, a match; index 4 gives
        // quotient -1, so it fails.
        if (nth.a == 0)
            return index == nth.b;
        const long long diff = index - nth.b;
        return diff % nth.a == 0 && diff / nth.a >= 0;
    }

    // Stateless apart from the tree reference; every test recurses through From, List and
    // PseudoClass.
    class Matcher
    {
    public:
        explicit Matcher(const SelectorTree &t)
            : tree(t)
        { }

        bool List(const std::vector<Complex> &list, int e) const
        {
            // Each complex is tried from its last compound on e, with anchor -1 meaning no
            // relative selector.
            for (const Complex &c : list)
                if (From(c, int(c.compounds.size()) - 1, e, -1))
                    return true;
            return false;
        }

    private:
        const SelectorTree &tree;

        // Whether compounds[0..k] of c match with compounds[k] on e; for a relative selector
        // (anchor >= 0), compounds[0] must stand to the anchor as its leading combinator says.
        bool From(const Complex &c, int k, int e, int anchor) const
        {
            // "div > p" on element e: compound 1 (p) is tested on e, then CHILD moves to e's
            // parent, where compound 0 (div) must match and k reaches 0.
            if (!CompoundMatches(c.compounds[std::size_t(k)], e))
                return false;
            if (k == 0)
                return anchor < 0 || Related(c.leading, anchor, e);
            switch (c.combinators[std::size_t(k) - 1]) {
            case Combinator::DESCENDANT:
                // Every ancestor is tried, not just the first that matches, so "div p" still
                // matches when an inner div fails the rest of the chain.
                for (int a = tree.Parent(e); a >= 0; a = tree.Parent(a))
                    if (From(c, k - 1, a, anchor))
                        return true;
                return false;
            case Combinator::CHILD: {
                const int a = tree.Parent(e);
                return a >= 0 && From(c, k - 1, a, anchor);
            }
            case Combinator::NEXT_SIBLING: {
                const int s = tree.PreviousSibling(e);
                return s >= 0 && From(c, k - 1, s, anchor);
            }
            case Combinator::SUBSEQUENT_SIBLING:
                for (int s = tree.PreviousSibling(e); s >= 0; s = tree.PreviousSibling(s))
                    if (From(c, k - 1, s, anchor))
                        return true;
                return false;
            }
            return false;
        }

        // Whether e stands to the anchor as the combinator says.
        bool Related(Combinator c, int anchor, int e) const
        {
            // Walks up or back from e looking for the anchor. The one-step combinators check only
            // the nearest parent or previous sibling.
            switch (c) {
            case Combinator::DESCENDANT:
                for (int a = tree.Parent(e); a >= 0; a = tree.Parent(a))
                    if (a == anchor)
                        return true;
                return false;
            case Combinator::CHILD:
                return tree.Parent(e) == anchor;
            case Combinator::NEXT_SIBLING:
                return tree.PreviousSibling(e) == anchor;
            case Combinator::SUBSEQUENT_SIBLING:
                for (int s = tree.PreviousSibling(e); s >= 0; s = tree.PreviousSibling(s))
                    if (s == anchor)
                        return true;
                return false;
            }
            return false;
        }

        bool CompoundMatches(const Compound &compound, int e) const
        {
            // The type is compared exactly, relying on the reader's lower-cased type.
            if (!compound.type.empty() && tree.Name(e) != compound.type)
                return false;
            // One buffer is reused for each Attribute lookup.
            std::string value;
            // Quirks() is asked for only when ids or classes are present. In quirks mode ids and
            // classes compare without letter case.
            const bool quirks =
                !compound.ids.empty() || !compound.classes.empty() ? tree.Quirks() : false;
            // Each id must equal the element's id, so "#a#b" can match only when a and b are the
            // same.
            for (const std::string &id : compound.ids)
                if (!tree.Attribute(e, "id", value)
                    || !(quirks ? equalsFolded(value, id) : value == id))
                    return false;
            for (const std::string &name : compound.classes)
                if (!tree.Attribute(e, "class", value) || !holdsWord(value, name, quirks))
                    return false;
            for (const AttributeTest &test : compound.attributes)
                if (!AttributeMatches(test, e))
                    return false;
            for (const Pseudo &pseudo : compound.pseudos)
                if (!PseudoClass(pseudo, e))
                    return false;
            return true;
        }

        // A missing attribute fails every operator, including EXISTS.
        bool AttributeMatches(const AttributeTest &test, int e) const
        {
            std::string value;
            if (!tree.Attribute(e, test.name, value))
                return false;
            // 'i' always folds and 's' never does. DEFAULT folds only for the listed attribute
            // names on elements IsHtml reports.
            const bool folded = test.letterCase == AttributeTest::INSENSITIVE
                || (test.letterCase == AttributeTest::DEFAULT && tree.IsHtml(e)
                    && caseInsensitiveAttribute(test.name));
            if (folded) {
                value = detail::LowerName(value);
            }
            const std::string wanted = folded ? detail::LowerName(test.value) : test.value;
            switch (test.op) {
            case AttributeTest::EXISTS:
                return true;
            case AttributeTest::EQUALS:
                return value == wanted;
            case AttributeTest::INCLUDES:
                // A wanted value that is empty or contains white space can never be one word of
                // the list, so it matches nothing.
                return !wanted.empty() && std::none_of(wanted.begin(), wanted.end(), isAsciiSpace)
                    && holdsWord(value, wanted, false);
            case AttributeTest::DASH_MATCH:
                // "en" matches "en" and "en-US" but not "english".
                return value == wanted
                    || (value.size() > wanted.size() && value.compare(0, wanted.size(), wanted) == 0
                        && value[wanted.size()] == '-');
            case AttributeTest::PREFIX:
                // When the value is shorter than wanted, compare takes the whole value, which
                // cannot be equal, so the result is false without a bounds check.
                return !wanted.empty() && value.compare(0, wanted.size(), wanted) == 0;
            case AttributeTest::SUFFIX:
                return !wanted.empty() && value.size() >= wanted.size()
                    && value.compare(value.size() - wanted.size(), wanted.size(), wanted) == 0;
            case AttributeTest::SUBSTRING:
                return !wanted.empty() && value.find(wanted) != std::string::npos;
            }
            return false;
        }

        // The 1-based place of e among its siblings that pass, counted from the first or
        // from the last.
        template <class Passes> long long Place(int e, bool fromLast, Passes passes) const
        {
            long long place = 1;
            for (int s = fromLast ? tree.NextSibling(e) : tree.PreviousSibling(e); s >= 0;
                 s = fromLast ? tree.NextSibling(s) : tree.PreviousSibling(s))
                if (passes(s))
                    ++place;
            return place;
        }

        bool PseudoClass(const Pseudo &pseudo, int e) const
        {
            auto any = [](int) { return true; };
            // Compares names, so elements of the same name count as one type.
            auto sameType = [&](int s) { return tree.Name(s) == tree.Name(e); };
            switch (pseudo.kind) {
            case Pseudo::NOT:
                return !List(pseudo.list, e);
            case Pseudo::IS:
                return List(pseudo.list, e);
            case Pseudo::HAS:
                // Only elements with an index greater than e are tried. Each candidate must match
                // the relative selector with e as its anchor.
                for (const Complex &c : pseudo.list)
                    for (int x = e + 1; x < tree.Count(); ++x)
                        if (From(c, int(c.compounds.size()) - 1, x, e))
                            return true;
                return false;
            case Pseudo::FIRST_CHILD:
                return tree.PreviousSibling(e) < 0;
            case Pseudo::LAST_CHILD:
                return tree.NextSibling(e) < 0;
            case Pseudo::ONLY_CHILD:
                return tree.PreviousSibling(e) < 0 && tree.NextSibling(e) < 0;
            case Pseudo::NTH_CHILD:
            case Pseudo::NTH_LAST_CHILD: {
                const bool fromLast = pseudo.kind == Pseudo::NTH_LAST_CHILD;
                // With "of S", e must itself match S, and only siblings matching S are counted:
                // ":nth-child(2 of .a)" matches the second .a among its siblings.
                if (pseudo.list.empty())
                    return nthMatches(pseudo.nth, Place(e, fromLast, any));
                if (!List(pseudo.list, e))
                    return false;
                return nthMatches(
                    pseudo.nth, Place(e, fromLast, [&](int s) { return List(pseudo.list, s); }));
            }
            case Pseudo::FIRST_OF_TYPE:
                return Place(e, false, sameType) == 1;
            case Pseudo::LAST_OF_TYPE:
                return Place(e, true, sameType) == 1;
            case Pseudo::ONLY_OF_TYPE:
                // Alone of its type: no same-named sibling before or after.
                return Place(e, false, sameType) == 1 && Place(e, true, sameType) == 1;
            case Pseudo::NTH_OF_TYPE:
                return nthMatches(pseudo.nth, Place(e, false, sameType));
            case Pseudo::NTH_LAST_OF_TYPE:
                return nthMatches(pseudo.nth, Place(e, true, sameType));
            case Pseudo::EMPTY:
                // Needs no child element, and HoldsText must report nothing for e.
                return tree.FirstChild(e) < 0 && !tree.HoldsText(e);
            case Pseudo::ROOT:
                // Needs both no parent and the name "html".
                return tree.Parent(e) < 0 && tree.Name(e) == "html";
            }
            return false;
        }
    };

} // namespace

// The parsed selector list is reached through m_parsed, which stays null when reading failed.
struct Selector::Parsed
{
    std::vector<Complex> list;
};

Selector::Selector(std::string_view text)
{
    try {
        Reader reader(text);
        // Any Refusal thrown during reading leaves m_parsed null.
        m_parsed = std::make_unique<Parsed>(Parsed { reader.List() });
    } catch (const Refusal &refusal) {
        // at may equal the text's size for an error at the end, which gives the column one past
        // the last byte.
        m_errorColumn = int(std::min(refusal.at, text.size())) + 1;
        m_error = refusal.message + " (column " + std::to_string(m_errorColumn) + ")";
    }
}

Selector::~Selector() = default;
Selector::Selector(Selector &&) noexcept = default;
Selector &Selector::operator=(Selector &&) noexcept = default;

bool Selector::Matches(const SelectorTree &tree, int element) const
{
    // A selector that failed to read matches no element.
    return m_parsed && Matcher(tree).List(m_parsed->list, element);
}

} // namespace sorvex
