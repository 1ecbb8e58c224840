#pragma once

// The errors that cross the core pipe. The UI and its front end receive an
// RpcError unchanged, so its codes, messages and data members are an outside
// interface.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "base/json.h"

#include "cloud/api_error.h"
#include "controller/command_error.h"
#include "controller/controller_slot.h"
#include "net/link_error.h"

namespace tulmo::core {

// JSON-RPC's own codes.
inline constexpr std::int64_t kRpcParseError = -32700;
inline constexpr std::int64_t kRpcInvalidRequest = -32600;
inline constexpr std::int64_t kRpcMethodNotFound = -32601;
inline constexpr std::int64_t kRpcInvalidParams = -32602;
// The core's codes.
inline constexpr std::int64_t kRpcNotFound = 1;
inline constexpr std::int64_t kRpcSpamBlocked = 2;
inline constexpr std::int64_t kRpcFailed = 3;
inline constexpr std::int64_t kRpcQueueFull = 4;
inline constexpr std::int64_t kRpcInternal = 5;
inline constexpr std::int64_t kRpcPlayFailed = 6;
inline constexpr std::int64_t kRpcCloud = 7;
inline constexpr std::int64_t kRpcSignInRequired = 8;

struct RpcError {
    std::int64_t code = kRpcInternal;
    std::string message;
    std::optional<base::Json> data;  // left out of the error object when absent

    bool operator==(const RpcError&) const = default;
};

// What a method gives: its "result" value, or the reply's error.
using MethodOutcome = std::expected<base::Json, RpcError>;

// ---- The JSON-RPC layer's own errors --------------------------------------

// -32700 "JSON çözülemedi: {}" with the reader's description.
RpcError parse_error(const base::Error& reader_error);
// -32600 `"jsonrpc": "2.0" ve "method" gerekli`.
RpcError invalid_request_error();
// -32601 "bilinmeyen yöntem: {}".
RpcError method_not_found_error(std::string_view method);

// ---- Controller operations' errors on the pipe ---------------------------

// Codes 1 to 6; only SpamBlocked carries data, {"retry_after_ms": ms}.
RpcError command_error_to_rpc(const CommandError& error);

// ---- Errors of other subsystems -------------------------------------------

// The maker server's refusal (the cloud client's own record).
using ApiError = cloud::ApiError;

// Code 3, data {"code": the word}, also for an error value that carries a
// LinkError; any other error: code 3, its text, no data.
RpcError link_error_to_rpc(const LinkError& error);
RpcError link_error_to_rpc(const base::Error& error);
// Code 7, data {"code", "status"}; any other error: code 7, its text, data
// {"code": "network", "status": 0}.
RpcError api_error_to_rpc(const ApiError& error);
RpcError api_error_to_rpc(const base::Error& error);
// Code 8 "Bu özellik için Discord ile giriş yapman gerekiyor".
RpcError discord_login_required_error();
// The guard of features that need a signed-in account: nothing when the
// Controller's cloud session has a user, else that code 8 error (also
// without a session). Takes the Controller lock, then the session's.
std::expected<void, RpcError> discord_login_required_error(const ControllerHandle& state);

// ---- Small builders of the method rows (no data) --------------------------

RpcError sound_add_failed_error();                          // 5 "ses eklenemedi"
RpcError internal_rpc_error(const base::Error& error);      // 5, text with causes
RpcError rpc_error_from_display(const base::Error& error);  // 5, text with causes
RpcError failed_rpc_error(const base::Error& error);        // 3, text with causes
RpcError bool_on_required_error();                          // -32602 "on (bool) gerekli"
RpcError bool_start_required_error();                       // -32602 "start (bool) gerekli"
RpcError unknown_model_error();                             // 3 "bilinmeyen model"
RpcError core_not_ready_error();                            // 5 "çekirdek hazır değil"
RpcError io_rpc_error(const base::Error& error);            // 5 "rapor yazılamadı: {}"
RpcError display_to_rpc_error(const base::Error& error);    // 5, the error's text

// An error that already carries its pipe code (a parameter reader's -32602,
// for one): that code and its text; `fallback_code` when it has none.
RpcError rpc_error_from(const base::Error& error, std::int64_t fallback_code = kRpcInternal);

}  // namespace tulmo::core
