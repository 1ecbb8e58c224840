/*
 * Maps the model catalogue to files, addresses and digests, and works out what is installed, what
 * is left to download and which model suits the machine. Install state is not cached: each query
 * looks at the tools folder again, so a finished download or a deletion shows at the next call.
 * Addresses, pinned digests and test sizes come from `platform::net`. The one piece of mutable
 * state is the current model's id, which falls back to the base model when it is unknown.
 */
#include "translator/translation_models.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/folders.h"
#include "platform/net/service.h"

#include "speech/stt_engine.h"
#include "translator/hardware.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

// Guards `g_current` and is held only to copy or assign the id; the catalogue itself is constant
// and needs no lock.
std::mutex g_current_mutex;
std::string g_current = "fast";

// The error code overload keeps a missing folder or a denied access from throwing; both simply
// give false.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Changes ASCII letters only and ignores the locale, so other bytes pass through untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Nothing, or one or more groups of "." and digits (as in ".0" or ".0.1").
bool version_suffix(std::string_view s) {
    // Each round removes one group: ".0.1" becomes ".1", then empty, which is accepted. ".0."
    // fails because no digit follows its last dot.
    while (!s.empty()) {
        if (s.front() != '.') return false;
        s.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
        if (digits == 0) return false;
        s.remove_prefix(digits);
    }
    return true;
}

// `name` is `stem` followed by a version suffix or nothing.
bool stem_with_version(std::string_view name, std::string_view stem) {
    // "libomp.so" and "libomp.so.5" match the stem "libomp.so", while "libomp.so.txt" does not.
    return name.starts_with(stem) && version_suffix(name.substr(stem.size()));
}

}  // namespace

const TranslationModel& base_translation_model() { return kTranslationModels[0]; }

// The match is exact, including case. The pointer refers to the constant catalogue and stays valid
// for the whole run; an unknown id gives null.
const TranslationModel* find_translation_model(std::string_view id) {
    for (const auto& m : kTranslationModels)
        if (m.id == id) return &m;
    return nullptr;
}

std::uint64_t translation_model_bytes(const TranslationModel& model) {
    if (auto sizes = platform::net::test_override("mt_model_bytes")) {
        // The override may name only some of the models; the others keep their catalogue size.
        if (auto it = sizes->find(std::string(model.id)); it != sizes->end())
            return it->get<std::uint64_t>();
    }
    return model.bytes;
}

std::optional<std::string> translation_model_url(const TranslationModel& model) {
    auto base = platform::net::mt_models_base_url();
    if (!base) return std::nullopt;
    return *base + "/" + std::string(model.file);
}

std::optional<std::string> translation_model_sha256(const TranslationModel& model) {
    auto digest = platform::net::pinned_digest(model.file);
    // An empty pin counts as none, so callers have a single missing case to handle.
    if (!digest || digest->empty()) return std::nullopt;
    return digest;
}

base::Result<SttSource> llama_archive_source() {
    auto url = platform::net::llama_archive_url();
    if (!url) return base::fail(component_not_configured(kEngineLabel));
    std::string_view path = *url;
    // The query and fragment go first, since a slash inside them would be taken for the last path
    // separator. "a/b.zip?x=c/d" becomes "a/b.zip" and then the name "b.zip".
    path = path.substr(0, path.find_first_of("?#"));
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // An address that ends in a slash has no file name and is reported as not configured, without
    // a digest lookup.
    auto digest = name.empty() ? std::nullopt : platform::net::pinned_digest(name);
    if (!digest || digest->empty()) return base::fail(component_not_configured(kEngineLabel));
    return SttSource{*url, *digest};
}

base::Result<SttSource> translation_model_source(const TranslationModel& model,
                                                 std::string_view label) {
    auto url = translation_model_url(model);
    auto digest = translation_model_sha256(model);
    if (!url || !digest) return base::fail(component_not_configured(label));
    return SttSource{*url, *digest};
}

fs::path translation_models_dir() { return base::resolve_tools_dir() / "models"; }

fs::path translation_model_path(const TranslationModel& model) {
    return translation_models_dir() / fs::path(std::string(model.file));
}

fs::path fast_translation_model_path() { return translation_model_path(base_translation_model()); }

bool translation_model_installed(const TranslationModel& model) {
    auto path = translation_model_path(model);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto size = fs::file_size(path, ec);
    // A partly downloaded file has a different size and counts as not installed. `ec` is checked
    // first because the size has no meaning after an error.
    return !ec && size == translation_model_bytes(model);
}

bool fast_translation_model_installed() {
    return translation_model_installed(base_translation_model());
}

fs::path llama_dir() { return base::resolve_tools_dir() / "llama"; }
fs::path llama_server_path() { return llama_dir() / "llama-server"; }

bool llama_engine_installed() {
    return regular_file(llama_server_path()) && regular_file(llama_dir() / "libllama.so");
}

// Compares the whole name without regard to case, so a name that still has its folder, such as
// "bin/llama-server", is not matched.
bool llama_archive_file_wanted(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = ascii_lower(c);
    std::string_view n = lower;
    if (n == "llama-server") return true;
    for (std::string_view lib : {"libllama.so", "libllama-common.so", "libllama-server-impl.so",
                                 "libmtmd.so", "libomp.so"})
        if (stem_with_version(n, lib)) return true;
    if (!n.starts_with("libggml")) return false;
    // "libggml" itself has no ".so"; the search starts after the prefix.
    auto so = n.find(".so", 7);
    // Tries each ".so" in turn, since an earlier one may belong to the middle of the name. In
    // "libggml-a.sob.so.0" the first leaves "b.so.0" and fails, the second leaves ".0" and
    // matches.
    while (so != std::string_view::npos) {
        if (version_suffix(n.substr(so + 3))) return true;
        so = n.find(".so", so + 1);
    }
    return false;
}

std::string translator_model_key(const TranslatorSettings& settings) {
    // An id outside this list is ignored and the `smart` flag decides. The ids are written out
    // here, so a model added to the catalogue has to be added here too before settings can select
    // it.
    if (settings.model && (*settings.model == "fast" || *settings.model == "translate12" ||
                           *settings.model == "smart"))
        return *settings.model;
    return settings.smart ? "smart" : "fast";
}

void set_current_translation_model(std::string_view id) {
    const auto* m = find_translation_model(id);
    std::lock_guard lock(g_current_mutex);
    // An unknown id selects the base model; it does not keep the previous choice.
    g_current = m ? std::string(m->id) : "fast";
}

const TranslationModel& current_translation_model() {
    std::string id;
    {
        std::lock_guard lock(g_current_mutex);
        id = g_current;
    }
    const auto* m = find_translation_model(id);
    // The result refers to the constant catalogue, not to `g_current`, so it remains valid when
    // another thread changes the choice.
    return m ? *m : base_translation_model();
}

// Counts only what is not yet installed. For the Cpu tier with "smart" current and neither model
// present, the catalogue sizes give 2,489,909,760 + 6,550,761,504 = 9,040,671,264 bytes, plus any
// missing engines and speech model.
std::uint64_t translator_download_bytes(TranslatorTier tier, SttQuality stt) {
    std::uint64_t total = 0;
    if (tier != TranslatorTier::Lite) {
        const auto& base = base_translation_model();
        if (!translation_model_installed(base)) total += translation_model_bytes(base);
        if (!llama_engine_installed()) total += platform::net::llama_archive_bytes();
        const auto& current = current_translation_model();
        // Without the id check, a current model that is also the base would be counted twice.
        if (current.id != base.id && !translation_model_installed(current))
            total += translation_model_bytes(current);
        if (tier == TranslatorTier::Gpu && !whisper_vk_engine_installed())
            total += whisper_vk_archive().size;
    }
    // Needed for every tier; the Gpu tier adds its Vulkan build on top of this one.
    if (!whisper_cpu_engine_installed()) total += whisper_cpu_archive().size;
    if (!whisper_model_installed(stt)) total += stt_model(stt).size;
    return total;
}

SttPlan recommend_translator_setup(const HardwareInfo& hardware) {
    auto choice = recommend_translator_choice(hardware);
    SttPlan plan;
    plan.tier = choice.tier;
    plan.gpu = choice.gpu;
    plan.stt = choice.stt;
    plan.download_bytes = translator_download_bytes(choice.tier, choice.stt);
    return plan;
}

std::vector<TranslatorModelInfo> translator_model_list(const HardwareInfo& hardware) {
    // The largest single card counts, not the sum of the cards, and without Vulkan the value stays
    // 0, so no model fits as Gpu or Split.
    std::uint64_t g = 0;
    if (hardware.vulkan)
        for (const auto& gpu : hardware.gpus) g = std::max(g, gpu.vram_mb);
    const double ram_mb = hardware.ram_gb * 1024.0;
    // Zero or negative memory becomes 0, because converting a negative double to an unsigned
    // integer is undefined.
    const std::uint64_t r = ram_mb > 0.0 ? static_cast<std::uint64_t>(ram_mb) : 0;
    const std::uint64_t t = g + r;
    constexpr std::uint64_t kSplitMinVramMb = 4096;

    // The first match wins, from fastest to slowest placement. With a 6144 MB card and 16 GB of
    // memory, "fast" fits as Gpu (6144 >= 4096), while "smart" misses 10240 and becomes Split,
    // since 6144 + 16384 = 22528 covers its 16384.
    auto fit_of = [&](const TranslationModel& m) {
        if (g >= m.vram_mb) return ModelFit::Gpu;
        if (g >= kSplitMinVramMb && t >= m.ram_mb) return ModelFit::Split;
        if (r >= m.ram_mb) return ModelFit::Cpu;
        return ModelFit::No;
    };

    // Starting from the base model guarantees one recommendation even when nothing fits. The `>=`
    // lets the later entry win a tie: on a 10240 MB card "translate12" replaces "fast", then
    // "smart", with the same quality of 4, replaces it.
    const TranslationModel* best = &base_translation_model();
    if (g >= kSplitMinVramMb)
        for (std::size_t i = 1; i < kTranslationModels.size(); ++i)
            if (fit_of(kTranslationModels[i]) == ModelFit::Gpu &&
                kTranslationModels[i].quality >= best->quality)
                best = &kTranslationModels[i];

    std::vector<TranslatorModelInfo> out;
    for (const auto& m : kTranslationModels) {
        TranslatorModelInfo info;
        info.id = std::string(m.id);
        info.bytes = m.bytes;
        info.vram_mb = m.vram_mb;
        info.ram_mb = m.ram_mb;
        info.quality = m.quality;
        info.speed = m.speed;
        info.ready = translation_model_installed(m);
        info.fit = fit_of(m);
        info.recommended = m.id == best->id;
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<TranslatorModelInfo> translator_model_list() {
    return translator_model_list(cached_hardware_info());
}

}  // namespace tulmo::core
