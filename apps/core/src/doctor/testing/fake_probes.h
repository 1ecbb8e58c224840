/*
 * Answers each probe from a plain field, so a test sets up a machine by assigning values and then
 * hands the object to the code under test. healthy() gives a consistent starting point from which
 * a test can break one fact at a time. Apart from the count of helper runs, no probe changes the
 * object, so repeated questions get the same answer until the test edits a field.
 */
#pragma once

// A scripted HealthProbes for the check tables: every fact is a field.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "doctor/health_probes.h"

namespace tulmo::core::testing {

struct FakeProbes final : HealthProbes {
    std::optional<base::Json> helper = base::Json::object();
    // Counts the calls of helper_status, including those that return nothing, so a test can tell
    // whether and how often the helper was asked.
    int helper_runs = 0;
    std::optional<std::string> component;
    // Looked up by the exact path text, with no normalising, and independent of `file_bytes`: a
    // path listed here can't be read unless it has an entry there too.
    std::set<std::string> regular_files;            // paths that are regular files
    std::map<std::string, std::string> file_bytes;  // readable files
    base::Result<std::vector<DeviceInfo>> capture = std::vector<DeviceInfo>{};
    std::optional<std::string> route_mic = "mic";
    std::map<std::string, EndpointVolume> volumes;  // by id; "" the default render
    base::Result<std::vector<OutputDeviceInfo>> outputs = std::vector<OutputDeviceInfo>{};
    // 10 shifted left by 30 is 10,737,418,240 bytes, or 10 GiB. The cast comes before the shift,
    // which would overflow a 32-bit int.
    std::optional<std::uint64_t> free = std::uint64_t(10) << 30;
    std::optional<bool> server = true;
    std::optional<platform::audio::ServerConfig> config;  // unread by default
    bool overlay = true;                                  // the overlay process runs
    std::optional<std::filesystem::path> folder = std::filesystem::path("/opt/tulmo");
    bool crashed = false;
    bool mt_files = true;
    bool mt_model = true;
    bool mt_fell_back = false;
    std::optional<std::string> panic;
    std::string login = "ayse";
    std::int64_t now = 1'800'000'000'000;

    std::optional<base::Json> helper_status() override {
        ++helper_runs;
        return helper;
    }
    std::optional<std::string> component_path() override { return component; }
    bool regular_file(const std::filesystem::path& path) override {
        return regular_files.contains(path.string());
    }
    std::optional<std::string> read_bounded(const std::filesystem::path& path,
                                            std::size_t max_bytes) override {
        auto it = file_bytes.find(path.string());
        // A file of exactly `max_bytes` is returned whole. One byte more gives nothing, just like
        // a missing file, and never a shortened text.
        if (it == file_bytes.end() || it->second.size() > max_bytes) return std::nullopt;
        return it->second;
    }
    base::Result<std::vector<DeviceInfo>> scan_capture(bool) override { return capture; }
    std::optional<std::string> route_microphone(
        const std::optional<std::string>& voice_mic) override {
        // A chosen microphone counts as present only if `volumes` has an entry for it. After
        // healthy(), asking for "usb" falls back to "mic" until volumes["usb"] is set.
        if (voice_mic && volumes.contains(*voice_mic)) return voice_mic;
        return route_mic;
    }
    std::optional<EndpointVolume> endpoint_volume(const std::optional<std::string>& id,
                                                  platform::audio::Flow) override {
        // No id looks up the "" entry. The flow is ignored, so a capture query without an id gets
        // the default render's volume as well.
        auto it = volumes.find(id.value_or(""));
        if (it == volumes.end()) return std::nullopt;
        return it->second;
    }
    base::Result<std::vector<OutputDeviceInfo>> output_devices() override { return outputs; }
    std::optional<std::uint64_t> free_bytes() override { return free; }
    std::optional<platform::audio::ServerConfig> server_config() override { return config; }
    std::optional<bool> sound_server_running() override { return server; }
    bool overlay_running() override { return overlay; }
    std::optional<std::filesystem::path> program_folder() override { return folder; }
    bool translator_files_complete(const TranslatorSettings&) override { return mt_files; }
    bool chosen_translation_model_installed() override { return mt_model; }
    bool translator_fell_back_to_cpu() override { return mt_fell_back; }
    bool previous_run_crashed() override { return crashed; }
    std::optional<std::string> last_panic_text() override { return panic; }
    std::string login_name() override { return login; }
    std::int64_t now_ms() override { return now; }

    // A healthy world: the program files, a microphone and a speaker at full
    // level, unmuted.
    static FakeProbes healthy() {
        // The values lean on the field defaults: the files lie in `folder`, and "mic" is also the
        // id in `route_mic`. Changing one of these means changing its partner.
        FakeProbes p;
        p.regular_files = {"/opt/tulmo/tulmo-ui", "/opt/tulmo/tulmo-helper"};
        p.volumes["mic"] = EndpointVolume{1.0f, false, "mic"};
        p.volumes[""] = EndpointVolume{1.0f, false, "spk"};
        p.capture = std::vector<DeviceInfo>{
            DeviceInfo{"mic", "Mikrofon", false, true, true, 1.0f, false, {}}};
        p.outputs = std::vector<OutputDeviceInfo>{{"spk", "Hoparlör", true}};
        return p;
    }
};

}  // namespace tulmo::core::testing
