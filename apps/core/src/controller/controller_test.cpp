#include "controller/controller.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;

TEST(Controller, StartsWithTheDefaultSettingsAndABusWithoutSubscribers) {
    auto state = share_controller(controller_new());
    {
        ControllerGuard c = lock_controller(state);
        EXPECT_EQ(c->settings, default_settings());
        EXPECT_EQ(c->events.receiver_count(), 0u);
    }
    // The holder's sender and the Controller's reach the same bus.
    auto rx = state->event_sender().subscribe();
    lock_controller(state)->events.send("x");
    EXPECT_TRUE(std::holds_alternative<EventText>(rx.try_recv()));
}

TEST(Controller, TheLockIsExclusiveAndSurvivesAnAbortedHolder) {
    auto state = share_controller(controller_new());
    try {
        ControllerGuard c = lock_controller(state);
        c->settings.mic_volume = 0.25;
        throw std::runtime_error("aborted while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // The next caller locks at once and sees the state as it was left.
    EXPECT_EQ(lock_controller(state)->settings.mic_volume, 0.25);

    std::atomic<bool> second_in{false};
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
