// libFuzzer target for the query file reader: any bytes must be read or refused without a crash
// or an outsized allocation, and whatever is read must survive being written and read again.
// Built with -DSORVEX_FUZZ=ON and clang; run build/<preset>/bin/query_fuzz.
#include "query_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace sorvex;
    QueryReadResult read = QueryFromBytes({ data, size });
    if (!read) {
        if (read.error.empty() || read.fault != QueryFault::REFUSED)
            std::abort();
        return 0;
    }
    QueryReadResult again = QueryFromBytes(QueryToBytes(*read.query));
    if (!again || !(*again.query == *read.query))
        std::abort();
    return 0;
}
