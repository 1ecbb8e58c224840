#include "audio/voicefx/validate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <vector>

#include <unicode/uchar.h>

#include "base/unicode.h"

#include "audio/voicefx/clamp.h"
#include "audio/voicefx/presets.h"

namespace tulmo::core {
namespace {

constexpr std::size_t kMaxNameChars = 40;
constexpr std::size_t kMaxIdBytes = 24;
constexpr std::size_t kMaxGlyphChars = 24;

constexpr std::array<std::string_view, 12> kTints{
    "sand",  "moss",  "teal",  "plum",  "rose",  "indigo",
    "coral", "brick", "olive", "ocean", "grape", "slate",
};

// The text as scalar units: byte offset, length and whether it is white space.
// An ill-formed byte counts as one unit that is not white space.
struct Unit {
    std::size_t offset;
    std::size_t length;
    bool space;
};

std::vector<Unit> units(std::string_view s) {
    std::vector<Unit> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = base::utf8_sequence_length(s, i);
        bool space = false;
        if (n == 0) {
            n = 1;
        } else if (auto cp = base::decode_utf8(s.substr(i, n)); cp && cp->size() == 1) {
            space = u_isUWhiteSpace(static_cast<UChar32>((*cp)[0]));
        }
        out.push_back({i, n, space});
        i += n;
    }
    return out;
}

// The name without leading and trailing white space, or nothing when that
// leaves 0 or more than 40 characters.
std::optional<std::string> checked_name(std::string_view name) {
    auto u = units(name);
    auto first = std::find_if(u.begin(), u.end(), [](const Unit& x) { return !x.space; });
    auto last = std::find_if(u.rbegin(), u.rend(), [](const Unit& x) { return !x.space; });
    if (first == u.end()) return std::nullopt;
    auto count = static_cast<std::size_t>(last.base() - first);
    if (count > kMaxNameChars) return std::nullopt;
    std::size_t begin = first->offset;
    std::size_t end = (last.base() - 1)->offset + (last.base() - 1)->length;
    return std::string(name.substr(begin, end - begin));
}

bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::string cut_glyph(const std::string& glyph) {
    auto u = units(glyph);
    if (u.size() <= kMaxGlyphChars) return glyph;
    return glyph.substr(0, u[kMaxGlyphChars].offset);
}

bool is_builtin_preset(std::string_view id) {
    for (const auto& p : builtin_voice_presets())
        if (p.id == id) return true;
    return false;
}

bool is_builtin_clean_profile(std::string_view id) {
    for (const auto& p : builtin_clean_profiles())
        if (p.id == id) return true;
    return false;
}

}  // namespace

std::optional<std::uint8_t> parse_voice_index_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Leading zeros may be many; the value only has to stay below 256.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 256u);
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> parse_ai_voice_index(std::string_view id) {
    if (!id.starts_with("ai:")) return std::nullopt;
    return parse_voice_index_text(id.substr(3));
}

bool is_known_voice_id(const VoiceSettings& voice, std::string_view id) {
    if (parse_ai_voice_index(id)) return true;
    if (id.starts_with("builtin:")) return is_builtin_preset(id.substr(8));
    if (id.starts_with("custom:")) {
        auto rest = id.substr(7);
        return std::any_of(voice.custom.begin(), voice.custom.end(),
                           [&](const CustomVoice& c) { return c.id == rest; });
    }
    return false;
}

std::optional<VoiceParams> lookup_voice_params(const VoiceSettings& voice,
                                               const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    std::string_view v = *id;
    if (v.starts_with("builtin:")) {
        auto rest = v.substr(8);
        if (auto it = voice.overrides.find(std::string(rest)); it != voice.overrides.end())
            return it->second;
        for (const auto& p : builtin_voice_presets())
            if (p.id == rest) return p.params;
        return std::nullopt;
    }
    if (v.starts_with("custom:")) {
        auto rest = v.substr(7);
        for (const auto& c : voice.custom)
            if (c.id == rest) return c.params;
    }
    return std::nullopt;
}

base::Result<VoiceSettings> validate_voice_settings(VoiceSettings voice) {
    voice.clean = clamp_clean_params(voice.clean);
    if (!std::isfinite(voice.monitor_volume)) voice.monitor_volume = 0.8f;
    voice.monitor_volume = std::clamp(voice.monitor_volume, 0.0f, 1.5f);

    if (voice.custom.size() > kMaxCustomVoices)
        return base::fail("en fazla {} kayıtlı ses", kMaxCustomVoices);

    std::erase_if(voice.overrides, [](const auto& e) { return !is_builtin_preset(e.first); });
    for (auto& [id, params] : voice.overrides) params = sanitize_voice_params(params);

    std::unordered_set<std::string> seen;
    for (auto& c : voice.custom) {
        auto name = checked_name(c.name);
        if (!name) return base::fail("ses adı 1–40 karakter olmalı");
        c.name = std::move(*name);
        if (!valid_id(c.id) || !seen.insert(c.id).second) return base::fail("geçersiz ses kimliği");
        if (std::find(kTints.begin(), kTints.end(), c.tint) == kTints.end()) c.tint = "teal";
        c.glyph = cut_glyph(c.glyph);
        c.params = sanitize_voice_params(c.params);
    }

    if (voice.effect && !is_known_voice_id(voice, *voice.effect)) voice.effect.reset();

    if (voice.clean_profiles.size() > kMaxCustomCleanProfiles)
        return base::fail("en fazla {} mikrofon profili", kMaxCustomCleanProfiles);
    seen.clear();
    for (auto& p : voice.clean_profiles) {
        auto name = checked_name(p.name);
        if (!name) return base::fail("profil adı 1–40 karakter olmalı");
        p.name = std::move(*name);
        if (!valid_id(p.id) || !seen.insert(p.id).second)
            return base::fail("geçersiz profil kimliği");
        p.params = clamp_clean_params(p.params);
    }

    if (voice.clean_profile) {
        std::string_view cp = *voice.clean_profile;
        auto colon = cp.find(':');
        bool keep = false;
        if (colon != std::string_view::npos) {
            auto kind = cp.substr(0, colon);
            auto name = cp.substr(colon + 1);
            if (kind == "custom")
                keep = std::any_of(voice.clean_profiles.begin(), voice.clean_profiles.end(),
                                   [&](const CustomCleanProfile& p) { return p.id == name; });
            else if (kind == "builtin")
                keep = is_builtin_clean_profile(name);
        }
        if (!keep) voice.clean_profile.reset();
    }

    std::erase_if(voice.ai, [](const auto& e) { return !parse_voice_index_text(e.first); });
    for (auto& [key, entry] : voice.ai) entry = clamp_ai_voice_settings(entry);

    std::erase_if(voice.hotkeys, [&](const auto& e) { return !is_known_voice_id(voice, e.first); });
    return voice;
}

}  // namespace tulmo::core
