#pragma once

// The reader of Soundpad sound lists (".spl"): a forgiving scanner for the
// XML-like list that takes out the sounds (file and title) and the category
// tree with the sounds of each category, and skips everything else. It is no
// XML parser on purpose: it never fails, knows only five entities and
// numeric references, and reads whatever a damaged list still holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulmo::core {

struct SplSound {
    std::string url;    // as decoded, not trimmed; empty when absent
    std::string title;  // as decoded, not trimmed; empty when absent
    bool operator==(const SplSound&) const = default;
};

struct SplCategory {
    std::string name;  // trimmed; "Soundpad" when absent or blank
    // Index of the enclosing category; always an earlier one.
    std::optional<std::size_t> parent;
    // Positions in SplList::sounds, in document order, duplicates kept.
    std::vector<std::uint64_t> sounds;
    bool operator==(const SplCategory&) const = default;
};

struct SplList {
    std::vector<SplSound> sounds;
    std::vector<SplCategory> categories;
    bool operator==(const SplList&) const = default;
};

// One pass over the text; never fails, has no side effects. Time and memory
// stay linear in the text's length whatever it holds.
SplList parse_spl(std::string_view text);

// Decodes the entity references of an attribute value (exposed for tests).
std::string decode_spl_entities(std::string_view value);

}  // namespace tulmo::core
