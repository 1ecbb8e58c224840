#pragma once

// What start-up builds and the main thread holds for the rest of the run.
// Each start-up step that builds a long-lived object adds its member here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/quit_flag.h"
#include "engine/mixer.h"
#include "platform/main_loop.h"

#include "audio/mic_shared.h"
#include "audio/speaker.h"
#include "controller/controller_slot.h"
#include "input/raw_input.h"
#include "store/db.h"
#include "threads/worker_threads.h"
#include "tray/tray.h"

namespace tulmo::core {

struct CoreRun {
    std::filesystem::path data_dir;
    std::string banner;              // again the first line of a rotated log
    std::string pipe_name;           // handed to "tulmo-ipc"
    std::optional<Library> library;  // moved into the Controller
    // The handles move into the Controller, the render sides to the
    // microphone and speaker threads.
    std::optional<engine::MixerHandle> mic_mixer_handle;
    std::optional<engine::Mixer> mic_mixer;
    std::optional<engine::MixerHandle> speaker_mixer_handle;
    std::optional<engine::Mixer> speaker_mixer;
    std::shared_ptr<MicShared> mic_shared;
    std::shared_ptr<SpeakerShared> speaker_shared;  // created empty
    ControllerHandle controller;                    // the shared Controller
    base::QuitFlag quit;
    JoinList join_list;  // joined at shutdown
    std::unique_ptr<platform::MainLoop> loop;
    std::unique_ptr<RawInputWindow> raw_input;  // the hotkeys' window
    std::unique_ptr<Tray> tray;                 // none when it could not be built
};

}  // namespace tulmo::core
