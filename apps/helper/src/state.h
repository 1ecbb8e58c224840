#pragma once

// The helper's own folder (the Linux counterpart of %ProgramData%\Tulmo, per
// user since nothing is elevated), its state file "helper-state.json" and its
// log "helper.log".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/registry.h"

namespace tulmo::helper {

// TULMO_HELPER_DATA, else $XDG_STATE_HOME/Tulmo, else ~/.local/state/Tulmo.
base::Result<std::filesystem::path> helper_data_dir();
// The folder above, made 0700 with its owner and mode checked.
base::Result<std::filesystem::path> ensure_helper_data_dir();

// One registry value that install set, as it was before.
struct KeyRecord {
    std::string key;
    std::string name;
    std::optional<platform::RegValue> before;  // nothing: install created it
    // Keys that did not exist before (deepest first), removed again when empty.
    std::vector<std::string> created_keys;
};

enum class ServerKind : std::uint8_t { PulseAudio, PipeWire };
std::string_view server_kind_word(ServerKind kind);

struct HelperState {
    bool installed = false;
    std::optional<std::string> device;
    bool consent = false;
    std::optional<std::string> comms_passthrough;  // "on" or "off"
    std::optional<std::int64_t> installed_ms;
    std::int64_t repair_count = 0;
    std::optional<std::int64_t> last_repair_ms;
    std::optional<ServerKind> server_kind;

    // The component file and its digest sidecar (deleted on uninstall).
    std::optional<std::string> component_file;
    std::optional<std::string> sidecar_file;
    // PulseAudio: the default.pa that holds our include block.
    std::optional<std::string> default_pa;
    bool default_pa_created = false;               // no default.pa existed before
    bool default_pa_newline_added = false;         // it lacked a final line feed
    std::optional<std::string> default_pa_backup;  // copy taken before the first change

    std::vector<KeyRecord> keys;
};

base::Json state_to_json(const HelperState& s);
base::Result<HelperState> state_from_json(const base::Json& j);

// A missing file is the empty state; an unreadable or broken one an error.
base::Result<HelperState> load_state(const std::filesystem::path& dir);
base::Status save_state(const std::filesystem::path& dir, const HelperState& s);

// Lines of helper.log: "HH:MM:SS <text>". The log is 0600; failures to write
// it are ignored (a log must never fail a command).
void open_helper_log(const std::filesystem::path& dir);
// Keeps the platform layer's own lines (the sound-server connection) out of
// the core's log and off standard error: helper.log holds one line per
// command, whose outcome carries any such error. Called first thing.
void silence_platform_log();
void helper_log(std::string_view text);

}  // namespace tulmo::helper
