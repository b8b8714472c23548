// quorvane: controls the running Quorvane desktop application.
#include <csignal>
#include <iostream>

#include "entry.hpp"

int main(int argc, char** argv) {
    // A closed stdout becomes a write error instead of death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return quorvane::entry(argc, argv, std::cout, std::cerr);
}
