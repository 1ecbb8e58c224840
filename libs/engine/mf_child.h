#pragma once

// The sandboxed decoder child: the second decoding stage. The core starts a
// copy of its own program as `<exe> --mf-decode <in> <out>`, jailed (its own
// process group, killed with the parent and on every way out, an
// address-space limit, no new processes), waits at most 60 s and reads the
// samples back from the file the child wrote. Here the child decodes with
// FFmpeg and every decoder it has (the built-in stage keeps to an allow-list).
//
// The file between the two, little-endian:
//   success: "TMF1", u32 rate (1..384000), u32 channels (1..8), f32 samples
//   failure: "TERR", the error text in UTF-8 (the reader keeps 500 bytes)
// Exit codes: 0 decoded, 1 failed (or no output), 2 wrong arguments,
// 3 not jailed after 100 checks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/decode.h"

namespace tulmo::engine {

inline constexpr int kMfExitDecoded = 0;
inline constexpr int kMfExitFailed = 1;
inline constexpr int kMfExitUsage = 2;
inline constexpr int kMfExitNotJailed = 3;

// Largest output file a reader accepts: the header and 2^27 samples.
inline constexpr std::uint64_t kMfMaxOutputBytes = 536'870'924;
// The child's process memory cap (the job's address-space limit).
inline constexpr std::uint64_t kMfMemoryLimit = 1'610'612'736;
// How long the parent waits for the child.
inline constexpr std::int64_t kMfTimeoutMs = 60'000;

// The parent: decodes `path` in a jailed child. Blocks until the child ends
// or the time-out passes; leaves no folder and no process behind.
// Its output is read back within `limits`.
base::Result<DecodedAudio> decode_with_media_foundation(const std::filesystem::path& path,
                                                        const DecodeLimits& limits = {});

// The child mode, called first thing by main: nothing when this process is
// not the decoder child ("--mf-decode" is not its first argument), else the
// exit code to end with at once.
std::optional<int> run_mf_decoder_child(int argc, char** argv);

// The child's decoding of one file (every container and codec FFmpeg has).
base::Result<DecodedAudio> mf_decode_file(const std::filesystem::path& path);

// Appends one buffer of `len` bytes of floats to `samples`: whole frames of
// `channels`, at most `cap` samples in all.
base::Status append_mf_samples(const void* data, std::size_t len, std::uint32_t channels,
                               std::uint64_t cap, std::vector<float>& samples);

// Writes the child's output file: a success record of `audio`, or a failure
// record of its error. The error is the system's when the file cannot be
// created or written.
base::Status write_mf_output(const std::filesystem::path& out,
                             const base::Result<DecodedAudio>& audio);

// The parent's reading of the output file, given the child's exit code
// (0 or 1; codes of 2 and more never reach it). More samples than `limits`
// allow are refused before they are read.
base::Result<DecodedAudio> read_mf_output(const std::filesystem::path& out, std::uint32_t exit_code,
                                          const DecodeLimits& limits = {});

}  // namespace tulmo::engine
