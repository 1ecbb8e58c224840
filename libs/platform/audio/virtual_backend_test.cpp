/*
 * Drives the virtual audio backend through its enumerator, endpoint and client calls, with time
 * moved by hand. Most tests build a World, add devices, open streams and then call advance_ms,
 * which runs one device period per 10 ms; afterwards they read back what was rendered, captured,
 * counted or refused. The objects of one test share that World's VirtualAudio, so a change made
 * there, such as a device state or session volume, shows through handles obtained earlier. An
 * event-driven stream needs its event before start. The last test leaves devices out and runs a
 * real thread against a clock alone.
 */
#include "platform/audio/virtual_backend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.h"

namespace tulmo::platform::audio {
namespace {

// A fresh world for one test, whose time moves only when the test advances it. The clock member
// refers into the object that audio owns, so audio has to stay declared first: members are
// initialised in that order.
struct World {
    std::shared_ptr<VirtualAudio> audio = VirtualAudio::create(VirtualAudio::Mode::VirtualClock);
    VirtualClock& clock = *audio->virtual_clock();

    // The id is left for the backend to make, so the returned string is the handle for later
    // calls. Passing another state adds a device that exists but cannot play yet.
    std::string render(std::string name, std::uint32_t state = kStateActive) {
        VirtualDevice d;
        d.flow = Flow::Render;
        d.name = std::move(name);
        d.state = state;
        return audio->add_device(d);
    }
    std::string capture(std::string name) {
        VirtualDevice d;
        d.flow = Flow::Capture;
        d.name = std::move(name);
        return audio->add_device(d);
    }
    std::unique_ptr<DeviceEnumerator> enumerator() {
        return std::move(*audio->create_enumerator());
    }
    // Returns an initialised but not started client. The default 20 ms give 960 frames at 48 kHz,
    // two device periods. With the default flags the caller must still set an event before start;
    // flags of 0 lift that need. Failure is reported with EXPECT because ASSERT works only in
    // functions that return void.
    std::unique_ptr<AudioClient> open(const std::string& id,
                                      std::uint32_t flags = kStreamEventCallback,
                                      std::int64_t hns = 20 * kHnsPerMs) {
        auto ep = *enumerator()->get_device(id);
        auto client = std::move(*ep->activate_audio_client());
        EXPECT_TRUE(client->initialize(flags | kStreamAutoConvertPcm, hns, WaveFormat{48000, 2}));
        return client;
    }
};

TEST(VirtualAudio, EnumeratesInCreationOrderWithDefaultsAndFilters) {
    World w;
    const std::string a = w.render("A");
    const std::string b = w.render("B", kStateUnplugged);
    const std::string c = w.render("C");
    const std::string m = w.capture("Mic");
    auto e = w.enumerator();
    // The state argument filters the list: B is unplugged, so two of the three render devices
    // remain, still in the order they were added.
    auto active = *e->enum_endpoints(Flow::Render, kStateActive);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(*active[0]->id(), a);
    EXPECT_EQ(*active[1]->id(), c);
    EXPECT_EQ((*e->enum_endpoints(Flow::Render, kStateAll)).size(), 3u);
    // No default was chosen yet, so the first active device of each direction answers, whatever
    // the role.
    EXPECT_EQ(*(*e->default_endpoint(Flow::Render, Role::Console))->id(), a);
    EXPECT_EQ(*(*e->default_endpoint(Flow::Capture, Role::Communications))->id(), m);
    EXPECT_EQ(*(*e->get_device(b))->state(), kStateUnplugged);
    // The prefix of a generated id tells the direction: 0.0.0 for render, 0.0.1 for capture.
    EXPECT_TRUE(a.starts_with("{0.0.0.00000000}.{"));
    EXPECT_TRUE(m.starts_with("{0.0.1.00000000}.{"));

    w.audio->set_default(Flow::Render, c);
    EXPECT_EQ(*(*e->default_endpoint(Flow::Render, Role::Console))->id(), c);
    // A default that goes away hands over to the first active device.
    w.audio->set_state(c, kStateUnplugged);
    EXPECT_EQ(*(*e->default_endpoint(Flow::Render, Role::Console))->id(), a);
    // B and C are already unplugged, so disabling A leaves no active render device. The lookup
    // then fails instead of handing out an inactive one.
    w.audio->set_state(a, kStateDisabled);
    EXPECT_FALSE(e->default_endpoint(Flow::Render, Role::Console));
    EXPECT_FALSE(e->get_device("{0.0.0.00000000}.{nope}"));
}

TEST(VirtualAudio, PropertiesCanBeUnreadable) {
    World w;
    VirtualDevice d;
    d.flow = Flow::Render;
    // An empty optional means that the property exists but cannot be read, so asking for it is an
    // error and not an empty name. The container is left unset and fails the same way.
    d.name = std::nullopt;
    d.enumerator = "BTHENUM";
    const std::string id = w.audio->add_device(d);
    auto ep = *w.enumerator()->get_device(id);
    EXPECT_FALSE(ep->friendly_name());
    EXPECT_EQ(*ep->enumerator_name(), "BTHENUM");
    EXPECT_FALSE(ep->container_id());
}

TEST(VirtualAudio, RenderedOutputFollowsTheDeviceClock) {
    World w;
    const std::string id = w.render("Out");
    auto client = w.open(id);
    auto event = w.audio->clock().create_event();
    ASSERT_TRUE(client->set_event_handle(event));
    EXPECT_EQ(*client->buffer_size(), 960u);
    RenderClient* rc = *client->render_client();
    // A stream offers only the service of its own direction.
    EXPECT_FALSE(client->capture_client());

    float* buf = *rc->get_buffer(960);
    // Dividing by a power of two keeps each of these values exact in a float, which lets the loop
    // below compare for equality. A distinct value per sample also exposes frames that are lost,
    // repeated or swapped between channels.
    for (int i = 0; i < 960 * 2; ++i) buf[i] = float(i) / 4096.0f;
    ASSERT_TRUE(rc->release_buffer(960, 0));
    EXPECT_EQ(*client->current_padding(), 960u);
    EXPECT_FALSE(rc->get_buffer(1));  // no room left
    ASSERT_TRUE(client->start());

    // One period takes 480 of the 960 queued frames and signals the event, telling the caller that
    // there is room again.
    w.clock.advance_ms(10);
    EXPECT_TRUE(event->is_set());
    EXPECT_EQ(*client->current_padding(), 480u);
    w.clock.advance_ms(10);
    const auto out = w.audio->take_rendered(id);
    ASSERT_EQ(out.size(), 1920u);
    for (int i = 0; i < 1920; ++i) ASSERT_EQ(out[i], float(i) / 4096.0f) << i;
    EXPECT_EQ(w.audio->underrun_frames(id), 0u);
    // The third period finds the buffer empty, so all of its 480 frames count as missing.
    w.clock.advance_ms(10);
    EXPECT_EQ(w.audio->underrun_frames(id), 480u);
}

// A stream its caller lets run dry (kBufferEndOfData) owes nothing until its
// next frames, which start it again.
TEST(VirtualAudio, RunningDryOnPurposeIsNoUnderrun) {
    World w;
    const std::string id = w.render("Out");
    auto client = w.open(id);
    auto event = w.audio->clock().create_event();
    ASSERT_TRUE(client->set_event_handle(event));
    RenderClient* rc = *client->render_client();
    ASSERT_TRUE(client->start());
    // Each round queues one period and lets three pass. In round 0 the two empty periods follow an
    // end-of-data mark and cost nothing. In round 1 the new frames carry no mark, so the two empty
    // periods count 2 x 480 = 960 frames.
    for (int round = 0; round < 2; ++round) {
        float* buf = *rc->get_buffer(480);
        std::fill_n(buf, 960, 0.25f);
        ASSERT_TRUE(rc->release_buffer(480, round == 0 ? kBufferEndOfData : 0));
        w.clock.advance_ms(30);
        EXPECT_EQ(w.audio->underrun_frames(id), round == 0 ? 0u : 960u) << round;
    }
    // The mark also works on a release of zero frames, so a caller can declare the end after its
    // last data was already queued. Three more empty periods then leave the total at 960.
    ASSERT_TRUE(rc->get_buffer(0));
    ASSERT_TRUE(rc->release_buffer(0, kBufferEndOfData));  // nothing more, said alone
    w.clock.advance_ms(30);
    EXPECT_EQ(w.audio->underrun_frames(id), 960u);
}

TEST(VirtualAudio, StreamCallsCheckTheirOrder) {
    World w;
    const std::string id = w.render("Out");
    auto ep = *w.enumerator()->get_device(id);
    auto client = std::move(*ep->activate_audio_client());
    EXPECT_FALSE(client->start());  // not initialised
    // Without conversion the format must be the device's.
    EXPECT_FALSE(client->initialize(0, 20 * kHnsPerMs, WaveFormat{44100, 2}));
    ASSERT_TRUE(client->initialize(kStreamEventCallback, 20 * kHnsPerMs, WaveFormat{48000, 2}));
    // A client is initialised once; a second call fails even with the same arguments.
    EXPECT_FALSE(client->initialize(kStreamEventCallback, 20 * kHnsPerMs, WaveFormat{48000, 2}));
    EXPECT_FALSE(client->start());  // event-driven without an event
    RenderClient* rc = *client->render_client();
    EXPECT_FALSE(rc->release_buffer(1, 0));  // release before get
    ASSERT_TRUE(rc->get_buffer(10));
    EXPECT_FALSE(rc->get_buffer(10));         // get twice
    // A refused release leaves the earlier get outstanding, which is why the correct release of 10
    // frames below still succeeds.
    EXPECT_FALSE(rc->release_buffer(11, 0));  // more than was got
    EXPECT_TRUE(rc->release_buffer(10, kBufferSilent));
}

TEST(VirtualAudio, UnplugInvalidatesStreamsAndReplugAllowsNewOnes) {
    World w;
    const std::string id = w.render("Out");
    auto client = w.open(id);
    ASSERT_TRUE(client->set_event_handle(w.audio->clock().create_event()));
    ASSERT_TRUE(client->start());
    EXPECT_EQ(w.audio->running_streams(id), 1);
    // Unplugging reaches streams that are already open: their next call fails, and the error joins
    // the general message with the cause given for the device.
    w.audio->set_state(id, kStateUnplugged);
    auto pad = client->current_padding();
    ASSERT_FALSE(pad);
    EXPECT_EQ(pad.error().text(), "ses cihazı artık kullanılamıyor: cihaz çıkarıldı");
    // An unplugged device can still be looked up by its id; only activating a client on it fails.
    auto ep = *w.enumerator()->get_device(id);
    EXPECT_FALSE(ep->activate_audio_client());
    w.audio->set_state(id, kStateActive);
    EXPECT_FALSE(client->current_padding());  // an old stream stays dead
    auto fresh = w.open(id);
    EXPECT_TRUE(fresh->current_padding());
}

TEST(VirtualAudio, InjectedFaultsHitTheNamedCallAndDevice) {
    World w;
    const std::string a = w.render("A");
    const std::string b = w.render("B");
    // The fault names a call, a device, how many times it strikes and the error text. The call on
    // B below neither fails nor uses up the count.
    w.audio->inject_fault("friendly_name", a, 1, "okunamadı");
    auto e = w.enumerator();
    auto ea = *e->get_device(a);
    auto eb = *e->get_device(b);
    EXPECT_TRUE(eb->friendly_name());
    auto n = ea->friendly_name();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "okunamadı");
    EXPECT_TRUE(ea->friendly_name());  // counted once
    // Without a count the fault stays until it is cleared, hence the two failing calls in a row.
    // Without a device it applies wherever the call is made.
    w.audio->inject_fault("enum_endpoints");
    EXPECT_FALSE(e->enum_endpoints(Flow::Render, kStateActive));
    EXPECT_FALSE(e->enum_endpoints(Flow::Render, kStateActive));
    w.audio->clear_faults();
    EXPECT_TRUE(e->enum_endpoints(Flow::Render, kStateActive));
}

TEST(VirtualAudio, CaptureLoopbackAndProcessLoopback) {
    World w;
    const std::string out = w.render("Out");
    const std::string mic = w.capture("Mic");
    // Process 101 is a child of 100, and 200 stands apart. The tone below is played by 101 while
    // the capture is asked for 100, so it is heard only if child processes are followed.
    w.audio->add_process({100, 1, "game.exe"});
    w.audio->add_process({101, 100, "helper.exe"});
    w.audio->add_process({200, 1, "Discord.exe"});
    VirtualSession game;
    game.device_id = out;
    game.pid = 101;  // a child of the game
    game.exe_path = "C:\\Games\\helper.exe";
    game.tone_hz = 1000;
    const int game_key = w.audio->add_session(game);
    VirtualSession chat = game;
    chat.pid = 200;
    chat.exe_path = "Discord.exe";
    chat.tone_hz = 0;  // plays nothing
    w.audio->add_session(chat);

    // Four streams listen to the same ticks: the microphone, all output of the endpoint, the tree
    // of process 100, and all but that tree. None of them drives an event here except through the
    // flags given, so they can be started straight away.
    auto cap = w.open(mic, 0);
    auto loop = w.open(out, kStreamLoopback);
    auto only_game = std::move(*w.audio->activate_process_loopback(100, true));
    ASSERT_TRUE(only_game->initialize(kStreamLoopback | kStreamAutoConvertPcm, 200 * kHnsPerMs,
                                      {48000, 2}));
    auto not_game = std::move(*w.audio->activate_process_loopback(100, false));
    ASSERT_TRUE(
        not_game->initialize(kStreamLoopback | kStreamAutoConvertPcm, 200 * kHnsPerMs, {48000, 2}));
    for (auto* c : {cap.get(), loop.get(), only_game.get(), not_game.get()})
        ASSERT_TRUE(c->start());

    // 960 samples are 480 stereo frames, or one period. Two periods pass below, so the second has
    // nothing queued and is filled with silence.
    std::vector<float> pushed(960, 0.5f);
    w.audio->push_capture(mic, pushed);
    w.clock.advance_ms(20);

    // Empties a stream and returns its samples. Data is copied before release_buffer gives the
    // packet back, and frames are doubled because these streams are stereo.
    auto packets = [](AudioClient& c) {
        CaptureClient* cc = *c.capture_client();
        std::vector<float> got;
        while (*cc->next_packet_size() > 0) {
            CapturePacket p = *cc->get_buffer();
            got.insert(got.end(), p.data, p.data + p.frames * 2);
            EXPECT_TRUE(cc->release_buffer(p.frames));
        }
        return got;
    };
    const auto mic_data = packets(*cap);
    ASSERT_EQ(mic_data.size(), 1920u);  // 10 ms pushed, 10 ms of idle silence
    EXPECT_EQ(mic_data[0], 0.5f);
    EXPECT_EQ(mic_data[1919], 0.0f);
    EXPECT_EQ(packets(*loop).size(), 1920u);
    const auto g = packets(*only_game);
    ASSERT_EQ(g.size(), 1920u);
    // At 1000 Hz and 48 kHz a cycle spans 48 samples, so one of them falls on the crest and the
    // peak equals the session's amplitude of 0.25.
    float peak = 0;
    for (float v : g) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.25f, 0.01f);
    // The chat session has no tone and adds nothing to a tick. The stream then gets no packet at
    // all, which differs from a packet of silence.
    EXPECT_TRUE(packets(*not_game).empty());  // nothing else plays

    // Session volume scales what the session plays.
    w.audio->set_session_volume(game_key, 0.5f);
    w.clock.advance_ms(10);
    peak = 0;
    for (float v : packets(*only_game)) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.125f, 0.01f);
}

TEST(VirtualAudio, SessionsListOwnStreamsAndScriptedOnes) {
    World w;
    const std::string out = w.render("Out");
    VirtualSession s;
    s.device_id = out;
    s.pid = 42;
    s.exe_path = "C:\\Program Files\\Discord\\Discord.exe";
    w.audio->add_session(s);
    // Initialising a render stream gives this process a session of its own on the device, listed
    // after the scripted one.
    auto client = w.open(out);
    ASSERT_TRUE(client->set_event_handle(w.audio->clock().create_event()));
    ASSERT_TRUE(client->start());
    auto mgr = *(*w.enumerator()->get_device(out))->activate_session_manager();
    auto sessions = *mgr->sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(*sessions[0]->process_id(), 42u);
    // Without a scripted instance id one is composed from the device id, the executable path, an
    // all-zero GUID and the process id, in this exact layout.
    EXPECT_EQ(*sessions[0]->instance_id(),
              out +
                  "|C:\\Program "
                  "Files\\Discord\\Discord.exe%b{00000000-0000-0000-0000-000000000000}|1%b42");
    EXPECT_EQ(*sessions[1]->process_id(), std::uint32_t(::getpid()));
    EXPECT_EQ(*sessions[1]->state(), SessionState::Active);
    // The session object obtained before the stop reports the new state, so it reads live data and
    // not a snapshot.
    ASSERT_TRUE(client->stop());
    EXPECT_EQ(*sessions[1]->state(), SessionState::Inactive);
    EXPECT_TRUE(sessions[0]->set_volume(0.3f));
    EXPECT_FLOAT_EQ(*sessions[0]->volume(), 0.3f);
    // A volume above 1 is refused.
    EXPECT_FALSE(sessions[0]->set_volume(1.5f));
}

TEST(VirtualAudio, EndpointVolumeAndMute) {
    World w;
    const std::string id = w.capture("Mic");
    auto vol = *(*w.enumerator()->get_device(id))->activate_endpoint_volume();
    ASSERT_TRUE(vol->set_master_scalar(0.25f));
    ASSERT_TRUE(vol->set_mute(true));
    // The value is readable through the interface that set it, and the mute also through the
    // world, where a test can check it without an endpoint object.
    EXPECT_FLOAT_EQ(*vol->master_scalar(), 0.25f);
    EXPECT_TRUE(*vol->mute());
    EXPECT_TRUE(w.audio->muted(id));
}

TEST(VirtualAudio, ConfigDescribesDevicesSessionsAndProcesses) {
    auto audio = VirtualAudio::from_json(R"({
        "devices": [
          {"flow": "render", "name": "Hoparlör", "enumerator": "HDAUDIO"},
          {"flow": "render", "name": "Kulaklık", "enumerator": "BTHENUM", "default": true, "latency_ms": 30},
          {"id": "{0.0.1.00000000}.{mic}", "flow": "capture", "name": null, "container": "{c}"}],
        "sessions": [{"device": "Kulaklık", "pid": 7, "exe": "Spotify.exe", "tone_hz": 440}],
        "processes": [{"pid": 7, "ppid": 1, "exe": "Spotify.exe"}]})",
                                         VirtualAudio::Mode::VirtualClock);
    ASSERT_TRUE(audio) << audio.error().text();
    auto e = std::move(*(*audio)->create_enumerator());
    // The second render device is marked as default, so it wins over the first one, which would
    // otherwise stand in.
    auto def = *e->default_endpoint(Flow::Render, Role::Console);
    EXPECT_EQ(*def->friendly_name(), "Kulaklık");
    auto mic = *e->get_device("{0.0.1.00000000}.{mic}");
    EXPECT_FALSE(mic->friendly_name());
    EXPECT_EQ(*mic->container_id(), "{c}");
    // The session names its device by friendly name, yet it is found on the device whose id was
    // generated from that name.
    auto sessions = *(*def->activate_session_manager())->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(*sessions[0]->process_id(), 7u);
    EXPECT_EQ((*(*audio)->snapshot_processes()).size(), 1u);

    EXPECT_FALSE(VirtualAudio::from_json(R"({"devices": [{"flow": "sideways"}]})",
                                         VirtualAudio::Mode::VirtualClock));
    EXPECT_FALSE(VirtualAudio::from_json("[1,", VirtualAudio::Mode::VirtualClock));
}

// The virtual clock lets an attached thread run to its next wait before
// time moves on, so the thread sees every tick.
TEST(VirtualClock, AdvanceSettlesAttachedThreads) {
    VirtualClock clock;
    std::atomic<int> wakeups{0};
    std::atomic<bool> stop{false};
    auto t = base::Thread::spawn("tulmo-test-clock", [&] {
        auto guard = clock.attach();
        while (!stop.load()) {
            clock.sleep_ms(10);
            wakeups.fetch_add(1);
        }
    });
    ASSERT_TRUE(t);
    // Time must not move before the thread is attached, or the clock would not wait for it and
    // ticks could pass unseen.
    ASSERT_TRUE(clock.wait_for_attached(1));
    // 1000 ms in sleeps of 10 ms make exactly 100 wakeups. The count can be read at once because
    // the advance has let the thread reach its next wait.
    clock.advance_ms(1000);
    EXPECT_EQ(wakeups.load(), 100);
    EXPECT_EQ(clock.now_ms(), 1000);
    auto ev = clock.create_event();
    ev->set();
    // The event is already set, so the wait succeeds without time moving. A successful wait also
    // resets the event.
    EXPECT_TRUE(clock.wait(*ev, 50));
    EXPECT_FALSE(ev->is_set());
    // The flag goes up before the sleepers are released, so the woken thread finds it at its loop
    // test and join can return.
    stop.store(true);
    clock.release_all();
    t->join();
}

}  // namespace
}  // namespace tulmo::platform::audio
