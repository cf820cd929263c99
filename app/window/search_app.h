// The application: starts the toolkit, runs the main window modally and ends with it.
#pragma once

namespace sorvex {

class CSearchApp
{
public:
    /// Runs the program; of the arguments only --help and --version are looked at, and each
    /// prints its text instead of starting the window. Returns the process's exit code.
    int InitInstance(int argc, char **argv);
};

/// The one application object.
extern CSearchApp theApp;

} // namespace sorvex
