#pragma once

// One speech-to-text run: the audio as a 16 kHz mono WAV in a private run
// folder, whisper-cli started on it in a job, its JSON output read back.
// The Vulkan build goes first where allowed; a process-wide memory switches
// it off when it fails in a way the CPU build does not.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/audio.h"

#include "store/transcripts.h"

namespace tulmo::core {

// What the engine is given besides its input.
struct WhisperJob {
    std::filesystem::path engine;  // whisper-cli
    std::filesystem::path model;
    std::string language;
    bool translate = false;
    std::optional<std::string> prompt;
};

// The engine's thread count for P logical processors (0: unknown).
unsigned whisper_thread_count(unsigned processors);

// The 44-byte header and the samples as signed 16-bit values.
base::Status write_stt_wav(const engine::DecodedAudio& audio, const std::filesystem::path& path);
base::Status prepare_stt_input(const std::filesystem::path& sound,
                               const std::filesystem::path& wav);

base::Result<Transcript> whisper_run_cpu(const std::filesystem::path& engine,
                                         const std::filesystem::path& model,
                                         const std::filesystem::path& sound,
                                         std::string_view language);
base::Result<Transcript> whisper_run_gpu_first(const std::filesystem::path& engine,
                                               const std::filesystem::path& model,
                                               const std::filesystem::path& sound,
                                               std::string_view language);
base::Result<Transcript> whisper_run(const std::filesystem::path& engine,
                                     const std::filesystem::path& model,
                                     const engine::DecodedAudio& audio, std::string_view language,
                                     bool translate, std::optional<std::string> prompt,
                                     bool allow_gpu);

// Whether the Vulkan build is off for the rest of the process (the doctor).
bool stt_gpu_is_disabled();

// Test seams: the engine's time limit, and a fresh failure memory.
void set_whisper_timeout_for_tests(std::chrono::milliseconds limit);
void reset_stt_gpu_memory_for_tests();

}  // namespace tulmo::core
