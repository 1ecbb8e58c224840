#pragma once

// The headless OverlayHost: windows are records the test reads, the
// foreground, the monitors and whether a focus request is granted are
// scripted. Posted functions run at once on the calling thread, under one
// lock, so that they keep their order.

#include <map>
#include <mutex>
#include <string>

#include "platform/webview/overlay_host.h"

namespace tulmo::platform {

class ScriptedOverlayHost final : public OverlayHost {
  public:
    struct Window {
        WindowId id = 0;
        WindowSize size;
        bool has_size = true;
        bool visible = false;
        int x = 0;
        int y = 0;
        bool no_activate = true;
        bool override_redirect = false;
        bool click_through = false;
    };

    // Windows "overlay" (720 × 460) and "menu" (980 × 600), hidden; one
    // 1920 × 1080 primary monitor; no foreground.
    ScriptedOverlayHost();

    void post(std::function<void()> fn) override;
    WindowId window(std::string_view label) override;
    std::optional<WindowSize> size(std::string_view label) override;
    bool visible(std::string_view label) override;
    void set_no_activate(std::string_view label, bool on) override;
    void set_override_redirect(std::string_view label, bool on) override;
    void set_click_through(std::string_view label) override;
    void move_show_raise(std::string_view label, int x, int y) override;
    bool present_and_confirm(std::string_view label) override;
    void hide(std::string_view label) override;
    bool has_focus(std::string_view label) override;
    std::optional<ForegroundWindow> foreground() override;
    void focus_window(WindowId id) override;
    std::vector<OverlayMonitor> monitors() override;

    // Scripting.
    void remove_window(const std::string& label);
    void drop_size(const std::string& label);
    void set_foreground(std::optional<ForegroundWindow> fg);
    void set_refuse_focus(bool refuse);
    void set_monitors(std::vector<OverlayMonitor> monitors);
    std::optional<Window> window_record(const std::string& label);
    // The windows handed the focus by focus_window, in order.
    std::vector<WindowId> handed_focus();

  private:
    std::recursive_mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
    std::optional<ForegroundWindow> m_foreground;
    std::vector<OverlayMonitor> m_monitors;
    std::vector<WindowId> m_handed;
    bool m_refuse_focus = false;
};

}  // namespace tulmo::platform
