/*
 * Turns three commands from the page into runs of tulmo-helper. For an install the JSON arguments
 * first become a command line, then the helper is located and run; an uninstall does the same with
 * a fixed argument. Success is a null value and failure a JSON string with the message. The
 * handlers share only the `find` lookup and keep no state between calls.
 */
#include "apo_commands.h"

#include "helper_launch.h"

namespace tulmo::ui {

namespace fs = std::filesystem;
using base::Json;

namespace {

// Without the helper the Windows build falls back to the development tree's
// install scripts; here tulmo-helper is the only installer, so its absence is
// the whole answer.
std::string no_helper() { return "tulmo-helper bulunamadı (kurulum yardımcısı bu sürümde yok)"; }

}  // namespace

// {deviceId: "d", comms: false} gives install --device d --consent --comms-passthrough off. Only
// deviceId is required: a missing or null `consent` counts as true, and a missing or null `comms`
// adds no option, which is different from "off". A value of the wrong type returns its error at
// once.
base::Result<std::vector<std::string>> install_apo_args(const Json& args) {
    const std::string device = TULMO_TRY(arg_string(args, "deviceId"));
    const bool consent = args.is_object() && args.contains("consent") && !args["consent"].is_null()
                             ? TULMO_TRY(arg_bool(args, "consent"))
                             : true;
    std::optional<bool> comms;
    if (args.is_object() && args.contains("comms") && !args["comms"].is_null())
        comms = TULMO_TRY(arg_bool(args, "comms"));
    std::vector<std::string> out = {"install", "--device", device};
    if (consent) out.push_back("--consent");
    if (comms) {
        out.push_back("--comms-passthrough");
        out.push_back(*comms ? "on" : "off");
    }
    return out;
}

void add_apo_commands(Router& router, std::optional<fs::path> folder) {
    // `folder` is copied because the handlers outlive this call. The lookup runs again for each
    // command.
    auto find = [folder] { return folder ? helper_exe_path_in(*folder) : helper_exe_path(); };
    router.add_pooled("install_apo", [find](const std::string&, Json args) -> Reply {
        auto list = install_apo_args(args);
        // Bad arguments are reported first, even when there is no helper.
        if (!list) return std::unexpected(Json(list.error().text()));
        const auto helper = find();
        if (!helper) return std::unexpected(Json(no_helper()));
        auto r = run_helper_elevated_at(helper, *list);
        if (!r) return std::unexpected(Json(r.error()));
        return Json(nullptr);
    });
    router.add_pooled("uninstall_apo", [find](const std::string&, Json) -> Reply {
        const auto helper = find();
        if (!helper) return std::unexpected(Json(no_helper()));
        auto r = run_helper_elevated_at(helper, {"uninstall"});
        if (!r) return std::unexpected(Json(r.error()));
        return Json(nullptr);
    });
    router.add_pooled("helper_status", [find](const std::string&, Json) -> Reply {
        // A lookup that found nothing is passed on too; it comes out as a null value, not as the
        // no_helper error.
        return run_helper_status_at(find());
    });
}

}  // namespace tulmo::ui
