// The libFuzzer entry for every fuzz target (the TULMO_FUZZ build; scripts/fuzz
// runs it). One program, the target picked by name:
//   tulmo-fuzz --target=<name> [libFuzzer flags] [corpus folders]
//   tulmo-fuzz --list                  the targets, one a line
//   tulmo-fuzz --write-seeds=<folder>  each target's seeds into <folder>/<name>/
// libFuzzer ignores flags that start with "--", and keeps them on the command
// line of the workers it starts (-jobs, -fork), so each worker finds its target.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;
using tulmo::fuzz::Target;

const Target* g_target = nullptr;

// A seed's file name: its content's FNV-1a digest, so writing the seeds
// again over the same folder adds nothing twice.
std::string seed_name(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "seed-%016llx", static_cast<unsigned long long>(h));
    return buf;
}

int write_seeds(const fs::path& root) {
    for (const Target& t : tulmo::fuzz::targets()) {
        const fs::path dir = root / t.name;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "tulmo-fuzz: cannot make %s: %s\n", dir.c_str(),
                         ec.message().c_str());
            return 1;
        }
        for (const std::string& s : t.seeds()) {
            std::ofstream(dir / seed_name(s), std::ios::binary | std::ios::trunc)
                .write(s.data(), std::streamsize(s.size()));
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg == "--list") {
            for (const Target& t : tulmo::fuzz::targets()) std::printf("%s\n", t.name);
            std::exit(0);
        }
        if (arg.starts_with("--write-seeds=")) {
            std::exit(write_seeds(std::string(arg.substr(std::strlen("--write-seeds=")))));
        }
        if (arg.starts_with("--target=")) {
            const std::string name(arg.substr(std::strlen("--target=")));
            g_target = tulmo::fuzz::find_target(name);
            if (!g_target) {
                std::fprintf(stderr, "tulmo-fuzz: no fuzz target %s (--list names them)\n",
                             name.c_str());
                std::exit(2);
            }
        }
    }
    if (!g_target) {
        std::fprintf(stderr, "tulmo-fuzz: --target=<name> is needed (--list names them)\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_target->run({data, size});
    return 0;
}
