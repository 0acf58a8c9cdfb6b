/*
 * Passes the command line and standard streams to runCommand and returns its result.
 */
#include <iostream>

#include "server/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return PelkoServer::runCommand(args, std::cin, std::cout, std::cerr);
}
