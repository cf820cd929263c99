/*
 * Computes the scanners' and finders' results the slow, literal way. Each of the three scanners
 * walks the document from position 0 and appends to the array it is given. _identText reads the
 * tag and comment records, so those arrays are filled first. The finders get each candidate from
 * _findHTMLSource with replacing off, test its position against the records, and only then replace
 * an accepted match.
 */
#include "reference.h"

namespace sorvex::ref {

// A '<' gives a record only if several things hold: a '>' follows before any later '<', some later
// '<' exists, the bracket opens no end tag, the inside starts with neither white space nor "!--",
// and an exact "</name>" follows the '>'. The name ends at the first ' ' only, so "<a
// href=x>y</a>" gives 0, 9, 11, 14.
int _identTags(CString &document, CArray<TAG *, TAG *> &tags)
{
    int p = 0;
    int count = 0;
    if (document.Find('<') < 0)
        return 0;
    do {
        int lt = document.Find('<', p);
        int gt = document.Find('>', lt);
        int following = document.Find('<', lt + 1);
        if (gt < 0 || following < 0 || following < gt || document[lt + 1] == '/') {
            p = lt + 1;
            continue;
        }
        CString inner = document.Mid(lt + 1, gt - lt - 1);
        if (inner.IsEmpty() || inner[0] == ' ' || inner[0] == '\n' || inner[0] == '\t'
            || inner[0] == '\b') {
            p = lt + 1;
            continue;
        }
        if (inner.GetLength() > 2 && inner[0] == '!' && inner[1] == '-' && inner[2] == '-') {
            p = lt + 1;
            continue;
        }
        int space = inner.Find(' ');
        CString name = space < 0 ? inner : inner.Left(space);
        int closeLt = document.Find("</" + name + ">", gt + 1);
        if (closeLt < 0) {
            p = lt + 1;
            continue;
        }
        TAG *tag = new TAG;
        tag->name = name;
        tag->openLt = lt;
        tag->openGt = gt;
        tag->closeLt = closeLt;
        tag->closeGt = document.Find('>', closeLt + 1);
        tags.Add(tag);
        ++count;
        p = gt + 1;
    } while (document.Find('<', p) >= 0);
    return count;
}

// The first "--" anywhere after "<!" opens the comment, the next "--" at least two bytes on closes
// it, and the first '>' from there ends the record; p then moves past that '>', so records never
// overlap.
int _identComments(CString &document, CArray<COMMENT, COMMENT> &comments)
{
    int p = 0;
    int count = 0;
    if (document.Find("<!") < 0)
        return 0;
    do {
        int s = document.Find("<!", p);
        int d1 = document.Find("--", s);
        int d2 = d1 < 0 ? -1 : document.Find("--", d1 + 2);
        int e = d2 < 0 ? -1 : document.Find('>', d2);
        if (d1 < 0 || d2 < 0 || e < 0) {
            p = s + 1;
            continue;
        }
        COMMENT c;
        c.start = s;
        c.dashOpen = d1;
        c.dashClose = d2;
        c.end = e;
        comments.Add(c);
        ++count;
        p = e + 1;
    } while (document.Find("<!", p) >= 0);
    return count;
}

int _identText(CString &document, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts)
{
    int p = 0;
    int count = 0;
    int length = document.GetLength();
    if (length == 0)
        return 0;
    // Each pass either skips markup or records the run from p to the next '<'. A tag record moves
    // p past its '>' when p lies in [openLt, openGt) or [closeLt, closeGt), and the first such
    // record in array order decides. A comment holding runStart in [start, dashClose] then
    // overrides that, moving p past the comment's '>'.
    while (p < length) {
        int runStart = p;
        int next = document.Find('<', p);
        if (next < 0)
            next = length;
        bool inMarkup = false;
        for (int i = 0; i < tags.GetSize(); ++i) {
            const TAG *t = tags[i];
            if (t->openLt <= p && p < t->openGt) {
                p = t->openGt + 1;
                inMarkup = true;
                break;
            }
            if (t->closeLt <= p && p < t->closeGt) {
                p = t->closeGt + 1;
                inMarkup = true;
                break;
            }
        }
        for (int i = 0; i < comments.GetSize(); ++i) {
            const COMMENT &c = comments[i];
            if (c.start <= runStart && runStart <= c.dashClose) {
                p = c.end + 1;
                inMarkup = true;
                break;
            }
        }
        if (inMarkup)
            continue;
        // A run starting one byte past the previous run's end, just after the '<' that stopped it,
        // lengthens that run and is not counted.
        if (texts.GetSize() > 0 && texts[texts.GetSize() - 1].end == runStart - 1) {
            texts[texts.GetSize() - 1].end = next;
        } else {
            TEXT t;
            t.start = runStart;
            t.end = next;
            texts.Add(t);
            ++count;
        }
        p = next + 1;
    }
    return count;
}

// Folding swaps one byte for one byte, so a position found in the folded copy also addresses the
// original, where findText's length is replaced.
int _findHTMLSource(CString &findText, CString &replaceText, MODIFIER modifier, CString &document)
{
    CString d = document;
    CString f = findText;
    if (modifier.ignoreWhitespace) {
        for (char ws : { '\n', '\t', '\b', '\r' }) {
            d.Replace(ws, ' ');
            f.Replace(ws, ' ');
        }
    }
    if (!modifier.matchCase) {
        d.MakeLower();
        f.MakeLower();
    }
    int pos = d.Find(f, modifier.start);
    if (pos < 0)
        return -1;
    if (modifier.replace) {
        document.Delete(pos, findText.GetLength());
        document.Insert(pos, replaceText);
    }
    return pos;
}

namespace {

    // Searches only: replace is forced off, so a candidate that the caller rejects never changes
    // the document.
    int candidate(CString &findText, MODIFIER modifier, int start, CString &document)
    {
        CString none;
        modifier.replace = 0;
        modifier.start = start;
        return ref::_findHTMLSource(findText, none, modifier, document);
    }

    void replaceAt(CString &document, int p, int length, const CString &replaceText)
    {
        document.Delete(p, length);
        document.Insert(p, replaceText);
    }

} // namespace

// A candidate is accepted only when one text run holds all of it. With runs {3, 8} and {12, 15}
// and a two-byte match at 7, run 0 fails because 7 > 8 - 2, and the search resumes at run 1's
// start, 12. A candidate past every run ends the search.
int _findText(CString &findText, CString &replaceText, MODIFIER modifier, CArray<TAG *, TAG *> &,
    CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &texts, CString &document)
{
    int length = findText.GetLength();
    if (texts.GetSize() == 0 || modifier.start >= document.GetLength())
        return -1;
    int s = modifier.start;
    for (;;) {
        int p = candidate(findText, modifier, s, document);
        if (p < 0)
            return -1;
        int stopAt = -1;
        for (int i = 0; i < texts.GetSize(); ++i) {
            if (p < texts[i].start) {
                stopAt = i;
                break;
            }
            if (p <= texts[i].end - length) {
                if (modifier.replace)
                    replaceAt(document, p, length, replaceText);
                return p;
            }
        }
        if (stopAt < 0)
            return -1;
        s = texts[stopAt].start;
    }
}

// The first tag record whose [openGt, closeLt] holds the candidate decides, and it counts only if
// its name is tagName or tagName is "[any tag]". A comment holds the candidate when the match fits
// in [dashOpen, dashClose]. A rejected candidate resumes the search one byte on.
int _findTextOption(CString &findText, CString &tagName, CString &replaceText, MODIFIER modifier,
    TYPEOPTION option, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &, CString &document)
{
    int length = findText.GetLength();
    bool anyTag = tagName == CString("[any tag]");
    int s = modifier.start;
    for (;;) {
        int p = candidate(findText, modifier, s, document);
        if (p < 0)
            return -1;
        bool inElement = false;
        bool inComment = false;
        if (option == WITHIN_TAG || option == NOT_WITHIN_TAG) {
            for (int i = 0; i < tags.GetSize(); ++i) {
                const TAG *t = tags[i];
                if (t->openGt <= p && p <= t->closeLt) {
                    inElement = anyTag || t->name == tagName;
                    break;
                }
            }
        }
        if (option == INSIDE_COMMENT || option == OUTSIDE_COMMENT) {
            for (int i = 0; i < comments.GetSize(); ++i) {
                if (comments[i].dashOpen <= p && p <= comments[i].dashClose - length) {
                    inComment = true;
                    break;
                }
            }
        }
        bool accept = (option == WITHIN_TAG && inElement)
            || (option == NOT_WITHIN_TAG && !inElement) || (option == INSIDE_COMMENT && inComment)
            || (option == OUTSIDE_COMMENT && !inComment);
        if (accept) {
            if (modifier.replace)
                replaceAt(document, p, length, replaceText);
            return p;
        }
        s = p + 1;
    }
}

int _getLineColumn(CString &document, int &column, int position)
{
    // The one deliberate change from the literal walk: it stops at the document's end.
    if (position > document.GetLength())
        position = document.GetLength();
    int breaks = 0;
    int lineStart = 0;
    for (int i = 0; i < position; ++i) {
        if (document[i] == '\n' || document[i] == '\r') {
            ++breaks;
            lineStart = i + 1;
        }
    }
    column = position - lineStart + 1;
    return breaks + 2;
}

} // namespace sorvex::ref
