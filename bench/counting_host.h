// A pass host for benchmarks: counts the rows a pass reports and shows nothing else.
#pragma once

#include "pass_host.h"

#include <cstdio>
#include <cstring>

namespace sorvex {

// Each row the pass reports adds one to m_nRows and nothing is shown; only errors are printed, to
// stderr.
class CountingHost : public PassHost
{
public:
    void PassStarted() override { }
    void PassEnded() override { }
    void AppendResultRow(const CString &, int, int, std::string_view) override { ++m_nRows; }
    bool TargetUnreadable(const CString &path, int error) override
    {
        // Prints the path with the text std::strerror gives for error.
        std::fprintf(stderr, "cannot read %s: %s\n", path.GetString(), std::strerror(error));
        return true;
    }
    void EmptyDirectory(const CString &directory, const CString &pattern) override
    {
        std::fprintf(stderr, "no %s in %s\n", pattern.GetString(), directory.GetString());
    }
    void SaveFailed(const CString &destination, int error) override
    {
        std::fprintf(stderr, "cannot save %s: %s\n", destination.GetString(), std::strerror(error));
    }
    // Counts every AppendResultRow call since construction and is never reset, so a fresh host is
    // needed per pass.
    long long m_nRows = 0;
};

} // namespace sorvex
