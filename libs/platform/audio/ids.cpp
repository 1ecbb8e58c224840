/*
 * Builds identifiers by hashing a key into guid form and formatting it, with paths and process
 * ids, into fixed patterns, so equal inputs give equal ids in every run.
 */
#include "platform/audio/ids.h"

#include <fmt/format.h>

namespace tulmo::platform::audio {

namespace {

// 64-bit FNV-1a with a seed: two seeds give the 128 bits of a guid. Not a
// secure hash; it only has to be stable and spread names apart.
std::uint64_t fnv1a(std::string_view s, std::uint64_t seed) {
    // A seed of 0 leaves plain FNV-1a.
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

constexpr std::string_view kNullGuid = "{00000000-0000-0000-0000-000000000000}";

}  // namespace

std::string guid_from_key(std::string_view key) {
    const std::uint64_t a = fnv1a(key, 0);
    const std::uint64_t b = fnv1a(key, 0x9e3779b97f4a7c15ull);
    // `a` fills the first three groups (32 + 16 + 16 bits) and `b` the last two (16 + 48), so all
    // 128 bits are used. Changing a seed or this split changes the ids.
    return fmt::format("{{{:08x}-{:04x}-{:04x}-{:04x}-{:012x}}}", std::uint32_t(a >> 32),
                       std::uint32_t((a >> 16) & 0xffff), std::uint32_t(a & 0xffff),
                       std::uint32_t(b >> 48), b & 0xffffffffffffull);
}

std::string make_endpoint_id(Flow flow, std::string_view key) {
    return fmt::format("{{0.0.{}.00000000}}.{}", flow == Flow::Render ? 0 : 1, guid_from_key(key));
}

std::string make_session_instance_id(std::string_view endpoint_id, std::string_view exe_path,
                                     std::uint32_t pid) {
    std::string path(exe_path);
    for (char& c : path)
        if (c == '/') c = '\\';
    return fmt::format("{}|{}%b{}|1%b{}", endpoint_id, path, kNullGuid, pid);
}

std::string make_system_sounds_instance_id(std::string_view endpoint_id) {
    return fmt::format("{}|#%b{}", endpoint_id, kNullGuid);
}

std::string endpoint_key_part(std::string_view endpoint_id) {
    // A guid holds no dot, so the last one is the separator: "{0.0.1.00000000}.{guid}" gives
    // "{guid}".
    const auto dot = endpoint_id.rfind('.');
    return std::string(dot == std::string_view::npos ? endpoint_id : endpoint_id.substr(dot + 1));
}

}  // namespace tulmo::platform::audio
