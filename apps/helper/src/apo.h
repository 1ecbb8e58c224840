#pragma once

// The helper's commands and its entry point.
//
//   tulmo-helper install --device <id> [--consent] [--comms-passthrough on|off]
//   tulmo-helper repair
//   tulmo-helper uninstall
//   tulmo-helper status
// "--result <file>" may stand anywhere: the reply ({"ok": true, "result": …}
// or {"ok": false, "error": …}) is written there, replacing whatever was at
// that path, once the command has returned.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tulmo::helper {

struct HelperCommand {
    enum class Kind { Install, Repair, Uninstall, Status } kind = Kind::Status;
    std::string device;
    bool consent = false;
    std::optional<std::string> comms_passthrough;  // "on" or "off"
};

// The arguments without the program name and without "--result <file>".
base::Result<HelperCommand> parse_command(const std::vector<std::string>& args);

// Takes "--result <file>" out of `args` (the last one counts).
base::Result<std::optional<std::string>> take_result_path(std::vector<std::string>& args);

// Runs one command; "status" also prints its record on standard output.
base::Result<base::Json> run_helper_command(const HelperCommand& command);

// The reply file's text.
std::string helper_reply_text(const base::Result<base::Json>& outcome);

// The whole program: 0 on success, 1 on failure.
int helper_main(std::vector<std::string> args);

}  // namespace tulmo::helper
