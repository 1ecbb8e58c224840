#include "voice/ai_catalog.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/json_read.h"
#include "vc/model_file.h"

#include "voice/ai_download.h"
#include "voice/ai_manifest.h"

namespace tulmo::core {

namespace {

constexpr const char* kModelVariable = "TULMO_VC_MODEL";

// One element of "voices": an object or an array of name, f0, gender,
// formant, credit (the last three optional).
std::optional<AiVoiceInfo> read_voice(const base::Json& e) {
    const base::Json* name = nullptr;
    const base::Json* f0 = nullptr;
    const base::Json* gender = nullptr;
    const base::Json* formant = nullptr;
    const base::Json* credit = nullptr;
    if (e.is_object()) {
        auto get = [&](const char* key) -> const base::Json* {
            auto it = e.find(key);
            return it == e.end() ? nullptr : &*it;
        };
        name = get("name");
        f0 = get("f0");
        gender = get("gender");
        formant = get("formant");
        credit = get("credit");
    } else if (e.is_array()) {
        if (e.size() < 2 || e.size() > 5) return std::nullopt;
        const base::Json* slots[5] = {};
        for (std::size_t i = 0; i < e.size(); ++i) slots[i] = &e[i];
        name = slots[0];
        f0 = slots[1];
        gender = slots[2];
        formant = slots[3];
        credit = slots[4];
    } else {
        return std::nullopt;
    }
    if (!name || !name->is_string() || !f0 || !f0->is_number()) return std::nullopt;
    AiVoiceInfo v;
    v.name = name->get<std::string>();
    // Through the reader's narrowing: a double beyond the float range has no
    // float value to convert to.
    v.f0 = base::read_f32(*f0).value_or(0.0f);
    if (gender) {
        if (!gender->is_string()) return std::nullopt;
        v.gender = gender->get<std::string>();
    }
    if (formant) {
        if (!formant->is_number()) return std::nullopt;
        v.formant = base::read_f32(*formant).value_or(0.0f);
    }
    if (credit && !credit->is_null()) {
        if (!credit->is_string()) return std::nullopt;
        v.credit = credit->get<std::string>();
    }
    return v;
}

std::vector<AiVoiceInfo> read_voices(const std::string& text) {
    auto parsed = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<AiVoiceInfo> out;
    for (const auto& e : *parsed) {
        auto v = read_voice(e);
        if (!v) return {};
        out.push_back(std::move(*v));
    }
    return out;
}

base::Json finite_or_null(float f) {
    if (!std::isfinite(f)) return nullptr;
    return static_cast<double>(f);
}

}  // namespace

std::filesystem::path ai_model_path() {
    if (auto env = base::env_var(kModelVariable)) return std::filesystem::path(*env);
    if (auto m = read_local_model_manifest()) return models_dir() / m->file;
    return models_dir() / kNoModelName;
}

std::uint64_t ai_voice_count(const std::map<std::string, std::string>& metadata) {
    auto it = metadata.find("speakers");
    if (it == metadata.end()) return 0;
    std::string_view t = it->second;
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) return 0;
    return std::min(n, kMaxAiVoices);
}

std::vector<AiVoiceInfo> parse_voice_list(const std::map<std::string, std::string>& metadata,
                                          std::uint64_t count) {
    std::vector<AiVoiceInfo> listed;
    if (auto it = metadata.find("voices"); it != metadata.end()) listed = read_voices(it->second);
    std::vector<AiVoiceInfo> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i < listed.size()) {
            out.push_back(listed[i]);
        } else {
            AiVoiceInfo v;
            v.name = fmt::format("Ses {}", i + 1);
            out.push_back(std::move(v));
        }
    }
    return out;
}

base::Json ai_voice_to_json(const AiVoiceInfo& v) {
    return base::Json{{"credit", v.credit ? base::Json(*v.credit) : base::Json(nullptr)},
                      {"f0", finite_or_null(v.f0)},
                      {"formant", finite_or_null(v.formant)},
                      {"gender", v.gender},
                      {"name", v.name}};
}

base::Json ai_voice_catalog() {
    const auto path = ai_model_path();
    const auto published = fetch_model_manifest();
    if (!base::env_var(kModelVariable)) {
        auto local = read_local_model_manifest();
        if (published && local &&
            !base::equal_ignoring_ascii_case(published->sha256, local->sha256)) {
            (void)start_ai_model_download();
        }
    }
    const auto download = ai_download_snapshot();
    base::Json voices = base::Json::array();
    auto metadata = vc::load_model_file(path);
    if (metadata) {
        for (const auto& v : parse_voice_list(*metadata, ai_voice_count(*metadata)))
            voices.push_back(ai_voice_to_json(v));
    }
    return base::Json{{"available", published.has_value()},
                      {"bytes", published ? published->size : std::uint64_t{0}},
                      {"download", download_state_to_json(download)},
                      {"present", metadata.has_value()},
                      {"voices", std::move(voices)}};
}

}  // namespace tulmo::core
