#pragma once

// Result records of the transcription queue, the voice translator and its
// hardware scan, text-to-speech voices and link probes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"

#include "settings/enums.h"

namespace tulmo::core {

// The transcription queue's state.
enum class TranscribeState : std::uint8_t { Idle, Downloading, Running, Error };

struct TranscribeStatus {
    TranscribeState state = TranscribeState::Idle;
    std::optional<std::string> stage;  // the queue's own word within its state
    std::uint64_t received = 0;        // bytes of the engine or model downloaded so far
    std::optional<std::uint64_t> total;
    std::int64_t pending = 0;
    std::int64_t done = 0;
    std::int64_t sounds = 0;
    std::optional<std::string> current;
    std::optional<std::string> error;
    bool ready = false;
};
// The "transcribe" event's record.
base::Json transcribe_status_to_json(const TranscribeStatus& s);
// The "transcribe.status" result: the record plus the bytes speech to text
// still has to download for the configured quality.
base::Json transcribe_status_result_to_json(const TranscribeStatus& s,
                                            std::uint64_t download_bytes);

// The translator installation's state.
enum class TranslatorInstallState : std::uint8_t { Idle, Downloading, Error };
// The translation engine.
enum class TranslatorEngine : std::uint8_t { Starting, Warm, Off };
// How a translation model fits the machine.
enum class ModelFit : std::uint8_t { Gpu, Split, Cpu, No };

struct TranslatorModelInfo {
    std::string id;
    std::uint64_t bytes = 0;  // download size
    std::uint64_t vram_mb = 0;
    std::uint64_t ram_mb = 0;
    std::uint8_t quality = 0;  // rating
    std::uint8_t speed = 0;    // rating
    bool ready = false;        // installed
    ModelFit fit = ModelFit::No;
    bool recommended = false;
};

struct TranslatorStatus {
    TranslatorInstallState state = TranslatorInstallState::Idle;
    std::optional<std::string> stage;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> error;
    bool ready = false;
    TranslatorEngine engine = TranslatorEngine::Off;
    bool smart_ready = false;
    std::vector<TranslatorModelInfo> models;  // one per catalogue model
};
base::Json translator_status_to_json(const TranslatorStatus& s);

// One translator or dictation turn; `phase` and `mode` are the translator's words.
struct TranslatorTurn {
    std::string phase;
    std::optional<std::string> heard;
    std::optional<std::string> text;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::optional<std::string> error;
    std::optional<std::uint64_t> stt_ms;
    std::optional<std::uint64_t> mt_ms;
    bool copied = false;
    bool spoken = false;
    bool typed = false;
    std::optional<std::string> mode;
    std::optional<std::int64_t> at_ms;
    std::optional<std::uint64_t> stay_ms;
};
base::Json translator_turn_to_json(const TranslatorTurn& t);

// The recommended translator set-up.
struct SttPlan {
    TranslatorTier tier = TranslatorTier::Cpu;
    std::optional<std::string> gpu;  // the chosen adapter when tier is gpu
    SttQuality stt = SttQuality::Fast;
    std::uint64_t download_bytes = 0;
};
base::Json stt_plan_to_json(const SttPlan& p);

struct GpuInfo {
    std::string name;
    std::uint64_t vram_mb = 0;
};
// The machine probe.
struct HardwareInfo {
    std::string cpu;
    std::uint32_t threads = 0;
    double ram_gb = 0.0;
    std::vector<GpuInfo> gpus;
    bool vulkan = false;  // a Vulkan loader is present
};
base::Json hardware_to_json(const HardwareInfo& h);
// The "translator.scan" result: {hardware, plan}.
base::Json translator_scan_to_json(const HardwareInfo& h, const SttPlan& p);

struct TtsVoice {
    std::string id;
    std::string name;
    std::string lang;
};
// A bare array, in the order given.
base::Json tts_voices_to_json(const std::vector<TtsVoice>& voices);

// What a link probe found.
struct LinkInfo {
    std::string title;
    std::optional<double> duration_s;
    std::optional<std::string> uploader;
    std::optional<std::string> thumbnail;
    std::optional<std::string> site;
    std::string url;
};
base::Json link_info_to_json(const LinkInfo& l);

}  // namespace tulmo::core

template <>
struct tulmo::base::JsonEnum<tulmo::core::TranscribeState> {
    static constexpr std::array<std::string_view, 4> words{"idle", "downloading", "running",
                                                           "error"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::TranslatorInstallState> {
    static constexpr std::array<std::string_view, 3> words{"idle", "downloading", "error"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::TranslatorEngine> {
    static constexpr std::array<std::string_view, 3> words{"starting", "warm", "off"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::ModelFit> {
    static constexpr std::array<std::string_view, 4> words{"gpu", "split", "cpu", "no"};
};
