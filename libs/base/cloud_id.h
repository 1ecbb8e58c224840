#pragma once

// The form of the ids of cloud sounds and packs: exactly 12 characters, each
// an ASCII letter, digit, '-' or '_'.

#include <string_view>

namespace tulmo::base {

constexpr bool is_cloud_id(std::string_view id) {
    if (id.size() != 12) return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace tulmo::base
