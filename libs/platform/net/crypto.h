#pragma once

// Digests, signature checks and random values on OpenSSL 3 (the stand-in
// for the Windows cryptography interface). No shared state: every call makes
// and releases its own objects, on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform::net {

// 2n lowercase hexadecimal digits of n bytes from the system's preferred
// random generator. A failing generator panics the calling thread with
// "BCryptGenRandom başarısız: {}".
std::string random_hex(std::size_t n);

// n bytes of the same generator (the same panic).
std::string random_bytes(std::size_t n);

// AES-256-GCM: `plain` sealed under a 32-byte key and a 12-byte nonce, with
// `aad` authenticated alongside; the ciphertext followed by its 16-byte tag.
// Opening fails (nothing) for another key, nonce or aad, or a changed byte.
std::optional<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                          std::string_view aad, std::string_view plain);
std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                          std::string_view aad, std::string_view sealed);

// The SHA-256 of bytes in memory, as 64 lowercase hexadecimal digits. A
// failure panics with "BCryptHash SHA-256 başarısız: {}".
std::string sha256_hex(std::string_view bytes);

// The SHA-256 of a file read in 1,048,576-byte chunks (for large files).
// Fails with "okunamadı: {}" over the system error when it cannot be opened;
// a read error is returned as the system error alone.
base::Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The SHA-256 of a file read into memory whole (files of tens of megabytes).
// A read failure is returned as the system error alone.
base::Result<std::string> sha256_file_bytes_hex(const std::filesystem::path& path);

// Whether `signature` (64 bytes: r then s, big-endian) is a valid ECDSA P-256
// signature of SHA-256(message) under `public_key` (64 bytes: X then Y).
// Any other length, a key that is not a point of the curve, or any failure
// gives false.
bool ecdsa_p256_verify(std::string_view public_key, std::string_view message,
                       std::string_view signature);

}  // namespace tulmo::platform::net
