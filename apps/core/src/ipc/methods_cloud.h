#pragma once

// Shared by the cloud method files: the session a call runs with, the rows
// of the cloud family and the reply errors of cloud failures.

#include <memory>
#include <string_view>

#include "base/json.h"

#include "cloud/request.h"
#include "cloud/session.h"
#include "controller/controller_slot.h"
#include "ipc/rpc_error.h"

namespace tulmo::core {

// A cloud method's body: the Controller, the session the call holds for its
// whole run, the params.
using CloudMethodFn = MethodOutcome (*)(const ControllerHandle& state, cloud::CloudSession& session,
                                        base::Json&& params);

// A new reference to the Controller's session (the lock held only to copy
// it); none while start-up has stored none.
std::shared_ptr<cloud::CloudSession> controller_cloud_session(const ControllerHandle& state);

// Code 7: an ApiError with its data, any other failure with {"code":
// "network", "status": 0}.
RpcError cloud_error_to_rpc(const cloud::CloudError& error);
// Code -32602 with `text`, no data (ids that are not cloud ids).
RpcError invalid_id_error(std::string_view text);

// The share and pack methods (methods_cloud_share.cpp, methods_cloud_packs.cpp).
MethodOutcome cloud_upload(const ControllerHandle& state, cloud::CloudSession& session,
                           base::Json&& params);
MethodOutcome cloud_pack_cover(const ControllerHandle& state, cloud::CloudSession& session,
                               base::Json&& params);
MethodOutcome packs_list(const ControllerHandle& state, cloud::CloudSession& session,
                         base::Json&& params);
MethodOutcome packs_sync(const ControllerHandle& state, cloud::CloudSession& session,
                         base::Json&& params);
MethodOutcome packs_forget(const ControllerHandle& state, cloud::CloudSession& session,
                           base::Json&& params);

}  // namespace tulmo::core
