// The application: starts the toolkit, runs the main window modally and ends with it.
#pragma once

#include <string>
#include <vector>

namespace sorvex {

/// What the program's command line asks for.
struct StartArguments
{
    bool bHelp = false;
    bool bVersion = false;
    /// Files or folders to search, as given (bytes): the desktop's "Open with" passes them.
    std::vector<std::string> targets;
    /// Set when the line cannot be followed: what to tell the user.
    std::string error;
};

/// Reads the arguments after the program's name. Every word not an option is a target; after
/// "--" every word is.
StartArguments ReadStartArguments(int argc, const char *const *argv);

class CSearchApp
{
public:
    /// Runs the program: --help and --version print their text instead of starting the
    /// window; files and folders given become the window's targets. Returns the process's
    /// exit code.
    int InitInstance(int argc, char **argv);
};

/// The one application object.
extern CSearchApp theApp;

} // namespace sorvex
