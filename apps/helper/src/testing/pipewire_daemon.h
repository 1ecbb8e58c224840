#pragma once

// A private PipeWire with its PulseAudio service (pipewire-pulse) for tests,
// in a 0700 folder that is its XDG_RUNTIME_DIR; it reads its configuration
// from the given XDG_CONFIG_HOME. No session manager runs, so nothing links
// devices: the tests look at which devices exist, not at sound.

#include <filesystem>
#include <memory>
#include <string>

#include <sys/types.h>

namespace tulmo::helper::testing {

class PipeWireDaemon {
  public:
    // Nothing (and the reason) when it cannot start here.
    static std::unique_ptr<PipeWireDaemon> start(std::string* why,
                                                 const std::filesystem::path& config_home);
    ~PipeWireDaemon();
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    std::string server() const { return "unix:" + (m_dir / "pulse" / "native").string(); }
    // Its XDG_RUNTIME_DIR, where PipeWire's own clients (pw-metadata) find it.
    const std::filesystem::path& runtime_dir() const { return m_dir; }
    // Restarts pipewire-pulse alone (PipeWire itself keeps running).
    bool restart_pulse(std::string* why);
    // "pactl list short <what>", or empty when pactl fails.
    std::string pactl_list(const std::string& what) const;

  private:
    PipeWireDaemon() = default;
    pid_t spawn(const std::string& program);
    bool wait_ready();
    static void stop(pid_t& pid);

    std::filesystem::path m_dir;
    std::filesystem::path m_config;
    pid_t m_pipewire = -1;
    pid_t m_pulse = -1;
};

}  // namespace tulmo::helper::testing
