#include "doctor/server_findings.h"

#include <algorithm>
#include <string_view>

#include "base/unicode.h"
#include "platform/virtual_mic.h"

namespace tulmo::core {

namespace {

using platform::audio::ServerConfig;
using platform::audio::ServerModule;

// Splits on `sep`, keeping empty parts.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    for (;;) {
        const auto at = s.find(sep);
        out.emplace_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// A module argument "k=v k2='quoted value' k3=\"v\"" as key/value pairs, the
// way the server's own parser reads it (quotes taken off, no escapes kept).
std::vector<std::pair<std::string, std::string>> module_args(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        const std::size_t key_at = i;
        while (i < s.size() && s[i] != '=' && !blank(s[i])) ++i;
        std::string key(s.substr(key_at, i - key_at));
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
                const char quote = s[i++];
                const std::size_t v_at = i;
                while (i < s.size() && s[i] != quote) ++i;
                value = std::string(s.substr(v_at, i - v_at));
                if (i < s.size()) ++i;
            } else {
                const std::size_t v_at = i;
                while (i < s.size() && !blank(s[i])) ++i;
                value = std::string(s.substr(v_at, i - v_at));
            }
        }
        if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::optional<std::string> arg(const std::vector<std::pair<std::string, std::string>>& args,
                               std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [k, v] : args) {
        if (k == key) found = v;  // the last one wins, as in the server
    }
    return found;
}

// The server's boolean words; anything else leaves the default.
bool boolean_or(const std::optional<std::string>& text, bool fallback) {
    if (!text) return fallback;
    const std::string t = base::to_lower(*text);
    if (t == "1" || t == "y" || t == "yes" || t == "t" || t == "true" || t == "on") return true;
    if (t == "0" || t == "n" || t == "no" || t == "f" || t == "false" || t == "off") return false;
    return fallback;
}

bool our_source(std::string_view name) {
    return name == platform::kVirtualMicSourceName ||
           name == std::string(platform::kVirtualMicSinkName) + ".monitor";
}

// The effects one echo-cancel module's arguments turn on. The cancellers'
// defaults are the server's own: webrtc suppresses noise and steers the
// analog gain unless told not to; speex denoises and controls gain.
void echo_cancel_effects(std::string_view argument, std::vector<std::string>& out) {
    const auto args = module_args(argument);
    const std::string method = arg(args, "aec_method").value_or("webrtc");
    const auto engine = module_args(arg(args, "aec_args").value_or(""));
    if (method == "webrtc") {
        out.emplace_back("AEC");
        if (boolean_or(arg(engine, "noise_suppression"), true)) out.emplace_back("NS");
        if (boolean_or(arg(engine, "analog_gain_control"), true) ||
            boolean_or(arg(engine, "digital_gain_control"), false))
            out.emplace_back("AGC");
    } else if (method == "speex") {
        out.emplace_back("AEC");
        if (boolean_or(arg(engine, "denoise"), true)) out.emplace_back("NS");
        if (boolean_or(arg(engine, "agc"), true)) out.emplace_back("AGC");
    }
    // "null" passes the sound through untouched.
}

// What an echo-cancel module records: the source it made says so; its
// argument only when the source is not there.
std::string echo_cancel_master(const ServerConfig& config, const ServerModule& m) {
    for (const auto& d : config.sources) {
        if (d.owner_module == m.index && d.monitor_of.empty() && !d.master_device.empty())
            return d.master_device;
    }
    return arg(module_args(m.argument), "source_master").value_or("");
}

// A PipeWire filter node (its capture stream) recording from our source:
// echo-cancel nodes cancel echo and suppress noise by default; a filter
// chain is named for what it does.
void pipewire_filter_effects(const ServerConfig& config, std::vector<std::string>& out) {
    for (const auto& r : config.recorders) {
        if (!our_source(r.source)) continue;
        auto prop = [&](const char* key) {
            auto it = r.props.find(key);
            return it == r.props.end() ? std::string() : base::to_lower(it->second);
        };
        const std::string group = prop("node.link-group");
        if (group.starts_with("echo-cancel-")) {
            out.emplace_back("AEC");
            out.emplace_back("NS");
        } else if (group.starts_with("filter-chain-")) {
            const std::string named =
                prop("node.name") + " " + prop("node.description") + " " + prop("media.name");
            if (named.find("noise") != std::string::npos) out.emplace_back("NS");
            if (named.find("echo") != std::string::npos) out.emplace_back("AEC");
            if (named.find("agc") != std::string::npos || named.find("gain") != std::string::npos)
                out.emplace_back("AGC");
        }
    }
}

// Whether a list of roles ("music,video", "any") takes in a stream with the
// given role; a stream without one is "no_role" to the server.
bool roles_match(std::string_view list, std::initializer_list<std::string_view> roles) {
    for (const std::string& r : split(list, ',')) {
        if (r == "any") return true;
        for (std::string_view want : roles) {
            if (r == want) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> comms_filter_effects(const ServerConfig& config) {
    std::vector<std::string> out;
    for (const ServerModule& m : config.modules) {
        if (m.name == "module-echo-cancel" && our_source(echo_cancel_master(config, m)))
            echo_cancel_effects(m.argument, out);
    }
    pipewire_filter_effects(config, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

DuckingFinding server_ducking(const ServerConfig& config) {
    DuckingFinding f;
    for (const ServerModule& m : config.modules) {
        const bool duck = m.name == "module-role-ducking";
        if (!duck && m.name != "module-role-cork") continue;
        const auto args = module_args(m.argument);
        // Groups: the n-th trigger group acts on the n-th target group.
        const auto triggers = split(arg(args, "trigger_roles").value_or("phone"), '/');
        const auto targets =
            split(arg(args, duck ? "ducking_roles" : "cork_roles").value_or("music,video"), '/');
        const auto volumes = split(arg(args, "volume").value_or("20%"), '/');
        for (std::size_t g = 0; g < triggers.size() && g < targets.size(); ++g) {
            // Voice chat plays as "phone", or with no role at all; the
            // core's streams carry no role.
            if (!roles_match(triggers[g], {"phone", "no_role"})) continue;
            if (!roles_match(targets[g], {"no_role"})) continue;
            f.on = true;
            f.mode = duck ? "module-role-ducking volume=" + volumes[std::min(g, volumes.size() - 1)]
                          : "module-role-cork";
            return f;
        }
    }
    // PipeWire's PulseAudio service loads no role modules: its ducking is
    // the session manager's policy, which is not readable from here.
    if (config.pipewire) return f;
    f.on = false;
    return f;
}

}  // namespace tulmo::core
