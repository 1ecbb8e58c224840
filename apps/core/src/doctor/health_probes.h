#pragma once

// Every outside fact the check pass reads comes through HealthProbes: the
// helper's status, the component registration and its files, capture scans,
// endpoint volumes, the output list, free space, the sound server's state,
// the program files, the previous run's crash record. The real probes call
// the audio layer and the platform; unit tests hand in a fake.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/audio/server_config.h"
#include "platform/audio/types.h"

#include "doctor/endpoint_volume.h"
#include "protocol/audio_records.h"
#include "settings/translator_settings.h"

namespace tulmo::core {

class HealthProbes {
  public:
    virtual ~HealthProbes() = default;

    // `tulmo-helper status`, bounded; nothing for a failed run.
    virtual std::optional<base::Json> helper_status() = 0;
    // The path registered for the component, quotes taken off.
    virtual std::optional<std::string> component_path() = 0;
    // Whether the path names a regular file (a final link is not followed).
    virtual bool regular_file(const std::filesystem::path& path) = 0;
    // The file's bytes when it is a regular file of at most `max_bytes`,
    // read without blocking.
    virtual std::optional<std::string> read_bounded(const std::filesystem::path& path,
                                                    std::size_t max_bytes) = 0;

    virtual base::Result<std::vector<DeviceInfo>> scan_capture(bool with_usage) = 0;
    // The id of the microphone the route records: `voice_mic` when usable,
    // else the default source, else the first usable one.
    virtual std::optional<std::string> route_microphone(
        const std::optional<std::string>& voice_mic) = 0;
    virtual std::optional<EndpointVolume> endpoint_volume(const std::optional<std::string>& id,
                                                          platform::audio::Flow flow) = 0;
    virtual base::Result<std::vector<OutputDeviceInfo>> output_devices() = 0;

    // Bytes available to the user on the data folder's volume.
    virtual std::optional<std::uint64_t> free_bytes() = 0;
    // The sound server's modules, devices and recording streams; nothing
    // when it cannot be read (no server, or a backend without one).
    virtual std::optional<platform::audio::ServerConfig> server_config() = 0;
    // Whether the sound server runs; nothing when that cannot be told.
    virtual std::optional<bool> sound_server_running() = 0;
    // Whether the overlay process the core started still runs.
    virtual bool overlay_running() = 0;
    // The running core's folder.
    virtual std::optional<std::filesystem::path> program_folder() = 0;

    // The translator's files for its tier: the speech engine, the speech
    // model of `stt`, and beyond "lite" the translation engine and the base
    // model, probed in that order.
    virtual bool translator_files_complete(const TranslatorSettings& translator) = 0;
    // Whether the translation model chosen now is on disk.
    virtual bool chosen_translation_model_installed() = 0;
    // Whether the translator runs on the processor after the graphics card
    // failed it: the translation engine fell back, or the speech-to-text
    // engine's graphics-card build was switched off for this run.
    virtual bool translator_fell_back_to_cpu() = 0;

    virtual bool previous_run_crashed() = 0;
    virtual std::optional<std::string> last_panic_text() = 0;
    virtual std::string login_name() = 0;
    // Unix milliseconds.
    virtual std::int64_t now_ms() = 0;
};

// The probes of the running system.
std::unique_ptr<HealthProbes> real_health_probes();

}  // namespace tulmo::core
