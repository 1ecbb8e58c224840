/*
 * Samples the audio devices every 250 ms and publishes a status event when the sample differs from
 * the last published one. The loop itself locks the controller only in cycles that publish, and it
 * ends when the quit flag is set.
 */
#include <utility>

#include "audio/status_devices.h"
#include "controller/controller.h"
#include "controller/status.h"
#include "protocol/events.h"
#include "protocol/results_status.h"
#include "shell/workers.h"

namespace tulmo::core {

namespace {

constexpr std::int64_t kStatusPeriodMs = 250;
// The headset's microphone is looked up about every 2 s: it changes only
// when a device is plugged in, and the lookup walks the endpoints.
constexpr std::uint64_t kHeadsetRefreshCycles = 8;

std::optional<std::string> headset_mic_name() { return status_devices().headset_mic; }

}  // namespace

void status_thread_main(const base::QuitFlag& quit, std::shared_ptr<MicShared> mic,
                        std::shared_ptr<SpeakerShared> speaker, ControllerHandle state) {
    // An empty optional differs from every sample, so the first cycle publishes.
    std::optional<StatusSample> previous;
    std::optional<std::string> headset;
    for (std::uint64_t cycle = 0; !quit.is_set(); ++cycle) {
        // Cycles 0, 8, 16 and so on look the name up; the others reuse the last one.
        if (cycle % kHeadsetRefreshCycles == 0) headset = headset_mic_name();
        StatusSample sample;
        if (mic) {
            sample.mic_state = mic->route.route_state.load();
            // Values past the last enumerator are folded to 0, so a switch between two of them is
            // no change.
            if (sample.mic_state > std::uint8_t(MicRouteState::NoCable)) sample.mic_state = 0;
            sample.mic_format = mic_output_format(*mic);
        }
        if (speaker) sample.speaker = speaker_device_name(*speaker);
        sample.headset_mic = headset;
        if (sample != previous) {
            ControllerGuard c = lock_controller(state);
            CoreStatus status = core_status(c);
            status.headset_mic_in_use = sample.headset_mic;
            publish_event(c->events, event::Status{core_status_to_json(status)});
            // Moved last, because the headset name is still read from the sample above.
            previous = std::move(sample);
        }
        if (!quit.sleep_unless_set(kStatusPeriodMs)) break;
    }
}

}  // namespace tulmo::core
