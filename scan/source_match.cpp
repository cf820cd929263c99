#include "sorvexscan.h"

namespace sorvex {

// Placeholder until the matcher lands; keeps the library linkable for its callers.
int _findHTMLSource(CString &, CString &, MODIFIER, CString &) { return -1; }
int _getLineColumn(CString &, int &column, int position)
{
    column = position + 1;
    return 2;
}

} // namespace sorvex
