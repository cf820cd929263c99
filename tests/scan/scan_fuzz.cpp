// libFuzzer target: the scanners and text searches on arbitrary bytes must neither crash nor
// disagree with the literal algorithms. The first bytes choose the options and the search text.
#include "reference.h"
#include "sorvexscan.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace sorvex;

namespace {

// Aborting makes libFuzzer record the input as a crashing case.
void Check(bool agree)
{
    if (!agree)
        std::abort();
}

// The two arrays hold different TAG objects, so records are compared pairwise by name and their
// four offsets, never by pointer.
bool SameTags(const CArray<TAG *, TAG *> &a, const CArray<TAG *, TAG *> &b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (int i = 0; i < a.GetSize(); ++i) {
        const TAG &x = *a[i], &y = *b[i];
        if (!(x.name == y.name) || x.openLt != y.openLt || x.openGt != y.openGt
            || x.closeLt != y.closeLt || x.closeGt != y.closeGt)
            return false;
    }
    return true;
}

// Only start and end are compared, so one template serves both comment and text records.
template <class Records> bool SameSpans(const Records &a, const Records &b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (int i = 0; i < a.GetSize(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The three header bytes are required. The upper bound keeps each run short.
    if (size < 3 || size > 4096)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t findLength = data[1] % 8;
    // The option spans -1 to 4: -1 is the source search, 4 the text search, and 0 to 3 go to
    // _findTextOption. For example, data[2] of 7 gives 7 % 6 - 1 = 0.
    const int option = int(data[2] % 6) - 1;
    data += 3;
    size -= 3;
    if (findLength > size)
        return 0;
    CString find(reinterpret_cast<const char *>(data), int(findLength));
    CString document(reinterpret_cast<const char *>(data + findLength), int(size - findLength));

    OwningArray<TAG> tags, literalTags;
    Check(_identTags(document, tags) == ref::_identTags(document, literalTags));
    Check(SameTags(tags, literalTags));
    CArray<COMMENT, COMMENT> comments, literalComments;
    Check(_identComments(document, comments) == ref::_identComments(document, literalComments));
    Check(SameSpans(comments, literalComments));
    CArray<TEXT, TEXT> texts, literalTexts;
    // Both text scans take the fast scanner's tags and comments, which the previous checks already
    // showed equal the literal ones.
    Check(_identText(document, tags, comments, texts)
        == ref::_identText(document, tags, comments, literalTexts));
    Check(SameSpans(texts, literalTexts));

    MODIFIER m;
    m.matchCase = flags & 1;
    m.ignoreWhitespace = (flags >> 1) & 1;
    m.replace = (flags >> 2) & 1;
    // Bits 3 to 7 give a start of 0 to 31. Bit 7 also picks '[any tag]' as the tag name, so every
    // start of 16 or more runs with it.
    m.start = flags >> 3;
    CString replaceText("<b>"), tagName((flags & 0x80) ? "[any tag]" : "b");
    // Separate copies are needed because a replacing search edits its document in place, and both
    // copies must stay equal after each step.
    CString fastDoc = document, literalDoc = document;
    for (int step = 0; step < 16; ++step) {
        int fast, literal;
        switch (option) {
        case -1:
            fast = _findHTMLSource(find, replaceText, m, fastDoc);
            literal = ref::_findHTMLSource(find, replaceText, m, literalDoc);
            break;
        case 4:
            fast = _findText(find, replaceText, m, tags, comments, texts, fastDoc);
            literal = ref::_findText(find, replaceText, m, tags, comments, texts, literalDoc);
            break;
        default:
            fast = _findTextOption(
                find, tagName, replaceText, m, TYPEOPTION(option), tags, comments, texts, fastDoc);
            literal = ref::_findTextOption(find, tagName, replaceText, m, TYPEOPTION(option), tags,
                comments, texts, literalDoc);
        }
        Check(fast == literal && fastDoc == literalDoc);
        if (fast < 0)
            break;
        int column = 0, literalColumn = 0;
        // fast + 3 may lie past the end of the document, which exercises the end-of-text path of
        // both line counters.
        Check(_getLineColumn(fastDoc, column, fast + 3)
            == ref::_getLineColumn(literalDoc, literalColumn, fast + 3));
        Check(column == literalColumn);
        // Up to 16 successive hits are compared, each search starting one byte past the previous
        // hit.
        m.start = fast + 1;
    }
    return 0;
}
