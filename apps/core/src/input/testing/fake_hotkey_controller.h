#pragma once

// A Controller side of the hotkey dispatch that records what it is asked,
// in order, with whether the lock was held, and answers what the test set.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/hotkey_dispatch.h"

namespace tulmo::core::testing {

class FakeHotkeyController final : public HotkeyController {
  public:
    // What the test sets.
    bool hold_running = false;
    bool hold_mode_hold = true;
    std::optional<std::string> action_error;  // run_hotkey_action fails with it
    bool set_grab_on_action = false;
    std::optional<std::uint32_t> set_clipboard_on_action;
    bool pending_translator_work = false;

    void lock() override;
    void unlock() override;
    bool releasing_ends_hold() override;
    void end_translator_hold(const HotkeyTrigger& trigger) override;
    base::Status run_hotkey_action(const Hotkey& hotkey) override;
    void start_pending_translator_work(std::shared_ptr<HotkeyController> self) override;
    std::optional<std::uint32_t> take_clipboard_translation_request() override;
    bool take_grab_request() override;
    void translate_clipboard_from_hotkey(std::uint32_t clipboard_sequence) override;
    void save_grab() override;

    // The calls so far, e.g. "run Ctrl+K (locked)", "unlock", "grab on tulmo-grab".
    std::vector<std::string> calls() const;
    std::vector<Hotkey> presses() const;
    // Waits up to 2 s until `n` calls of the worker threads were recorded.
    bool wait_worker_calls(std::size_t n);

  private:
    void record(std::string call);
    std::string held() const;

    std::mutex m_controller;  // the Controller's one mutex
    bool m_locked = false;
    bool m_grab = false;
    std::optional<std::uint32_t> m_clipboard;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<Hotkey> m_presses;
    std::size_t m_worker_calls = 0;
};

}  // namespace tulmo::core::testing
