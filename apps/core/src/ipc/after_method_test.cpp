/*
 * Drives the hook against a test core and checks its effects from outside: the events a subscriber
 * receives, the flags of the transcription queue, and whether the call blocks while the Controller
 * lock is taken. The method lists are also checked directly.
 */
#include "ipc/after_method.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "controller/transcribe_queue.h"
#include "protocol/events.h"

namespace tulmo::core {
namespace {

using base::Json;

// Empties the receiver without waiting and returns the event types in order of arrival. The first
// result that is not text ends the loop, so an empty vector means that nothing was pending when
// the hook returned.
std::vector<std::string> types_received(EventReceiver& rx) {
    std::vector<std::string> out;
    for (;;) {
        auto r = rx.try_recv();
        auto* text = std::get_if<EventText>(&r);
        if (!text) return out;
        auto v = base::parse_json(**text);
        out.push_back((*v)["params"]["type"].get<std::string>());
    }
}

TEST(AfterMethod, PublishesLibraryChangedOrSettingsChangedByTheMethodName) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    auto rx = state->event_sender().subscribe();
    struct Case {
        std::string method;
        Json result;
        std::vector<std::string> events;
    };
    Settings changed = default_settings();
    changed.speaker_volume = 0.25;
    // "Sounds.import" differs from a listed name only by its capital letter and must publish
    // nothing, because names are compared exactly. The last row gives a text where a volume
    // belongs, so the result does not read as settings.
    const std::vector<Case> cases = {
        {"sounds.import", Json::array(), {"library_changed"}},
        {"sounds.remove", nullptr, {"library_changed"}},
        {"packs.forget", nullptr, {"library_changed"}},
        {"library.import_spl", nullptr, {}},  // wakes transcription only
        {"sounds.set_kind", nullptr, {}},
        {"trash.restore", nullptr, {}},
        {"Sounds.import", nullptr, {}},
        {"ping", Json{{"version", "0.0.108"}}, {}},
        {"settings.set", settings_to_json(changed), {"settings_changed"}},
        {"settings.set", Json{{"mic_volume", "loud"}}, {}},
    };
    for (const auto& c : cases) {
        after_method_hook(state, c.method, c.result);
        // Draining after each case keeps one case's events from being counted in the next.
        EXPECT_EQ(types_received(rx), c.events) << c.method;
    }

    // The loop has already consumed its events, so the hook runs once more to have a message whose
    // settings can be compared in full.
    after_method_hook(state, "settings.set", settings_to_json(changed));
    auto r = rx.try_recv();
    auto v = base::parse_json(*std::get<EventText>(r));
    EXPECT_EQ((*v)["params"]["settings"], settings_to_json(changed));
}

// A method of the wake list asks for a run when transcription and its
// automatic mode are both on, and only then; the request keeps any retry
// request and clears a cancel.
TEST(AfterMethod, WakesTheTranscriptionQueueWhenBothSettingsAreOn) {
    testing::TestCore core;
    TranscribeQueue& queue = *transcribe_queue();
    struct Case {
        std::string method;
        bool enabled;
        bool automatic;
        bool wakes;
    };
    const std::vector<Case> cases = {
        {"sounds.import", true, true, true},     {"library.import_spl", true, true, true},
        {"cloud.discord_add", true, true, true}, {"sounds.import", true, false, false},
        {"sounds.import", false, true, false},   {"sounds.remove", true, true, false},
        {"settings.set", true, true, false},
    };
    for (const auto& c : cases) {
        // The queue does not belong to this test core and keeps its flags between cases.
        // Cancelling first gives each case the same start: no run requested and the cancel flag
        // set.
        cancel_transcribe_queue(queue);
        {
            // The inner scope gives the lock back before the hook runs, since the hook takes the
            // same lock itself.
            ControllerGuard g = lock_controller(core.state);
            g->settings.transcribe.enabled = c.enabled;
            g->settings.transcribe.auto_ = c.automatic;
        }
        after_method_hook(core.state, c.method, nullptr);
        std::lock_guard lock(queue.mutex);
        EXPECT_EQ(queue.run_requested, c.wakes) << c.method;
        // A wake clears the cancel flag set above, while a case that wakes nothing leaves it set,
        // hence the negation.
        EXPECT_EQ(queue.cancel.load(), !c.wakes) << c.method;
        EXPECT_FALSE(queue.retry_failed);
    }
    // Leaves no run request behind for whatever uses the queue next.
    cancel_transcribe_queue(queue);
}

TEST(AfterMethod, TheListsAreExact) {
    EXPECT_TRUE(wakes_transcription("library.import_spl"));
    EXPECT_FALSE(changes_library("library.import_spl"));
    EXPECT_TRUE(wakes_transcription("cloud.discord_add"));
    EXPECT_FALSE(changes_library("cloud.discord_add"));
    EXPECT_TRUE(changes_library("cloud.upload"));
    EXPECT_FALSE(wakes_transcription("cloud.upload"));
    // The hook reaches its settings branch only when this is false; listing the name would replace
    // "settings_changed" with "library_changed".
    EXPECT_FALSE(changes_library("settings.set"));
}

// "ping" is in neither list and publishes nothing, yet the hook must still wait for the lock.
TEST(AfterMethod, WaitsForTheControllerLockEvenForAMethodThatNeverLocks) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    std::atomic<bool> hook_done{false};
    // Declared outside the block so that the join comes after the guard is released; joining
    // inside would wait forever for a hook that waits for the lock.
    std::thread hook;
    {
        ControllerGuard held = lock_controller(state);
        hook = std::thread([&] {
            after_method_hook(state, "ping", Json::object());
            hook_done = true;
        });
        // Gives a hook that ignores the lock time to finish and be noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(hook_done) << "the hook ran while another held the lock";
    }
    hook.join();
    EXPECT_TRUE(hook_done);
}

}  // namespace
}  // namespace tulmo::core
