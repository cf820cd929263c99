// A pass host for benchmarks: counts the rows a pass reports and shows nothing else.
#pragma once

#include "pass_host.h"

#include <cstdio>

namespace sorvex {

class CountingHost : public PassHost
{
public:
    void PassStarted() override { }
    void PassEnded() override { }
    void AppendResultRow(const CString &, int, int) override { ++m_nRows; }
    void ShowMessage(const CString &caption, const CString &text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
    }
    bool AskOkCancel(const CString &, const CString &) override { return true; }
    long long m_nRows = 0;
};

} // namespace sorvex
