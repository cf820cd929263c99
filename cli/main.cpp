/*
 * Passes the arguments and standard streams to RunCli; its result becomes the exit status.
 */
#include "cli_run.h"

int main(int argc, char **argv)
{
    return sorvex::RunCli(argc, argv, stdout, stderr);
}
