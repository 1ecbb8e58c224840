/*
 * Turns a snapshot of the program's state and a set of probes into an ordered list of health
 * checks with levels, variables and suggested repairs. build_health_report first works out the
 * values that several checks share in a PassShared, then appends the checks one after another and
 * counts the problems last. Files, the sound server and the helper are reached through
 * HealthProbes, so the checks hold no system calls of their own. A check function that returns
 * nothing does not apply or could not get its facts, and is left out of the report rather than
 * shown as good.
 */
#include "doctor/health_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "base/pages.h"
#include "base/unicode.h"
#include "platform/blake3.h"
#include "platform/virtual_mic.h"

#include "doctor/health_probes.h"
#include "doctor/redact.h"
#include "doctor/route_diagnosis.h"
#include "doctor/server_findings.h"
#include "translator/overlay.h"

namespace tulmo::core {

namespace {

using platform::audio::Flow;

constexpr std::string_view kSoundSettings = "ms-settings:sound";

// Fills in the four fixed parts and leaves variables and repairs empty. Id and variant together
// make the key, such as mic_muted.muted, under which a problem is reported, so renaming either
// makes a known problem look new.
HealthCheck make_check(std::string_view id, std::string_view group, HealthLevel level,
                       std::string_view variant) {
    HealthCheck c;
    c.id = std::string(id);
    c.group = std::string(group);
    c.level = level;
    c.variant = std::string(variant);
    return c;
}

HealthFix core_fix(std::string_view action) {
    return HealthFix{HealthFixKind::Core, std::string(action)};
}
HealthFix open_fix(std::string_view uri) {
    return HealthFix{HealthFixKind::Open, std::string(uri)};
}
HealthFix install_fix(const std::string& device) {
    return HealthFix{HealthFixKind::InstallApo, device};
}
// For repairs whose kind says it all; the argument stays empty.
HealthFix plain_fix(HealthFixKind kind) { return HealthFix{kind, {}}; }

// Both repairs are overwritten and either may be none: component_fix gives nothing when no device
// is known, and the check then goes out without a main repair.
HealthCheck with_fix(HealthCheck c, std::optional<HealthFix> fix,
                     std::optional<HealthFix> alt = std::nullopt) {
    c.fix = std::move(fix);
    c.alt = std::move(alt);
    return c;
}

// The separator goes between parts, so a single part comes back unchanged and an empty list gives
// empty text; "a" and "b" with ", " give "a, b".
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// A program name with every trailing ".exe" (exact case) taken off.
std::string without_exe(std::string name) {
    while (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

// Returns a view into the caller's text, which has to outlive it. Text made of blanks alone ends
// up empty.
std::string_view trim_blank(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// ---- the helper's status ----------------------------------------------------

std::optional<bool> json_bool(const std::optional<base::Json>& status, const char* key) {
    // No status, a status that is not an object, a missing key and a value of another type all
    // give nothing, so callers can tell a known false from an unknown one.
    if (!status || !status->is_object()) return std::nullopt;
    auto it = status->find(key);
    if (it == status->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::int64_t> json_ms(const std::optional<base::Json>& status, const char* key) {
    if (!status || !status->is_object()) return std::nullopt;
    auto it = status->find(key);
    if (it == status->end()) return std::nullopt;
    // Unsigned values are taken first and compared with the int64 maximum, because a larger one
    // would not keep its value in the cast.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        // A negative time is treated as unknown, so callers get zero or more.
        if (v < 0) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::vector<std::string> helper_problems(const std::optional<base::Json>& status) {
    std::vector<std::string> out;
    if (!status || !status->is_object()) return out;
    auto it = status->find("problems");
    if (it == status->end() || !it->is_array()) return out;
    for (const auto& p : *it) {
        // Entries that are not text are skipped; the others keep their order.
        if (p.is_string()) out.push_back(p.get<std::string>());
    }
    return out;
}

// An unknown value shows as ?, so that the report does not pass it off as false.
std::string bool_word(std::optional<bool> b) {
    if (!b) return "?";
    return *b ? "true" : "false";
}

// ---- the component ----------------------------------------------------------

enum class ComponentVerdict : std::uint8_t { NotRegistered, Unreadable, Tampered, Good };

// Judges the file by its content: no path is NotRegistered, a file that cannot be read within
// kComponentMaxBytes is Unreadable, and a digest that differs from the sidecar is Tampered.
// Whether the path is a regular file is left to check_apo.
ComponentVerdict component_verdict(const std::optional<std::string>& path, HealthProbes& probes) {
    if (!path) return ComponentVerdict::NotRegistered;
    auto bytes = probes.read_bounded(*path, kComponentMaxBytes);
    if (!bytes) return ComponentVerdict::Unreadable;
    const std::string digest = platform::blake3_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    // Without a readable sidecar there is nothing to compare with, and the verdict stays Good. An
    // empty sidecar is a mismatch. Blanks are trimmed so that a line end after the digest does not
    // matter.
    if (auto sidecar = probes.read_bounded(*path + ".blake3", kDigestFileMaxBytes)) {
        if (trim_blank(*sidecar) != digest) return ComponentVerdict::Tampered;
    }
    // No copy of the component ships beside the core: the helper writes the
    // file itself, so there is nothing to call outdated.
    return ComponentVerdict::Good;
}

// ---- the shared values ------------------------------------------------------

struct PassShared {
    // Empty when the scan with usage failed; the mic_route check is then left out.
    std::optional<MicDiagnosis> diagnosis;
    // The device an install repair would name. It can be a mere suggestion or the communications
    // default, so it does not show that the component is there; component_endpoint is the one to
    // ask for that.
    std::optional<std::string> component_device;
    // The first endpoint of the diagnosis that carries Tulmo's sounds.
    std::optional<std::string> component_endpoint;
    // The sound server's set-up, read once per pass.
    std::optional<platform::audio::ServerConfig> server;
    // The scan without usage, made at most once per pass.
    std::optional<base::Result<std::vector<DeviceInfo>>> plain_scan;

    const base::Result<std::vector<DeviceInfo>>& scan(HealthProbes& probes) {
        // The outcome is stored even when it is an error, so a failed scan is not repeated within
        // the pass. The returned reference points into this object.
        if (!plain_scan) plain_scan = probes.scan_capture(false);
        return *plain_scan;
    }
};

// Chooses the repair device in steps: the first diagnosed device that has the component, else the
// one a not-installed verdict suggests, else the default communications device. Each hit returns,
// so the plain scan runs here just when the first two give nothing.
void compute_shared(const HealthSnapshot& s, HealthProbes& probes, PassShared& shared) {
    const bool cable = s.settings.mic_output == MicRoute::Cable;
    shared.server = probes.server_config();
    if (auto devices = probes.scan_capture(true)) {
        const auto path = probes.component_path();
        const bool file = path && probes.regular_file(*path);
        // The device list is moved into the diagnosis, so the loop below reads it back from there.
        // `file` is false both for an unknown path and for one that is no regular file.
        shared.diagnosis = diagnose_mic_route(cable, s.route_state, file, std::move(*devices));
    }
    if (shared.diagnosis) {
        for (const DeviceInfo& d : shared.diagnosis->devices) {
            if (d.apo) {
                shared.component_device = d.id;
                shared.component_endpoint = d.id;
                return;
            }
        }
        if (auto* ni = std::get_if<MicRouteNotInstalled>(&shared.diagnosis->verdict);
            ni && ni->suggest) {
            shared.component_device = ni->suggest;
            return;
        }
    }
    // Reached also when there is no diagnosis at all. If this scan fails too, or no device is the
    // communications default, component_device stays empty and component_fix offers nothing.
    if (const auto& scan = shared.scan(probes); scan) {
        for (const DeviceInfo& d : *scan) {
            if (d.is_default_communications) {
                shared.component_device = d.id;
                return;
            }
        }
    }
}

std::optional<HealthFix> component_fix(const PassShared& shared) {
    if (!shared.component_device) return std::nullopt;
    return install_fix(*shared.component_device);
}

// ---- the checks ------------------------------------------------------------

HealthCheck check_update(const HealthSnapshot& s) {
    // Three answers in order: an available update, a failed notice, up to date. An available
    // update wins even when notice_error is set as well. The type is checked at each level, so
    // data of another shape falls through to the later answers.
    const auto& online = s.status.online;
    if (online && online->is_object()) {
        auto avail = online->find("update_available");
        if (avail != online->end() && avail->is_boolean() && avail->get<bool>()) {
            // An update whose version cannot be read is still shown, with empty text in its place.
            std::string version;
            if (auto latest = online->find("latest");
                latest != online->end() && latest->is_object()) {
                if (auto v = latest->find("version"); v != latest->end() && v->is_string()) {
                    version = v->get<std::string>();
                }
            }
            return with_fix(
                with_var(make_check("update", "connection", HealthLevel::Info, "available"),
                         "version", std::string_view(version)),
                plain_fix(HealthFixKind::Update));
        }
    }
    // No notice read: the check failed, which is not "up to date".
    if (s.notice_error) {
        return with_var(make_check("update", "connection", HealthLevel::Info, "unknown"), "reason",
                        std::string_view(*s.notice_error));
    }
    return with_var(make_check("update", "connection", HealthLevel::Ok, "ok"), "version",
                    std::string_view(s.status.version));
}

HealthCheck check_apo(HealthProbes& probes, const PassShared& shared) {
    // The path is asked for once and used for both tests, so a regular file implies a registered
    // path. In the switch below, the default case therefore means Good.
    const auto path = probes.component_path();
    const ComponentVerdict verdict = component_verdict(path, probes);
    const bool regular = path && probes.regular_file(*path);
    // Each apo error offers the install repair first, if a device is known, and safe mode as the
    // second choice.
    auto problem = [&](HealthCheck c) {
        return with_fix(std::move(c), component_fix(shared), plain_fix(HealthFixKind::SafeMode));
    };
    // The component here is the two devices as well as the file that
    // brings them back: with either device gone from the server (or the
    // source no longer over the sink's monitor) nothing reaches voice chat.
    const bool devices_gone =
        shared.server && !platform::virtual_mic_presence(*shared.server).whole();
    // If the server could not be read, devices_gone is false: missing knowledge is not reported as
    // missing devices. A Good file with a device gone leaves the switch without returning and ends
    // up as not_installed below.
    if (regular) {
        switch (verdict) {
            case ComponentVerdict::Unreadable:
                return problem(make_check("apo", "mic", HealthLevel::Error, "file_missing"));
            case ComponentVerdict::Tampered:
                return problem(make_check("apo", "mic", HealthLevel::Error, "tampered"));
            default:
                if (!devices_gone) return make_check("apo", "mic", HealthLevel::Ok, "ok");
        }
    } else if (verdict == ComponentVerdict::Unreadable && path) {
        // A registered path that is not a regular file and cannot be read, for example because it
        // no longer exists, is the same finding as an unreadable file.
        return problem(make_check("apo", "mic", HealthLevel::Error, "file_missing"));
    }
    const auto status = probes.helper_status();
    HealthCheck c = make_check("apo", "mic", HealthLevel::Error, "not_installed");
    // Without a status both flags are unknown. The stage no_helper tells this apart from a helper
    // that answered but left the flags out.
    if (!status) {
        c = with_var(std::move(c), "dll", std::string_view("?"));
        c = with_var(std::move(c), "clsid", std::string_view("?"));
        c = with_var(std::move(c), "stage", std::string_view("no_helper"));
        return problem(std::move(c));
    }
    const auto dll = json_bool(status, "dll_installed");
    const auto clsid = json_bool(status, "clsid_registered");
    // Either sign counts as an earlier attempt: consent that was given, or an installed_device
    // that is present and not null.
    bool tried = json_bool(status, "consent_unsigned").value_or(false);
    if (status->is_object()) {
        auto dev = status->find("installed_device");
        if (dev != status->end() && !dev->is_null()) tried = true;
    }
    std::string_view stage;
    // Each flag is tested for a known value. dll true with clsid false gives com_failed, whether
    // or not an attempt is known; dll false after an attempt gives dll_gone. Both true after an
    // attempt gives unknown, for instance when the file is fine but a device is gone from the
    // server.
    if (dll && clsid == std::optional<bool>(false) && *dll) {
        stage = "com_failed";
    } else if (dll && !*dll && tried) {
        stage = "dll_gone";
    } else {
        stage = tried ? "unknown" : "never_tried";
    }
    c = with_var(std::move(c), "dll", std::string_view(bool_word(dll)));
    c = with_var(std::move(c), "clsid", std::string_view(bool_word(clsid)));
    c = with_var(std::move(c), "stage", stage);
    return problem(std::move(c));
}

HealthCheck check_mic_route(const MicDiagnosis& d, HealthProbes& probes) {
    // One overload for each verdict: std::visit needs a match for every alternative, so a new
    // verdict does not compile until it has a check here.
    struct Visit {
        HealthProbes& probes;
        HealthCheck operator()(const MicRouteOk&) const {
            return make_check("mic_route", "mic", HealthLevel::Ok, "ok");
        }
        HealthCheck operator()(const MicRouteNotInstalled&) const {
            return make_check("mic_route", "mic", HealthLevel::Info, "not_installed");
        }
        HealthCheck operator()(const MicRouteNobodyListening&) const {
            return make_check("mic_route", "mic", HealthLevel::Info, "nobody");
        }
        HealthCheck operator()(const MicRouteWrongDevice& w) const {
            std::vector<std::string> apps;
            // A name such as game.exe is shown as game. The repair further down names w.device,
            // the device that goes with the `device` variable, not the one in `installed`.
            for (const auto& a : w.apps) apps.push_back(without_exe(a));
            HealthCheck c = make_check("mic_route", "mic", HealthLevel::Error, "wrong_device");
            c = with_var(std::move(c), "device", w.device_name);
            c = with_var(std::move(c), "installed", w.installed_name);
            c = with_var(std::move(c), "apps", std::string_view(join(apps, ", ")));
            return with_fix(std::move(c), install_fix(w.device));
        }
        HealthCheck operator()(const MicRouteNotLoading& n) const {
            const auto status = probes.helper_status();
            // True just for a reported false. When the helper does not answer or leaves the key
            // out, protection is not blamed.
            const bool protected_audio =
                json_bool(status, "protection_disabled") == std::optional<bool>(false);
            const auto repaired = json_ms(status, "last_repair_ms");
            // A repair counts as recent for 900,000 ms, which is 15 minutes: one made at 1,000,000
            // is recent at 1,899,999 and no longer at 1,900,000. A repair time ahead of the clock
            // gives a negative difference and counts as recent too.
            const bool recent = repaired && probes.now_ms() - *repaired < 900'000;
            std::string_view variant = "not_loading";
            bool safe_first = false;
            // The first match decides, so Bluetooth hides the other two causes. safe_first swaps
            // the two repairs: safe mode becomes the main one and installing again the
            // alternative.
            if (n.bluetooth) {
                variant = "not_loading_bt";
                safe_first = true;
            } else if (protected_audio) {
                variant = "not_loading_protected";
            } else if (recent) {
                variant = "not_loading_after_repair";
                safe_first = true;
            }
            HealthCheck c = make_check("mic_route", "mic", HealthLevel::Error, variant);
            c = with_var(std::move(c), "device", n.device_name);
            // The helper's own problem texts in one line; empty when it gave none or did not
            // answer.
            c = with_var(std::move(c), "why",
                         std::string_view(join(helper_problems(status), "; ")));
            if (safe_first) {
                return with_fix(std::move(c), plain_fix(HealthFixKind::SafeMode),
                                install_fix(n.device));
            }
            return with_fix(std::move(c), install_fix(n.device),
                            plain_fix(HealthFixKind::SafeMode));
        }
        HealthCheck operator()(const MicRouteCableMissing&) const {
            return with_fix(make_check("mic_route", "mic", HealthLevel::Error, "cable_missing"),
                            open_fix(base::kVbCablePage));
        }
    };
    return std::visit(Visit{probes}, d.verdict);
}

std::int32_t percent(float level) {
    // Handled before rounding, because NaN would pass both limit tests below and its conversion to
    // an integer is undefined. Infinite or huge levels stop at the int32 limits for the same
    // reason. A level of 0.594 gives 59.
    if (std::isnan(level)) return 0;
    const double pct = std::round(double(level) * 100.0);  // halves away from zero
    if (pct >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (pct <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(pct);
}

// Only where the pass found Tulmo's virtual microphone and could read the
// server: a filter recording it runs after the sounds are mixed in. An echo
// canceller takes out what the speakers play, and the core plays the same
// sounds there, so it mutes them as surely as a noise suppressor does. The
// one repair is the user's own server set-up, so no fix is offered.
std::optional<HealthCheck> check_comms_fx(const HealthSnapshot& s, const PassShared& shared) {
    if (s.settings.mic_output != MicRoute::Apo || !shared.component_endpoint || !shared.server)
        return std::nullopt;
    const std::vector<std::string> fx = comms_filter_effects(*shared.server);
    // A dash stands for no effects, so the variable has visible text in both variants.
    const std::string names = fx.empty() ? "-" : join(fx, ",");
    // Names are compared whole, and one of the three is enough. Other effects are still listed in
    // the fx variable but leave the level at Ok.
    const bool suppress = std::any_of(fx.begin(), fx.end(), [](const std::string& n) {
        return n == "NS" || n == "DNS" || n == "AEC";
    });
    if (suppress)
        return with_var(make_check("comms_fx", "mic", HealthLevel::Info, "suppress"), "fx",
                        std::string_view(names));
    return with_var(make_check("comms_fx", "mic", HealthLevel::Ok, "ok"), "fx",
                    std::string_view(names));
}

// The server's role rules, read only. A PipeWire server keeps them in its
// session manager, out of reach: that counts as on, as any server that may
// duck, and "policy" says why. Without a server to read there is nothing to
// duck and no check.
std::optional<HealthCheck> check_ducking(const PassShared& shared) {
    if (!shared.server) return std::nullopt;
    const DuckingFinding f = server_ducking(*shared.server);
    // f.on has three states: a known false ends here with Ok, true shows the mode, and unknown is
    // reported like true, with ? as the mode and the policy variable added.
    if (f.on == std::optional<bool>(false))
        return make_check("ducking", "output", HealthLevel::Ok, "ok");
    HealthCheck c = make_check("ducking", "output", HealthLevel::Info, "on");
    if (f.on) {
        c = with_var(std::move(c), "mode", std::string_view(f.mode));
    } else {
        c = with_var(std::move(c), "mode", std::string_view("?"));
        c = with_var(std::move(c), "policy", std::string_view("session_manager"));
    }
    return with_fix(std::move(c), core_fix("ducking_off"));
}

void append_mic_checks(const HealthSnapshot& s, HealthProbes& probes,
                       std::vector<HealthCheck>& out) {
    // The microphone the route records, in both modes: its mute and level are
    // what the user hears and can mend.
    std::optional<EndpointVolume> vol;
    // If no microphone can be named, `vol` stays empty, which is reported in the same way as a
    // volume control that cannot be reached.
    if (auto id = probes.route_microphone(s.settings.voice_mic)) {
        vol = probes.endpoint_volume(*id, Flow::Capture);
    }
    if (!vol) {
        out.push_back(with_fix(make_check("mic_muted", "mic", HealthLevel::Error, "no_mic"),
                               open_fix(kSoundSettings)));
        // Leaves out mic_level as well: without a reading there is no level to judge.
        return;
    }
    // Mute and level are separate checks with separate repairs, so a microphone that is both muted
    // and quiet gives two entries.
    if (vol->muted) {
        out.push_back(with_fix(make_check("mic_muted", "mic", HealthLevel::Error, "muted"),
                               core_fix("mic_unmute")));
    } else {
        out.push_back(make_check("mic_muted", "mic", HealthLevel::Ok, "ok"));
    }
    const std::int32_t pct = percent(vol->level);
    // The limit applies to the raw level and the rounded figure is for display: 0.597 is low
    // although it shows as 60, while exactly 0.6f is ok.
    if (vol->level < 0.6f) {
        out.push_back(
            with_fix(with_var(make_check("mic_level", "mic", HealthLevel::Warn, "low"), "pct", pct),
                     core_fix("mic_level")));
    } else {
        out.push_back(with_var(make_check("mic_level", "mic", HealthLevel::Ok, "ok"), "pct", pct));
    }
}

bool virtual_speaker_name(const std::string& name) {
    // The words below are in lower case, so the name has to be lowered before the search. A match
    // anywhere in the name is enough.
    const std::string lower = base::to_lower(name);
    for (std::string_view w : {"cable input", "vb-audio", "voicemeeter", "virtual"}) {
        if (lower.find(w) != std::string::npos) return true;
    }
    return false;
}

HealthCheck check_speaker(const HealthSnapshot& s, HealthProbes& probes) {
    if (!s.status.speaker) {
        return with_fix(make_check("speaker", "output", HealthLevel::Error, "none"),
                        open_fix(kSoundSettings));
    }
    const std::string& device = *s.status.speaker;
    const auto vol = probes.endpoint_volume(s.settings.output_device, Flow::Render);
    // The first finding returns, so a speaker that is both muted and virtual is reported as muted.
    // If no volume could be read, this step is skipped and the device is judged by its name.
    if (vol && (vol->level < 0.05f || vol->muted)) {
        return with_fix(
            with_var(make_check("speaker", "output", HealthLevel::Warn, "muted"), "device", device),
            core_fix("speaker_unmute"));
    }
    // The id and the name are put to the sink test separately, so a device can be recognised by
    // its name even when no volume, and with it no id, was read.
    const bool virtual_device = virtual_speaker_name(device) ||
                                (vol && platform::is_virtual_mic_sink(vol->id, "")) ||
                                platform::is_virtual_mic_sink("", device);
    if (virtual_device) {
        return with_fix(with_var(make_check("speaker", "output", HealthLevel::Warn, "virtual"),
                                 "device", device),
                        open_fix(kSoundSettings));
    }
    return with_var(make_check("speaker", "output", HealthLevel::Ok, "ok"), "device", device);
}

bool has_id(const std::vector<DeviceInfo>& list, const std::string& id) {
    for (const auto& d : list) {
        if (d.id == id) return true;
    }
    return false;
}

void append_device_checks(const HealthSnapshot& s, HealthProbes& probes, PassShared& shared,
                          std::vector<HealthCheck>& out) {
    const Settings& st = s.settings;
    if (st.output_device) {
        // A failed listing gives no check. A listing that works but lacks the chosen id gives
        // `gone`, and so does an empty one; a device that is found adds nothing.
        if (auto outputs = probes.output_devices()) {
            bool found = false;
            for (const auto& o : *outputs) found = found || o.id == *st.output_device;
            if (!found) {
                out.push_back(
                    with_fix(make_check("output_device", "output", HealthLevel::Warn, "gone"),
                             core_fix("output_default")));
            }
        }
    }
    // With no input device chosen there is nothing to look for, so the plain scan is not triggered
    // from here.
    if (!st.voice_mic && !st.record_device) return;
    const auto& scan = shared.scan(probes);
    // A failed or empty scan proves nothing about a single device; without this return each chosen
    // device would be reported as gone.
    if (!scan || scan->empty()) return;
    // Both modes record `voice_mic`, so a missing one matters in either.
    if (st.voice_mic && !has_id(*scan, *st.voice_mic)) {
        out.push_back(with_fix(make_check("voice_mic", "mic", HealthLevel::Error, "gone"),
                               core_fix("voice_mic_default")));
    }
    if (st.record_device && !has_id(*scan, *st.record_device)) {
        out.push_back(with_fix(make_check("record_device", "input", HealthLevel::Warn, "gone"),
                               core_fix("record_device_default")));
    }
}

HealthCheck check_volumes(const Settings& st) {
    // Values up to 0.001 count as silent. One check is returned, and the microphone comes first,
    // so two silent volumes give mic_zero. The repair has the same name in both cases.
    if (st.mic_volume <= 0.001) {
        return with_fix(make_check("volumes", "output", HealthLevel::Warn, "mic_zero"),
                        core_fix("volumes_reset"));
    }
    if (st.speaker_volume <= 0.001) {
        return with_fix(make_check("volumes", "output", HealthLevel::Warn, "speaker_zero"),
                        core_fix("volumes_reset"));
    }
    return make_check("volumes", "output", HealthLevel::Ok, "ok");
}

std::optional<HealthCheck> check_voice(const HealthSnapshot& s, const PassShared& shared) {
    if (!s.settings.voice.enabled) return std::nullopt;
    // The state arrives as a plain number. Anything above 5 becomes 0 before the cast, so a 6 is
    // treated like a 0.
    const std::uint8_t raw = s.voice_state > 5 ? 0 : s.voice_state;
    switch (VoiceChangerState(raw)) {
        case VoiceChangerState::Off:
        case VoiceChangerState::Waiting:
            return make_check("voice", "voice", HealthLevel::Info, "waiting");
        case VoiceChangerState::Active: {
            const auto& clean = s.settings.voice.clean;
            // The hint needs all three: noise removal in use, the AI engine chosen, and that
            // engine not active. With denoise at 0 the choice of engine does not matter.
            if (clean.denoise > 0.0f && clean.engine == CleanEngine::Ai && !s.ai_active) {
                return make_check("voice", "voice", HealthLevel::Info, "ai_off");
            }
            return make_check("voice", "voice", HealthLevel::Ok, "ok");
        }
        case VoiceChangerState::Preview:
            return make_check("voice", "voice", HealthLevel::Ok, "ok");
        case VoiceChangerState::NeedsUpdate:
            // component_fix may give nothing, in which case the warning goes out without a repair.
            return with_fix(make_check("voice", "voice", HealthLevel::Warn, "needs_update"),
                            component_fix(shared));
        case VoiceChangerState::NoApo:
            return make_check("voice", "voice", HealthLevel::Error, "no_apo");
    }
    return std::nullopt;
}

std::optional<HealthCheck> check_overlay(const Settings& st, HealthProbes& probes) {
    // No setting asks for the overlay, so whether it runs is not even looked up; a stopped overlay
    // is a warning just when it is wanted.
    if (!settings_want_overlay(st)) return std::nullopt;
    if (probes.overlay_running()) return make_check("overlay", "input", HealthLevel::Ok, "ok");
    return with_fix(make_check("overlay", "input", HealthLevel::Warn, "dead"),
                    core_fix("overlay_restart"));
}

// "fast" never asks for a larger model; an unset or unknown choice follows
// the `smart` switch.
bool larger_model_wanted(const TranslatorSettings& t) {
    // These two names ask for the larger model whatever the switch says. With the switch on,
    // "fast" still gives false, while an unset model gives true.
    if (t.model == "translate12" || t.model == "smart") return true;
    if (t.model == "fast") return false;
    return t.smart;
}

void append_translator_checks(const Settings& st, HealthProbes& probes,
                              std::vector<HealthCheck>& out) {
    const auto& t = st.translator;
    // Switched off or without a tier, the translator gives no checks. Past this point the tests
    // are independent: each adds its own finding, and a set-up in order adds nothing.
    if (!t.enabled || !t.tier) return;
    if (!probes.translator_files_complete(t)) {
        out.push_back(
            with_fix(make_check("translator", "input", HealthLevel::Warn, "files_missing"),
                     plain_fix(HealthFixKind::OpenTranslator)));
    }
    if (!t.hotkey) {
        out.push_back(with_fix(make_check("translator_key", "input", HealthLevel::Warn, "missing"),
                               plain_fix(HealthFixKind::OpenTranslator)));
    }
    if (t.dictate && !t.dictate_hotkey) {
        out.push_back(with_fix(make_check("dictate_key", "input", HealthLevel::Warn, "missing"),
                               plain_fix(HealthFixKind::OpenTranslator)));
    }
    if (larger_model_wanted(t) && !probes.chosen_translation_model_installed()) {
        out.push_back(with_fix(make_check("smart_model", "input", HealthLevel::Info, "missing"),
                               plain_fix(HealthFixKind::OpenTranslator)));
    }
    // The fallback matters for the GPU tier alone, so the probe is not asked otherwise. The entry
    // is a hint and comes without a repair.
    if (t.tier == TranslatorTier::Gpu && probes.translator_fell_back_to_cpu()) {
        out.push_back(make_check("translator_gpu", "input", HealthLevel::Info, "cpu_fallback"));
    }
}

HealthCheck check_missing(const HealthSnapshot& s) {
    // `n` changes meaning with the variant: missing files for `some`, the status's sound count for
    // `ok`. Text that shows it has to look at the variant first.
    if (s.missing_files > 0) {
        return with_fix(with_var(make_check("missing", "library", HealthLevel::Warn, "some"), "n",
                                 std::uint64_t(s.missing_files)),
                        plain_fix(HealthFixKind::ShowMissing));
    }
    return with_var(make_check("missing", "library", HealthLevel::Ok, "ok"), "n",
                    std::uint64_t(s.status.sounds));
}

std::optional<HealthCheck> check_disk(HealthProbes& probes) {
    const auto free = probes.free_bytes();
    if (!free) return std::nullopt;
    constexpr std::uint64_t kGiB = 1073741824, kMiB = 1048576;
    // Below 1 GiB the space is given in whole mebibytes as `mb`, from there on in whole gibibytes
    // as `gb`, both rounded down: 536,870,912 bytes give low with 512, and 1,610,612,736 give ok
    // with 1.
    if (*free < kGiB) {
        return with_var(make_check("disk", "system", HealthLevel::Warn, "low"), "mb",
                        std::uint64_t(*free / kMiB));
    }
    return with_var(make_check("disk", "system", HealthLevel::Ok, "ok"), "gb",
                    std::uint64_t(*free / kGiB));
}

HealthCheck check_files(HealthProbes& probes) {
    const auto folder = probes.program_folder();
    // An unknown program folder is reported as Ok, unlike the checks that leave themselves out
    // when a fact is missing.
    if (!folder) return make_check("files", "system", HealthLevel::Ok, "ok");
    std::vector<std::string> missing;
    for (std::string_view name : {"tulmo-ui", "tulmo-helper"}) {
        // Both names are tried before answering, so one entry lists everything missing, such as
        // "tulmo-ui, tulmo-helper".
        if (!probes.regular_file(*folder / name)) missing.emplace_back(name);
    }
    if (missing.empty()) return make_check("files", "system", HealthLevel::Ok, "ok");
    return with_fix(with_var(make_check("files", "system", HealthLevel::Error, "removed"), "files",
                             std::string_view(join(missing, ", "))),
                    open_fix(base::kMakerDownloadPage));
}

// The first `n` characters (scalar values) of `s`.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < s.size() && count < n; ++count) {
        // Moves on by at least one byte, so a sequence length of 0 cannot stall the loop. For
        // "aşb" and n = 2 the steps are 1 and 2 bytes, and the first 3 bytes come back.
        at += std::max<std::size_t>(1, base::utf8_sequence_length(s, at));
    }
    return std::string(s.substr(0, std::min(at, s.size())));
}

std::optional<HealthCheck> check_crash(HealthProbes& probes) {
    if (!probes.previous_run_crashed()) return std::nullopt;
    if (auto panic = probes.last_panic_text()) {
        // The text is cut to kCrashDetailChars characters first and redacted afterwards, so the
        // limit applies to the raw text and the result may differ in length.
        const std::string detail =
            redact_private_text(first_chars(*panic, kCrashDetailChars), {probes.login_name()});
        return with_fix(with_var(make_check("crash", "system", HealthLevel::Info, "panic"),
                                 "detail", std::string_view(detail)),
                        plain_fix(HealthFixKind::Report));
    }
    return with_fix(make_check("crash", "system", HealthLevel::Info, "last_time"),
                    plain_fix(HealthFixKind::Report));
}

}  // namespace

HealthCheck with_var(HealthCheck check, std::string_view key, std::string_view text) {
    // A key that is set twice keeps the later text. The check is taken and returned by value, so
    // calls can be chained by moving it through.
    check.vars.insert_or_assign(std::string(key), std::string(text));
    return check;
}
// Callers cast to exactly one of the three integer types; a signed 64-bit argument would be
// ambiguous between the overloads and not compile. The formatted text is a temporary that lives
// until the string overload has copied it.
HealthCheck with_var(HealthCheck check, std::string_view key, std::uint64_t n) {
    return with_var(std::move(check), key, std::string_view(fmt::format("{}", n)));
}
HealthCheck with_var(HealthCheck check, std::string_view key, std::uint32_t n) {
    return with_var(std::move(check), key, std::string_view(fmt::format("{}", n)));
}
HealthCheck with_var(HealthCheck check, std::string_view key, std::int32_t n) {
    return with_var(std::move(check), key, std::string_view(fmt::format("{}", n)));
}

bool health_problem(HealthLevel level) {
    // Info is a hint: in the summary it can raise `worst` above Ok without adding to the number of
    // problems.
    return level == HealthLevel::Warn || level == HealthLevel::Error;
}

void summarize_health_report(HealthReport& report) {
    // Starts afresh, so the function can be called again after the list has changed; an empty list
    // gives Ok and 0.
    report.worst = HealthLevel::Ok;
    report.problems = 0;
    for (const auto& c : report.checks) {
        // Compares the underlying numbers, so the enumerators of HealthLevel have to stay in order
        // of severity with Ok lowest.
        if (std::uint8_t(c.level) > std::uint8_t(report.worst)) report.worst = c.level;
        if (health_problem(c.level)) ++report.problems;
    }
}

HealthReport build_health_report(const HealthSnapshot& s, HealthProbes& probes) {
    HealthReport report;
    auto& out = report.checks;
    // The order of the calls from here on is the order of the checks in the report.
    out.push_back(check_update(s));
    PassShared shared;
    // Has to run before the checks that take `shared`. With its members still empty, the route,
    // filter and ducking checks would drop out without a word, and component repairs would lose
    // their device.
    compute_shared(s, probes, shared);
    if (s.settings.mic_output == MicRoute::Apo) out.push_back(check_apo(probes, shared));
    // Runs for both microphone routes, unlike the apo check above, since the diagnosis is told
    // which route is set.
    if (shared.diagnosis) out.push_back(check_mic_route(*shared.diagnosis, probes));
    append_mic_checks(s, probes, out);
    // Nothing asks a desktop program's consent to record here: no privacy check.
    if (s.status.mic_format && s.status.mic_format->first < 32000) {
        // A rate below 32,000 gives this hint: 16,000 is narrow, exactly 32,000 adds no entry, and
        // neither does an unknown format.
        out.push_back(with_var(make_check("mic_format", "mic", HealthLevel::Info, "narrow"), "rate",
                               std::uint32_t(s.status.mic_format->first)));
    }
    if (auto c = check_comms_fx(s, shared)) out.push_back(std::move(*c));
    out.push_back(check_speaker(s, probes));
    append_device_checks(s, probes, shared, out);
    if (auto c = check_ducking(shared)) out.push_back(std::move(*c));
    out.push_back(check_volumes(s.settings));
    if (s.settings.target == PlayTarget::Speaker) {
        out.push_back(with_fix(make_check("target", "output", HealthLevel::Info, "speaker_only"),
                               core_fix("target_both")));
    }
    if (auto c = check_voice(s, shared)) out.push_back(std::move(*c));
    if (s.hotkeys_paused) {
        out.push_back(with_fix(make_check("hotkeys", "input", HealthLevel::Warn, "paused"),
                               core_fix("hotkeys_resume")));
    } else {
        out.push_back(make_check("hotkeys", "input", HealthLevel::Ok, "ok"));
    }
    if (auto c = check_overlay(s.settings, probes)) out.push_back(std::move(*c));
    append_translator_checks(s.settings, probes, out);
    out.push_back(check_missing(s));
    if (s.library_ok) {
        out.push_back(make_check("db", "library", HealthLevel::Ok, "ok"));
    } else {
        out.push_back(with_fix(make_check("db", "library", HealthLevel::Error, "corrupt"),
                               plain_fix(HealthFixKind::OpenBackup)));
    }
    if (auto c = check_disk(probes)) out.push_back(std::move(*c));
    // Three outcomes: running, stopped, or an unknown state, which adds no entry.
    if (auto running = probes.sound_server_running()) {
        out.push_back(*running ? make_check("audiosrv", "system", HealthLevel::Ok, "ok")
                               : make_check("audiosrv", "system", HealthLevel::Error, "stopped"));
    }
    out.push_back(check_files(probes));
    if (auto c = check_crash(probes)) out.push_back(std::move(*c));
    // Shown just while reports are switched off; as a hint it does not count as a problem.
    if (!s.settings.diagnostics) {
        out.push_back(make_check("diagnostics", "system", HealthLevel::Info, "off"));
    }
    // Comes last because it counts what is in the list; a check appended after it would be missing
    // from `worst` and `problems`.
    summarize_health_report(report);
    return report;
}

}  // namespace tulmo::core
