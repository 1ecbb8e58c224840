/*
 * Checks what the doctor reads out of a sound server's configuration, using configurations built
 * in memory. server() gives the base set-up, with_echo_cancel() adds a canceller to it, and the
 * two table tests pass the results to comms_filter_effects and server_ducking. The first table
 * covers which filters count and which effects their arguments leave on; the second covers role
 * groups, default arguments and the three possible answers about ducking.
 */
#include "doctor/server_findings.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

using platform::audio::ServerConfig;
using platform::audio::ServerDevice;
using platform::audio::ServerModule;
using platform::audio::ServerRecorder;

// A server with Tulmo's virtual microphone, a real microphone and speakers.
ServerConfig server() {
    // The device initialisers are positional: name, description, owning module, the master a
    // source stands on, and the sink it monitors. The tulmo_mic names have to agree with the
    // platform constants that our_source compares with, or no filter in the tables would count.
    ServerConfig c;
    c.sinks = {{"speakers", "Hoparlör", 0u, "", ""},
               {"tulmo_mic_sink", "Tulmo Mikrofon Girişi", 7u, "", ""}};
    c.sources = {{"speakers.monitor", "", 0u, "", "speakers"},
                 {"mic", "Mikrofon", 1u, "", ""},
                 {"tulmo_mic_sink.monitor", "", 7u, "", "tulmo_mic_sink"},
                 {"tulmo_mic", "Tulmo Mikrofon", 8u, "tulmo_mic_sink.monitor", ""}};
    return c;
}

// An echo canceller loaded as module 20 with `argument`, whose source stands
// on `master` (empty: no source, only the argument tells).
ServerConfig with_echo_cancel(const std::string& argument, const std::string& master) {
    ServerConfig c = server();
    // Index 20 ties the module to the devices below: echo_cancel_master finds the source through
    // its owning module, and no device of server() belongs to 20.
    c.modules.push_back({20, "module-echo-cancel", argument});
    if (!master.empty()) {
        c.sinks.push_back({"ec_sink", "", 20u, "speakers", ""});
        // The canceller's own sink monitor has the same owner and comes first in the list. It must
        // be passed over, because only ec_source names what is being recorded.
        c.sources.push_back({"ec_sink.monitor", "", 20u, "", "ec_sink"});
        c.sources.push_back({"ec_source", "", 20u, master, ""});
    }
    return c;
}

TEST(ServerFindings, FiltersRecordingTheVirtualMicrophone) {
    struct Case {
        const char* what;
        ServerConfig config;
        // Compared as an exact vector, so a row has to list its effects in sorted order: AEC, AGC,
        // NS.
        std::vector<std::string> want;
    };
    ServerConfig pw_echo = server();
    pw_echo.pipewire = true;
    // An echo-cancel node counts as AEC and NS by its link group alone, without AGC; the node's
    // name plays no part.
    pw_echo.recorders.push_back(
        {"tulmo_mic", {{"node.link-group", "echo-cancel-1234-18"}, {"node.name", "ec-capture"}}});
    ServerConfig pw_chain = server();
    pw_chain.pipewire = true;
    // A filter chain is judged by its names in lower case: "Noise Canceling source" holds "noise"
    // and so gives NS, while "equalizer" below holds none of the searched words and gives nothing.
    pw_chain.recorders.push_back({"tulmo_mic_sink.monitor",
                                  {{"node.link-group", "filter-chain-99-3"},
                                   {"node.description", "Noise Canceling source"}}});
    ServerConfig pw_eq = server();
    pw_eq.recorders.push_back(
        {"tulmo_mic", {{"node.link-group", "filter-chain-99-4"}, {"node.name", "equalizer"}}});
    ServerConfig pw_real = server();
    pw_real.recorders.push_back({"mic", {{"node.link-group", "echo-cancel-1234-18"}}});
    // Module 20 runs speex with its defaults and gives all three effects. Module 21 owns no
    // source, so its argument decides; with noise suppression off, webrtc adds AEC and AGC. The
    // repeats must collapse to one of each.
    ServerConfig two = with_echo_cancel("source_master=tulmo_mic aec_method=speex", "tulmo_mic");
    two.modules.push_back(
        {21, "module-echo-cancel",
         "source_master=tulmo_mic_sink.monitor aec_args=\"noise_suppression=0\""});
    // In the row whose argument says "mic" while the source stands on tulmo_mic, the source wins
    // and the canceller counts. With an empty master there is no such source, and source_master is
    // used instead.
    const std::vector<Case> cases = {
        {"no filter", server(), {}},
        {"webrtc with its defaults",
         with_echo_cancel("source_master=tulmo_mic", "tulmo_mic"),
         {"AEC", "AGC", "NS"}},
        {"webrtc told to keep the gain and the noise",
         with_echo_cancel("source_master=tulmo_mic aec_method=webrtc "
                          "aec_args='analog_gain_control=0 noise_suppression=false'",
                          "tulmo_mic"),
         {"AEC"}},
        {"webrtc with the digital gain only",
         with_echo_cancel("aec_args=\"analog_gain_control=no digital_gain_control=yes\"",
                          "tulmo_mic_sink.monitor"),
         {"AEC", "AGC", "NS"}},
        {"speex without denoise",
         with_echo_cancel("aec_method=speex aec_args=\"denoise=0 agc=0\"", "tulmo_mic"),
         {"AEC"}},
        {"the null canceller", with_echo_cancel("aec_method=null", "tulmo_mic"), {}},
        {"the source says what it records, not the argument",
         with_echo_cancel("source_master=mic", "tulmo_mic"),
         {"AEC", "AGC", "NS"}},
        {"a canceller on the real microphone", with_echo_cancel("source_master=mic", "mic"), {}},
        {"only the argument names our source",
         with_echo_cancel("source_master=tulmo_mic", ""),
         {"AEC", "AGC", "NS"}},
        {"two cancellers, names once each", two, {"AEC", "AGC", "NS"}},
        {"PipeWire echo-cancel node", pw_echo, {"AEC", "NS"}},
        {"PipeWire noise filter chain on the sink's monitor", pw_chain, {"NS"}},
        {"PipeWire equaliser chain", pw_eq, {}},
        {"PipeWire node on the real microphone", pw_real, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(comms_filter_effects(c.config), c.want);
    }
}

TEST(ServerFindings, DuckingOfTulmosRolelessStreams) {
    struct Case {
        const char* what;
        std::vector<ServerModule> modules;
        bool pipewire;
        // Three answers: true, false, and nothing when the rule can't be read. The comparison
        // below keeps nothing apart from false.
        std::optional<bool> on;
        const char* mode;
    };
    // Empty arguments mean trigger "phone", targets "music,video" and volume 20%, which leave
    // roleless streams alone. Groups pair up by position: in "event/phone" with "any/no_role" and
    // "10%/-30dB", the first trigger is no voice chat, so the second group decides and reports
    // -30dB.
    const std::vector<Case> cases = {
        {"nothing loaded", {}, false, false, ""},
        {"stock cork: music and video only", {{3, "module-role-cork", ""}}, false, false, ""},
        {"stock ducking: music and video only", {{3, "module-role-ducking", ""}}, false, false, ""},
        {"ducking of every role",
         {{3, "module-role-ducking", "trigger_roles=phone ducking_roles=any volume=40%"}},
         false,
         true,
         "module-role-ducking volume=40%"},
        {"ducking of roleless streams, default volume",
         {{3, "module-role-ducking", "ducking_roles=music,no_role"}},
         false,
         true,
         "module-role-ducking volume=20%"},
        {"cork of roleless streams",
         {{4, "module-role-cork", "cork_roles=no_role"}},
         false,
         true,
         "module-role-cork"},
        {"a trigger that is no voice chat",
         {{3, "module-role-ducking", "trigger_roles=event ducking_roles=any"}},
         false,
         false,
         ""},
        {"the second group matches, with its volume",
         {{3, "module-role-ducking",
           "trigger_roles=event/phone ducking_roles=any/no_role volume=10%/-30dB"}},
         false,
         true,
         "module-role-ducking volume=-30dB"},
        {"PipeWire: the session manager's policy", {}, true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config = server();
        config.modules = c.modules;
        config.pipewire = c.pipewire;
        const DuckingFinding f = server_ducking(config);
        EXPECT_EQ(f.on, c.on);
        EXPECT_EQ(f.mode, c.mode);
    }
}

}  // namespace
}  // namespace tulmo::core
