// The eleven tag actions. Positions come from the scan made for this very search, so they fit
// the document; each action is a few deletions and insertions, and no record is brought up to
// date afterwards (the next search scans again).
#include "tag_actions.h"

#include <string_view>

namespace sorvex::detail {
namespace {

    bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // One attribute of a start tag, as positions into the document.
    struct Attribute
    {
        int nameStart = -1;
        int nameEnd = -1;
        int equals = -1; // the '=', or -1 when the attribute has no value
        int valueStart = -1; // first byte of the value (its opening quote when quoted)
        int valueEnd = -1; // just past the value (past its closing quote when quoted)
        char quote = 0; // '"' or '\'' for a quoted value, 0 for a bare or missing one
        bool closed = true; // false when a quoted value runs to the end of the start tag
    };

    // Finds the first attribute called name among the attributes of the start tag that spans
    // (openLt, openGt). The tag is read attribute by attribute, so a name that stands inside a
    // quoted value or inside a longer name is never taken for the attribute itself, and an
    // attribute name must follow a blank.
    bool findAttribute(
        std::string_view doc, int openLt, int openGt, std::string_view name, Attribute &found)
    {
        if (name.empty())
            return false;
        int pos = openLt + 1;
        // The tag name.
        while (pos < openGt && !isBlank(doc[pos]))
            ++pos;
        while (pos < openGt) {
            while (pos < openGt && isBlank(doc[pos]))
                ++pos;
            if (pos >= openGt)
                break;
            Attribute attr;
            attr.nameStart = pos;
            while (pos < openGt && !isBlank(doc[pos]) && doc[pos] != '=')
                ++pos;
            attr.nameEnd = pos;
            int after = pos;
            while (after < openGt && isBlank(doc[after]))
                ++after;
            if (after < openGt && doc[after] == '=') {
                attr.equals = after;
                pos = after + 1;
                while (pos < openGt && isBlank(doc[pos]))
                    ++pos;
                attr.valueStart = pos;
                if (pos < openGt && (doc[pos] == '"' || doc[pos] == '\'')) {
                    attr.quote = doc[pos];
                    int close = int(doc.find(attr.quote, std::size_t(pos) + 1));
                    if (close == -1 || close >= openGt) {
                        attr.closed = false;
                        pos = openGt;
                    } else {
                        pos = close + 1;
                    }
                } else {
                    while (pos < openGt && !isBlank(doc[pos]))
                        ++pos;
                }
                attr.valueEnd = pos;
            }
            bool afterBlank = isBlank(doc[attr.nameStart - 1]);
            if (afterBlank && doc.substr(attr.nameStart, attr.nameEnd - attr.nameStart) == name) {
                found = attr;
                return true;
            }
        }
        return false;
    }

    void removeAttribute(CString &document, const TAG &element, const CString &name)
    {
        Attribute attr;
        if (!findAttribute(document.view(), element.openLt, element.openGt, name.view(), attr))
            return;
        // A value whose quote is not closed before the '>' has no known end; leaving the tag as it
        // is keeps whatever follows it intact.
        if (!attr.closed)
            return;
        int from = attr.nameStart;
        int to = attr.equals == -1 ? attr.nameEnd : attr.valueEnd;
        // The blank before the name goes with it, unless a closing quote glued the next
        // attribute to this one: then the blank is all that keeps that one apart from the tag
        // name or the attribute before.
        char before = document[from - 1];
        char after = to < element.openGt ? document[to] : ' ';
        if ((before == ' ' || before == '\t') && (isBlank(after) || after == '/'))
            --from;
        document.Delete(from, to - from);
    }

    void setAttribute(
        CString &document, const TAG &element, const CString &name, const CString &value)
    {
        if (name.IsEmpty())
            return;
        const std::string quoted = '"' + AttributeValueText(value.view(), '"') + '"';
        Attribute attr;
        if (!findAttribute(document.view(), element.openLt, element.openGt, name.view(), attr)) {
            document.Insert(element.openGt, " " + name + CString("=" + quoted));
            return;
        }
        if (attr.equals == -1) {
            document.Insert(attr.nameEnd, CString("=" + quoted));
        } else if (attr.quote == 0) {
            document.Delete(attr.valueStart, attr.valueEnd - attr.valueStart);
            document.Insert(attr.valueStart, CString(quoted));
        } else if (!attr.closed) {
            // No closing quote: the new value goes right after the opening one, nothing is lost.
            document.Insert(
                attr.valueStart + 1, CString(AttributeValueText(value.view(), attr.quote)));
        } else {
            int inner = attr.valueStart + 1;
            document.Delete(inner, attr.valueEnd - 1 - inner);
            document.Insert(inner, CString(AttributeValueText(value.view(), attr.quote)));
        }
    }

} // namespace

std::string AttributeValueText(std::string_view value, char quote)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == quote)
            out += quote == '"' ? "&quot;" : "&#39;";
        else
            out.push_back(c);
    }
    return out;
}

int PerformTagAction(CString &document, const TAG &element, const MODIFIEREX &record)
{
    const int n = element.name.GetLength();
    const int m = record.actionName.GetLength();
    const int openLt = element.openLt;
    const int openGt = element.openGt;
    const int closeLt = element.closeLt;
    const int closeGt = element.closeGt;
    switch (record.action) {
    case ACTION_CHANGE_TAG:
        document.Delete(openLt + 1, n);
        document.Delete(closeLt - n + 2, n);
        document.Insert(openLt + 1, record.actionName);
        document.Insert(closeLt - n + m + 2, record.actionName);
        return 0;
    case ACTION_REMOVE_ATTRIBUTE:
        removeAttribute(document, element, record.actionName);
        return 0;
    case ACTION_STRIP_TAG: {
        int startLength = openGt - openLt + 1;
        document.Delete(openLt, startLength);
        document.Delete(closeLt - startLength, closeGt - closeLt + 1);
        return 0;
    }
    case ACTION_REMOVE_TAG:
        document.Delete(openLt, closeGt - openLt + 1);
        return 0;
    case ACTION_REPLACE_CONTENTS:
        document.Delete(openGt + 1, closeLt - openGt - 1);
        document.Insert(openGt + 1, record.actionText);
        return 0;
    case ACTION_REPLACE_TAG:
        document.Delete(openLt, closeGt - openLt + 1);
        document.Insert(openLt, record.actionText);
        return 0;
    case ACTION_SET_ATTRIBUTE:
        setAttribute(document, element, record.actionName, record.actionValue);
        return 0;
    case ACTION_ADD_AFTER_END:
        document.Insert(closeGt + 1, record.actionText);
        return record.actionText.GetLength();
    case ACTION_ADD_AFTER_START:
        document.Insert(openGt + 1, record.actionText);
        return record.actionText.GetLength();
    case ACTION_ADD_BEFORE_END:
        document.Insert(closeLt, record.actionText);
        return record.actionText.GetLength();
    case ACTION_ADD_BEFORE_START:
        document.Insert(openLt, record.actionText);
        return record.actionText.GetLength();
    default:
        return 0;
    }
}

} // namespace sorvex::detail
