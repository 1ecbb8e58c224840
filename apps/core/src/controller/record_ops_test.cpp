/*
 * Checks recording names, trimming, saving and the grab against a real Controller core with a fake
 * capture thread. The tests put sample data straight into the recorder's shared state, then read
 * back the sounds, files, events and log lines that result. Two grab tests go the whole way from a
 * key press through raw input and hotkey dispatch, and wait for the grabbed event because the work
 * happens on another thread. Code that touches the core holds the Controller lock in a scope,
 * which must end before a grab is started.
 */
#include "controller/record_ops.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/input/input_source.h"

#include "controller/busy.h"
#include "controller/hotkey_actions.h"
#include "controller/settings_apply.h"
#include "controller/testing/busy_testing.h"
#include "input/hotkey_dispatch.h"
#include "input/raw_input.h"
#include "store/categories.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const CommandError& e) { return format_command_error(e); }

// A capture thread that opens at once at 48 kHz and idles until stopped;
// the test writes what it "captured" into the shared state itself.
struct FakeCapture {
    // Number of capture threads still inside their function; the fixture waits for zero because
    // those threads use this object through the captured pointer.
    std::atomic<int> live{0};
    CaptureRuntime runtime() {
        return CaptureRuntime{
            [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
            [this](CaptureThreadArgs a) {
                ++live;
                a.shared->set_label("Test Mikrofon");
                a.shared->capture_rate.store(48000);
                while (!a.stop->load()) std::this_thread::sleep_for(1ms);
                // Cleared before the count drops, so the thread is done with the shared state once
                // it no longer counts as live.
                a.shared->running.store(false);
                --live;
            }};
    }
};

// Stereo audio of `parts` (seconds, level) pieces at 48 kHz.
std::vector<float> pieces(std::initializer_list<std::pair<double, float>> parts) {
    std::vector<float> out;
    // Each frame takes two equal samples: half a second gives 24000 frames and 48000 floats.
    for (auto [secs, level] : parts) out.insert(out.end(), std::size_t(secs * 48000) * 2, level);
    return out;
}

// A fresh core per test, with its recorder replaced by one that uses the fake capture and writes
// into the core's own data folder.
struct RecordOps : ::testing::Test {
    RecordOps() {
        base::reset_log_handle();
        auto c = lock_controller(core.state);
        c->recorder = std::make_unique<Recorder>(core.dirs.data() / "recordings", fake.runtime());
    }
    ~RecordOps() override {
        // The guard is a temporary that ends with this statement, so the wait below runs without
        // the Controller lock.
        lock_controller(core.state)->recorder.reset();
        // Gives the capture threads at least ten seconds to leave before the members they use are
        // destroyed; the bound keeps a stuck thread from hanging the run here.
        for (int i = 0; i < 10000 && fake.live.load() > 0; ++i) std::this_thread::sleep_for(1ms);
        base::reset_log_handle();
    }
    std::string log() { return testing::read_file(core.dirs.data() / "core.log"); }

    // Declared before core, so it is destroyed after it and outlives the recorder the core owns.
    FakeCapture fake;
    testing::FileCore core;
};

TEST(RecordingNames, TrimmedCleanedAndCutOrTheDefault) {
    // The hour and minute depend on the machine's time zone, so only the shape of the default name
    // is checked.
    const std::regex default_name("^Kayıt [0-2][0-9]\\.[0-5][0-9]$");
    for (const std::optional<std::string>& asked :
         {std::optional<std::string>(), std::optional<std::string>(" \t "),
          std::optional<std::string>("\x01\x7f")}) {
        EXPECT_TRUE(std::regex_match(recording_name(asked, 1'700'000'000), default_name))
            << recording_name(asked, 1'700'000'000);
    }
    // Spaces at the ends are trimmed, while the tab and U+0085 inside are dropped without a
    // replacement; the colon stays because this is the display name, not the file name.
    EXPECT_EQ(recording_name("  a:b\tç\u0085d  ", 0), "a:bçd");
    EXPECT_EQ(recording_name(std::string(100, 'x'), 0), std::string(80, 'x'));
    // The limit counts characters: "ğ" is the 80th and stays whole although it takes two bytes,
    // and "üş" is cut.
    EXPECT_EQ(recording_name(std::string(79, 'x') + "ğüş", 0), std::string(79, 'x') + "ğ");
}

TEST(RecordingTrim, AudibleRangeWithMarginsOrAllFrames) {
    engine::DecodedAudio mix{pieces({{1.0, 0.0f}, {0.5, 0.5f}, {1.0, 0.001f}}), 48000, 2};
    EXPECT_EQ(kept_frames(mix, false), (std::pair<std::size_t, std::size_t>{0, 120000}));
    // Sound runs from frame 48000 to 72000, and 5760 frames are added on each side. The tail at
    // 0.001 lies below the threshold and counts as silence.
    EXPECT_EQ(kept_frames(mix, true), (std::pair<std::size_t, std::size_t>{42240, 77760}));
    engine::DecodedAudio quiet{pieces({{0.5, 0.002f}}), 48000, 2};
    // Nothing reaches the threshold, so the whole half second is kept instead of an empty range.
    EXPECT_EQ(kept_frames(quiet, true), (std::pair<std::size_t, std::size_t>{0, 24000}));
    engine::DecodedAudio edge{pieces({{0.05, 0.5f}, {1.0, 0.0f}}), 48000, 2};
    // The sound ends at frame 2400, plus 5760 gives 8160; the margin before it stops at frame 0.
    EXPECT_EQ(kept_frames(edge, true), (std::pair<std::size_t, std::size_t>{0, 8160}));
    // Each track is cut to the same frames, clamped to its own length.
    engine::DecodedAudio mono{std::vector<float>(100, 0.1f), 48000, 1};
    // The end is clamped from 1000 to 100, leaving 60 frames; in the next case both ends clamp to
    // 100 and nothing is left.
    EXPECT_EQ(cut_frames(mono, 40, 1000).samples.size(), 60u);
    EXPECT_EQ(cut_frames(mono, 200, 300).samples.size(), 0u);
}

TEST_F(RecordOps, SaveRefusesWithoutAudioOrWhileBusy) {
    auto c = lock_controller(core.state);
    EXPECT_EQ(text_of(save_recording(c, "x", std::nullopt, std::nullopt).error()), "kayıt yok");
    // Asking for seconds takes the replay buffer path, so the error is about the buffer being off
    // and not about a missing recording.
    EXPECT_EQ(text_of(save_recording(c, "x", std::nullopt, 5).error()),
              "son saniyeleri yakalama kapalı (Ayarlar > Kaydedici)");
    c->busy.busy_operation = kBusySoundpad;
    // Nothing is recording here either, yet the busy message wins, which shows that the busy check
    // comes first.
    EXPECT_EQ(text_of(save_recording(c, "x", std::nullopt, std::nullopt).error()),
              "Soundpad aktarma sürüyor — bitince yeniden dene");
    c->busy.busy_operation.reset();
    // A cancel with nothing recording answers the idle status.
    EXPECT_FALSE(abort_recording(c).recording);
}

TEST_F(RecordOps, ABothRecordingBecomesASoundWithTwoLayersCutLikeTheMix) {
    auto rx = core.state->event_sender().subscribe();
    ControllerGuard c = lock_controller(core.state);
    c->settings.record_source = RecordSource::Both;
    auto started = begin_recording(c);
    ASSERT_TRUE(started) << text_of(started.error());
    EXPECT_TRUE(started->recording);
    // A second start is refused; the event check at the end also shows that it publishes nothing.
    EXPECT_EQ(text_of(begin_recording(c).error()), "kayıt zaten sürüyor");
    auto& shared = *c->recorder->shared();
    // This mix is 120000 frames long, and so are the tracks set below, so one cut range fits all
    // three.
    append_recording(shared, pieces({{1.0, 0.0f}, {0.5, 0.5f}, {1.0, 0.0f}}), 48000);
    {
        std::lock_guard lock(shared.tracks_lock);
        // Different levels from the mix and no silence at all: tracks trimmed by their own content
        // would keep all 2.5 seconds and fail the size check below.
        shared.track_pair.emplace(pieces({{2.5, 0.25f}}), pieces({{2.5, 0.125f}}));
    }
    auto category = create_category(c->library, "Kayıtlar", std::nullopt);
    ASSERT_TRUE(category);
    auto saved = save_recording(c, "  a:b ", category->id, std::nullopt);
    ASSERT_TRUE(saved) << text_of(saved.error());
    EXPECT_EQ(saved->name, "a:b");
    EXPECT_EQ(saved->origin, "record");
    EXPECT_EQ(saved->category_id, category->id);
    // Half a second of sound and two margins of 120 ms: 500 + 240 = 740.
    EXPECT_EQ(saved->duration_ms, 740);
    EXPECT_EQ(saved->layers, 2);
    // The colon is replaced in the file name only; the sound keeps "a:b" as its name.
    const fs::path wav = core.dirs.data() / "recordings" / "a_b.wav";
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(fs::status(wav).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto layers = get_sound_layers(c->library, saved->id);
    ASSERT_TRUE(layers && layers->size() == 2u);
    EXPECT_EQ((*layers)[0].kind, "output");
    EXPECT_EQ((*layers)[1].kind, "mic");
    EXPECT_TRUE((*layers)[0].path.ends_with("output.wav"));
    EXPECT_TRUE((*layers)[1].path.ends_with("mic.wav"));
    for (const auto& layer : *layers) {
        // A 44-byte WAV header, then 35520 frames (740 ms at 48 kHz) of four bytes each, two
        // 16-bit channels.
        EXPECT_EQ(testing::read_file(layer.path).size(), 44u + 35520u * 4) << layer.path;
    }
    EXPECT_FALSE(c->recorder->is_recording());
    EXPECT_TRUE(c->clip_cache.contains(std::uint64_t(saved->id)));
    // One event from the start and one from the save.
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              (std::vector<std::string>{"record", "record"}));
    EXPECT_NE(
        log().find("kayıt: #" + std::to_string(saved->id) + " iki katmanlı (kulaklık + mikrofon)"),
        std::string::npos);
}

// The grab hotkey through the raw input and the hotkey dispatch, as on the
// desktop; the grab itself runs on "tulmo-grab".
struct GrabRig {
    explicit GrabRig(const ControllerHandle& state)
        : hotkeys(controller_hotkeys(state)),
          input([this](const HotkeyEvent& e) { hotkey_event_callback(hotkeys, e); },
                [this](std::uint16_t vk) { return source->key_down(vk); }),
          source(std::make_unique<platform::FakeInputSource>(platform::InputHandlers{
              [this](const platform::RawInputEvent& e) { input.apply(e); }, {}})) {}
    void press_f9() {
        // 0x78 is the virtual-key code of F9; the release follows so that the key does not stay
        // down.
        source->key(0x78, true);
        source->key(0x78, false);
    }
    std::shared_ptr<HotkeyController> hotkeys;
    RawInputState input;
    std::unique_ptr<platform::FakeInputSource> source;
};

// Polls for at least five seconds and returns once grabbed is the latest event. On a timeout it
// records a failure and returns what came, perhaps nothing, so callers check the size before using
// back().
std::vector<base::Json> events_until_grabbed(EventReceiver& rx) {
    std::vector<base::Json> seen;
    for (int i = 0; i < 500; ++i) {
        for (auto& e : testing::drain_events(rx)) seen.push_back(std::move(e));
        if (!seen.empty() && seen.back().value("type", "") == "grabbed") return seen;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no grabbed event";
    return seen;
}

TEST_F(RecordOps, TheGrabHotkeyReportsTheBufferBeingOff) {
    {
        auto c = lock_controller(core.state);
        Settings s = c->settings;
        s.grab_hotkey = "F9";
        ASSERT_TRUE(apply_settings(c, s));
        ASSERT_EQ(c->settings.capture_buffer_secs, 0u);
    }
    // Subscribed after the settings are applied, so events from that step do not mix with those of
    // the grab.
    auto rx = core.state->event_sender().subscribe();
    GrabRig rig(core.state);
    rig.press_f9();
    const auto seen = events_until_grabbed(rx);
    ASSERT_FALSE(seen.empty());
    const std::string error = "son saniyeleri yakalama kapalı (Ayarlar > Kaydedici)";
    EXPECT_EQ(
        seen.back(),
        (base::Json{
            {"type", "grabbed"}, {"sound_id", nullptr}, {"name", nullptr}, {"error", error}}));
    // Needs no further wait: save_grab logs its line before it publishes the event already
    // received.
    EXPECT_NE(log().find("yakala: " + error), std::string::npos);
}

TEST_F(RecordOps, TheGrabHotkeySavesTheLastSecondsAsARecordSound) {
    {
        auto c = lock_controller(core.state);
        Settings s = c->settings;
        s.grab_hotkey = "F9";
        s.capture_buffer_secs = 2;
        s.record_source = RecordSource::Mic;
        ASSERT_TRUE(apply_settings(c, s));
        // The ring has a lock of its own besides the Controller's, which the test takes before
        // writing to it.
        std::lock_guard lock(c->recorder->shared()->ring_lock);
        c->recorder->shared()->replay_ring.write(pieces({{1.0, 0.0f}, {0.5, 0.5f}}));
    }
    auto rx = core.state->event_sender().subscribe();
    GrabRig rig(core.state);
    rig.press_f9();
    const auto seen = events_until_grabbed(rx);
    ASSERT_GE(seen.size(), 2u);
    // The order matters: the library change comes directly before the grabbed event.
    EXPECT_EQ(seen[seen.size() - 2].value("type", ""), "library_changed");
    const base::Json& grabbed = seen.back();
    ASSERT_TRUE(grabbed["error"].is_null()) << grabbed.dump();
    auto c = lock_controller(core.state);
    auto sound = get_sound(c->library, grabbed["sound_id"].get<std::int64_t>());
    ASSERT_TRUE(sound && *sound);
    EXPECT_EQ((*sound)->origin, "record");
    EXPECT_EQ((*sound)->name, grabbed["name"]);
    EXPECT_TRUE((*sound)->name.starts_with("Kayıt "));
    EXPECT_EQ((*sound)->duration_ms, 620);  // the audible half second and 120 ms before it
    // No layers, since a grab drops any separate tracks.
    EXPECT_EQ((*sound)->layers, 0);
    EXPECT_NE(log().find("yakala: #" + std::to_string((*sound)->id) + " (620 ms) kaydedildi"),
              std::string::npos);
}

TEST_F(RecordOps, AGrabDuringABusyOperationStoresNothing) {
    {
        auto c = lock_controller(core.state);
        Settings s = c->settings;
        s.capture_buffer_secs = 2;
        ASSERT_TRUE(apply_settings(c, s));
        std::lock_guard lock(c->recorder->shared()->ring_lock);
        c->recorder->shared()->replay_ring.write(pieces({{0.5, 0.5f}}));
        c->busy.busy_operation = kBusyRestore;
    }
    // Called directly on this thread, after the scope above has released the lock that save_grab
    // takes itself.
    auto grabbed = save_grab(core.state);
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(text_of(grabbed.error()), "yedekten geri yükleme sürüyor — bitince yeniden dene");
    auto c = lock_controller(core.state);
    EXPECT_TRUE(list_sounds(c->library)->empty());
    // The refusal comes before a file name is claimed, so the folder is either absent or empty.
    EXPECT_FALSE(fs::exists(core.dirs.data() / "recordings") &&
                 !fs::is_empty(core.dirs.data() / "recordings"));
}

}  // namespace
}  // namespace tulmo::core
