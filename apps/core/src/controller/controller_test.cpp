/*
 * Runs the Controller against in-memory libraries and checks how it starts, what it makes of the
 * stored settings and how its lock behaves. Each settings case seeds a library through
 * library_with, builds a TestCore on it and reads the rows back with stored, which shows both the
 * settings in force and what the start wrote. The lock tests use an exception and a second thread.
 * Since stored locks for itself, it is called where the test holds no guard.
 */
#include "controller/controller.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "controller/testing/controller_testing.h"
#include "store/settings_rows.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using base::Json;

// With std::nullopt the settings row is missing altogether, which is a different case from a row
// with unusable content. The checks are EXPECT because ASSERT works only in functions that return
// void.
Library library_with(std::optional<Json> stored) {
    auto lib = open_memory_library();
    EXPECT_TRUE(lib) << lib.error().text();
    if (stored) {
        EXPECT_TRUE(put_setting(*lib, "core.settings", *stored));
    }
    return std::move(*lib);
}

// An empty result means that the key has no row, while a failed read is reported by the EXPECT.
// The temporary guard holds the lock to the end of the statement.
std::optional<Json> stored(const ControllerHandle& state, std::string_view key) {
    auto v = get_setting(lock_controller(state)->library, key);
    EXPECT_TRUE(v);
    return *v;
}

TEST(Controller, StartsWithTheDefaultSettingsAndABusWithoutSubscribers) {
    testing::TestCore core;
    {
        ControllerGuard c = lock_controller(core.state);
        EXPECT_EQ(c->settings, default_settings());
        EXPECT_EQ(c->events.receiver_count(), 0u);
        EXPECT_EQ(c->next_voice_id, 1u);
        EXPECT_TRUE(c->recorder && c->hold_recorder);
    }
    // The holder's sender and the Controller's reach the same bus.
    auto rx = core.state->event_sender().subscribe();
    lock_controller(core.state)->events.send("x");
    EXPECT_TRUE(std::holds_alternative<EventText>(rx.try_recv()));
    // Nothing was stored: no settings row, no rejected copy.
    EXPECT_FALSE(stored(core.state, "core.settings"));
    EXPECT_FALSE(stored(core.state, kRejectedSettingsKey));
}

TEST(Controller, TheStoredSettingsAreAppliedOrKeptAsideWhenUnusable) {
    Settings mine = default_settings();
    mine.speaker_volume = 0.5;
    mine.stop_all_hotkey = "F8";
    // The two bad records fail differently: this one has a number in mic_volume that is refused,
    // the next has text where a number belongs.
    Json refused = settings_to_json(default_settings());
    refused["mic_volume"] = 5.0;
    const Json wrong_shape = Json{{"mic_volume", "loud"}};
    struct Case {
        std::optional<Json> stored;
        Settings expected;
        std::optional<Json> kept;
    };
    const std::vector<Case> cases = {
        {std::nullopt, default_settings(), std::nullopt},
        {settings_to_json(mine), mine, std::nullopt},
        {wrong_shape, default_settings(), wrong_shape},
        // A record the apply refuses no longer stops the start.
        {refused, default_settings(), refused},
    };
    for (const auto& c : cases) {
        testing::TestCore core(library_with(c.stored));
        ASSERT_TRUE(core.state);
        EXPECT_EQ(lock_controller(core.state)->settings, c.expected);
        EXPECT_EQ(stored(core.state, kRejectedSettingsKey), c.kept);
        // The stored document stays as it was until a save replaces it.
        EXPECT_EQ(stored(core.state, "core.settings"), c.stored);
    }
    testing::TestCore core(library_with(settings_to_json(mine)));
    // The text "F8" from the stored settings must have become a registered hotkey with key 0x77
    // and its four flags false.
    const Hotkey f8{false, false, false, false, HotkeyTrigger::key(0x77)};
    EXPECT_TRUE(lock_controller(core.state)->hotkeys.contains(f8));
}

TEST(Controller, ADatabaseErrorWhileReadingTheSettingsFailsTheConstruction) {
    testing::DataDirScope dirs;
    Library lib = library_with(std::nullopt);
    // A missing table makes the read itself fail, whereas a missing row would just give the
    // defaults.
    ASSERT_TRUE(execute(lib.db(), "DROP TABLE settings"));
    auto [mic, mic_render] = engine::mixer_new();
    auto [speaker, speaker_render] = engine::mixer_new();
    auto c = controller_new(ControllerParts{std::move(lib), std::move(mic), std::move(speaker),
                                            mic_shared_new(), std::make_shared<SpeakerShared>()});
    EXPECT_FALSE(c);
}

TEST(Controller, TheLockIsExclusiveAndSurvivesAnAbortedHolder) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    try {
        ControllerGuard c = lock_controller(state);
        c->settings.mic_volume = 0.25;
        // Unwinding destroys the guard before the catch runs, and that releases the lock.
        throw std::runtime_error("aborted while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // The next caller locks at once and sees the state as it was left.
    EXPECT_EQ(lock_controller(state)->settings.mic_volume, 0.25);

    std::atomic<bool> second_in{false};
    // Declared outside the block so that the join comes after `held` is gone; joining inside would
    // wait forever for a thread that waits for this lock.
    std::thread other;
    {
        ControllerGuard held = lock_controller(state);
        other = std::thread([&] {
            ControllerGuard c = lock_controller(state);
            second_in = true;
        });
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(second_in);
        // Reaching the bus never waits for the lock.
        auto rx = state->event_sender().subscribe();
        state->event_sender().send("while locked");
        EXPECT_TRUE(std::holds_alternative<EventText>(rx.try_recv()));
    }
    other.join();
    EXPECT_TRUE(second_in);
}

}  // namespace
}  // namespace tulmo::core
