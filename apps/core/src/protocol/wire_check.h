#pragma once

// Test builds hold what the core sends against the protocol's description
// (apps/core/protocol/protocol.json, built into the program): every reply a
// method gives, the parameter record it reads, and every event. A mismatch is
// a fault of the core or of the description, so it is logged and the core
// aborts: the test that drove it fails where the difference began, instead of
// a client learning of it later.
//
// With TULMO_PROTOCOL_RECORD set to a file, nothing is checked: each call (its
// params, the record it read, its result or error code) and each event is
// appended to that file as one JSON line instead, for reading what a new or
// changed method really sends before its description is written.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/record_watch.h"

namespace tulmo::core::wire_check {

// The description as the build embedded it.
const base::Json& description();

// The problem with a value against a shape of the description, or nothing.
// Shapes: a type word ("any", "null", "boolean", "integer", "number", "string",
// "object", "array"), a list of shapes (any one of them), {"array": shape},
// {"object": {member: shape}, "optional": [members]} (exactly those members),
// {"map": shape} (any keys), or {"record": name} (one of "records").
std::optional<std::string> shape_problem(const base::Json& value, const base::Json& shape,
                                         std::string_view where);

#ifdef TULMO_TEST_HOOKS
// One answered call: `result` when it succeeded, else the error's code.
// `params` is the request's params as they came (null when absent).
void method_call(std::string_view method, const base::Json& params, const base::RecordWatch& watch,
                 const base::Json* result, std::optional<std::int64_t> error_code);
// One event notification line as it goes to the bus.
void event(std::string_view notification);
#endif

}  // namespace tulmo::core::wire_check
