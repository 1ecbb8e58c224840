#pragma once

// What export's branches share inside the engine: the conversions it borrows
// from the engine's conversion module, and the FLAC branch's pieces.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

// Three or more channels folded to stereo.
base::Result<DecodedAudio> export_stereo(const DecodedAudio& audio);

// How many pieces a FLAC export of `frames` frames is encoded in, side by
// side, on a machine with `cores` cores: one for a short sound.
unsigned flac_pieces_for(std::size_t frames, unsigned cores);

// The FLAC branch with its sound cut into about `pieces` pieces of whole
// blocks (1: a single encoder); the file is the same for any count.
base::Status export_flac_in_pieces(const DecodedAudio& audio,
                                   const std::filesystem::path& destination, unsigned pieces);

// The CRC-16 that ends a FLAC frame, for the frame with its first bytes
// `old_header` replaced by `new_header` (of any length), from the frame's
// CRC `crc` and the `rest` bytes after the header, without reading them.
std::uint16_t flac_crc16_with_header(std::uint16_t crc, std::span<const unsigned char> old_header,
                                     std::span<const unsigned char> new_header, std::size_t rest);

}  // namespace tulmo::engine
