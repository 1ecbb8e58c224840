#pragma once

// The registry stand-in's values that tell the core the component is
// installed: the feed CLSID's registration (naming the component file) and
// its effect slot on the virtual microphone's endpoint, and no other.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/registry.h"

#include "state.h"

namespace tulmo::helper {

inline constexpr std::string_view kFeedClsid = "{439646CB-D9EB-478C-A981-2E3649A5CEDB}";
inline constexpr std::string_view kFxPropertySet = "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d}";
inline constexpr int kFxSlot = 7;

std::string registration_key();
// The FxProperties key of the virtual microphone's endpoint and its slot value.
std::string slot_key();
std::string slot_value_name();

// Sets the registration and the slot, recording in `records` the values as
// they were before (a value already recorded keeps its first record).
base::Status write_keys(platform::Registry& reg, const std::string& component_file,
                        std::vector<KeyRecord>& records);
// Puts back every recorded value, deletes the ones install created and the
// keys it created once they are empty. Goes on after a failure; answers the
// first one. Records restored are removed from `records`.
base::Status restore_keys(platform::Registry& reg, std::vector<KeyRecord>& records);

// The registered path (double quotes at either end stripped), or nothing.
std::optional<std::string> registered_path(const platform::Registry& reg);
// Whether the virtual microphone's slot holds the feed CLSID.
bool slot_registered(const platform::Registry& reg);

}  // namespace tulmo::helper
