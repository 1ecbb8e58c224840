/*
 * Opens an audio endpoint by id, or the default one of the given direction, and either reads its
 * mute and level or changes them; a read that cannot reach the control gives nothing, while a
 * change passes the error on.
 */
#include "doctor/endpoint_volume.h"

#include "platform/audio/backend.h"

namespace tulmo::core {

namespace audio = platform::audio;

namespace {

base::Result<audio::EndpointPtr> open_endpoint(const std::optional<std::string>& id,
                                               audio::Flow flow) {
    auto e = TULMO_TRY(audio::backend().create_enumerator());
    if (id) return e->get_device(*id);
    return e->default_endpoint(flow, audio::Role::Console);
}

}  // namespace

std::optional<EndpointVolume> read_endpoint_volume(const std::optional<std::string>& id,
                                                   audio::Flow flow) {
    auto ep = open_endpoint(id, flow);
    if (!ep || !*ep) return std::nullopt;
    auto ep_id = (*ep)->id();
    if (!ep_id) return std::nullopt;
    auto vol = (*ep)->activate_endpoint_volume();
    if (!vol || !*vol) return std::nullopt;
    EndpointVolume out;
    out.id = std::move(*ep_id);
    // Mute and level are read apart: if one fails, its default stays and the other is still used.
    if (auto m = (*vol)->mute()) out.muted = *m;
    if (auto l = (*vol)->master_scalar()) out.level = *l;
    return out;
}

base::Status unmute_endpoint(const std::optional<std::string>& id, audio::Flow flow, bool set_level,
                             float level) {
    auto ep = TULMO_TRY(open_endpoint(id, flow));
    (void)TULMO_TRY(ep->id());
    auto vol = TULMO_TRY(ep->activate_endpoint_volume());
    // Mute goes first, so a failing level change leaves the endpoint unmuted.
    TULMO_CHECK(vol->set_mute(false));
    if (set_level) TULMO_CHECK(vol->set_master_scalar(level));
    return {};
}

}  // namespace tulmo::core
