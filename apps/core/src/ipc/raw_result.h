#pragma once

// A result a method writes as text itself: a large list is written straight
// from its records into the reply instead of through a value tree. The
// method arm sets the text on its blocking-pool thread and returns null as
// its outcome; handle_request_line, on the same thread, puts the text in the
// reply in its place.

#include <optional>
#include <string>

namespace tulmo::core {

// From a method arm, during its call: `json_text` is one compact JSON value.
void set_raw_result(std::string json_text);

// From handle_request_line, right after the call (and before it, to drop
// what an aborted call left).
std::optional<std::string> take_raw_result();

}  // namespace tulmo::core
