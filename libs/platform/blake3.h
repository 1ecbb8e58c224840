#pragma once

// Content identity of files (sound files, the microphone component's file):
// BLAKE3 (32-byte output) written as 64
// lower-case hexadecimal digits, high nibble first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace tulmo::platform {

// Incremental BLAKE3, for callers that hash while they copy.
class Blake3Hasher {
  public:
    Blake3Hasher();
    ~Blake3Hasher();
    Blake3Hasher(const Blake3Hasher&) = delete;
    Blake3Hasher& operator=(const Blake3Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far, as 64 lower-case hex digits.
    std::string finish_hex() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The digest of a buffer, as 64 lower-case hex digits.
std::string blake3_hex(std::span<const std::uint8_t> bytes);

// The digest of the whole file, read in 64 KiB blocks; "okunamadı: {}" (the
// path as given) with the system's error as cause when it cannot be read.
base::Result<std::string> hash_file_blake3(const std::filesystem::path& path);

}  // namespace tulmo::platform
