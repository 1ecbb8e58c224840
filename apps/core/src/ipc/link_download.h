#pragma once

// A web link's audio into the library: the tools, the yt-dlp run into a work
// folder, the import through the Controller, the origin mark, the name and
// the category. It drives the Controller, so it sits above it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "controller/controller_slot.h"
#include "ipc/rpc_error.h"
#include "protocol/event_bus.h"

namespace tulmo::core {

// The name a link's sound gets: the first 80 characters of `name`, trimmed;
// the stem when that leaves nothing.
std::string link_sound_name(const std::optional<std::string>& name, std::string_view stem);

// The sound's JSON, or the reply's error.
MethodOutcome download_link_sound(const ControllerHandle& state, std::string_view url,
                                  const std::filesystem::path& work_dir,
                                  const std::optional<std::filesystem::path>& cookies,
                                  const std::optional<std::string>& name,
                                  std::optional<std::int64_t> category_id,
                                  const EventSender& events);

}  // namespace tulmo::core
