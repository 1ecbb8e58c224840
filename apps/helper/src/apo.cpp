/*
 * Turns the helper's command line into one command, runs it and reports the outcome as a log line,
 * an optional JSON reply file, a message on standard error and an exit code. helper_main sets the
 * order: --result is taken out of the arguments, the rest is parsed into a HelperCommand, and
 * run_helper_command passes that on to the work itself. An error from any of these steps ends up
 * in the same Result, so a refused option and a failed install are logged and answered alike.
 */
#include "apo.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/json_write.h"
#include "platform/whole_file.h"

#include "commands.h"
#include "state.h"

namespace tulmo::helper {

using base::Json;

namespace {

// Joins the arguments for the log without quoting, so a path with a space reads like two
// arguments.
std::string describe(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out.push_back(' ');
        out += a;
    }
    return out.empty() ? "(komut yok)" : out;
}

}  // namespace

// The index stays put after an erase, because the next argument has moved into its place.
// {"install", "--result", "a", "--result", "b"} becomes {"install"} and yields "b".
base::Result<std::optional<std::string>> take_result_path(std::vector<std::string>& args) {
    std::optional<std::string> path;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] != "--result") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) return base::fail("--result bir dosya yolu bekliyor");
        path = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return path;
}

base::Result<HelperCommand> parse_command(const std::vector<std::string>& args) {
    if (args.empty())
        return base::fail("komut verilmedi (install, repair, uninstall ya da status)");
    HelperCommand c;
    const std::string& word = args[0];
    if (word == "install")
        c.kind = HelperCommand::Kind::Install;
    else if (word == "repair")
        c.kind = HelperCommand::Kind::Repair;
    else if (word == "uninstall")
        c.kind = HelperCommand::Kind::Uninstall;
    else if (word == "status")
        c.kind = HelperCommand::Kind::Status;
    else
        return base::fail(fmt::format("bilinmeyen komut: {}", word));
    bool device_given = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The options below belong to install alone; after any other word even a correctly spelled
        // --device falls through to the error.
        const bool install = c.kind == HelperCommand::Kind::Install;
        if (install && a == "--device") {
            if (i + 1 >= args.size()) return base::fail("--device bir cihaz kimliği bekliyor");
            c.device = args[++i];
            device_given = true;
        } else if (install && a == "--consent") {
            c.consent = true;
        } else if (install && a == "--comms-passthrough") {
            if (i + 1 >= args.size() || (args[i + 1] != "on" && args[i + 1] != "off"))
                return base::fail("--comms-passthrough yalnızca on ya da off alır");
            c.comms_passthrough = args[++i];
        } else {
            return base::fail(fmt::format("{} komutu bu seçeneği tanımıyor: {}", word, a));
        }
    }
    // An empty id counts as no id, so --device "" is refused as well.
    if (c.kind == HelperCommand::Kind::Install && (!device_given || c.device.empty()))
        return base::fail("install için --device ile bir cihaz kimliği gerekli");
    return c;
}

// Commands without a record return a JSON null, which the reply file shows as "result":null. The
// folder comes first because the log and every command work in it.
base::Result<Json> run_helper_command(const HelperCommand& command) {
    const auto dir = TULMO_TRY(ensure_helper_data_dir());
    open_helper_log(dir);
    switch (command.kind) {
        case HelperCommand::Kind::Install:
            TULMO_CHECK(command_install(dir, command, false));
            return Json(nullptr);
        case HelperCommand::Kind::Repair:
            TULMO_CHECK(command_repair(dir));
            return Json(nullptr);
        case HelperCommand::Kind::Uninstall:
            TULMO_CHECK(command_uninstall(dir));
            return Json(nullptr);
        case HelperCommand::Kind::Status: {
            Json status = TULMO_TRY(command_status(dir));
            const std::string text = base::json_to_text(status) + "\n";
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return status;
        }
    }
    // Every case above returns, so only a kind outside the four values gets here.
    return base::fail("bilinmeyen komut");
}

std::string helper_reply_text(const base::Result<Json>& outcome) {
    Json reply = outcome ? Json{{"ok", true}, {"result", *outcome}}
                         : Json{{"ok", false}, {"error", outcome.error().text()}};
    return base::json_to_text(reply);
}

int helper_main(std::vector<std::string> args) {
    silence_platform_log();
    // Early, so that a refused command line is logged too; a folder that
    // cannot be made fails the command itself below.
    if (auto dir = ensure_helper_data_dir()) open_helper_log(*dir);
    // Has to be taken before the lambda runs, since that removes --result from args and the log
    // should show the full line.
    const std::string what = describe(args);
    std::optional<std::string> result_path;
    // The lambda gives TULMO_TRY something to return from: an error ends up in outcome instead of
    // leaving helper_main before it is logged and answered.
    base::Result<Json> outcome = [&]() -> base::Result<Json> {
        // Stored outside the lambda, so a command that parse_command refuses is still answered in
        // the reply file. If --result lacks its value there is no path, and the error goes only to
        // the log and standard error.
        result_path = TULMO_TRY(take_result_path(args));
        const HelperCommand command = TULMO_TRY(parse_command(args));
        return run_helper_command(command);
    }();
    helper_log(fmt::format("{}: {}", what, outcome ? "tamam" : "Hata: " + outcome.error().text()));
#ifdef TULMO_TEST_HOOKS
    // Lets a test kill a helper that has done its work but not answered yet.
    if (base::env_var("TULMO_TEST_HELPER_STALL") == "1")
        std::this_thread::sleep_for(std::chrono::seconds(60));
#endif
    if (result_path) {
        auto st = platform::replace_file(*result_path, helper_reply_text(outcome));
        // A reply that cannot be written turns success into failure. If the command had already
        // failed, its own error is kept, as it says more than the write error.
        if (!st && outcome) outcome = base::fail(st.error().context("yanıt dosyası yazılamadı"));
    }
    if (!outcome) {
        const std::string line = "Hata: " + outcome.error().text() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
    return 0;
}

}  // namespace tulmo::helper
