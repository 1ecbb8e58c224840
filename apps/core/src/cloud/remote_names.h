#pragma once

// The text logic of the phone remote: folding names so that they compare the
// Turkish way, the library sound a free-text request names, the random pick
// of "__random__", and the bounded list of names sent to the web service.
// Works on a snapshot of the library's sounds, in its order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace tulmo::core::cloud {

// The longest name sent, in characters; the list's limits.
inline constexpr std::size_t kRemoteNameChars = 80;
inline constexpr std::size_t kRemoteNameCount = 500;
inline constexpr std::size_t kRemoteNameBytes = 40'000;

// Character by character, without context: 'İ' -> 'i', 'I' -> 'ı', other
// ASCII capitals to small letters, everything else below U+00C0 kept, from
// U+00C0 up the character's full lower-case mapping. Accents stay.
std::string fold_for_match(std::string_view text);

// The sound whose folded name equals the trimmed, folded request, else
// begins with it, else contains it; a favourite before others, then fewer
// characters, then the earlier one. None for a blank request.
const Sound* best_name_match(const std::vector<Sound>& sounds, std::string_view request);

// A sound whose file is there (among the favourites when one of them is),
// chosen by `random`; none when every file is missing.
const Sound* playable_sound(const std::vector<Sound>& sounds, std::uint64_t random);

// The names to upload: favourites, then sounds with a hotkey, first; each cut
// to 80 characters, one per folded form, at most 500 and 40,000 bytes
// (each name counted with 4 more).
std::vector<std::string> remote_name_items(const std::vector<Sound>& sounds);

}  // namespace tulmo::core::cloud
