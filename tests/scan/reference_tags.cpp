/*
 * Runs the tag search step by step over a fresh scan of the document. _identTags fills tags, and
 * _findHTMLSource finds the next occurrence of the tag name, or of "<" for "[any tag]". That
 * position is mapped back to a record, and the record's start tag is held to the condition rows.
 * When the modifier asks for a replacement, the first row's action edits the document, and the
 * returned position is shifted by what that action reports. The mended and unmended paths differ
 * only in which records may be chosen and in how the two attribute actions find their attribute.
 */
#include "reference_tags.h"

#include <climits>
#include <cstdlib>

namespace sorvex::ref {
namespace {

    // atoi, with a value beyond the range of int held at its limit.
    int integerValue(const CString &text)
    {
        // strtoll stops at the first byte that cannot continue a number, so "12px" reads 12 and
        // text without digits reads 0. "99999999999" is held at INT_MAX.
        long long value = std::strtoll(text.GetString(), nullptr, 10);
        if (value > INT_MAX)
            return INT_MAX;
        if (value < INT_MIN)
            return INT_MIN;
        return int(value);
    }

    // NEITHER is the verdict for a null row or for an unknown condition or comparison code.
    enum { PASS, FAIL, NEITHER };

    // T is the start tag's inner text with its blanks already removed. For code 0 the attribute is
    // the first occurrence of A anywhere in T, and its value runs from after the first =" past it
    // up to the next double quote. Codes 1 and 3 both pass when A is absent, and code 2 passes
    // when A is present.
    int testRow(const CString &T, const MODIFIEREX &row)
    {
        const CString &A = row.attribute;
        switch (row.condition) {
        case 0: {
            int a = T.Find(A);
            if (a == -1)
                return FAIL;
            int q = T.Find("=\"", a + 1);
            if (q == -1)
                return FAIL;
            // For T = ahref="12" and A = href, a = 1, the =" sits at 5, so q = 7 and e = 9. W is
            // then 12, which passes comparison 2 against V = 5.
            q += 2;
            int e = T.Find('"', q + 1);
            if (e == -1)
                return FAIL;
            CString W = T.Mid(q, e - q);
            const CString &V = row.value;
            switch (row.comparison) {
            case 0:
                return W == V ? PASS : FAIL;
            case 1:
                return integerValue(W) != integerValue(V) ? PASS : FAIL;
            case 2:
                return integerValue(W) > integerValue(V) ? PASS : FAIL;
            case 3:
                return integerValue(W) < integerValue(V) ? PASS : FAIL;
            default:
                return NEITHER;
            }
        }
        case 1:
            return T.Find(A) == -1 ? PASS : FAIL;
        case 2:
            return T.Find(A) != -1 ? PASS : FAIL;
        case 3:
            return T.Find(A) == -1 ? PASS : FAIL;
        default:
            return NEITHER;
        }
    }

    // Every row must give PASS. A NEITHER row ends the test with false unless an earlier row
    // already passed. An empty row list yields false, because only a PASS sets flag. noConditions
    // skips the rows entirely.
    bool matches(CString &document, const TAG &R, CArray<MODIFIEREX *, MODIFIEREX *> &conditions,
        int noConditions)
    {
        if (noConditions)
            return true;
        // The text between '<' and '>' loses spaces, tabs, newlines and backspaces, but carriage
        // returns stay in it.
        CString T = document.Mid(R.openLt + 1, R.openGt - R.openLt - 1);
        T.Remove(' ');
        T.Remove('\t');
        T.Remove('\n');
        T.Remove('\b');
        bool flag = false;
        for (int i = 0; i < conditions.GetSize(); ++i) {
            int verdict = conditions[i] ? testRow(T, *conditions[i]) : NEITHER;
            if (verdict == PASS)
                flag = true;
            else if (verdict == FAIL)
                return false;
            else if (!flag)
                return false;
        }
        return flag;
    }

    // Unlike the removal in matches, this set counts carriage return as blank and leaves backspace
    // out.
    bool blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // An attribute in the start tag's inner text S (positions relative to S).
    struct Attr
    {
        // Positions are offsets into S. closed is false when an opening quote has no partner, and
        // the value then runs to the end of S.
        bool found = false;
        int name = 0, nameEnd = 0; // the name
        bool hasValue = false; // a '=' follows, blanks allowed around it
        int value = 0, valueEnd = 0;
        char quote = 0;
        bool closed = true;
    };

    // Reads the start tag attribute by attribute and returns the first one called N that follows a
    // blank.
    Attr locate(const CString &S, const CString &N)
    {
        Attr at;
        const int len = S.GetLength();
        if (N.IsEmpty())
            return at;
        // The first token is the tag name and is skipped before any attribute is read.
        int i = 0;
        while (i < len && !blank(S[i]))
            i++;
        // Each pass consumes at least one byte. A name left empty because S[i] is '=' still takes
        // the '=' and its value, so the loop always reaches len.
        for (;;) {
            while (i < len && blank(S[i]))
                i++;
            if (i == len)
                return at;
            Attr cur;
            cur.name = i;
            while (i < len && !blank(S[i]) && S[i] != '=')
                i++;
            cur.nameEnd = i;
            int j = i;
            while (j < len && blank(S[j]))
                j++;
            // A value belongs to the name only if '=' follows it, with blanks allowed on both
            // sides.
            if (j < len && S[j] == '=') {
                cur.hasValue = true;
                i = j + 1;
                while (i < len && blank(S[i]))
                    i++;
                cur.value = i;
                if (i < len && (S[i] == '"' || S[i] == '\'')) {
                    cur.quote = S[i];
                    // A quoted value ends at the next byte equal to its own quote, so a double
                    // quote inside single quotes stays in the value.
                    int close = S.Find(cur.quote, i + 1);
                    cur.closed = close != -1;
                    i = close == -1 ? len : close + 1;
                } else {
                    while (i < len && !blank(S[i]))
                        i++;
                }
                cur.valueEnd = i;
            }
            // The name must follow a blank and equal N exactly, case included. For S = a href='v'
            // and N = href, this returns name 2, nameEnd 6, value 7 and valueEnd 10, with a single
            // quote as quote.
            if (cur.name > 0 && blank(S[cur.name - 1])
                && S.Mid(cur.name, cur.nameEnd - cur.name) == N) {
                cur.found = true;
                return cur;
            }
        }
    }

    void removeAttribute(CString &D, const TAG &R, const CString &N)
    {
        CString S = D.Mid(R.openLt + 1, R.openGt - R.openLt - 1);
        Attr at = locate(S, N);
        // An attribute that is not found, or one whose quote never closes, leaves the document as
        // it is.
        if (!at.found || !at.closed)
            return;
        int from = at.name;
        int to = at.hasValue ? at.valueEnd : at.nameEnd;
        // One space or tab before the attribute goes with it only when the end, a blank or '/'
        // follows the attribute, so neighbours never run together. In a x="1" y the bytes 1 to 6
        // go and a y remains. In a x="1"y the space stays, and a y remains again.
        bool apart = to == S.GetLength() || blank(S[to]) || S[to] == '/';
        if ((S[from - 1] == ' ' || S[from - 1] == '\t') && apart)
            from--;
        // S starts one byte after '<', so an offset in S maps to the document by adding openLt +
        // 1.
        D.Delete(R.openLt + 1 + from, to - from);
    }

    // V between quotes q, with every byte a browser would read otherwise as a reference.
    CString within(const CString &V, char q)
    {
        CString out;
        for (int i = 0; i < V.GetLength(); ++i) {
            const char c = V[i];
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"' && q == '"')
                out += "&quot;";
            else if (c == '\'' && q == '\'')
                out += "&#39;";
            else
                out += c;
        }
        return out;
    }

    void setAttribute(CString &D, const TAG &R, const CString &N, const CString &V)
    {
        // An empty name changes nothing.
        if (N.IsEmpty())
            return;
        CString S = D.Mid(R.openLt + 1, R.openGt - R.openLt - 1);
        Attr at = locate(S, N);
        const int base = R.openLt + 1;
        // Every value written goes through within. A new attribute, or a value that was unquoted,
        // gets double quotes.
        const CString quoted = CString("\"") + within(V, '"') + "\"";
        if (!at.found) {
            // A missing attribute is appended right before '>' with a leading space.
            D.Insert(R.openGt, CString(" ") + N + "=" + quoted);
        } else if (!at.hasValue) {
            // A bare name gets =" followed by the value and a closing quote right after it.
            D.Insert(base + at.nameEnd, CString("=") + quoted);
        } else if (at.quote == 0) {
            D.Delete(base + at.value, at.valueEnd - at.value);
            D.Insert(base + at.value, quoted);
        } else if (!at.closed) {
            // With no closing quote, the escaped value goes in just after the opening quote and
            // the rest of the tag is kept.
            D.Insert(base + at.value + 1, within(V, at.quote));
        } else {
            // valueEnd - value - 2 is the length between the two quotes, so only the contents
            // change and the original quote kind stays.
            D.Delete(base + at.value + 1, at.valueEnd - at.value - 2);
            D.Insert(base + at.value + 1, within(V, at.quote));
        }
    }

    // The attribute actions exactly as first written, faults included.
    void removeAttributeUnmended(CString &D, const TAG &R, const CString &N)
    {
        // Here S begins at '<' itself, so k is also the offset from openLt. The name is the first
        // occurrence of N anywhere in the start tag. For <a x="1"> and N = x: k = 3, the space at
        // 2 is deleted first, q = 5 and r = 7, and five bytes from 2 go, leaving <a>.
        int m = N.GetLength();
        CString S = D.Mid(R.openLt, R.openGt - R.openLt);
        int k = S.Find(N);
        if (k == -1)
            return;
        int a = R.openLt + k;
        bool removed = false;
        if (k > 0 && (S[k - 1] == ' ' || S[k - 1] == '\t')) {
            D.Delete(a - 1, 1);
            a = a - 1;
            removed = true;
        }
        int q = S.Find('"', removed ? k : k + 1);
        if (q == -1) {
            D.Delete(a, m);
            return;
        }
        int r = S.Find('"', q + 1);
        D.Delete(a, m + (r - q) + 2);
    }

    // S begins after '<', so offset o in S sits at openLt + 1 + o in the document, and openLt + o
    // + 2 is the byte after that quote. For <a x="1">, o = 4 and r = 6, so the 1 at 6 is deleted
    // and V goes in there. A missing name is appended before '>' with V as written.
    void setAttributeUnmended(CString &D, const TAG &R, const CString &N, const CString &V)
    {
        CString S = D.Mid(R.openLt + 1, R.openGt - R.openLt - 1);
        int k = S.Find(N);
        if (k == -1) {
            D.Insert(R.openGt, CString(" ") + N + "=\"" + V + "\"");
            return;
        }
        int o = S.Find('"', k);
        int r = S.Find('"', o + 1);
        if (r != -1)
            D.Delete(R.openLt + o + 2, r - o - 1);
        D.Insert(R.openLt + o + 2, V);
    }

    // Performs the action of the first record; returns the length added to the result.
    int act(CString &D, const TAG &R, const MODIFIEREX &first, bool mended)
    {
        const CString &N = first.actionName;
        const CString &X = first.actionText;
        const int n = R.name.GetLength();
        const int m = N.GetLength();
        switch (first.action) {
        // Code 0 renames both tags. Once the n name bytes leave the start tag, the closing name
        // sits at closeLt - n + 2; once N is in, it sits m bytes further on. For <b>x</b> with N =
        // em: n = 1 and m = 2, the deletions leave <>x</>, and the insertions at 1 and 7 give
        // <em>x</em>.
        case 0:
            D.Delete(R.openLt + 1, n);
            D.Delete(R.closeLt - n + 2, n);
            D.Insert(R.openLt + 1, N);
            D.Insert(R.closeLt - n + m + 2, N);
            return 0;
        case 1:
            if (mended)
                removeAttribute(D, R, N);
            else
                removeAttributeUnmended(D, R, N);
            return 0;
        case 2:
            // Code 2 drops both tags and keeps the content. After the first deletion, the closing
            // tag has moved back by the start tag's full length.
            D.Delete(R.openLt, R.openGt - R.openLt + 1);
            D.Delete(R.closeLt - (R.openGt - R.openLt + 1), R.closeGt - R.closeLt + 1);
            return 0;
        case 3:
            // Code 3 removes the whole element, code 4 replaces only its content, and code 5
            // replaces the whole element with X.
            D.Delete(R.openLt, R.closeGt - R.openLt + 1);
            return 0;
        case 4:
            D.Delete(R.openGt + 1, R.closeLt - R.openGt - 1);
            D.Insert(R.openGt + 1, X);
            return 0;
        case 5:
            D.Delete(R.openLt, R.closeGt - R.openLt + 1);
            D.Insert(R.openLt, X);
            return 0;
        case 6:
            if (mended)
                setAttribute(D, R, N, first.actionValue);
            else
                setAttributeUnmended(D, R, N, first.actionValue);
            return 0;
        case 7:
            // Codes 7 to 10 insert X after the element, after the start tag, before the closing
            // tag and before the element. Each returns X's length, which search adds to the
            // position it reports.
            D.Insert(R.closeGt + 1, X);
            return X.GetLength();
        case 8:
            D.Insert(R.openGt + 1, X);
            return X.GetLength();
        case 9:
            D.Insert(R.closeLt, X);
            return X.GetLength();
        case 10:
            D.Insert(R.openLt, X);
            return X.GetLength();
        default:
            return 0;
        }
    }

    int search(CString &tagName, CString &replaceText, MODIFIER modifier,
        CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions,
        CArray<TAG *, TAG *> &tags, CString &document, bool mended)
    {
        // ownScan is the record count before this call's scan. The mended path looks only at
        // records from that index on.
        const int ownScan = tags.GetSize();
        ref::_identTags(document, tags);
        // A document with no tags at all ends the search at once.
        if (tags.GetSize() == 0)
            return -1;
        const bool anyTag = tagName == "[any tag]";
        CString lessThan("<");
        int s = modifier.start;
        for (;;) {
            MODIFIER m = modifier;
            // The text search itself never replaces; any change to the document comes from act.
            m.replace = 0;
            m.start = s;
            int p = ref::_findHTMLSource(anyTag ? lessThan : tagName, replaceText, m, document);
            if (p == -1)
                return -1;
            TAG *element = nullptr;
            // The loop never breaks, so when several records fit, the last one in tags wins. A
            // named tag fits when its '<' is one byte before p, where the name was found.
            for (int i = mended ? ownScan : 0; i < tags.GetSize(); i++) {
                TAG *t = tags[i];
                if (anyTag ? t->openLt == p : (t->openLt == p - 1 && t->name == tagName))
                    element = t;
            }
            // A hit that is not a start tag's name moves the search one byte on. A start tag that
            // fails its rows makes the search resume after its '>'.
            if (!element) {
                s = p + 1;
                if (s >= document.GetLength())
                    return -1;
                continue;
            }
            if (!matches(document, *element, conditions, noConditions)) {
                s = element->openGt + 1;
                continue;
            }
            // Only the first row's action runs, on a copy of the record, and only when a first row
            // exists.
            if (modifier.replace && conditions.GetSize() > 0 && conditions[0]) {
                TAG R = *element;
                return p + act(document, R, *conditions[0], mended);
            }
            return p;
        }
    }

} // namespace

// The find text, comments and text runs go unused; the two entry points differ only in the mended
// flag.
int _findHTMLTag(CString &, CString &tagName, CString &replaceText, MODIFIER modifier,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &, CString &document)
{
    return search(tagName, replaceText, modifier, conditions, noConditions, tags, document, true);
}

int _findHTMLTagUnmended(CString &, CString &tagName, CString &replaceText, MODIFIER modifier,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &, CString &document)
{
    return search(tagName, replaceText, modifier, conditions, noConditions, tags, document, false);
}

} // namespace sorvex::ref
