// The PulseAudio backend against a private daemon with null devices.

#include "platform/audio/pulse_backend.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/testing/pulse_daemon.h"
#include "platform/process.h"

namespace tulmo::platform::audio {
namespace {

using testing::PulseDaemon;

class PulseBackendTest : public ::testing::Test {
  protected:
    // The environment has to be set before the first enumeration, because the link looks up its
    // server when it connects. Making the backend in the member initialiser does no harm, as that
    // does not connect yet.
    void SetUp() override {
        std::string why;
        m_daemon = PulseDaemon::start(&why);
        if (!m_daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
        m_daemon->export_env();
        m_enum = std::move(*m_backend->create_enumerator());
    }

    // Returns null when no active endpoint bears the name, so callers test the pointer before
    // relying on it.
    EndpointPtr by_name(Flow flow, const std::string& name) {
        auto list = m_enum->enum_endpoints(flow, kStateActive);
        for (auto& ep : *list)
            if (ep->friendly_name().value_or("") == name) return ep;
        return nullptr;
    }

    std::unique_ptr<PulseDaemon> m_daemon;
    std::shared_ptr<Backend> m_backend = make_pulse_backend();
    std::unique_ptr<DeviceEnumerator> m_enum;
};

std::vector<std::string> names(const std::vector<EndpointPtr>& eps) {
    std::vector<std::string> out;
    for (const auto& e : eps) out.push_back(e->friendly_name().value_or("?"));
    return out;
}

TEST_F(PulseBackendTest, ListsSinksAndSourcesWithoutMonitors) {
    // The exact order can be expected because a snapshot sorts its devices by index.
    auto render = *m_enum->enum_endpoints(Flow::Render, kStateActive);
    EXPECT_EQ(names(render),
              (std::vector<std::string>{"Test Hoparlör", "CABLE Input", "Test Mikrofon Besleme"}));
    auto capture = *m_enum->enum_endpoints(Flow::Capture, kStateActive);
    EXPECT_EQ(names(capture), (std::vector<std::string>{"Test Mikrofon"}));

    const std::string speakers = *render[0]->id();
    EXPECT_TRUE(speakers.starts_with("{0.0.0.00000000}.{")) << speakers;
    EXPECT_TRUE((*capture[0]->id()).starts_with("{0.0.1.00000000}.{"));
    // Ids are the same on every enumeration, and name their device.
    EXPECT_EQ(*(*m_enum->enum_endpoints(Flow::Render, kStateActive))[0]->id(), speakers);
    EXPECT_EQ(*(*m_enum->get_device(speakers))->friendly_name(), "Test Hoparlör");
    EXPECT_EQ(*(*m_enum->default_endpoint(Flow::Render, Role::Console))->id(), speakers);
    EXPECT_EQ(*(*m_enum->default_endpoint(Flow::Capture, Role::Communications))->friendly_name(),
              "Test Mikrofon");
    EXPECT_FALSE(render[0]->container_id());  // a null sink belongs to no card
    // Well formed, but no device yields this id, so the lookup has to fail instead of returning
    // some default.
    EXPECT_FALSE(m_enum->get_device("{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}"));

    auto vol = std::move(*capture[0]->activate_endpoint_volume());
    ASSERT_TRUE(vol->set_master_scalar(0.5f));
    ASSERT_TRUE(vol->set_mute(true));
    EXPECT_NEAR(*vol->master_scalar(), 0.5f, 0.001f);
    EXPECT_TRUE(*vol->mute());
    // pactl is a second witness: reading back through the same object would not show that the
    // server itself holds the value. Slider 0.5 is 32768 of 65536, which pactl prints as 50%.
    EXPECT_NE(m_daemon->pactl({"get-source-volume", m_daemon->devices().mic}).out.find("50%"),
              std::string::npos);
}

// Renders a 1 kHz tone through an event-driven stream into the cable sink
// and records it from the same endpoint's loopback; then removes the sink.
TEST_F(PulseBackendTest, RenderStreamIsHeardInLoopbackAndDiesWithItsSink) {
    EndpointPtr cable = by_name(Flow::Render, "CABLE Input");
    ASSERT_TRUE(cable);
    auto out = std::move(*cable->activate_audio_client());
    ASSERT_TRUE(
        out->initialize(kStreamEventCallback | kStreamAutoConvertPcm, 20 * kHnsPerMs, {48000, 2}));
    auto event = real_clock().create_event();
    ASSERT_TRUE(out->set_event_handle(event));
    const std::uint32_t frames = *out->buffer_size();
    // 20 ms at 48000 frames per second are 960 frames, the least the buffer may hold.
    EXPECT_GE(frames, 960u);
    RenderClient* rc = *out->render_client();

    auto loop = std::move(*cable->activate_audio_client());
    ASSERT_TRUE(
        loop->initialize(kStreamLoopback | kStreamAutoConvertPcm, 200 * kHnsPerMs, {48000, 2}));
    // The loopback starts before the renderer, so that it is already recording when the first tone
    // is written.
    ASSERT_TRUE(loop->start());
    ASSERT_TRUE(out->start());
    CaptureClient* cc = *loop->capture_client();

    double phase = 0;
    std::vector<float> got;
    // Runs until half a second has come back, with a generous deadline so a
    // loaded machine only makes the test slower, not failed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // `got` counts samples, not frames: 48000 samples in two channels are 24000 frames, or half a
    // second.
    while (std::chrono::steady_clock::now() < until && got.size() < 48000u) {
        real_clock().wait(*event, 200);
        // Padding is what is still queued, so this is the room that can be written without
        // overrunning the buffer.
        const std::uint32_t free = frames - *out->current_padding();
        if (free) {
            float* buf = *rc->get_buffer(free);
            for (std::uint32_t i = 0; i < free; ++i) {
                buf[2 * i] = buf[2 * i + 1] = 0.5f * float(std::sin(phase));
                // One period is 48 frames. The phase runs on from one buffer to the next; starting
                // again at 0 would put jumps into the tone and disturb the level measured below.
                phase += 2 * std::numbers::pi * 1000.0 / 48000.0;
            }
            ASSERT_TRUE(rc->release_buffer(free, 0));
        }
        while (*cc->next_packet_size() > 0) {
            CapturePacket p = *cc->get_buffer();
            // A packet may come without data; it adds no samples but still has to be released by
            // its frame count.
            if (p.data) got.insert(got.end(), p.data, p.data + p.frames * 2);
            ASSERT_TRUE(cc->release_buffer(p.frames));
        }
    }
    ASSERT_GT(got.size(), 48000u / 2);  // at least a quarter of a second came back
    double sum = 0;
    // Only the second half is measured, which leaves out silence from before the tone arrived. A
    // sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so a change of gain on the
    // way would show.
    const std::size_t tail = got.size() / 2;
    for (std::size_t i = tail; i < got.size(); ++i) sum += double(got[i]) * got[i];
    EXPECT_NEAR(std::sqrt(sum / double(got.size() - tail)), 0.5 / std::sqrt(2.0), 0.02);

    // The server kills streams pinned to a sink that goes away.
    auto modules = m_daemon->pactl({"list", "short", "modules"}).out;
    std::string cable_module;
    // Walks the listing line by line; the module's number is the text before the first tab of the
    // line that names the cable sink.
    for (std::size_t at = 0; at < modules.size();) {
        const auto end = modules.find('\n', at);
        const std::string line = modules.substr(at, end - at);
        if (line.find("sink_name=" + m_daemon->devices().cable) != std::string::npos)
            cable_module = line.substr(0, line.find('\t'));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ASSERT_FALSE(cable_module.empty()) << modules;
    ASSERT_TRUE(m_daemon->pactl({"unload-module", cable_module}).ok());
    bool failed = false;
    // The stream learns of the removal through its callbacks, a little later than pactl returns,
    // so the test polls for at least a second before giving up.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !out->current_padding();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    // The endpoint object outlives its device and answers by looking the name up again.
    EXPECT_EQ(*cable->state(), kStateNotPresent);
}

TEST_F(PulseBackendTest, PlayingProcessIsASessionWithLinearVolumeAndLoopback) {
    SpawnOptions opts;
    // Random bytes read as 16-bit stereo make an endless noise, so the process keeps playing until
    // it is killed.
    opts.argv = {"pacat",        "--playback",   "--device=" + m_daemon->devices().speakers,
                 "--rate=48000", "--channels=2", "--format=s16le",
                 "/dev/urandom"};
    opts.env =
        std::vector<std::string>{m_daemon->client_env()[0], "HOME=" + m_daemon->dir().string(),
                                 "PATH=" + std::string(std::getenv("PATH"))};
    opts.stdout_mode = opts.stderr_mode = opts.stdin_mode = StdioMode::null;
    auto child = spawn_process(opts);
    ASSERT_TRUE(child) << child.error().text();
    EndpointPtr speakers = by_name(Flow::Render, "Test Hoparlör");
    std::unique_ptr<SessionControl> session;
    // The stream appears some time after the process starts: 200 rounds of 20 ms allow about four
    // seconds. The session may outlive the manager of its round, as it holds copies of what it
    // needs.
    for (int i = 0; i < 200 && !session; ++i) {
        auto manager = std::move(*speakers->activate_session_manager());
        auto sessions = manager->sessions();
        for (auto& s : *sessions)
            if (*s->process_id() == std::uint32_t(child->pid()) &&
                *s->state() == SessionState::Active)
                session = std::move(s);
        if (!session) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(session) << "pacat never showed up";
    const std::string id = *session->instance_id();
    EXPECT_NE(id.find("|pacat%b{00000000-0000-0000-0000-000000000000}|1%b" +
                      std::to_string(child->pid())),
              std::string::npos)
        << id;
    ASSERT_TRUE(session->set_volume(0.25f));
    // The gain goes through the server's integer volume steps and back, hence a tolerance and not
    // equality.
    EXPECT_NEAR(*session->volume(), 0.25f, 0.005f);

    // Records for 400 ms, then counts the queued frames. With `include` the child's own sound is
    // recorded, without it the sound of everything else.
    auto count_loopback = [&](bool include) {
        auto client =
            std::move(*m_backend->activate_process_loopback(std::uint32_t(child->pid()), include));
        EXPECT_TRUE(client->initialize(kStreamLoopback | kStreamAutoConvertPcm, 200 * kHnsPerMs,
                                       {48000, 2}));
        EXPECT_TRUE(client->start());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        CaptureClient* cc = *client->capture_client();
        std::size_t frames = 0;
        while (*cc->next_packet_size() > 0) {
            CapturePacket p = *cc->get_buffer();
            frames += p.frames;
            EXPECT_TRUE(cc->release_buffer(p.frames));
        }
        return frames;
    };
    // 4800 frames are a tenth of a second, well under the 400 ms recorded, which leaves room for a
    // slow start.
    EXPECT_GT(count_loopback(true), 4800u);
    EXPECT_EQ(count_loopback(false), 0u);  // nothing else plays

    ASSERT_TRUE(child->kill());
    (void)child->wait();
    // The server drops the stream shortly after the process ends. Each state() call reads the
    // server again, so the same object passes from Active to Expired.
    for (int i = 0; i < 100 && *session->state() != SessionState::Expired; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(*session->state(), SessionState::Expired);
}

TEST(PulseBackendNoServer, SeesNoDevicesAndSaysWhy) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tulmo-test/native", 1);
    auto backend = make_pulse_backend();
    auto e = std::move(*backend->create_enumerator());
    // The two calls treat the missing server differently: the list succeeds and is empty, while
    // the default lookup fails with the reason.
    auto list = e->enum_endpoints(Flow::Render, kStateActive);
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_TRUE(list->empty());
    auto def = e->default_endpoint(Flow::Render, Role::Console);
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), "ses sunucusuna bağlanılamadı");
}

}  // namespace
}  // namespace tulmo::platform::audio
