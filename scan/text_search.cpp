#include "sorvexscan.h"

namespace sorvex {

int _findText(CString &, CString &, MODIFIER, CArray<TAG *, TAG *> &, CArray<COMMENT, COMMENT> &,
    CArray<TEXT, TEXT> &, CString &)
{
    return -1;
}
int _findTextOption(CString &, CString &, CString &, MODIFIER, TYPEOPTION, CArray<TAG *, TAG *> &,
    CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &, CString &)
{
    return -1;
}

} // namespace sorvex
