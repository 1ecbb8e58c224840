/*
 * Turns settings JSON into the overlay's shared state, and works out which monitor and corner its
 * windows get. The hotkey text is kept under the state's mutex and the other settings in atomics,
 * so threads can read them without the lock. The placement functions are pure and work on monitor
 * lists handed to them, while MenuToggleGate keeps its own lock and time stamp.
 */
#include "overlay/overlay_state.h"

#include <algorithm>
#include <cmath>

namespace tulmo::ui {

namespace {

using platform::OverlayMonitor;
using platform::Rect;

constexpr std::chrono::milliseconds kToggleGap{600};

// The numbers are those of CardPos; a missing, mistyped or unknown value gives 0, the top centre.
std::uint8_t card_pos_of(const base::Json& translator) {
    if (!translator.is_object()) return 0;
    auto it = translator.find("card_pos");
    if (it == translator.end() || !it->is_string()) return 0;
    const std::string& pos = it->get_ref<const std::string&>();
    if (pos == "top_left") return 1;
    if (pos == "top_right") return 2;
    if (pos == "bottom") return 3;
    return 0;
}

bool card_flag_of(const base::Json& translator) {
    if (!translator.is_object()) return false;
    auto it = translator.find("overlay");
    return it != translator.end() && it->is_boolean() && it->get<bool>();
}

std::uint16_t monitor_index_of(const base::Json& settings) {
    auto it = settings.find("overlay_screen");
    if (it == settings.end()) return kNoMonitor;
    if (it->is_number_unsigned()) {
        // Clamped before narrowing: 65535 would otherwise read as kNoMonitor and 65536 would wrap
        // to 0.
        return std::uint16_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), kMaxMonitorIndex));
    }
    // Also true for unsigned numbers, which is why those are handled first; a Json built from a
    // plain int, even a positive one, lands here.
    if (it->is_number_integer()) {
        const auto n = it->get<std::int64_t>();
        if (n < 0) return kNoMonitor;
        return std::uint16_t(std::min<std::int64_t>(n, kMaxMonitorIndex));
    }
    return kNoMonitor;
}

long long overlap(const Rect& a, const Rect& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides must be positive: rectangles apart on both axes give two negative lengths, whose
    // product would look like a real area.
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// The object counts as the complete settings: a key that is absent resets its value, so one
// without menu_hotkey clears the stored text.
void apply_overlay_settings(OverlayState& state, const base::Json& settings) {
    if (!settings.is_object()) return;
    std::optional<std::string> hotkey;
    if (auto it = settings.find("menu_hotkey"); it != settings.end() && it->is_string()) {
        hotkey = it->get<std::string>();
    }
    {
        std::lock_guard lock(state.mutex);
        if (hotkey != state.menu_hotkey) {
            state.menu_hotkey = std::move(hotkey);
            // Called with the mutex held, so it may only post; reading the text back through
            // stored_menu_hotkey from inside it would deadlock.
            if (state.reregister) state.reregister();
        }
    }
    const base::Json* translator = nullptr;
    if (auto it = settings.find("translator"); it != settings.end()) translator = &*it;
    static const base::Json none;
    const base::Json& t = translator ? *translator : none;
    state.card.store(card_flag_of(t), std::memory_order_relaxed);
    state.card_pos.store(card_pos_of(t), std::memory_order_relaxed);
    state.monitor_index.store(monitor_index_of(settings), std::memory_order_relaxed);
}

std::optional<std::string> stored_menu_hotkey(OverlayState& state) {
    std::lock_guard lock(state.mutex);
    return state.menu_hotkey;
}

std::optional<OverlayMonitor> list_monitors(std::vector<OverlayMonitor> monitors,
                                            std::uint16_t index) {
    if (index == kNoMonitor) return std::nullopt;
    // Sorts its own copy, so the caller's order stays; monitors with the same corner keep their
    // listed order.
    std::stable_sort(monitors.begin(), monitors.end(),
                     [](const OverlayMonitor& a, const OverlayMonitor& b) {
                         if (a.full.left != b.full.left) return a.full.left < b.full.left;
                         return a.full.top < b.full.top;
                     });
    if (index >= monitors.size()) return std::nullopt;
    return monitors[index];
}

std::optional<OverlayMonitor> monitor_of(const std::vector<OverlayMonitor>& monitors,
                                         const std::optional<Rect>& rect) {
    if (monitors.empty()) return std::nullopt;
    if (rect) {
        const OverlayMonitor* best = nullptr;
        long long best_area = 0;
        for (const OverlayMonitor& m : monitors) {
            const long long area = overlap(m.full, *rect);
            // Strictly greater: on a tie the earlier monitor wins, and with no overlap best stays
            // null and the primary is tried.
            if (area > best_area) {
                best_area = area;
                best = &m;
            }
        }
        if (best) return *best;
    }
    for (const OverlayMonitor& m : monitors) {
        if (m.primary) return m;
    }
    return monitors.front();
}

// Integer division of int32 values rounds toward zero, as the placement asks.
Point card_position(std::uint8_t pos, int w, int h, const OverlayMonitor& m) {
    const int cx = m.full.left + (m.full.right - w - m.full.left) / 2;
    switch (pos) {
        case 3:
            // The lower edge is the higher of the two bottoms, which keeps the card above a panel:
            // with 1080 and 1040 a card 460 high starts at 580.
            return {cx, std::min(m.full.bottom, m.work.bottom) - h};
        case 2:
            return {m.full.right - w, m.full.top};
        case 1:
            return {m.full.left, m.full.top};
        default:
            return {cx, m.full.top};
    }
}

Point menu_position(int w, int h, const Rect& m) {
    return {m.left + (m.right - w - m.left) / 2, m.top + (m.bottom - h - m.top) / 2};
}

bool foreground_fullscreen(const std::optional<platform::ForegroundWindow>& fg, const Rect& m) {
    if (!fg) return false;
    if (fg->fullscreen) return true;
    if (!fg->rect) return false;
    const Rect& r = *fg->rect;
    return r.left <= m.left && r.top <= m.top && r.right >= m.right && r.bottom >= m.bottom;
}

bool MenuToggleGate::pass() {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    // Exactly 600 ms passes. A refusal leaves the stamp alone, so a steady stream of requests
    // still gets one through per gap. Check and stamp share one lock, or two threads could both
    // pass.
    if (m_last && (now < *m_last || now - *m_last < kToggleGap)) return false;
    m_last = now;
    return true;
}

}  // namespace tulmo::ui
