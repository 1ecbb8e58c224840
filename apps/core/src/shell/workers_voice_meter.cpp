#include "base/clock.h"

#include "audio/mic_voice.h"
#include "protocol/events.h"
#include "protocol/results_voice.h"
#include "shell/workers.h"

namespace tulmo::core {

namespace {

// About 30 readings a second while the UI shows the meter; a slow poll
// otherwise, only to notice the next request.
constexpr std::int64_t kMeterPeriodMs = 33;
constexpr std::int64_t kIdlePeriodMs = 250;

}  // namespace

void voice_meter_thread_main(const base::QuitFlag& quit, std::shared_ptr<MicShared> mic,
                             EventSender events) {
    while (!quit.is_set()) {
        std::int64_t sleep_ms = kIdlePeriodMs;
        if (mic && voice_meter_wanted(*mic, base::monotonic_ms())) {
            std::uint8_t state = mic->voice.voice_state.load();
            if (state > std::uint8_t(VoiceChangerState::Preview)) state = 0;
            const VoiceMeter meter = voice_meter_snapshot(*mic);
            publish_event(events, event::VoiceMeter{voice_meter_to_json(meter),
                                                    std::string(voice_changer_state_text(state))});
            sleep_ms = kMeterPeriodMs;
        }
        if (!quit.sleep_unless_set(sleep_ms)) break;
    }
}

}  // namespace tulmo::core
