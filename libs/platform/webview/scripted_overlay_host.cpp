/*
 * Keeps a set of overlay windows in memory: calls find a window by its label and read or change
 * its record. Focus is one optional foreground value, written by presenting, hiding, handing the
 * focus over and scripting, and compared with window ids by the queries. Apart from the
 * constructor, every method takes the same recursive mutex. A label that is not in the map gives
 * an empty answer or changes nothing.
 */
#include "platform/webview/scripted_overlay_host.h"

namespace tulmo::platform {

namespace {

constexpr WindowId kOverlayId = 0x1000001;
constexpr WindowId kMenuId = 0x1000002;

}  // namespace

ScriptedOverlayHost::ScriptedOverlayHost() {
    // Fields left out here keep their defaults, so both windows start with a known size and with
    // no_activate on.
    m_windows["overlay"] = Window{kOverlayId, {720, 460}};
    m_windows["menu"] = Window{kMenuId, {980, 600}};
    m_monitors = {OverlayMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true}};
}

void ScriptedOverlayHost::post(std::function<void()> fn) {
    // The mutex is recursive because `fn` may call this host again on the same thread, which would
    // deadlock on a plain one. Other threads wait until `fn` has finished.
    std::lock_guard lock(m_mutex);
    fn();
}

WindowId ScriptedOverlayHost::window(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // 0 stands for "no such window"; both ids above are non-zero.
    return it == m_windows.end() ? 0 : it->second.id;
}

std::optional<WindowSize> ScriptedOverlayHost::size(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // After drop_size the window still exists, yet the caller gets the same nullopt as for an
    // unknown label.
    if (it == m_windows.end() || !it->second.has_size) return std::nullopt;
    return it->second.size;
}

bool ScriptedOverlayHost::visible(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.visible;
}

void ScriptedOverlayHost::set_no_activate(std::string_view label, bool on) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) it->second.no_activate = on;
}

void ScriptedOverlayHost::set_override_redirect(std::string_view label, bool on) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) it->second.override_redirect = on;
}

void ScriptedOverlayHost::set_click_through(std::string_view label) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) it->second.click_through = true;
}

void ScriptedOverlayHost::move_show_raise(std::string_view label, int x, int y) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        it->second.x = x;
        it->second.y = y;
        // The foreground is left alone: showing a window does not give it the focus.
        it->second.visible = true;
    }
}

bool ScriptedOverlayHost::present_and_confirm(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // no_activate starts on, so this refuses until set_no_activate(label, false) has run. A
    // refusal leaves the foreground as it was.
    if (it == m_windows.end() || m_refuse_focus || it->second.no_activate) return false;
    m_foreground = ForegroundWindow{it->second.id, std::nullopt, false};
    return true;
}

void ScriptedOverlayHost::hide(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    it->second.visible = false;
    // A hidden window loses the focus to nobody in particular.
    if (m_foreground && m_foreground->id == it->second.id) m_foreground.reset();
}

bool ScriptedOverlayHost::has_focus(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && m_foreground && m_foreground->id == it->second.id;
}

std::optional<ForegroundWindow> ScriptedOverlayHost::foreground() {
    std::lock_guard lock(m_mutex);
    return m_foreground;
}

void ScriptedOverlayHost::focus_window(WindowId id) {
    std::lock_guard lock(m_mutex);
    // The id is not looked up in m_windows and m_refuse_focus is not consulted, so a window
    // outside this host can be given the focus. Repeated ids are all kept.
    m_handed.push_back(id);
    m_foreground = ForegroundWindow{id, std::nullopt, false};
}

std::vector<OverlayMonitor> ScriptedOverlayHost::monitors() {
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

void ScriptedOverlayHost::remove_window(const std::string& label) {
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
}

void ScriptedOverlayHost::drop_size(const std::string& label) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end()) it->second.has_size = false;
}

void ScriptedOverlayHost::set_foreground(std::optional<ForegroundWindow> fg) {
    std::lock_guard lock(m_mutex);
    m_foreground = std::move(fg);
}

void ScriptedOverlayHost::set_refuse_focus(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuse_focus = refuse;
}

void ScriptedOverlayHost::set_monitors(std::vector<OverlayMonitor> monitors) {
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

std::optional<ScriptedOverlayHost::Window> ScriptedOverlayHost::window_record(
    const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    // A copy made under the lock: later calls do not change what the caller holds.
    return it->second;
}

std::vector<WindowId> ScriptedOverlayHost::handed_focus() {
    std::lock_guard lock(m_mutex);
    return m_handed;
}

}  // namespace tulmo::platform
