/*
 * Runs the helper program beside this one and turns what it leaves behind into JSON or one Turkish
 * error text. A command's answer travels through a reply file: its path goes out as the last
 * argument, and the file is read and deleted after the helper ends. The exit code matters just
 * when no readable reply exists. The status query takes the shorter way, parsing standard output
 * and giving null for any failure.
 */
#include "helper_launch.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/unicode.h"
#include "platform/audio/process_table.h"
#include "platform/process.h"
#include "platform/whole_file.h"

namespace tulmo::ui {

namespace fs = std::filesystem;
using base::Json;

namespace {

constexpr std::string_view kHelperProgram = "tulmo-helper";

// A clock set before 1970 gives 0, so the reply name does not get a minus sign.
std::int64_t unix_ns_now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::int64_t>(ns);
}

// A helper ended by signal N (the platform gives -N) counts as 128 + N.
std::uint32_t exit_code_of(int status) {
    // Signal 9 arrives as -9 and becomes 128 + 9 = 137, shown as 0x89.
    return status < 0 ? static_cast<std::uint32_t>(128 - status)
                      : static_cast<std::uint32_t>(status);
}

std::string start_failure(const base::Error& e) {
    if (auto err = e.os_error())
        return fmt::format("Kurulum aracı başlatılamadı: {} (errno {})", base::errno_text(*err),
                           *err);
    return "Kurulum aracı başlatılamadı: " + e.text();
}

}  // namespace

std::optional<fs::path> helper_exe_path_in(const fs::path& folder) {
    const fs::path p = folder / kHelperProgram;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and fails later,
    // at the start. The error code keeps an unreadable folder from throwing; it counts as absent.
    if (!fs::exists(fs::symlink_status(p, ec))) return std::nullopt;
    return p;
}

std::optional<fs::path> helper_exe_path() {
    auto self = platform::current_executable();
    if (!self || !self->has_parent_path()) return std::nullopt;
    return helper_exe_path_in(self->parent_path());
}

// The process id keeps two running programs apart, the time two calls of one program.
std::string helper_reply_name(std::uint32_t pid, std::int64_t unix_ns) {
    return fmt::format("tulmo-helper-{}-{}.json", pid, unix_ns);
}

std::string helper_exit_code_text(std::uint32_t code) { return fmt::format("0x{:x}", code); }

std::expected<Json, std::string> run_helper_elevated_at(const std::optional<fs::path>& helper,
                                                        const std::vector<std::string>& args) {
    if (!helper) return std::unexpected("tulmo-helper bulunamadı (arayüzle aynı klasörde olmalı)");
    auto temp = base::user_temp_dir();
    if (!temp) return std::unexpected(start_failure(temp.error()));
    const fs::path reply =
        *temp / helper_reply_name(platform::audio::current_process_id(), unix_ns_now());

    platform::SpawnOptions options;
    options.argv.push_back(helper->string());
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Added after the caller's arguments, so the reply path is the last one. Each vector element
    // stays one argument, blanks included.
    options.argv.push_back("--result");
    options.argv.push_back(reply.string());
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::inherit;
    auto process = platform::spawn_process(options);
    if (!process) return std::unexpected(start_failure(process.error()));
    // No time limit: the helper bounds its own waits.
    auto status = process->wait();
    // A failed wait leaves 0 here; the code is used just for the text of the missing reply.
    const std::uint32_t code = status ? exit_code_of(*status) : 0;

    auto text = platform::read_file(reply);
    std::error_code ec;
    // Deleted before the reply is judged, so every return below leaves no file behind. A file that
    // was not written is no error.
    fs::remove(reply, ec);
    if (!text || !base::valid_utf8(*text))
        return std::unexpected(fmt::format(
            "[av] Kurulum aracı yarıda kesildi (çıkış kodu {}). Bir antivirüs durdurmuş olabilir.",
            helper_exit_code_text(code)));
    // From here the reply alone decides; an empty file also ends up as a parse failure.
    auto value = base::parse_json(*text);
    if (!value)
        return std::unexpected("kurulum aracının yanıtı okunamadı: " + value.error().text());
    if (value->is_object()) {
        const auto ok = value->find("ok");
        // Must be the boolean true: the string "true" falls through to the error lookup.
        if (ok != value->end() && ok->is_boolean() && ok->get<bool>()) {
            const auto result = value->find("result");
            return result == value->end() ? Json(nullptr) : *result;
        }
        const auto error = value->find("error");
        if (error != value->end() && error->is_string())
            return std::unexpected(error->get<std::string>());
    }
    // Reached by a reply that is no object, or one without success and without an error string.
    return std::unexpected("bilinmeyen hata");
}

std::expected<Json, std::string> run_helper_elevated(const std::vector<std::string>& args) {
    return run_helper_elevated_at(helper_exe_path(), args);
}

Json run_helper_status_at(const std::optional<fs::path>& helper) {
    if (!helper) return nullptr;
    platform::SpawnOptions options;
    options.argv = {helper->string(), "status"};
    options.stdin_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;
    // The exit status is not looked at; the output alone decides.
    auto run = platform::run_captured(std::move(options));
    if (!run) return nullptr;
    auto value = base::parse_json(run->output);
    return value ? *value : Json(nullptr);
}

}  // namespace tulmo::ui
