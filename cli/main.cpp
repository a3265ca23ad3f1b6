#include <iostream>

#include <unistd.h>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return cli::Run(argc, argv, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
