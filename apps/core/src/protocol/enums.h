#pragma once

// The small enumerations of the pipe's method parameters. Each travels as one
// lowercase word, read by the enumeration rule of the JSON layer: the word as
// a string (compared byte for byte), or an object whose one key is the word
// and whose value is null. The values are in declaration order; that order is
// also the order of the accepted words in an error text.
//
// `PlayTarget` is the settings' own enumeration (settings/enums.h); its words
// are the same wherever a target travels.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/json_read.h"

#include "settings/enums.h"

namespace tulmo::core {

// Where the result of a trim or an effect edit goes.
enum class SaveMode : std::uint8_t {
    Overwrite,  // written over the sound's own file
    NewFile,    // a new WAV file that the same sound then uses; the old file stays
    NewSound,   // added to the library as a new sound; the sound stays as it is
};

// The output format of a conversion.
enum class ExportFormat : std::uint8_t { Wav, Flac, Ogg, Mp3, M4a };

// The word of a value whose byte may be any number: the word at that index,
// else the first word. For states read from shared bytes, where an unknown
// byte stands for the first (resting) state.
template <std::size_t N>
constexpr std::string_view word_or_first(const std::array<std::string_view, N>& words,
                                         std::uint8_t byte) {
    return byte < N ? words[byte] : words[0];
}

}  // namespace tulmo::core

template <>
struct tulmo::base::JsonEnum<tulmo::core::SaveMode> {
    static constexpr std::array<std::string_view, 3> words{"overwrite", "new_file", "new_sound"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::ExportFormat> {
    static constexpr std::array<std::string_view, 5> words{"wav", "flac", "ogg", "mp3", "m4a"};
};
