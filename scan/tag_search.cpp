#include "sorvexscan.h"

namespace sorvex {

int _findHTMLTag(CString &, CString &, CString &, MODIFIER, CArray<MODIFIEREX *, MODIFIEREX *> &,
    int, CArray<TAG *, TAG *> &, CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &, CString &)
{
    return -1;
}

} // namespace sorvex
