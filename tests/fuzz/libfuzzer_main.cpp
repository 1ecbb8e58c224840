// One libFuzzer program per target: TULMO_FUZZ_TARGET names it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/targets.h"

// With TULMO_FUZZ_WRITE_SEEDS=<folder>, writes the target's seeds there as
// files and ends: scripts/fuzz makes each corpus this way.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TULMO_FUZZ_WRITE_SEEDS");
    if (!dir) return 0;
    const auto* t = tulmo::fuzz::find_target(TULMO_FUZZ_TARGET);
    if (!t) std::_Exit(2);
    int n = 0;
    for (const auto& seed : t->seeds()) {
        std::ofstream(std::filesystem::path(dir) / ("seed-" + std::to_string(n++)),
                      std::ios::binary)
            << seed;
    }
    std::_Exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tulmo::fuzz::Target* target = [] {
        const auto* t = tulmo::fuzz::find_target(TULMO_FUZZ_TARGET);
        if (!t) {
            std::fprintf(stderr, "no fuzz target %s\n", TULMO_FUZZ_TARGET);
            std::abort();
        }
        return t;
    }();
    target->run({data, size});
    return 0;
}
