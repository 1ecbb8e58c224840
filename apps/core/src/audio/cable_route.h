#pragma once

// The routes in which the core captures the microphone itself, runs the
// voice step, mixes in the microphone mixer's sounds and renders the result
// into a render endpoint whose recording side voice-chat programs use:
// - safe mode: the outside virtual cable ("CABLE Input", or the name in
//   TULMO_CABLE_RENDER), while `use_cable` is set;
// - mode "apo" on this platform: Tulmo's own virtual microphone sink. No
//   component sits inside the sound server here, so the core plays its part.
// Each opening of the endpoint is one run: the voice and the microphone
// mixer's sounds go out in two streams (the sounds' written only while there
// are sounds, so a new one does not queue behind the voice; with block-voice
// on both go in the voice's), one event wakes the loop for the microphone's
// packets, either stream's request and a new sound, a capture queue absorbs
// the drift between the two devices' clocks,
// and a device check once a second (with the watcher "tulmo-mic-watch")
// reopens when the endpoint or the microphone should change. A failed run is
// logged once per distinct error and retried after a second of draining.
//
// Threads: the microphone route thread ("tulmo-mic").

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/quit_flag.h"
#include "engine/mixer.h"
#include "platform/audio/clock.h"

#include "audio/cable_queue.h"
#include "audio/cable_watch.h"

namespace tulmo::core {

struct MicPump;
struct MicShared;

// State kept across runs and across the route thread's mode switches.
struct RenderRouteState {
    std::shared_ptr<MicWatch> watch;  // started with the first run
    std::string last_error;           // the last failure logged
};

// Safe mode, until `use_cable` is cleared or the quit flag is set.
void run_safe_mode(MicPump& pump, RenderRouteState& state, const base::QuitFlag& quit);

// Mode "apo" on this platform, until `use_cable` or the feed-path test hook
// is set, or the quit flag.
void run_virtual_mic_route(MicPump& pump, RenderRouteState& state, const base::QuitFlag& quit);

// The two halves of the loop's block, around the capture queue. With the
// vectors reserved as a run reserves them, neither allocates, locks or waits.
// The voice step on the captured stereo block (`mono` its scratch), which
// becomes the processed voice in both channels while the voice changer
// changes it. Answers whether the voice step ran on it (the raw microphone
// was wanted).
bool cable_voice_block(MicPump& pump, std::vector<float>& capture, std::vector<float>& mono);
// The endpoint's buffer `out`: the voice (shorter or empty: silence for the
// rest) under the microphone mixer's sounds (bus A; bus B is scratch; both
// as long as `out`), left out while a sound plays with block-voice on, every
// sample clamped.
void cable_render_block(MicPump& pump, std::span<const float> voice, std::span<float> bus_a,
                        std::span<float> bus_b, std::span<float> out);
// The voice alone into `out`, clamped, silence after it.
void cable_voice_only(std::span<const float> voice, std::span<float> out);

// Renders the mixer in 480-frame blocks every 10 ms for one second, or until
// the quit flag is set or `keep_going` answers false; the output is
// discarded, so sounds still end on time.
void drain_mixer_for(engine::Mixer& mixer, platform::audio::Clock& clock,
                     const base::QuitFlag& quit, const std::function<bool()>& keep_going);

// Stops the watcher if one was started (the route thread's end).
void stop_render_route(RenderRouteState& state);

}  // namespace tulmo::core
