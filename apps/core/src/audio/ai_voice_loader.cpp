/*
 * Turns a requested sample rate, or a change of the model generation, into a conversion stream
 * left in `posted` for the microphone thread. A pass frees retired streams, decides whether
 * anything is wanted, reads the model file unless its bytes are kept, builds the model, then
 * publishes the voices, the stream and finally the state. `AiVoiceLoader` belongs to the loader
 * thread alone, while `AiVoiceShared` is reached through atomics and one mutex per list or slot.
 */
#include "audio/ai_voice_loader.h"

#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/thread.h"
#include "vc/vc_model.h"
#include "vc/vc_stream.h"

#include "audio/mic_voice.h"
#include "voice/ai_catalog.h"
#include "voice/ai_generation.h"

namespace tulmo::core {
namespace {

void set_state(AiVoiceShared& ai, AiModelState s) {
    ai.model_state.store(std::uint8_t(s), std::memory_order_release);
}

// A file that opens but is empty gives an empty string, not nullopt, so it counts as present and
// goes on to the model builder.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void free_retired(AiVoiceShared& ai) {
    std::vector<engine::VcStreamPtr> gone;
    {
        // The lock covers a swap with an empty vector, so the other side's try-lock can fail just
        // for that moment.
        std::lock_guard lock(ai.retired_lock);
        gone.swap(ai.retired);
    }
    // The streams (and their FFT plans) are freed here, after the unlock.
}

}  // namespace

// Starting from the current generation means an installed model is not taken for a new one; it is
// read when a rate is first requested, because `model_bytes` starts empty.
AiVoiceLoader new_ai_voice_loader() {
    AiVoiceLoader l;
    l.seen_generation = ai_model_generation().load(std::memory_order_acquire);
    return l;
}

std::chrono::milliseconds ai_voice_pass(AiVoiceLoader& l, AiVoiceShared& ai) {
    using std::chrono::milliseconds;
    free_retired(ai);

    const std::uint64_t generation = ai_model_generation().load(std::memory_order_acquire);
    std::uint32_t rate = ai.requested_rate.load(std::memory_order_relaxed);
    // With an unchanged model, a nonzero rate with no matching stream in `posted` means work.
    // Taking the stream empties `posted`, so a request that still stands afterwards builds another
    // one.
    if (generation == l.seen_generation) {
        if (rate == 0) return milliseconds(0);
        {
            std::lock_guard lock(ai.posted_lock);
            // Waiting to be taken: nothing to build.
            if (ai.posted && ai.posted->engine_rate == rate) return milliseconds(0);
        }
        set_state(ai, AiModelState::Loading);
    } else {
        // A new model: read it again, and rebuild the voice that was in use.
        l.model_bytes.reset();
        // A request of 0 means the voice in use needs no stream for a new rate, so the last built
        // rate stands in for it. If that is 0 too, nothing was ever built and noting the
        // generation is enough.
        if (rate == 0) rate = l.built_rate;
        if (rate == 0) {
            l.seen_generation = generation;
            return milliseconds(0);
        }
        set_state(ai, AiModelState::Loading);
        l.seen_generation = generation;
    }

    if (!l.model_bytes) {
        l.model_bytes = read_whole(ai_model_path());
        if (!l.model_bytes) {
            set_state(ai, AiModelState::Missing);
            return kAiVoiceMissingPause;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    auto model = vc::build_vc_model(*l.model_bytes);
    if (!model) {
        base::logf("ses değiştirici: yapay zekâ modeli açılamadı: {}", model.error().text());
        set_state(ai, AiModelState::Failed);
        // Dropping the bytes makes the next attempt read the file again, so a repaired file is
        // picked up without a new generation.
        l.model_bytes.reset();
        return kAiVoiceFailedPause;
    }
    // Must come before the model is moved into the stream below. That move is also why the file's
    // bytes are kept: another rate needs a model built anew.
    std::vector<AiVoiceInfo> voices = parse_voice_list(model->metadata, model->speaker_count);
    const auto elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // Logged before the swap, which leaves the previous list in `voices`; that list is then
    // destroyed outside the lock.
    base::logf("ses değiştirici: yapay zekâ modeli hazır ({} ses, {} Hz, {} ms)", voices.size(),
               rate, elapsed);
    {
        std::lock_guard lock(ai.voices_lock);
        ai.voices.swap(voices);
    }
    engine::VcStreamPtr before;
    {
        std::lock_guard lock(ai.posted_lock);
        before = std::move(ai.posted);
        ai.posted = std::make_unique<vc::VcStream>(vc::new_vc_stream(std::move(*model), rate));
    }
    // Never taken by the microphone thread: freed here, after the unlock.
    before.reset();
    l.built_rate = rate;
    // Stored last and with release order, so a reader that acquires `Ready` also sees the voices
    // and the stream published before it.
    set_state(ai, AiModelState::Ready);
    return milliseconds(0);
}

void load_ai_voice(std::shared_ptr<AiVoiceShared> ai) {
    AiVoiceLoader l = new_ai_voice_loader();
    for (;;) {
        std::this_thread::sleep_for(kAiVoicePassPause);
        const auto pause = ai_voice_pass(l, *ai);
        // The extra pause adds to the regular one: after a missing file the next pass comes 150 +
        // 2000 = 2150 ms later.
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

bool start_ai_voice_loader(const std::shared_ptr<AiVoiceShared>& ai) {
    // The exchange lets one caller through even when several race. The lambda copies the shared
    // pointer, so the state outlives its other owners for as long as the thread runs.
    if (ai->loader_started.exchange(true, std::memory_order_acq_rel)) return false;
    auto started = base::Thread::spawn_detached("tulmo-ai-voice", [ai] { load_ai_voice(ai); });
    return started.has_value();
}

}  // namespace tulmo::core
