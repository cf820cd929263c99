// What the walk needs of the version control system's configuration: where the user keeps the
// global excludes file. Read as the system itself reads it, includes and conditional includes
// taken in where they stand, so that the file it uses is the file the walk uses.
#pragma once

#include <optional>
#include <string>

namespace sorvex {

/// The value of core.excludesFile as the version control system sees it in the repository whose
/// own folder is gitFolder (the .git folder, or the folder a linked work tree's .git file names)
/// and whose common folder is commonFolder (the same, or the main repository's folder of a
/// linked work tree); both end with '/'. The last value that the files set, read in the
/// system's order: the system file (/etc/gitconfig, or $GIT_CONFIG_SYSTEM; none with
/// $GIT_CONFIG_NOSYSTEM), the user's ($XDG_CONFIG_HOME/git/config then ~/.gitconfig, or
/// $GIT_CONFIG_GLOBAL alone) and the repository's config; each with the files that its
/// [include] path and its [includeIf "gitdir:..."], [includeIf "gitdir/i:..."],
/// [includeIf "onbranch:..."] and [includeIf "hasconfig:remote.*.url:..."] sections name read
/// in their place, up to 10 deep; a condition the system does not know takes nothing in. The
/// value as written ("~/" not expanded); none when no file sets it. A file that breaks the
/// syntax is read up to the fault.
std::optional<std::string> ConfiguredExcludesFile(
    const std::string &gitFolder, const std::string &commonFolder);

} // namespace sorvex
