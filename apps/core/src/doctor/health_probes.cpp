/*
 * Answers the check pass's questions about the outside system by forwarding them to the audio
 * layer, the platform and the translator's functions. RealProbes has no members, so it remembers
 * nothing between calls. Where a failed call becomes an empty optional its error is dropped, while
 * scan_capture and output_devices hand their Result on with the error in it.
 */
#include "doctor/health_probes.h"

#include <system_error>

#include "base/clock.h"
#include "base/folders.h"
#include "platform/audio/backend.h"
#include "platform/disk_space.h"
#include "platform/process.h"
#include "platform/whole_file.h"

#include "audio/cable_endpoints.h"
#include "audio/devices.h"
#include "diag/crash_record.h"
#include "speech/stt_engine.h"
#include "speech/whisper_run.h"
#include "translator/overlay.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

class RealProbes final : public HealthProbes {
  public:
    std::optional<base::Json> helper_status() override { return run_helper_status(); }
    std::optional<std::string> component_path() override { return apo_registered_dll_path(); }
    bool regular_file(const std::filesystem::path& path) override {
        std::error_code ec;
        // `ec` needs no look: a missing path gives the type not_found and any other failure gives
        // none, and neither equals regular.
        return std::filesystem::symlink_status(path, ec).type() ==
               std::filesystem::file_type::regular;
    }
    std::optional<std::string> read_bounded(const std::filesystem::path& path,
                                            std::size_t max_bytes) override {
        auto bytes = platform::read_regular_file_bounded(path, max_bytes);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    }
    base::Result<std::vector<DeviceInfo>> scan_capture(bool with_usage) override {
        return scan_mic_endpoints(with_usage);
    }
    std::optional<std::string> route_microphone(
        const std::optional<std::string>& voice_mic) override {
        auto e = platform::audio::backend().create_enumerator();
        if (!e) return std::nullopt;
        auto ep = pick_mic_device(**e, voice_mic);
        // There are two ways to end without a device: the search itself failed, or it succeeded
        // and found nothing usable.
        if (!ep || !*ep) return std::nullopt;
        auto id = endpoint_id(**ep);
        if (!id) return std::nullopt;
        return std::move(*id);
    }
    std::optional<EndpointVolume> endpoint_volume(const std::optional<std::string>& id,
                                                  platform::audio::Flow flow) override {
        return read_endpoint_volume(id, flow);
    }
    base::Result<std::vector<OutputDeviceInfo>> output_devices() override {
        return list_output_devices();
    }
    std::optional<std::uint64_t> free_bytes() override {
        auto bytes = platform::free_bytes_for_user(base::resolve_data_dir());
        if (!bytes) return std::nullopt;
        return *bytes;
    }
    std::optional<platform::audio::ServerConfig> server_config() override {
        auto config = platform::audio::backend().server_config();
        if (!config) return std::nullopt;
        return std::move(*config);
    }
    std::optional<bool> sound_server_running() override {
        auto running = platform::audio::backend().server_running();
        // Empty means that the state is unknown, false that the server is known not to run; a
        // caller has to keep the two apart.
        if (!running) return std::nullopt;
        return *running;
    }
    bool overlay_running() override { return overlay_process_running(); }
    std::optional<std::filesystem::path> program_folder() override {
        auto exe = platform::current_executable();
        // A path with no parent would give an empty folder, so it counts as unknown.
        if (!exe || !exe->has_parent_path()) return std::nullopt;
        return exe->parent_path();
    }
    bool translator_files_complete(const TranslatorSettings& t) override {
        // The speech engine and model are needed at every tier. Lite is complete with these two,
        // so missing translation files do not matter there.
        if (!whisper_cpu_engine_installed() || !whisper_model_installed(t.stt)) return false;
        if (t.tier == TranslatorTier::Lite) return true;
        return llama_engine_installed() && fast_translation_model_installed();
    }
    bool chosen_translation_model_installed() override {
        return translation_model_installed(current_translation_model());
    }
    bool translator_fell_back_to_cpu() override {
        return translator_gpu_failed() || stt_gpu_is_disabled();
    }
    // The `core::` is needed: the bare name would find this member first and call itself without
    // end. The same holds for last_panic_text, and for the `base::` on login_name and now_ms.
    bool previous_run_crashed() override { return core::previous_run_crashed(); }
    std::optional<std::string> last_panic_text() override { return core::last_panic_text(); }
    std::string login_name() override { return base::login_name(); }
    std::int64_t now_ms() override { return base::now_ms(); }
};

}  // namespace

std::unique_ptr<HealthProbes> real_health_probes() { return std::make_unique<RealProbes>(); }

}  // namespace tulmo::core
