/*
 * Keeps recent event texts in a ring that sender and receiver handles share under one mutex. Sends
 * are numbered by `tail`, and the text with position p lies in slot p % size together with p
 * itself, which is how a receiver tells its text from a newer one that replaced it. Each receiver
 * advances its own `next`; one that has caught up can leave a wake-up, which the next send or the
 * last release calls.
 */
#include "protocol/event_bus.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace tulmo::core {

namespace detail {

// Marks a slot without a text; zero would not do, as it is the position of the first send.
inline constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();

struct Slot {
    std::uint64_t position = kNoPosition;
    EventText text;
};

struct ReceiverState {
    std::uint64_t next = 0;
    std::function<void()> wake;
};

struct BusState {
    // At least one slot, since positions are taken modulo the size.
    explicit BusState(std::size_t capacity) : slots(std::max<std::size_t>(capacity, 1)) {}

    std::mutex mutex;
    std::vector<Slot> slots;  // allocated once
    std::uint64_t tail = 0;   // position of the next send
    std::size_t senders = 0;
    // Not owned: each entry belongs to an EventReceiver, which removes it before freeing it.
    std::vector<ReceiverState*> receivers;

    bool closed() const { return senders == 0; }

    // Under `mutex`.
    void wake_all() {
        for (auto* r : receivers) {
            if (!r->wake) continue;
            // Cleared before the call, so a kept wake-up runs once.
            auto wake = std::exchange(r->wake, nullptr);
            wake();
        }
    }
};

}  // namespace detail

using detail::BusState;
using detail::ReceiverState;

EventSender EventSender::create_bus(std::size_t capacity) {
    EventSender out;
    out.m_bus = std::make_shared<BusState>(capacity);
    out.m_bus->senders = 1;
    return out;
}

EventSender::EventSender(const EventSender& other) : m_bus(other.m_bus) {
    if (!m_bus) return;
    std::lock_guard lock(m_bus->mutex);
    ++m_bus->senders;
}

EventSender& EventSender::operator=(const EventSender& other) {
    if (this == &other) return *this;
    // The copy is counted before the old bus is released, so assigning between two handles of one
    // bus cannot bring the count to zero and close it.
    EventSender copy(other);
    return *this = std::move(copy);
}

EventSender& EventSender::operator=(EventSender&& other) noexcept {
    if (this == &other) return *this;
    release();
    m_bus = std::move(other.m_bus);
    return *this;
}

EventSender::~EventSender() { release(); }

void EventSender::release() {
    if (!m_bus) return;
    {
        // The lock ends before the reset below, which may destroy the mutex with the bus.
        std::lock_guard lock(m_bus->mutex);
        if (--m_bus->senders == 0) m_bus->wake_all();
    }
    m_bus.reset();
}

void EventSender::send(std::string text) const {
    if (!m_bus) return;
    // Allocated before the lock, so that the lock covers only the store.
    auto shared = std::make_shared<const std::string>(std::move(text));
    // Declared before the lock and so destroyed after it: an overwritten text is freed with the
    // mutex already released.
    EventText dropped;
    std::lock_guard lock(m_bus->mutex);
    // `tail` stays put here, so a position is used up only when a text is stored.
    if (m_bus->receivers.empty()) return;
    auto& slot = m_bus->slots[m_bus->tail % m_bus->slots.size()];
    slot.position = m_bus->tail;
    dropped = std::exchange(slot.text, std::move(shared));
    ++m_bus->tail;
    m_bus->wake_all();
}

EventReceiver EventSender::subscribe() const {
    // The substitute bus has no sender, so its receiver reports closed at once.
    auto bus = m_bus ? m_bus : std::make_shared<BusState>(1);
    auto state = std::make_unique<ReceiverState>();
    std::lock_guard lock(bus->mutex);
    state->next = bus->tail;
    bus->receivers.push_back(state.get());
    return EventReceiver(std::move(bus), std::move(state));
}

std::size_t EventSender::receiver_count() const {
    if (!m_bus) return 0;
    std::lock_guard lock(m_bus->mutex);
    return m_bus->receivers.size();
}

EventReceiver::EventReceiver(std::shared_ptr<BusState> bus, std::unique_ptr<ReceiverState> state)
    : m_bus(std::move(bus)), m_state(std::move(state)) {}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : m_bus(std::move(other.m_bus)), m_state(std::move(other.m_state)) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
    if (this == &other) return *this;
    unsubscribe();
    m_bus = std::move(other.m_bus);
    m_state = std::move(other.m_state);
    return *this;
}

EventReceiver::~EventReceiver() { unsubscribe(); }

void EventReceiver::unsubscribe() {
    if (!m_bus || !m_state) return;
    // Outlives the lock below, so the texts are freed outside it.
    std::vector<EventText> released;
    {
        std::lock_guard lock(m_bus->mutex);
        auto& list = m_bus->receivers;
        list.erase(std::remove(list.begin(), list.end(), m_state.get()), list.end());
        // Nobody can read the retained texts any more: free them now rather
        // than when they are overwritten.
        if (list.empty()) {
            released.reserve(m_bus->slots.size());
            for (auto& slot : m_bus->slots) {
                slot.position = detail::kNoPosition;
                if (slot.text) released.push_back(std::move(slot.text));
            }
        }
    }
    // Freed only after leaving the list, so wake_all cannot reach a dead state.
    m_state.reset();
    m_bus.reset();
}

EventReceive EventReceiver::try_recv() {
    if (!m_bus || !m_state) return EventClosed{};
    std::lock_guard lock(m_bus->mutex);
    auto& bus = *m_bus;
    auto& next = m_state->next;
    if (next == bus.tail) {
        if (bus.closed()) return EventClosed{};
        return EventEmpty{};
    }
    const auto& slot = bus.slots[next % bus.slots.size()];
    if (slot.position == next) {
        ++next;
        return slot.text;
    }
    // Overwritten: the ring now starts `capacity` positions before the tail.
    const std::uint64_t oldest = bus.tail - bus.slots.size();
    // With 4 slots, tail 10 and next 3, slot 3 holds position 7; the oldest is 6, so 3 texts are
    // lost and reading resumes at 6.
    const std::uint64_t lost = oldest - next;
    next = oldest;
    return EventLagged{lost};
}

bool EventReceiver::wake_when_ready(std::function<void()> wake) {
    if (!m_bus || !m_state) return false;
    std::lock_guard lock(m_bus->mutex);
    // Checked under the lock that stores the wake-up, so no send can slip in between unnoticed.
    if (m_state->next != m_bus->tail || m_bus->closed()) return false;
    m_state->wake = std::move(wake);
    return true;
}

}  // namespace tulmo::core
