#include "sorvexscan.h"

namespace sorvex {

int _identTags(CString &, CArray<TAG *, TAG *> &) { return 0; }

} // namespace sorvex
