/*
 * Maps failures from the controller, link handling, the cloud client and the request layer onto
 * the codes and texts a pipe client sees. Each builder ends in plain, which gives a code and a
 * message without data; the few errors that carry data set it on that result afterwards. Overloads
 * taking a base::Error handle failures without the subsystem's own record. Only the sign-in guard
 * reads shared state, under the Controller lock.
 */
#include "ipc/rpc_error.h"

#include <fmt/format.h>

#include "controller/controller.h"

namespace tulmo::core {

using base::Json;

namespace {

RpcError plain(std::int64_t code, std::string message) {
    return RpcError{code, std::move(message), std::nullopt};
}

// Inherits the call operators of several lambdas, so std::visit can pick one by the type of the
// active alternative.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The visitor has no catch-all, so a new CommandError kind does not compile until it is given a
// code here.
std::int64_t command_error_code(const CommandError& error) {
    return std::visit(Overloaded{
                          [](const CommandError::NotFound&) { return kRpcNotFound; },
                          [](const CommandError::SpamBlocked&) { return kRpcSpamBlocked; },
                          [](const CommandError::QueueFull&) { return kRpcQueueFull; },
                          [](const CommandError::Failed&) { return kRpcFailed; },
                          [](const CommandError::PlayFailed&) { return kRpcPlayFailed; },
                          [](const CommandError::Internal&) { return kRpcInternal; },
                      },
                      error.kind());
}

}  // namespace

RpcError parse_error(const base::Error& reader_error) {
    return plain(kRpcParseError, fmt::format("JSON çözülemedi: {}", reader_error.text()));
}

RpcError invalid_request_error() {
    return plain(kRpcInvalidRequest, "\"jsonrpc\": \"2.0\" ve \"method\" gerekli");
}

RpcError method_not_found_error(std::string_view method) {
    return plain(kRpcMethodNotFound, fmt::format("bilinmeyen yöntem: {}", method));
}

RpcError command_error_to_rpc(const CommandError& error) {
    RpcError out = plain(command_error_code(error), format_command_error(error));
    // The message shows rounded seconds, so the exact wait goes into data: 1250 ms reads as 1.2 sn
    // but is sent as 1250.
    if (const auto* spam = std::get_if<CommandError::SpamBlocked>(&error.kind())) {
        out.data = Json{{"retry_after_ms", spam->retry_after_ms}};
    }
    return out;
}

RpcError link_error_to_rpc(const LinkError& error) {
    RpcError out = plain(kRpcFailed, error.message);
    out.data = Json{{"code", error.code}};
    return out;
}

RpcError link_error_to_rpc(const base::Error& error) {
    // Only a LinkError found directly keeps its word. Once context is wrapped around it, the error
    // falls through to the plain form with its full text and no data.
    if (auto link = link_error_of(error)) return link_error_to_rpc(*link);
    return plain(kRpcFailed, error.text());
}

RpcError api_error_to_rpc(const ApiError& error) {
    RpcError out = plain(kRpcCloud, error.message);
    out.data = Json{{"code", error.code}, {"status", error.status}};
    return out;
}

RpcError api_error_to_rpc(const base::Error& error) {
    RpcError out = plain(kRpcCloud, error.text());
    // Fixed values stand in for the missing server answer, so a code 7 error has both data members
    // from either overload.
    out.data = Json{{"code", "network"}, {"status", 0}};
    return out;
}

RpcError discord_login_required_error() {
    return plain(kRpcSignInRequired, "Bu özellik için Discord ile giriş yapman gerekiyor");
}

std::expected<void, RpcError> discord_login_required_error(const ControllerHandle& state) {
    ControllerGuard c = lock_controller(state);
    // The guard lives until the return, so the session is tested and dereferenced under one lock.
    // The null test must come first.
    if (c->cloud && cloud::cloud_status(*c->cloud).user) return {};
    return std::unexpected(discord_login_required_error());
}

RpcError sound_add_failed_error() { return plain(kRpcInternal, "ses eklenemedi"); }
RpcError internal_rpc_error(const base::Error& error) { return plain(kRpcInternal, error.text()); }
RpcError rpc_error_from_display(const base::Error& error) {
    return plain(kRpcInternal, error.text());
}
RpcError failed_rpc_error(const base::Error& error) { return plain(kRpcFailed, error.text()); }
RpcError bool_on_required_error() { return plain(kRpcInvalidParams, "on (bool) gerekli"); }
RpcError bool_start_required_error() { return plain(kRpcInvalidParams, "start (bool) gerekli"); }
RpcError unknown_model_error() { return plain(kRpcFailed, "bilinmeyen model"); }
RpcError core_not_ready_error() { return plain(kRpcInternal, "çekirdek hazır değil"); }
RpcError io_rpc_error(const base::Error& error) {
    return plain(kRpcInternal, fmt::format("rapor yazılamadı: {}", error.text()));
}
RpcError display_to_rpc_error(const base::Error& error) {
    return plain(kRpcInternal, error.text());
}

// The error's own code wins: one carrying -32602 stays -32602 even though the default fallback is
// 5.
RpcError rpc_error_from(const base::Error& error, std::int64_t fallback_code) {
    return plain(error.code() ? *error.code() : fallback_code, error.text());
}

}  // namespace tulmo::core
