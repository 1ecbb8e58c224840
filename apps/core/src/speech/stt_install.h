#pragma once

// Downloading and installing the speech-to-text engine builds and models.
//
// Every component (the CPU build, the Vulkan build, each model) has one
// process-wide lock, held across its check, download and installation: the
// queue, the single-sound runs and the translator may install at the same
// time, and would otherwise write the same temporary files. A caller that
// waited finds the component installed and fetches nothing. The locks are
// never taken with the Controller lock or the queue's mutex held.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

#include "settings/enums.h"
#include "speech/stt_engine.h"

namespace tulmo::core {

// Where a component comes from: its address and pinned SHA-256.
struct SttSource {
    std::string url;
    std::string sha256;
};

// "{} bu derlemede yapılandırılmamış (adres ya da özet yok)" with the label.
base::Error component_not_configured(std::string_view label);

// "{} bu derlemede yapılandırılmamış (adres ya da özet yok)" with the label,
// or the tools base's own text; checked before anything is created or sent.
base::Result<SttSource> engine_source(const EngineArchive& archive, std::string_view label);
base::Result<SttSource> model_source(SttQuality quality);

using SttProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Fetches, checks and unpacks one engine archive into `dir` (through
// "tool.download"); fails when a required file is then still missing.
base::Status download_engine(const EngineArchive& archive, const SttSource& source,
                             const std::filesystem::path& dir, std::string_view label,
                             const SttProgress& progress);

// Fetches one model into the models folder ("{}.part", then "{}.download",
// then moved). A body longer than the catalogue size stops the transfer.
base::Status download_stt_model(SttQuality quality, const SttSource& source,
                                const SttProgress& progress);

// Where each component comes from, asked only when it is missing.
struct SttSources {
    std::function<base::Result<SttSource>(const EngineArchive&, std::string_view label)> engine =
        engine_source;
    std::function<base::Result<SttSource>(SttQuality)> model = model_source;
};

struct SttProgressSinks {
    SttProgress engine;
    SttProgress model;
};

struct SttPaths {
    std::filesystem::path engine;  // whisper-cli of the CPU build
    std::filesystem::path model;
};

// Makes sure the CPU build and the model of `quality` are installed.
base::Result<SttPaths> install_stt_components(SttQuality quality,
                                              const SttProgressSinks& progress = {},
                                              const SttSources& sources = {});

// Makes sure the Vulkan build is installed (label "ekran kartı yazıya dökme
// motoru").
base::Status install_whisper_vk_engine(const SttProgress& progress = {},
                                       const SttSources& sources = {});

}  // namespace tulmo::core
