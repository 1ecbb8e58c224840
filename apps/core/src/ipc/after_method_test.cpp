#include "ipc/after_method.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "protocol/events.h"

namespace tulmo::core {
namespace {

using base::Json;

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
        EXPECT_EQ(types_received(rx), c.events) << c.method;
    }

    after_method_hook(state, "settings.set", settings_to_json(changed));
    auto r = rx.try_recv();
    auto v = base::parse_json(*std::get<EventText>(r));
    EXPECT_EQ((*v)["params"]["settings"], settings_to_json(changed));
}

TEST(AfterMethod, TheListsAreExact) {
    EXPECT_TRUE(wakes_transcription("library.import_spl"));
    EXPECT_FALSE(changes_library("library.import_spl"));
    EXPECT_TRUE(wakes_transcription("cloud.discord_add"));
    EXPECT_FALSE(changes_library("cloud.discord_add"));
    EXPECT_TRUE(changes_library("cloud.upload"));
    EXPECT_FALSE(wakes_transcription("cloud.upload"));
    EXPECT_FALSE(changes_library("settings.set"));
}

TEST(AfterMethod, WaitsForTheControllerLockEvenForAMethodThatNeverLocks) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    std::atomic<bool> hook_done{false};
    std::thread hook;
    {
        ControllerGuard held = lock_controller(state);
        hook = std::thread([&] {
            after_method_hook(state, "ping", Json::object());
            hook_done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(hook_done) << "the hook ran while another held the lock";
    }
    hook.join();
    EXPECT_TRUE(hook_done);
}

}  // namespace
}  // namespace tulmo::core
