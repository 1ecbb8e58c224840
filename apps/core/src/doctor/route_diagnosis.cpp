/*
 * Works out why the microphone route does or does not reach a listening app. diagnose_mic_route
 * turns the raw state byte into a state, has verdict_for weigh it against the device list, and
 * returns the verdict together with the list. Where several devices are listened to,
 * discord_endpoint_key ranks them, and the same ranking picks both the wrong device to report and
 * the device to suggest.
 */
#include "doctor/route_diagnosis.h"

#include <optional>
#include <string>

namespace tulmo::core {

namespace {

// Changes ASCII letters only, which is enough for finding the ASCII word "discord".
std::string ascii_lowered(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// The index of the best listened device among `listened` (indices).
std::size_t best_listened(const std::vector<DeviceInfo>& devices,
                          const std::vector<std::size_t>& listened) {
    // `listened` must not be empty, as front() has no element to return then; callers check this
    // first.
    std::size_t best = listened.front();
    auto best_key = discord_endpoint_key(devices, best);
    for (std::size_t i = 1; i < listened.size(); ++i) {
        auto key = discord_endpoint_key(devices, listened[i]);
        // The index is the key's last part, so a later device wins a tie.
        if (key > best_key) {
            best_key = key;
            best = listened[i];
        }
    }
    return best;
}

MicRouteCheck wrong_device(const std::vector<DeviceInfo>& devices,
                           const std::vector<std::size_t>& listened, const DeviceInfo& installed) {
    const DeviceInfo& best = devices[best_listened(devices, listened)];
    return MicRouteWrongDevice{best.id, best.name, best.apps, installed.name};
}

MicRouteCheck verdict_for(bool cable_mode, MicRouteState state, bool file_present,
                          const std::vector<DeviceInfo>& devices) {
    // In cable mode the state alone decides and the device list is not looked at.
    if (cable_mode) {
        switch (state) {
            case MicRouteState::Live:
                return MicRouteOk{};
            case MicRouteState::NoCable:
                return MicRouteCableMissing{};
            default:
                return MicRouteNobodyListening{};
        }
    }
    std::vector<std::size_t> listened;
    std::optional<std::size_t> installed;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].apps.empty()) listened.push_back(i);
        // The first device with the component counts as the installed one; later ones are ignored.
        if (!installed && devices[i].apo) installed = i;
    }
    const bool live = state == MicRouteState::Live;
    // A device marked as installed counts only if the route is live or the component's file
    // exists. Otherwise the verdict falls through to "not installed".
    if (installed && (live || file_present)) {
        const DeviceInfo& inst = devices[*installed];
        if (live) {
            // A live route is fine when an app listens on the installed device or on no device at
            // all. It is wrong only when all listening happens elsewhere.
            if (!inst.apps.empty() || listened.empty()) return MicRouteOk{};
            return wrong_device(devices, listened, inst);
        }
        // From here the file is present but the route is not live: an app that has the installed
        // device open should have loaded the component.
        if (!inst.apps.empty()) {
            return MicRouteNotLoading{inst.id, inst.name, inst.apps, inst.bluetooth};
        }
        if (listened.empty()) return MicRouteNobodyListening{};
        return wrong_device(devices, listened, inst);
    }
    MicRouteNotInstalled out;
    if (!listened.empty()) {
        out.suggest = devices[best_listened(devices, listened)].id;
    } else {
        // With no listener, the first default communications device is suggested; without one,
        // `suggest` keeps its initial value.
        for (const DeviceInfo& d : devices) {
            if (d.is_default_communications) {
                out.suggest = d.id;
                break;
            }
        }
    }
    return out;
}

}  // namespace

std::tuple<bool, std::size_t, std::size_t> discord_endpoint_key(
    const std::vector<DeviceInfo>& endpoints, std::size_t index) {
    // at() throws std::out_of_range for a bad index.
    const DeviceInfo& d = endpoints.at(index);
    bool discord = false;
    for (const std::string& app : d.apps) {
        if (ascii_lowered(app).find("discord") != std::string::npos) {
            discord = true;
            break;
        }
    }
    // Tuples compare from the left, so one Discord app beats any number of others: {true, 1, 0}
    // ranks above {false, 3, 1}.
    return {discord, d.apps.size(), index};
}

MicDiagnosis diagnose_mic_route(bool cable_mode, std::uint8_t route_state,
                                bool component_file_present, std::vector<DeviceInfo> devices) {
    // A byte above 3 becomes NoApo before the cast, so an unknown value never reaches verdict_for.
    const MicRouteState state = route_state > 3 ? MicRouteState::NoApo : MicRouteState(route_state);
    MicDiagnosis out;
    // Has to run before `devices` is moved into the result below, or it would judge a moved-from
    // list.
    out.verdict = verdict_for(cable_mode, state, component_file_present, devices);
    out.mic_state = state;
    out.mode = cable_mode ? MicRoute::Cable : MicRoute::Apo;
    out.devices = std::move(devices);
    return out;
}

}  // namespace tulmo::core
