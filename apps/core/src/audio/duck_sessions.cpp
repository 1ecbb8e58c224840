// The session walk of ducking over the audio layer: every session of every
// active render endpoint, in every state.

#include "base/clock.h"
#include "platform/audio/backend.h"
#include "platform/audio/process_table.h"

#include "audio/duck.h"

namespace tulmo::core {

namespace pa = platform::audio;

namespace {

class AudioSessionVolume final : public SessionVolume {
  public:
    explicit AudioSessionVolume(std::unique_ptr<pa::SessionControl> s) : m_session(std::move(s)) {}
    base::Result<float> get() override { return m_session->volume(); }
    base::Status set(float volume) override { return m_session->set_volume(volume); }

  private:
    std::unique_ptr<pa::SessionControl> m_session;
};

}  // namespace

base::Result<std::vector<WalkedSession>> walk_render_sessions() {
    auto enumerator = TULMO_TRY(pa::backend().create_enumerator());
    auto endpoints = TULMO_TRY(enumerator->enum_endpoints(pa::Flow::Render, pa::kStateActive));
    std::vector<WalkedSession> out;
    for (const pa::EndpointPtr& ep : endpoints) {
        // One endpoint or session that cannot be read is skipped, silently.
        auto manager = ep->activate_session_manager();
        if (!manager) continue;
        auto sessions = (*manager)->sessions();
        if (!sessions) continue;
        for (auto& s : *sessions) {
            auto instance = s->instance_id();
            if (!instance) continue;
            const std::uint32_t pid = s->process_id().value_or(0);
            out.push_back(
                {pid, std::move(*instance), std::make_unique<AudioSessionVolume>(std::move(s))});
        }
    }
    return out;
}

DuckEnv audio_duck_env() {
    return DuckEnv{walk_render_sessions, pa::current_process_id(), base::monotonic_ms};
}

}  // namespace tulmo::core
