// The four ways a pass can run one search: pages read by the classic rules or by HTML rules,
// on the pass's own thread or on several. An expectation that should hold whatever the reading
// and the threads is checked in all four with ForEachPassVariant.
#pragma once

#include "pass_settings.h"
#include "search_job.h"

#include <gtest/gtest.h>

namespace sorvex {

struct PassVariant
{
    const char *name;
    bool bHtmlRules;
    int nThreads;

    /// Sets job's reading and settings' threads to this variant's.
    void Apply(SearchJob &job, PassSettings &settings) const
    {
        job.m_bHtmlRules = bHtmlRules ? 1 : 0;
        settings.m_nThreads = nThreads;
    }
};

/// Several threads: more than the targets of most tests, so that searches run ahead.
inline constexpr PassVariant PASS_VARIANTS[] = {
    { "classic rules, one thread", false, 1 },
    { "classic rules, four threads", false, 4 },
    { "HTML rules, one thread", true, 1 },
    { "HTML rules, four threads", true, 4 },
};

/// Runs check(variant) once for each of the four, under a SCOPED_TRACE that names it.
template <class Check> void ForEachPassVariant(Check check)
{
    for (const PassVariant &variant : PASS_VARIANTS) {
        SCOPED_TRACE(variant.name);
        check(variant);
    }
}

} // namespace sorvex
