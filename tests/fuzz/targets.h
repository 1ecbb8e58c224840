#pragma once

// The fuzz targets: each takes one input of outside bytes and must neither
// crash, hang nor leak on any of them. The unit run drives them over a seed
// corpus made at test time and a bounded, seeded mutation of it; scripts/fuzz
// runs them under libFuzzer (libfuzzer_driver.cpp) with coverage feedback.
// A target added to one of the lists below is picked up by both.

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
// The outside inputs: network answers, other programs' output and frames,
// downloaded files (targets_outside.cpp); targets() holds them too.
const std::vector<Target>& outside_targets();
const Target* find_target(const std::string& name);

}  // namespace tulmo::fuzz
