#pragma once

// The speech-to-text downloads of the fake maker service for end-to-end
// tests: the CPU (and Vulkan) engine archives with the stand-in engine and
// placeholders under a subfolder, and the fast model as a sparse file, with
// the override file that points the core at them and pins their digests.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {

constexpr std::uint64_t kFastModelSize = 59'707'625;
constexpr const char* kCpuArchive = "whisper-bin-1.9.1-linux-x64.tar.gz";
const std::vector<std::string> kCpuFiles = {"whisper-cli",
                                            "libwhisper.so.1",
                                            "libggml.so.0",
                                            "libggml-base.so.0",
                                            "libggml-cpu-alderlake.so",
                                            "libggml-cpu-cannonlake.so",
                                            "libggml-cpu-cascadelake.so",
                                            "libggml-cpu-haswell.so",
                                            "libggml-cpu-icelake.so",
                                            "libggml-cpu-sandybridge.so",
                                            "libggml-cpu-skylakex.so",
                                            "libggml-cpu-sse42.so",
                                            "libggml-cpu-x64.so"};
const std::vector<std::string> kVkFiles = {"whisper-cli",    "libwhisper.so.1",
                                           "libggml.so.0",   "libggml-base.so.0",
                                           "libggml-cpu.so", "libggml-vulkan.so"};
constexpr const char* kVkArchive = "whisper-vk-1.9.1-linux-x64.tar.gz";

inline std::string sha256_of(const std::filesystem::path& p) {
    return run_command(fmt::format("sha256sum '{}'", p.string())).substr(0, 64);
}

// Packs `files` (the stand-in as whisper-cli) under build/bin/ into `archive`.
inline void pack_engine(const std::filesystem::path& scratch, const std::filesystem::path& archive,
                        const std::vector<std::string>& files, const std::string& skip = "") {
    namespace fs = std::filesystem;
    auto src = scratch / "archive-src";
    fs::create_directories(src / "build" / "bin");
    std::vector<std::string> argv = {"tar", "-czf", archive.string(), "-C", src.string()};
    for (const auto& name : files) {
        if (name == skip) continue;
        auto rel = "build/bin/" + name;
        if (name == "whisper-cli")
            fs::copy_file(TULMO_FAKE_WHISPER_CLI, src / rel, fs::copy_options::overwrite_existing);
        else
            std::ofstream(src / rel) << "placeholder " << name;
        argv.push_back(rel);
    }
    EXPECT_EQ(platform::testing::run_quiet(argv), 0);
    fs::remove_all(src);
}

// The fake maker with the CPU archive (the stand-in and twelve placeholders
// under a subfolder) and the fast model, each answering after `delay_ms`.
struct Served {
    using Json = nlohmann::json;
    std::unique_ptr<platform::testing::FakeMaker> fake;
    std::string archive_sha;
    std::string model_sha;
    std::uint64_t archive_size = 0;
    std::string vk_sha;  // empty without the Vulkan archive

    Json overrides() const {
        Json pins = {{kCpuArchive, archive_sha}, {"ggml-base-q5_1.bin", model_sha}};
        if (!vk_sha.empty()) pins[kVkArchive] = vk_sha;
        return {{"tools_base", fake->url("/tools/")},
                {"stt_models_base", fake->url("/tools")},
                {"pins", pins}};
    }
};

// With `vulkan`, the Vulkan archive too.
inline std::optional<Served> serve(const std::filesystem::path& scratch, int delay_ms,
                                   std::string* why, bool vulkan = false) {
    namespace fs = std::filesystem;
    Served s;
    s.fake = platform::testing::FakeMaker::start(why);
    if (!s.fake) return std::nullopt;
    pack_engine(scratch, s.fake->tools_dir() / kCpuArchive, kCpuFiles);
    if (vulkan) {
        pack_engine(scratch, s.fake->tools_dir() / kVkArchive, kVkFiles);
        s.vk_sha = sha256_of(s.fake->tools_dir() / kVkArchive);
    }
    auto archive = s.fake->tools_dir() / kCpuArchive;
    s.archive_sha = sha256_of(archive);
    s.archive_size = fs::file_size(archive);
    auto model = s.fake->tools_dir() / "ggml-base-q5_1.bin";
    std::ofstream(model).put('m');
    fs::resize_file(model, kFastModelSize);
    s.model_sha = sha256_of(model);
    s.fake->scenario(std::string("/tools/") + kCpuArchive, {{"delay_ms", delay_ms}});
    s.fake->scenario("/tools/ggml-base-q5_1.bin", {{"delay_ms", delay_ms}});
    return s;
}

}  // namespace tulmo::e2e
