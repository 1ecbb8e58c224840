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
    std::filesystem::path data_dir;  // step 1
    std::string banner;              // step 4, again the first line of a rotated log
    std::string pipe_name;           // step 6, handed to "tulmo-ipc"
    std::optional<Library> library;  // step 9, moved into the Controller
    // Step 12: the handles move into the Controller, the render sides to the
    // microphone and speaker threads.
    std::optional<engine::MixerHandle> mic_mixer_handle;
    std::optional<engine::Mixer> mic_mixer;
    std::optional<engine::MixerHandle> speaker_mixer_handle;
    std::optional<engine::Mixer> speaker_mixer;
    std::shared_ptr<MicShared> mic_shared;          // step 13
    std::shared_ptr<SpeakerShared> speaker_shared;  // step 13, created empty
    ControllerHandle controller;                    // step 14, the shared Controller
    base::QuitFlag quit;                            // step 15
    JoinList join_list;                             // step 19, joined at shutdown
    std::unique_ptr<platform::MainLoop> loop;       // step 21
    std::unique_ptr<RawInputWindow> raw_input;      // step 25
    std::unique_ptr<Tray> tray;                     // step 27; none when it could not be built
};

}  // namespace tulmo::core
