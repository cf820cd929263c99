// How the window words what a search leaves out: the filters in force, beside the target, and
// what each of them left out, at the end of a pass.
#pragma once

#include "carray.h"
#include "cstring.h"
#include "target_files.h"

#include <QString>
#include <array>

namespace sorvex {

/// What each rule left out of a pass, by IgnoreSource.
using LeftOutCounts = std::array<LeftOutCount, std::size_t(IgnoreSource::COUNT)>;

/// What a pass left out, for its end message ("1,204 files ignored by .gitignore, 3 over
/// 10 MB"): each rule that left something out in IgnoreSource order, then overLimit, the files
/// larger than limitMegabytes (MiB). Empty when nothing was left out.
QString LeftOutText(const LeftOutCounts &leftOut, int overLimit, int limitMegabytes);

/// The filters in force, for the target label ("(except vendor/; *.min.js, ignored files, files
/// over 10 MB)"): the exclusions of a directory search, its ignore files (ignoreFiles: the
/// search takes the subfolders and uses them), the size limit in MiB (0: none). Empty when none
/// holds.
QString FiltersText(
    const CArray<CString, const CString &> &excludes, bool ignoreFiles, int limitMegabytes);

} // namespace sorvex
