#pragma once

// The event bus: a broadcast channel of finished event texts.
//
// A ring of kEventBusCapacity texts. Each send stores its text in the next
// slot, overwriting the oldest; a receiver starts at the position of the next
// send and never sees older texts. A receiver that has not taken a text before
// kEventBusCapacity newer ones were sent has lost the overwritten ones: its
// next receive reports how many (`EventLagged`), and the one after that gives
// the oldest text the ring still holds. The bus closes when the last sender is
// dropped; receivers then get the remaining texts and `EventClosed`.
//
// Sending never waits for a receiver: it takes only the bus's own short lock,
// from any thread, also while the Controller lock is held. Texts are shared
// between receivers, never copied.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace tulmo::core {

// Enough for the frequent events (status, voice meter, translator level) of a
// few seconds, so that a subscriber that stalls briefly loses nothing, while
// one that stopped reading costs a bounded, small amount of memory.
inline constexpr std::size_t kEventBusCapacity = 256;

using EventText = std::shared_ptr<const std::string>;

struct EventLagged {
    std::uint64_t lost = 0;
};
struct EventEmpty {};
struct EventClosed {};
using EventReceive = std::variant<EventText, EventLagged, EventEmpty, EventClosed>;

namespace detail {
struct BusState;
struct ReceiverState;
}  // namespace detail

class EventReceiver;

// A sending handle; copies share the bus. The bus closes when the last one is
// dropped.
class EventSender {
  public:
    // A new bus with no receiver, and its first sender.
    static EventSender create_bus(std::size_t capacity = kEventBusCapacity);

    EventSender() = default;  // no bus: sends are dropped, subscribing gives a closed receiver
    EventSender(const EventSender& other);
    EventSender& operator=(const EventSender& other);
    EventSender(EventSender&& other) noexcept = default;
    EventSender& operator=(EventSender&& other) noexcept;
    ~EventSender();

    // Offers a text to every receiver; dropped when there is none.
    void send(std::string text) const;
    // A receiver that sees only texts sent after this call.
    EventReceiver subscribe() const;
    std::size_t receiver_count() const;

  private:
    void release();
    std::shared_ptr<detail::BusState> m_bus;
};

// One subscriber's position in the bus. Move-only; dropping it unsubscribes.
class EventReceiver {
  public:
    EventReceiver(EventReceiver&& other) noexcept;
    EventReceiver& operator=(EventReceiver&& other) noexcept;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver();

    // The next text, or that texts were lost, or that nothing is there yet,
    // or that the bus is closed and drained.
    EventReceive try_recv();

    // When nothing is there to receive, keeps `wake` to be called once, by
    // the next send or the closing of the bus (on that thread, under the
    // bus's lock: it must only hand the wake-up on, for example post it to an
    // executor) and returns true. Returns false, keeping nothing, when a
    // receive would give something now. A later call replaces the kept one.
    bool wake_when_ready(std::function<void()> wake);

  private:
    friend class EventSender;
    EventReceiver(std::shared_ptr<detail::BusState> bus,
                  std::unique_ptr<detail::ReceiverState> state);
    void unsubscribe();

    std::shared_ptr<detail::BusState> m_bus;
    std::unique_ptr<detail::ReceiverState> m_state;
};

}  // namespace tulmo::core
