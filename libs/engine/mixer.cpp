/*
 * Mixes playing clips into two stereo buses, split into a control side and a render side that talk
 * through two one-way rings. The control side pushes commands; mixer_render takes them, adds each
 * active voice to its buses, then applies the bus gains and limiters. A clip's reference travels
 * as a raw pointer from the Play command to the voice and then through the return ring, and each
 * holder must pass it on or release it exactly once. A shared epoch counter stops all voices of an
 * earlier epoch in one step. The render path avoids allocating and freeing, hence the reserved
 * voice list and the return ring.
 */
#include "engine/mixer.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {

namespace {

// Disposer handed to the command ring. Only a Play carries a clip reference; from_raw takes it
// back and the temporary drops it at once.
void dispose_command(MixerCommand& c) noexcept {
    if (c.kind == MixerCommandKind::Play) Clip::from_raw(c.clip);
}

void dispose_returned(ReturnedClip& r) noexcept { Clip::from_raw(r.clip); }

// Value-initialises the command, so the fields a kind does not use are never left indeterminate.
MixerCommand blank(MixerCommandKind kind) {
    MixerCommand c{};
    c.kind = kind;
    return c;
}

// Instant attack, exponential recovery; the gain carries over between blocks.
void limit_bus(float* bus, std::size_t frames, BusLimiter& lim) {
    float gain = lim.gain;
    for (std::size_t f = 0; f < frames; ++f) {
        float& l = bus[2 * f];
        float& r = bus[2 * f + 1];
        const float peak = std::fmax(std::fabs(l), std::fabs(r));  // ignores a NaN side
        // With a ceiling of 0.5, a peak of 1.0 gives a target of 0.5. Silence takes the other
        // branch, so there is no division by zero.
        const float target = peak > lim.ceiling ? lim.ceiling / peak : 1.0f;
        // A lower target is taken at once, otherwise the gain covers a share of the remaining
        // distance: from 0.5 towards 1.0 with a release of 0.1 it becomes 0.55. Both channels get
        // the same gain, which keeps the stereo balance.
        gain = target < gain ? target : gain + (target - gain) * lim.release;
        l *= gain;
        r *= gain;
    }
    lim.gain = gain;
}

void apply_gain(std::span<float> bus, float gain) {
    if (gain == 1.0f) return;  // a NaN gain is applied
    for (float& s : bus) s *= gain;
}

}  // namespace

// ---- commands ----

MixerCommand MixerCommand::play(std::uint64_t voice_id, Clip clip, const PlayParams& params,
                                std::uint64_t epoch) {
    MixerCommand c = blank(MixerCommandKind::Play);
    c.value = params.volume;
    c.word1.play = {params.delay, std::uint8_t(params.to_mic), std::uint8_t(params.to_speaker),
                    std::uint8_t(params.looped), 0};
    // The voice id goes into word2 here because word1 holds the play parameters; the commands for
    // an existing voice keep it in word1.
    c.word2 = voice_id;
    c.epoch = epoch;
    // Must be read before the next line, which moves the clip away.
    c.clip_len = clip.len();
    // From here the command owns the reference. If it does not reach the ring, its holder has to
    // give the pointer back to from_raw.
    c.clip = std::move(clip).into_raw();
    return c;
}

MixerCommand MixerCommand::stop(std::uint64_t voice_id) {
    MixerCommand c = blank(MixerCommandKind::Stop);
    c.word1.voice_id = voice_id;
    return c;
}

MixerCommand MixerCommand::set_bus_gain(std::uint8_t bus, float gain) {
    MixerCommand c = blank(MixerCommandKind::SetBusGain);
    // Only the lowest bit counts when this is applied: 0 selects bus A and 1 selects bus B.
    c.flag = bus;
    c.value = gain;
    return c;
}

MixerCommand MixerCommand::set_voice_volume(std::uint64_t voice_id, float volume) {
    MixerCommand c = blank(MixerCommandKind::SetVoiceVolume);
    c.value = volume;
    c.word1.voice_id = voice_id;
    return c;
}

MixerCommand MixerCommand::seek(std::uint64_t voice_id, std::uint64_t frame) {
    MixerCommand c = blank(MixerCommandKind::Seek);
    c.word1.voice_id = voice_id;
    // Counted in stereo frames, not samples. The clip's length is not known here, so the clamp
    // happens in apply.
    c.word2 = frame;
    return c;
}

MixerCommand MixerCommand::pause(std::uint64_t voice_id, bool pause) {
    MixerCommand c = blank(MixerCommandKind::Pause);
    c.flag = pause ? 1 : 0;
    c.word1.voice_id = voice_id;
    return c;
}

// Hides that the id sits in a different word for Play. A bus gain addresses no voice and gives 0.
std::uint64_t MixerCommand::voice_id() const {
    switch (kind) {
        case MixerCommandKind::Play:
            return word2;
        case MixerCommandKind::SetBusGain:
            return 0;
        default:
            return word1.voice_id;
    }
}

base::Error odd_clip_error(MixerError e) {
    if (e == MixerError::QueueFull)
        return base::Error("ses motoru yanıt vermiyor (komut kuyruğu dolu)").set_code(4);
    // Anything other than QueueFull ends up here, so a new MixerError value would get this text
    // too.
    return base::Error("klip bozuk (tek sayıda örnek)").set_code(3);
}

// ---- creation and the control side ----

std::pair<MixerHandle, Mixer> mixer_new() {
    // Each side gets one end of each ring: the handle sends commands and receives clips, the mixer
    // does the opposite.
    auto [cmd_tx, cmd_rx] = spsc_ring<MixerCommand>(kMixerRingCapacity, dispose_command);
    auto [ret_tx, ret_rx] = spsc_ring<ReturnedClip>(kMixerRingCapacity, dispose_returned);
    // Shared ownership keeps the counter alive whichever side is destroyed first.
    auto epoch = std::make_shared<std::atomic<std::uint64_t>>(0);

    MixerHandle handle;
    handle.m_commands = std::move(cmd_tx);
    handle.m_returns = std::move(ret_rx);
    handle.m_epoch = epoch;

    Mixer mixer;
    // Reserved up front so that adding a voice while rendering does not allocate.
    mixer.m_voices.reserve(kMaxVoices);
    mixer.m_commands = std::move(cmd_rx);
    mixer.m_returns = std::move(ret_tx);
    mixer.m_epoch = std::move(epoch);
    return {std::move(handle), std::move(mixer)};
}

// Members would otherwise go in the reverse order of their declaration; the explicit resets fix
// the order whatever the class looks like.
MixerHandle::~MixerHandle() {
    // Command producer first, then the return consumer, then the epoch.
    m_commands = {};
    m_returns = {};
    m_epoch.reset();
}

bool MixerHandle::push(const MixerCommand& command) {
    // The result is the same false as for a full ring, and the clip reference stays with the
    // caller.
    if (command.kind == MixerCommandKind::Play) return false;  // only mixer_play owns clips
    return m_commands.push(command);
}

std::size_t MixerHandle::drain_returns() {
    std::size_t n = 0;
    while (auto r = m_returns.pop()) {
        Clip::from_raw(r->clip);  // the last reference may go here, off the audio thread
        ++n;
    }
    return n;
}

std::uint64_t MixerHandle::epoch() const { return m_epoch->load(std::memory_order_seq_cst); }

std::uint64_t MixerHandle::advance_epoch() {
    // fetch_add returns the old value, so going from 4 to 5 returns 5. Voices stamped 4 then fade
    // out at the next render, and a Play stamped 4 that is still queued is sent back unplayed.
    return m_epoch->fetch_add(1, std::memory_order_seq_cst) + 1;
}

std::expected<void, MixerError> mixer_play(MixerHandle& handle, std::uint64_t voice_id, Clip clip,
                                           const PlayParams& params) {
    // Refused while clip is still an ordinary object, so its destructor releases it and no raw
    // pointer has to be handled.
    if (clip.len() % 2 != 0) return std::unexpected(MixerError::OddSampleCount);
    MixerCommand c = MixerCommand::play(voice_id, std::move(clip), params, handle.epoch());
    if (!handle.m_commands.push(c)) {
        // The command did not go in and still owns the reference; without this line the clip would
        // leak.
        Clip::from_raw(c.clip);
        return std::unexpected(MixerError::QueueFull);
    }
    // Releases finished clips on the control side and frees slots in the return ring, which
    // take_commands needs before it accepts anything.
    handle.drain_returns();
    return {};
}

std::expected<void, MixerError> mixer_set_bus_gain(MixerHandle& handle, std::uint8_t bus,
                                                   float gain) {
    // The command is not a Play, so a false from push can only mean a full ring.
    if (!handle.push(MixerCommand::set_bus_gain(bus, gain)))
        return std::unexpected(MixerError::QueueFull);
    return {};
}

std::expected<void, MixerError> mixer_set_paused(MixerHandle& handle, std::uint64_t voice_id,
                                                 bool pause) {
    if (!handle.push(MixerCommand::pause(voice_id, pause)))
        return std::unexpected(MixerError::QueueFull);
    return {};
}

// ---- the render side ----

Mixer& Mixer::operator=(Mixer&& o) noexcept {
    if (this != &o) {
        // Has to come first: the old voices go back through the old return ring, which is replaced
        // below.
        return_voices();
        m_voices = std::move(o.m_voices);
        // Makes sure the source holds no voices, or its destructor would give back the same clip
        // references a second time.
        o.m_voices.clear();
        m_commands = std::move(o.m_commands);
        m_returns = std::move(o.m_returns);
        m_epoch = std::move(o.m_epoch);
        m_gain_a = o.m_gain_a;
        m_gain_b = o.m_gain_b;
        m_limiter_a = o.m_limiter_a;
        m_limiter_b = o.m_limiter_b;
        m_fed_mic = o.m_fed_mic;
    }
    return *this;
}

Mixer::~Mixer() { return_voices(); }

void Mixer::return_voices() noexcept {
    for (Voice& v : m_voices) {
        // The ring is preferred because the control side then does the freeing. If this mixer has
        // no ring end, as after a move, or the ring is full, the reference is released right here.
        if (!m_returns || !m_returns.push({v.clip, v.clip_len})) Clip::from_raw(v.clip);
    }
    m_voices.clear();
}

void Mixer::take_commands() {
    // A full return ring could not take a refused clip back: leave the rest of
    // the commands queued for a later block.
    while (m_returns.has_space()) {
        // One free slot is enough for one command, since a command sends back at most one clip;
        // the loop checks again before the next.
        auto c = m_commands.pop();
        if (!c) break;
        apply(*c);
    }
}

// Returns the first match. Seek and Pause skip voices that are stopping, so if an id is used twice
// they reach the later voice that is still live.
Voice* Mixer::find_voice(std::uint64_t id, bool skip_stopping) {
    for (Voice& v : m_voices) {
        if (v.voice_id == id && !(skip_stopping && v.stopping == 1)) return &v;
    }
    return nullptr;
}

void Mixer::apply(const MixerCommand& c) {
    switch (c.kind) {
        case MixerCommandKind::Play: {
            // Never trust a length beyond the block the command points at.
            std::uint64_t len =
                c.clip ? std::min<std::uint64_t>(c.clip_len, c.clip->samples.size()) : 0;
            // Rounds down to whole stereo frames, 7 samples to 6, so that reading the right
            // channel never runs past the end.
            len &= ~std::uint64_t{1};
            // A Play from an older epoch was overtaken by advance_epoch while it waited. It is
            // handed back just like one that finds the voice list full.
            if (c.epoch != m_epoch->load(std::memory_order_acquire) ||
                m_voices.size() >= kMaxVoices) {
                // take_commands made sure of a free slot; the fallback cannot run.
                if (!m_returns.push({c.clip, c.clip_len})) Clip::from_raw(c.clip);
                return;
            }
            Voice v;
            v.clip = c.clip;
            v.data = c.clip ? c.clip->samples.data() : nullptr;
            v.clip_len = len;
            v.epoch = c.epoch;
            v.voice_id = c.word2;
            v.volume = c.value;
            v.fade_in = kFadeInFrames;
            v.delay = c.word1.play.delay;
            v.to_mic = c.word1.play.to_mic;
            v.to_speaker = c.word1.play.to_speaker;
            v.looped = c.word1.play.looped;
            m_voices.push_back(v);  // within the reserved capacity: no allocation
            return;
        }
        case MixerCommandKind::Stop:
            // Only the first Stop starts the fade; a repeated one would set the ramp back to full
            // gain and make the voice louder again.
            if (Voice* v = find_voice(c.word1.voice_id, false); v && v->stopping == 0) {
                v->stopping = 1;
                v->stop_fade = kStopFadeFrames;
            }
            return;
        case MixerCommandKind::SetBusGain:
            (c.flag & 1 ? m_gain_b : m_gain_a) = c.value;
            return;
        case MixerCommandKind::SetVoiceVolume:
            if (Voice* v = find_voice(c.word1.voice_id, false)) v->volume = c.value;
            return;
        case MixerCommandKind::Seek:
            if (Voice* v = find_voice(c.word1.voice_id, true)) {
                // A target beyond the end is clamped to the end, where the voice finishes, or
                // starts over if it is looped.
                v->position = std::min(c.word2, v->clip_len / 2);
                // Fades in at the new place, since jumping straight to a different sample value
                // would click.
                v->fade_in = kFadeInFrames;
            }
            return;
        case MixerCommandKind::Pause:
            if (Voice* v = find_voice(c.word1.voice_id, true)) {
                if (c.flag & 1) {
                    // A repeated Pause neither restarts a running fade nor touches a voice that is
                    // already parked.
                    if (!v->parked && !v->pausing) {
                        v->pausing = 1;
                        v->pause_fade = kPauseFadeFrames;
                    }
                } else {
                    // A voice still fading out to pause simply goes on at full gain.
                    v->pausing = 0;
                    if (v->parked) {
                        v->parked = 0;
                        v->fade_in = kFadeInFrames;
                    }
                }
            }
            return;
    }
}

// Adds up to one block of the voice to its buses and updates its position and fades. Stretches
// without fades take a fast run; everything else goes one frame at a time, and the loop can switch
// between the two within a block.
Mixer::VoiceEnd Mixer::render_voice(Voice& v, float* bus_a, float* bus_b, std::size_t frames) {
    const std::uint64_t clip_frames = v.clip_len / 2;
    std::size_t j = 0;
    while (j < frames) {
        // Steady state (no delay, fade or stop, inside the clip): a plain run of
        // multiply-adds with g = volume, the same arithmetic as the frame path.
        if (v.delay == 0 && v.fade_in == 0 && v.stopping == 0 && !v.pausing &&
            v.position < clip_frames) {
            // Stops at the block's end or the clip's end, whichever is nearer. With 256 frames to
            // fill and 100 left in the clip, 100 are mixed here and the frame path then decides
            // between looping and finishing.
            const std::size_t run =
                std::size_t(std::min<std::uint64_t>(frames - j, clip_frames - v.position));
            const float* src = v.data + 2 * v.position;
            const float g = v.volume;
            if (v.to_mic) {
                float* dst = bus_a + 2 * j;
                for (std::size_t k = 0; k < 2 * run; ++k) dst[k] += src[k] * g;
            }
            if (v.to_speaker) {
                float* dst = bus_b + 2 * j;
                for (std::size_t k = 0; k < 2 * run; ++k) dst[k] += src[k] * g;
            }
            v.position += run;
            j += run;
            continue;
        }

        if (v.delay > 0) {
            // Nothing has been heard yet, so there is nothing to fade out.
            if (v.stopping != 0) return VoiceEnd::Finished;
            --v.delay;
            ++j;
            continue;
        }
        if (v.position >= clip_frames) {
            // An empty clip must finish here even when looped, because going on would read a
            // sample it does not have. A stopping voice does not wrap round for the rest of its
            // fade.
            if (clip_frames == 0 || !v.looped || v.stopping != 0) return VoiceEnd::Finished;
            v.position = 0;
        }
        float g = 1.0f;
        if (v.fade_in > 0) {
            // The counter runs down, so the gain runs up. With a fade of 4 frames the gains would
            // be 0, 0.25, 0.5 and 0.75, and the full gain follows.
            g = 1.0f - float(v.fade_in) / float(kFadeInFrames);
            --v.fade_in;
        }
        if (v.stopping == 1) {
            if (v.stop_fade == 0) return VoiceEnd::Finished;
            // The stop ramp starts at 1 and falls to one step above zero; the check above ends the
            // voice on the next frame. Fades multiply, so a stop during a fade-in starts from the
            // gain reached so far.
            g *= float(v.stop_fade) / float(kStopFadeFrames);
            --v.stop_fade;
        }
        if (v.pausing) {
            // Parks before the position moves on, so resuming continues with the first frame that
            // was not played.
            if (v.pause_fade == 0) {
                v.pausing = 0;
                v.parked = 1;
                return VoiceEnd::Parked;
            }
            g *= float(v.pause_fade) / float(kPauseFadeFrames);
            --v.pause_fade;
        }
        g *= v.volume;
        const float left = v.data[2 * v.position] * g;
        const float right = v.data[2 * v.position + 1] * g;
        if (v.to_mic) {
            bus_a[2 * j] += left;
            bus_a[2 * j + 1] += right;
        }
        if (v.to_speaker) {
            bus_b[2 * j] += left;
            bus_b[2 * j + 1] += right;
        }
        ++v.position;
        ++j;
    }
    return VoiceEnd::Played;
}

bool mixer_has_work(Mixer& m) {
    if (m.m_commands.size() > 0) return true;
    const std::uint64_t epoch = m.m_epoch->load(std::memory_order_acquire);
    for (const Voice& v : m.m_voices) {
        // A parked voice is silent, but once it is stopping or belongs to an old epoch it still
        // needs a render to be removed and its clip returned.
        if (!v.parked || v.stopping != 0 || v.epoch != epoch) return true;
    }
    return false;
}

bool mixer_render(Mixer& m, std::span<float> bus_a, std::span<float> bus_b) {
    // Comes first so that new commands already shape this block.
    m.take_commands();

    const std::uint64_t epoch = m.m_epoch->load(std::memory_order_acquire);
    for (Voice& v : m.m_voices) {
        // Voices already stopping are left alone, otherwise each block would restart their fade
        // and they would never end.
        if (v.epoch != epoch && v.stopping == 0) {
            v.stopping = 1;
            v.stop_fade = kStopFadeFrames;
        }
    }

    // Cleared because voices add to the buses and do not overwrite them.
    std::fill(bus_a.begin(), bus_a.end(), 0.0f);
    std::fill(bus_b.begin(), bus_b.end(), 0.0f);
    const std::size_t frames = std::min(bus_a.size(), bus_b.size()) / 2;

    bool fed = false;
    std::size_t i = 0;
    while (i < m.m_voices.size()) {
        Voice& v = m.m_voices[i];
        bool finished = false;
        if (v.parked) {
            if (v.stopping == 0) {
                ++i;
                continue;
            }
            // Parked means already faded to silence, so a stopped voice can go without another
            // fade.
            finished = true;
        } else if (frames == 0) {
            // An empty block moves no voice forward but still reports whether one would feed the
            // microphone.
            fed |= v.to_mic != 0;
        } else {
            const Mixer::VoiceEnd end = m.render_voice(v, bus_a.data(), bus_b.data(), frames);
            if (end == Mixer::VoiceEnd::Finished)
                finished = true;
            else if (end == Mixer::VoiceEnd::Played)
                fed |= v.to_mic != 0;
        }
        if (!finished) {
            ++i;
            continue;
        }
        fed |= v.to_mic != 0;
        // The voice's reference moves into the return ring, so the audio thread
        // never drops the last one. A full ring keeps the voice for next block.
        if (!m.m_returns.push({v.clip, v.clip_len})) {
            // The kept voice stays at its end state, so the next block tries the return again.
            ++i;
            continue;
        }
        // The last voice fills the gap, which avoids shifting the list. The index stays put, so
        // the moved voice is still rendered in this block.
        v = m.m_voices.back();
        m.m_voices.pop_back();
    }

    // Gains come before the limiters, so a gain above 1 is still held to the ceiling.
    apply_gain(bus_a, m.m_gain_a);
    apply_gain(bus_b, m.m_gain_b);
    limit_bus(bus_a.data(), bus_a.size() / 2, m.m_limiter_a);
    limit_bus(bus_b.data(), bus_b.size() / 2, m.m_limiter_b);

    m.m_fed_mic = fed;
    return fed;
}

}  // namespace tulmo::engine
