// The library's algorithms written the slow, literal way: whole copies, whole walks, no index.
// The tests hold the fast library to these results on every input they try.
#pragma once

#include "sorvexscan.h"

namespace sorvex::ref {

int _identTags(CString &document, CArray<TAG *, TAG *> &tags);
int _identComments(CString &document, CArray<COMMENT, COMMENT> &comments);
int _identText(CString &document, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts);
int _findHTMLSource(CString &findText, CString &replaceText, MODIFIER modifier, CString &document);
int _findText(CString &findText, CString &replaceText, MODIFIER modifier,
    CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments, CArray<TEXT, TEXT> &texts,
    CString &document);
int _findTextOption(CString &findText, CString &tagName, CString &replaceText, MODIFIER modifier,
    TYPEOPTION option, CArray<TAG *, TAG *> &tags, CArray<COMMENT, COMMENT> &comments,
    CArray<TEXT, TEXT> &texts, CString &document);
int _getLineColumn(CString &document, int &column, int position);

} // namespace sorvex::ref
