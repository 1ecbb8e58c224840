#pragma once

// Audio export: one sound file into a new WAV, FLAC, Ogg Vorbis, MP3 or M4A
// file. The source is decoded whole; mono stays mono, three or more channels
// fold to stereo, the rate is kept (MP3 and M4A: 44100 or 48000 Hz), integer
// formats hold 16-bit samples. Blocking, on the caller's thread, no shared
// state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

// The target format; the destination's extension must be its name.
enum class ExportFormat { wav, flac, ogg, mp3, m4a };

// "wav", "flac", "ogg", "mp3", "m4a": the extension and the word the pipe
// records carry.
std::string_view export_format_name(ExportFormat format);
std::optional<ExportFormat> parse_export_format(std::string_view name);

// Exports `source` to `destination` and returns the written file's size.
// `kbps` is the wanted bit rate (Ogg Vorbis, MP3, M4A). A wrong extension, a
// destination that is the source itself, or a source that cannot be decoded
// leaves the destination untouched; a failure while writing deletes it.
base::Result<std::uint64_t> export_audio(const std::filesystem::path& source,
                                         const std::filesystem::path& destination,
                                         ExportFormat format, std::uint32_t kbps);

// ---- the branches (audio of one or two channels, at least one frame) ----

// FLAC, 16 bits, fixed 4096-frame blocks, written in one piece.
base::Status export_flac(const DecodedAudio& audio, const std::filesystem::path& destination);

// Ogg Vorbis, variable bit rate aimed at kbps limited to 48..320.
base::Status export_ogg_vorbis(const DecodedAudio& audio, const std::filesystem::path& destination,
                               std::uint32_t kbps);
// The nominal bit rate in bits per second for a wanted kbps.
std::int64_t vorbis_bitrate(std::uint32_t kbps);

// ---- MP3 and M4A ----

enum class EncodeContainer { mp3, m4a };

// The bit rate in kbps that the encoders are asked for: MP3 limited to
// 64..320; M4A the nearest of 96, 128, 160 and 192 (the lower one on a tie).
std::uint32_t encode_bitrate(EncodeContainer container, std::uint32_t kbps);

// Whether the encoders take `rate` as it is (44100 and 48000 Hz).
bool encode_rate_kept(std::uint32_t rate);
// Audio at any other rate resampled to 48000 Hz (the resampler's error
// unchanged).
base::Result<DecodedAudio> encode_input(const DecodedAudio& audio);

// Writes an MP3 (LAME) or M4A (FFmpeg's AAC encoder in an MPEG-4 file). Runs
// encode_input first; the caller deletes the destination on failure.
base::Status encode_media_foundation(const DecodedAudio& audio, EncodeContainer container,
                                     std::uint32_t kbps, const std::filesystem::path& destination);

// Float samples as little-endian 16-bit PCM bytes by the rule of
// sample_to_i16 (wav.h).
std::vector<std::uint8_t> samples_to_i16(std::span<const float> samples);

}  // namespace tulmo::engine
