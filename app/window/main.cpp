/*
 * Passes the command line to theApp.InitInstance and returns its result.
 */
#include "search_app.h"

int main(int argc, char **argv)
{
    return sorvex::theApp.InitInstance(argc, argv);
}
