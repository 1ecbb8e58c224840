/*
 * Runs the event bus through its sender and receiver handles and checks what a receiver gets, how
 * it learns that it fell behind, when the bus closes and when a wake-up callback runs. The tests
 * work on one thread, so the order of the calls alone decides each result. Checks on a run of
 * texts go through drain, which empties a receiver into a list that can be compared whole; the
 * others look at a single receive or at a counter.
 */
#include "protocol/event_bus.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// What the receiver holds now, as text: each event's text, "lag N",
// "closed"; stops at the first empty receive.
std::vector<std::string> drain(EventReceiver& rx) {
    std::vector<std::string> out;
    for (;;) {
        EventReceive r = rx.try_recv();
        if (auto* text = std::get_if<EventText>(&r)) {
            // The first star follows the pointer into the variant, the second the shared pointer
            // to the text.
            out.push_back(**text);
        } else if (auto* lag = std::get_if<EventLagged>(&r)) {
            out.push_back("lag " + std::to_string(lag->lost));
        } else if (std::holds_alternative<EventClosed>(r)) {
            out.push_back("closed");
            // Closed must end the loop by itself, since no empty receive need follow it.
            return out;
        } else {
            return out;
        }
    }
}

TEST(EventBus, ReceiversSeeOnlyLaterTextsAllInTheSameOrder) {
    auto tx = EventSender::create_bus();
    tx.send("before anyone listens");
    auto a = tx.subscribe();
    tx.send("1");
    auto b = tx.subscribe();
    tx.send("2");
    tx.send("3");
    EXPECT_EQ(drain(a), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(drain(b), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(tx.receiver_count(), 2u);
}

TEST(EventBus, AReceiverMoreThanTheCapacityBehindLearnsHowManyItLostThenGetsTheOldest) {
    auto tx = EventSender::create_bus(kEventBusCapacity);
    auto slow = tx.subscribe();
    auto fast = tx.subscribe();
    std::vector<std::string> fast_seen;
    for (int i = 0; i < 300; ++i) {
        tx.send(std::to_string(i));
        // Emptying slow here makes its later loss count from 10 and not from 0.
        if (i == 9) {
            auto early = drain(slow);
            ASSERT_EQ(early.size(), 10u);  // 0..9 taken in time
        }
        auto got = drain(fast);
        fast_seen.insert(fast_seen.end(), got.begin(), got.end());
    }
    ASSERT_EQ(fast_seen.size(), 300u);
    // slow took 0..9; 10..299 were sent since, 290 > 256: 34 lost.
    auto rest = drain(slow);
    // One lag entry, then the 256 texts still held: 10 + 34 = 44 is the oldest of them and 299 the
    // newest.
    ASSERT_EQ(rest.size(), 1u + kEventBusCapacity);
    EXPECT_EQ(rest[0], "lag 34");
    EXPECT_EQ(rest[1], "44");
    EXPECT_EQ(rest.back(), "299");
}

TEST(EventBus, ClosesWhenTheLastSenderGoesAfterTheRemainingTexts) {
    auto tx = EventSender::create_bus();
    auto rx = tx.subscribe();
    {
        EventSender copy = tx;
        copy.send("a");
        tx = EventSender();  // the original goes first; the copy keeps the bus open
        EXPECT_EQ(drain(rx), (std::vector<std::string>{"a"}));
        copy.send("b");
    }
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"b", "closed"}));
    // A default-made sender has no bus, so its receiver reports closed, not empty.
    EXPECT_TRUE(std::holds_alternative<EventClosed>(EventSender().subscribe().try_recv()));
}

TEST(EventBus, TheWakeUpComesOnceWithTheNextSendAndNeverWhenSomethingIsReady) {
    auto tx = EventSender::create_bus();
    auto rx = tx.subscribe();
    int wakes = 0;
    ASSERT_TRUE(rx.wake_when_ready([&] { ++wakes; }));
    tx.send("x");
    tx.send("y");
    // The send of "x" used the callback up; "y" found none waiting.
    EXPECT_EQ(wakes, 1);
    // Something is there: nothing is kept, the caller receives at once.
    EXPECT_FALSE(rx.wake_when_ready([&] { ++wakes; }));
    // The receiver has to be emptied first, or the next registration would be refused again.
    drain(rx);
    ASSERT_TRUE(rx.wake_when_ready([&] { ++wakes; }));
    tx = EventSender();  // closing wakes too
    EXPECT_EQ(wakes, 2);
    // Closed counts as ready, so nothing is registered and the count stays at 2.
    EXPECT_FALSE(rx.wake_when_ready([&] { ++wakes; }));
}

TEST(EventBus, WithoutReceiversTextsAreDroppedAndNoneIsHeld) {
    auto tx = EventSender::create_bus();
    // Watches the text without keeping it alive.
    std::weak_ptr<const std::string> held;
    {
        auto rx = tx.subscribe();
        tx.send("kept while a receiver may read it");
        // r shares ownership of the text, so it has to leave scope along with rx before the expiry
        // check below.
        auto r = rx.try_recv();
        held = std::get<EventText>(r);
        EXPECT_FALSE(held.expired());
    }
    EXPECT_TRUE(held.expired()) << "the last receiver took the ring's texts with it";
    for (int i = 0; i < 1000; ++i) tx.send("nobody listens");
    auto rx = tx.subscribe();
    EXPECT_TRUE(std::holds_alternative<EventEmpty>(rx.try_recv()));
}

}  // namespace
}  // namespace tulmo::core
