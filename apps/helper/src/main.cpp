#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apo.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = tulmo::helper::helper_main(std::move(args));
    std::fflush(stdout);
    std::fflush(stderr);
    // The sound-server thread may still run: no destructors, no joins.
    std::_Exit(code);
}
