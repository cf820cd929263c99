// The tag search and tag actions written the slow, literal way: a fresh scan per call, a whole
// text search per candidate, a walk over the records per candidate. The tests hold the library
// to its results on every input they try.
#pragma once

#include "reference.h"

namespace sorvex::ref {

int _findHTMLTag(CString &findText, CString &tagName, CString &replaceText, MODIFIER modifier,
    CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions, CArray<TAG *, TAG *> &tags,
    CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts, CString &document);

/// The same search with the two old faults left in: the element may come from any record of
/// tags, the freshest winning, and the attribute actions work on the first occurrence of the
/// name and the first double quotes after it. Used to show where the program parts from them
/// and where it agrees byte for byte.
int _findHTMLTagUnmended(CString &findText, CString &tagName, CString &replaceText,
    MODIFIER modifier, CArray<MODIFIEREX *, MODIFIEREX *> &conditions, int noConditions,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document);

} // namespace sorvex::ref
