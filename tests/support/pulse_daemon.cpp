/*
 * Takes the daemon's client entries and appends the choice of the pulse backend.
 */
#include "support/pulse_daemon.h"

namespace tulmo::testsupport {

std::vector<std::string> core_audio_env(const PulseDaemon& daemon) {
    std::vector<std::string> env = daemon.client_env();
    env.push_back("TULMO_AUDIO_BACKEND=pulse");
    return env;
}

}  // namespace tulmo::testsupport
