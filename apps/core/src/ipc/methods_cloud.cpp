// The cloud and pack methods: the frame every one of them shares (the
// session check, the table, the reply errors), the account and generic
// calls, and adding and previewing cloud and Discord sounds. No handler holds
// the Controller lock across a web request, a download, an import or a play
// start: each takes it around its single library steps.

#include "ipc/methods_cloud.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "base/unicode.h"

#include "cloud/cache.h"
#include "cloud/client.h"
#include "cloud/login.h"
#include "controller/controller.h"
#include "controller/library_ops.h"
#include "controller/play.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/params_cloud.h"
#include "protocol/results_health.h"
#include "protocol/sound_edit.h"
#include "store/packs.h"
#include "store/records.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using cloud::CloudSession;

// The longest Discord sound name kept, in characters.
constexpr std::size_t kDiscordNameChars = 80;

MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }
MethodOutcome cloud_failed(const cloud::CloudError& e) {
    return std::unexpected(cloud_error_to_rpc(e));
}

std::optional<std::string> string_member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The first `n` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
    // The cut is made on decoded characters, not bytes, so a multi-byte character is never split.
    // With n = 80, a text of 80 characters comes back whole and one of 81 loses its last. Text
    // that fails to decode is returned uncut, which is why the input has to be valid UTF-8.
    auto scalars = base::decode_utf8(text);
    if (!scalars || scalars->size() <= n) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) base::append_utf8(out, (*scalars)[i]);
    return out;
}

MethodOutcome cloud_status_method(const ControllerHandle&, CloudSession& session, base::Json&&) {
    return cloud_user_to_json(cloud::cloud_status(session));
}

// One error for login, with_session and dispatch_cloud_method, so a caller sees the same code and
// text wherever the missing session is noticed.
RpcError cloud_off_error() { return RpcError{kRpcFailed, "bulut kapalı", std::nullopt}; }

// Not through with_session: the poll thread keeps its own reference.
MethodOutcome cloud_login(const ControllerHandle& state, base::Json&&) {
    // Takes the shared_ptr itself, because start_discord_login is handed the owning pointer, where
    // the other calls get a plain reference.
    auto shared = controller_cloud_session(state);
    if (!shared) return std::unexpected(cloud_off_error());
    auto url = cloud::start_discord_login(shared);
    if (!url) return cloud_failed(url.error());
    return base::Json{{"url", std::move(*url)}};
}

MethodOutcome cloud_login_cancel(const ControllerHandle&, CloudSession& session, base::Json&&) {
    cloud::cancel_discord_login(session);
    return nullptr;
}

MethodOutcome cloud_logout(const ControllerHandle&, CloudSession& session, base::Json&&) {
    cloud::sign_out(session);
    return nullptr;
}

MethodOutcome cloud_call(const ControllerHandle&, CloudSession& session, base::Json&& params) {
    auto p = decode_cloud_call_params(std::move(params));
    if (!p) return bad_params(p.error());
    std::optional<base::Json> body;
    // A null body in the params means that no body is passed on, so a caller cannot send a literal
    // JSON null through this method.
    if (!p->body.is_null()) body = std::move(p->body);
    auto reply = cloud::cloud_request(session, p->method, p->path, body);
    if (!reply) return cloud_failed(reply.error());
    return std::move(*reply);
}

// The import of one cached file: the first sound, or the reply error.
std::expected<Sound, RpcError> import_cached(const ControllerHandle& state, const fs::path& path) {
    // Exactly one path goes in, so the front of either list in the report belongs to this file.
    ImportReport report = import_sound_file(state, {path});
    // Errors are looked at first, because they carry a reason that can be shown. The generic error
    // further down covers a report that lists neither an error nor a sound.
    if (!report.errors.empty()) {
        return std::unexpected(
            RpcError{kRpcFailed, fmt::format("ses eklenemedi: {}", report.errors.front().error),
                     std::nullopt});
    }
    if (report.added.empty()) return std::unexpected(sound_add_failed_error());
    return std::move(report.added.front());
}

// A sound the library already had: as stored now, or as the import gave it.
base::Json existing_sound(const ControllerHandle& state, const Sound& imported) {
    // Read again because cloud_add may have written the remote id after the import, which the
    // `imported` copy does not show. That copy is used only when the read fails or the row is
    // gone.
    ControllerGuard c = lock_controller(state);
    auto found = get_sound(c->library, imported.id);
    if (found && *found) return sound_to_json(**found);
    return sound_to_json(imported);
}

// A new sound: its origin, then its name and category.
MethodOutcome finish_new_sound(const ControllerHandle& state, const Sound& sound,
                               std::string_view origin, const SoundEdit& edit) {
    {
        // The inner scope releases the guard before the lock is taken again below, so other calls
        // may run between the two steps. If marking the origin fails, the name and category are
        // not applied, and the imported sound stays in the library.
        ControllerGuard c = lock_controller(state);
        if (auto marked = mark_sound_origin(c, sound.id, origin); !marked) {
            return std::unexpected(command_error_to_rpc(marked.error()));
        }
    }
    ControllerGuard c = lock_controller(state);
    auto updated = update_sound(c, sound.id, edit);
    if (!updated) return std::unexpected(command_error_to_rpc(updated.error()));
    return sound_to_json(*updated);
}

// The service is told first and its reply gives the format and name, then the file is fetched,
// imported and linked. A failure at any of the first three steps returns before the library gets
// the remote id.
MethodOutcome cloud_add(const ControllerHandle& state, CloudSession& session, base::Json&& params) {
    auto p = decode_cloud_add_params(std::move(params));
    if (!p) return bad_params(p.error());
    // Checked before the id is placed in the request path, so that only a well-formed id reaches
    // the URL.
    if (!cloud::is_cloud_id(p->remote_id)) {
        return std::unexpected(invalid_id_error("geçersiz ses kimliği"));
    }
    auto reply = cloud::cloud_request(
        session, "POST", fmt::format("/v1/cloud/sounds/{}/add", p->remote_id), std::nullopt);
    if (!reply) return cloud_failed(reply.error());
    // A reply without a string "format" gives an empty extension and does not end the call here;
    // the fetch decides what becomes of it.
    const std::string ext = string_member(*reply, "format").value_or("");
    auto path = cloud::fetch_cloud_sound(session, p->remote_id, ext);
    if (!path) return cloud_failed(path.error());
    auto sound = import_cached(state, *path);
    if (!sound) return std::unexpected(sound.error());
    {
        // The link is written for a new sound and for one the library already held, and before
        // existing_sound reads the row back. Its result is dropped, so a failed link does not fail
        // the add.
        ControllerGuard c = lock_controller(state);
        (void)set_sound_remote_id(c->library, sound->id, p->remote_id);
    }
    // A sound still named after its cache file is new; any other name means
    // the library already held this content, and it keeps what it had.
    if (sound->name != p->remote_id) return existing_sound(state, *sound);
    // Only the fields that are known get filled in. Without a category in the params, category_id
    // keeps its default instead of being set to a value.
    SoundEdit edit;
    edit.name = string_member(*reply, "name");
    if (p->category_id) edit.category_id = Tristate<std::int64_t>::of(*p->category_id);
    return finish_new_sound(state, *sound, "cloud", edit);
}

MethodOutcome cloud_discord_add(const ControllerHandle& state, CloudSession& session,
                                base::Json&& params) {
    auto p = decode_discord_add_params(std::move(params));
    if (!p) return bad_params(p.error());
    auto path = cloud::fetch_discord_sound(session, p->id);
    if (!path) return cloud_failed(path.error());
    auto sound = import_cached(state, *path);
    if (!sound) return std::unexpected(sound.error());
    // The same test as in cloud_add, with a prefix: for id 42, a sound named anything but
    // "discord-42" was in the library before and keeps its name and category.
    if (sound->name != fmt::format("discord-{}", p->id)) return existing_sound(state, *sound);
    // Trimming comes before cutting, so leading spaces do not use up the limit: three spaces
    // followed by 80 letters keep all 80 letters. A name of white space alone ends up empty and
    // becomes, for id 42, "Discord 42".
    std::string name = first_chars(trim_white_space(p->name), kDiscordNameChars);
    if (name.empty()) name = fmt::format("Discord {}", p->id);
    SoundEdit edit;
    edit.name = std::move(name);
    if (p->category_id) edit.category_id = Tristate<std::int64_t>::of(*p->category_id);
    return finish_new_sound(state, *sound, "discord", edit);
}

// Takes the fetch result as it is, so both previews share one path for a failed download and a
// failed play start. The file is played from where the fetch put it, with no import, so a preview
// adds no sound to the library.
MethodOutcome play_cached(const ControllerHandle& state, const cloud::CloudResult<fs::path>& path,
                          PlayTarget target) {
    if (!path) return cloud_failed(path.error());
    auto voice = play_audio_file(state, *path, target);
    if (!voice) return std::unexpected(command_error_to_rpc(voice.error()));
    return base::Json{{"voice", *voice}};
}

MethodOutcome cloud_preview(const ControllerHandle& state, CloudSession& session,
                            base::Json&& params) {
    auto p = decode_cloud_preview_params(std::move(params));
    if (!p) return bad_params(p.error());
    // The fetch is finished before play_cached is entered, so playback starts only once the file
    // is there. Params without a target play on the speaker.
    return play_cached(state, cloud::fetch_cloud_sound(session, p->remote_id, p->format),
                       p->target.value_or(PlayTarget::Speaker));
}

MethodOutcome cloud_discord_preview(const ControllerHandle& state, CloudSession& session,
                                    base::Json&& params) {
    auto p = decode_discord_preview_params(std::move(params));
    if (!p) return bad_params(p.error());
    return play_cached(state, cloud::fetch_discord_sound(session, p->id), PlayTarget::Speaker);
}

// A row of the family: the session is taken once and held for the whole call.
template <CloudMethodFn F>
MethodOutcome with_session(const ControllerHandle& state, base::Json&& params) {
    // The local shared_ptr keeps the session alive until F returns, even if the Controller lets go
    // of its own reference meanwhile. F is a template argument, so each instance is a plain
    // function that fits a MethodRow.
    auto session = controller_cloud_session(state);
    if (!session) return std::unexpected(cloud_off_error());
    return F(state, *session, std::move(params));
}

}  // namespace

std::shared_ptr<CloudSession> controller_cloud_session(const ControllerHandle& state) {
    if (!state) return nullptr;
    // The guard lasts only until the return, so the caller holds a reference but no lock and can
    // go on to slow web requests.
    ControllerGuard c = lock_controller(state);
    return c->cloud;
}

RpcError cloud_error_to_rpc(const cloud::CloudError& error) {
    if (const auto* api = std::get_if<cloud::ApiError>(&error)) return api_error_to_rpc(*api);
    // std::get throws if the variant holds neither an ApiError nor a base::Error, so a new kind of
    // failure needs its own branch before this line.
    return api_error_to_rpc(std::get<base::Error>(error));
}

RpcError invalid_id_error(std::string_view text) {
    return RpcError{kRpcInvalidParams, std::string(text), std::nullopt};
}

std::span<const MethodRow> cloud_methods() {
    // The rows are static, so the returned span stays valid after the call. A handler that takes a
    // CloudSession must be wrapped in with_session; cloud.login stands bare because it fetches the
    // session itself.
    static constexpr MethodRow rows[] = {
        {"cloud.status", with_session<cloud_status_method>},
        {"cloud.login", cloud_login},
        {"cloud.login_cancel", with_session<cloud_login_cancel>},
        {"cloud.logout", with_session<cloud_logout>},
        {"cloud.call", with_session<cloud_call>},
        {"cloud.add", with_session<cloud_add>},
        {"cloud.discord_add", with_session<cloud_discord_add>},
        {"cloud.preview", with_session<cloud_preview>},
        {"cloud.discord_preview", with_session<cloud_discord_preview>},
        {"cloud.upload", with_session<cloud_upload>},
        {"cloud.pack_cover", with_session<cloud_pack_cover>},
        {"packs.list", with_session<packs_list>},
        {"packs.sync", with_session<packs_sync>},
        {"packs.forget", with_session<packs_forget>},
    };
    return rows;
}

MethodOutcome dispatch_cloud_method(const ControllerHandle& state, std::string_view method,
                                    base::Json&& params) {
    // Without a session every name fails alike, unknown ones included.
    auto session = controller_cloud_session(state);
    // This session serves only for the check. The row's handler takes its own reference, and if
    // the session is gone by then it answers with the same error.
    if (!session) return std::unexpected(cloud_off_error());
    for (const MethodRow& row : cloud_methods()) {
        // The params are moved only into the matching row, and the loop ends there, so no later
        // row can see emptied params.
        if (row.name == method) return row.run(state, std::move(params));
    }
    return std::unexpected(method_not_found_error(method));
}

}  // namespace tulmo::core
