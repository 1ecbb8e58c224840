#pragma once

// File decoding: a sound file (or any readable, seekable byte source) into a
// DecodedAudio. The built-in stage reads a fixed set of containers and codecs
// inside this process; anything it cannot read goes to the sandboxed decoder
// child (mf_child.h). Both stages keep to the same limits below.
//
// Blocking; callable from any non-real-time thread; no shared state.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

inline constexpr std::uint32_t kDecodeMaxRate = 384000;
inline constexpr std::uint32_t kDecodeMaxChannels = 8;
inline constexpr std::uint64_t kDecodeMaxSeconds = 1200;  // 20 minutes
// 2^27 samples: 512 MiB of float data.
inline constexpr std::uint64_t kDecodeMaxSamples = 134'217'728;

// What one decode may hold, in samples at the source's rate and channels;
// a decode that would pass it stops there with kTextNoMemory.
struct DecodeLimits {
    std::uint64_t max_samples = kDecodeMaxSamples;
};
// The longest sound as a clip (20 minutes of 48 kHz stereo): the most a file
// that is only played, never kept, may hold once decoded.
inline constexpr std::uint64_t kClipMaxSamples = kDecodeMaxSeconds * kMixRate * 2;

inline constexpr const char* kTextEmptyFile = "dosya boş";

// "desteklenmeyen ses düzeni: {} Hz, {} kanal" with the limits it broke.
std::string unsupported_layout_text(std::uint32_t rate, std::uint32_t channels);

inline constexpr const char* kTextTooLong = "ses çok uzun (en çok 20 dakika)";
inline constexpr const char* kTextNoMemory =
    "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)";

// A readable, seekable source of bytes. Results follow the C library's
// conventions so that they map directly onto the decoding framework's
// callbacks: counts or positions on success, a negative errno value on
// failure.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `n` bytes; 0 at the end of the data.
    virtual std::int64_t read(void* buf, std::size_t n) = 0;
    // `whence` is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position.
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    // Total length in bytes.
    virtual std::int64_t size() = 0;
};

// An open file, read unbuffered (the decoder buffers on its own).
class FileSource final : public ByteSource {
  public:
    // Fails with the system's error when the file cannot be opened.
    static base::Result<FileSource> open(const std::filesystem::path& path);
    FileSource(FileSource&& o) noexcept : m_file(o.m_file) { o.m_file = nullptr; }
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override;

    std::int64_t read(void* buf, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override;

  private:
    explicit FileSource(std::FILE* f) : m_file(f) {}
    std::FILE* m_file;
};

// Bytes the caller already holds; they must outlive the source.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::byte> data) : m_data(data) {}
    std::int64_t read(void* buf, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override { return static_cast<std::int64_t>(m_data.size()); }

  private:
    std::span<const std::byte> m_data;
    std::size_t m_pos = 0;
};

// Decodes a file: the built-in stage first, the decoder child when it fails.
// Errors are the built-in stage's; both failures are logged.
base::Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path,
                                             const DecodeLimits& limits = {});

// The built-in stage alone on a file: "açılamadı: {}" or "çözülemedi: {}".
base::Result<DecodedAudio> decode_file_native(const std::filesystem::path& path,
                                              const DecodeLimits& limits = {});

// The built-in stage on a byte source; `extension` (without its dot) is a
// hint for recognising the container. Non-finite samples are stored as 0.
base::Result<DecodedAudio> decode_stream(ByteSource& source,
                                         std::optional<std::string_view> extension,
                                         const DecodeLimits& limits = {});

// The extension hint of a path: the text after the last '.' of its final
// component, unless that component is "..", starts with its only dot, or the
// text is not valid UTF-8.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

}  // namespace tulmo::engine
