#pragma once

// The fuzz targets: each takes one input of outside bytes and must neither
// crash, hang nor leak on any of them. The unit run drives them over a seed
// corpus made at test time and a bounded, seeded mutation of it; scripts/fuzz
// runs the same mutation for a given time under the sanitizers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tulmo::fuzz {

using TargetFn = void (*)(std::span<const std::uint8_t> input);

struct Target {
    const char* name;
    TargetFn run;
    // Seeds: small, written by code, never committed as binaries.
    std::vector<std::string> (*seeds)();
    // Mutated inputs in the unit run: fewer for a target that goes through
    // files, so the run stays a few seconds.
    int unit_rounds = 20000;
};

const std::vector<Target>& targets();
// The ones over files and shared memory (targets_files.cpp); targets() holds them too.
const std::vector<Target>& file_targets();
// One per parameter decoder (targets_params.cpp), named "params_<decoder>";
// targets() holds them too.
const std::vector<Target>& param_targets();
const Target* find_target(const std::string& name);

}  // namespace tulmo::fuzz
