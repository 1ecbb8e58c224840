#pragma once

// What the user's sound server is set up with, read only: the modules it has
// loaded (with their arguments), its devices with what each stands on, and
// the streams that record from its sources. The doctor reads this to tell
// whether Tulmo's virtual microphone is whole, whether a filter runs after
// it, and whether the server ducks Tulmo's streams; nothing here changes the
// server.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tulmo::platform::audio {

struct ServerModule {
    std::uint32_t index = 0;
    std::string name;  // "module-echo-cancel"
    std::string argument;
};

struct ServerDevice {
    std::string name;  // the server's device name ("tulmo_mic")
    std::string description;
    // The module that made it; nothing for a device no module owns.
    std::optional<std::uint32_t> owner_module;
    // What a remapped or filtered device stands on ("device.master_device"),
    // empty when it says nothing.
    std::string master_device;
    // Sources only: the sink this source monitors, by name (empty otherwise).
    std::string monitor_of;
};

// A stream recording from a source (a source-output).
struct ServerRecorder {
    std::string source;  // the recorded source's name
    std::map<std::string, std::string> props;
};

struct ServerConfig {
    bool pipewire = false;  // PipeWire's PulseAudio service answers
    std::vector<ServerModule> modules;
    std::vector<ServerDevice> sinks;
    std::vector<ServerDevice> sources;  // monitors included
    std::vector<ServerRecorder> recorders;
};

}  // namespace tulmo::platform::audio
