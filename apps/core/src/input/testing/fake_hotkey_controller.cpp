/*
 * Plays the controller for the dispatch tests and writes down each call as text. Two mutexes are
 * in use: m_controller is the lock the dispatch takes and releases, m_mutex guards the records.
 * Where both are held, m_controller is taken first, and new code must keep that order.
 */
#include "input/testing/fake_hotkey_controller.h"

#include "base/thread.h"

namespace tulmo::core::testing {

void FakeHotkeyController::lock() {
    m_controller.lock();
    m_locked = true;
}

void FakeHotkeyController::unlock() {
    m_locked = false;
    // Recorded while m_controller is still held, so no call made under the next lock can come
    // before it in the list.
    record("unlock");
    m_controller.unlock();
}

std::string FakeHotkeyController::held() const { return m_locked ? " (locked)" : " (unlocked)"; }

bool FakeHotkeyController::releasing_ends_hold() { return hold_running && hold_mode_hold; }

void FakeHotkeyController::end_translator_hold(const HotkeyTrigger& trigger) {
    record("end hold " + format_hotkey(Hotkey{false, false, false, false, trigger}) + held());
}

base::Status FakeHotkeyController::run_hotkey_action(const Hotkey& hotkey) {
    {
        // This block ends before record is called, because record locks m_mutex again and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(m_mutex);
        m_presses.push_back(hotkey);
    }
    record("run " + format_hotkey(hotkey) + held());
    if (set_grab_on_action) m_grab = true;
    if (set_clipboard_on_action) m_clipboard = set_clipboard_on_action;
    // The press, the call and the requests set above remain even when the action fails.
    if (action_error) return base::fail(*action_error);
    return {};
}

void FakeHotkeyController::start_pending_translator_work(std::shared_ptr<HotkeyController> self) {
    if (pending_translator_work && self.get() == this) {
        pending_translator_work = false;
        record("translator work" + held());
    }
}

std::optional<std::uint32_t> FakeHotkeyController::take_clipboard_translation_request() {
    // Taking empties the request, so a second take gets nothing.
    return std::exchange(m_clipboard, std::nullopt);
}

bool FakeHotkeyController::take_grab_request() { return std::exchange(m_grab, false); }

void FakeHotkeyController::translate_clipboard_from_hotkey(std::uint32_t clipboard_sequence) {
    // Locks the mutex directly, so no "unlock" is recorded and m_locked stays as it was.
    std::lock_guard controller(m_controller);
    record("clipboard " + std::to_string(clipboard_sequence) + " on " +
           std::string(base::current_thread_name()));
    std::lock_guard lock(m_mutex);
    // Counted after the call is recorded, so a test woken by wait_worker_calls finds it in
    // calls().
    ++m_worker_calls;
    m_changed.notify_all();
}

void FakeHotkeyController::save_grab() {
    std::lock_guard controller(m_controller);
    record("grab on " + std::string(base::current_thread_name()));
    std::lock_guard lock(m_mutex);
    ++m_worker_calls;
    m_changed.notify_all();
}

void FakeHotkeyController::record(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> FakeHotkeyController::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<Hotkey> FakeHotkeyController::presses() const {
    std::lock_guard lock(m_mutex);
    return m_presses;
}

bool FakeHotkeyController::wait_worker_calls(std::size_t n) {
    std::unique_lock lock(m_mutex);
    // n is the total since construction, not since the last wait; false means the time ran out.
    return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_worker_calls >= n; });
}

}  // namespace tulmo::core::testing
