#include "sorvexscan.h"

namespace sorvex {

int _identComments(CString &, CArray<COMMENT, COMMENT> &) { return 0; }
int _identText(CString &, CArray<TAG *, TAG *> &, CArray<COMMENT, COMMENT> &, CArray<TEXT, TEXT> &)
{
    return 0;
}

} // namespace sorvex
