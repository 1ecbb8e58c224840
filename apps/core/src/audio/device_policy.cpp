#include "audio/device_policy.h"

#include <algorithm>

namespace tulmo::core {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool has_product_prefix(std::string_view exe_name) {
    return exe_name.size() >= kProductPrefix.size() &&
           ascii_lower(exe_name.substr(0, kProductPrefix.size())) == kProductPrefix;
}

std::string session_exe_name(std::string_view id) {
    const auto bar = id.find('|');
    if (bar == std::string_view::npos) return "?";
    std::string_view part = id.substr(bar + 1);
    if (const auto next = part.find('|'); next != std::string_view::npos)
        part = part.substr(0, next);
    if (const auto b = part.find("%b"); b != std::string_view::npos) part = part.substr(0, b);
    if (const auto slash = part.rfind('\\'); slash != std::string_view::npos)
        part = part.substr(slash + 1);
    if (part.empty() || part.front() == '#') return "?";
    return std::string(part);
}

std::vector<SessionProcess> list_endpoint_sessions(audio::Endpoint& endpoint) {
    std::vector<SessionProcess> out;
    auto manager = endpoint.activate_session_manager();
    if (!manager) return out;
    auto sessions = (*manager)->sessions();
    if (!sessions) return out;
    for (auto& s : *sessions) {
        auto state = s->state();
        if (!state || *state != audio::SessionState::Active) continue;
        SessionProcess p;
        p.pid = s->process_id().value_or(0);
        auto id = s->instance_id();
        p.name = id ? session_exe_name(*id) : "?";
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::string> read_friendly_name(audio::Endpoint& endpoint) {
    auto name = endpoint.friendly_name();
    if (!name) return std::nullopt;
    return std::move(*name);
}

std::optional<std::string> endpoint_property_text(audio::Endpoint& endpoint) {
    auto text = endpoint.container_id();
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::vector<std::uint32_t> collect_u32_fields(const std::vector<SessionProcess>& sessions) {
    std::vector<std::uint32_t> out;
    out.reserve(sessions.size());
    for (const auto& s : sessions) out.push_back(s.pid);
    return out;
}

bool is_bluetooth_endpoint(audio::Endpoint& endpoint, std::string_view friendly_name) {
    if (auto e = endpoint.enumerator_name(); e && !e->empty())
        return ascii_upper(*e).starts_with("BTH");
    const std::string lower = ascii_lower(friendly_name);
    return lower.find("hands-free") != std::string::npos ||
           lower.find("bluetooth") != std::string::npos;
}

base::Result<audio::EndpointPtr> open_output_device(audio::DeviceEnumerator& enumerator,
                                                    const std::optional<std::string>& id) {
    if (id && !id->empty()) {
        // A chosen device that is gone or not active is no error: the
        // default output stands in.
        if (auto device = enumerator.get_device(*id); device) {
            auto state = (*device)->state();
            if (state && *state == audio::kStateActive) return std::move(*device);
        }
    }
    auto def = enumerator.default_endpoint(audio::Flow::Render, audio::Role::Console);
    if (!def) return base::fail(def.error().context("varsayılan ses çıkışı yok"));
    return std::move(*def);
}

void sort_app_names(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = ascii_lower(a), lb = ascii_lower(b);
        return std::lexicographical_compare(
            la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
}

}  // namespace tulmo::core
