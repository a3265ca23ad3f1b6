/*
 * Runs the command line and flushes both streams before EndAsStoppedBySignal, in case that ends
 * the process.
 */
#include <iostream>

#include <unistd.h>

#include "cli/cli.h"
#include "cli/signals.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const int status = cli::Run(argc, argv, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
    std::cout.flush();
    std::cerr.flush();
    cli::EndAsStoppedBySignal();
    return status;
}
