// The local copies of cloud packs: list, sync and forget. A sync may take
// minutes; it takes the Controller lock only for each library step, never
// while downloading, importing or waiting out the service's throttling.

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"

#include "cloud/cache.h"
#include "cloud/client.h"
#include "controller/controller.h"
#include "controller/library_ops.h"
#include "ipc/methods_cloud.h"
#include "protocol/params.h"
#include "protocol/params_services.h"
#include "store/packs.h"
#include "store/records.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

using cloud::CloudSession;

// The pointer points into `value`, so it is good only while that JSON lives unchanged. A null
// pointer stands for both a missing key and a value that is not an object.
const base::Json* member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const base::Json& value, std::string_view key) {
    const base::Json* m = member(value, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

// An integer member; anything else, or one beyond the signed 64-bit range,
// counts as 0. Negative values are kept.
std::int64_t integer_member(const base::Json& value, std::string_view key) {
    const base::Json* m = member(value, key);
    if (!m) return 0;
    // The unsigned case comes first so that too large a value is caught before it is turned into a
    // signed one: 9223372036854775807 is kept, while 9223372036854775808 gives 0.
    if (m->is_number_unsigned()) {
        const auto v = m->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
    }
    if (m->is_number_integer()) return m->get<std::int64_t>();
    return 0;
}

// Only a JSON true counts. A missing key, the number 1 or the string "true" all give false.
bool bool_member(const base::Json& value, std::string_view key) {
    const base::Json* m = member(value, key);
    return m && m->is_boolean() && m->get<bool>();
}

// No field of the reply can make this fail: absent or mistyped ones get a fallback or stay unset.
// The id comes from the request, not from the reply, so the stored pack matches the id that was
// asked for.
CloudPack pack_from_reply(std::string_view id, const base::Json& reply) {
    CloudPack pack;
    pack.id = std::string(id);
    pack.name = string_member(reply, "name").value_or("Paket");
    pack.description = string_member(reply, "description");
    const base::Json* owner = member(reply, "owner");
    // A missing owner and an owner without a string name both show as "?". The avatar is read only
    // when there is an owner to read it from.
    pack.owner_name = owner ? string_member(*owner, "name").value_or("?") : "?";
    if (owner) pack.owner_avatar = string_member(*owner, "avatar_url");
    if (auto cover = string_member(reply, "cover")) {
        // A cover that cannot be turned into a server URL leaves cover_url unset, and the rest of
        // the pack is still stored.
        if (auto url = cloud::server_url_for(*cover)) pack.cover_url = std::move(*url);
    }
    pack.collab = bool_member(reply, "collab");
    pack.mine = bool_member(reply, "mine");
    // The count as the service states it, not the number of items that can be synced, so the two
    // may differ.
    pack.sounds = integer_member(reply, "sounds");
    pack.updated_ms = integer_member(reply, "updated");
    return pack;
}

struct PackItem {
    std::string id;
    std::string format;
    std::optional<std::string> name;
};

// The items that can be synced; the others are counted nowhere.
std::vector<PackItem> pack_items(const base::Json& reply) {
    std::vector<PackItem> out;
    const base::Json* items = member(reply, "items");
    if (!items || !items->is_array()) return out;
    for (const base::Json& item : *items) {
        auto id = string_member(item, "id");
        auto format = string_member(item, "format");
        // The id and format are both needed for the fetch, so an item lacking either is dropped. A
        // missing name is no obstacle and stays empty.
        if (!id || !format || !cloud::is_cloud_id(*id)) continue;
        out.push_back({std::move(*id), std::move(*format), string_member(item, "name")});
    }
    return out;
}

// Added and Failed are counted in the sync's reply. Skipped is not, so the two counts may add up
// to less than the number of items.
enum class ItemOutcome { Added, Failed, Skipped };

// Works in three stages: a look at the library under the lock, the download and import without it,
// and the linking under a new lock. The library may change between the stages.
ItemOutcome sync_item(const ControllerHandle& state, CloudSession& session, std::string_view pack,
                      const PackItem& item) {
    {
        ControllerGuard c = lock_controller(state);
        // Comes before the lookup, so a sound marked as skipped is not linked to the pack even
        // when the library has it.
        if (is_pack_sound_skipped(c->library, pack, item.id)) return ItemOutcome::Skipped;
        // A sound the library already has is linked when it has no pack,
        // and otherwise stays where it is.
        auto known = find_sound_by_remote_id(c->library, item.id);
        // A failed lookup is treated like an unknown sound, so the item goes on to be downloaded.
        if (known && *known) {
            if (!(*known)->pack_id) (void)set_sound_pack(c->library, (*known)->id, pack);
            return ItemOutcome::Skipped;
        }
    }
    // The first lambda is the whole fetch, run anew for a retry; the second waits on this thread.
    // The guard above has gone out of scope by now, so a long wait does not block other library
    // calls.
    auto path = cloud::fetch_with_throttle_retries(
        [&] { return cloud::fetch_cloud_sound(session, item.id, item.format); },
        [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
    if (!path) return ItemOutcome::Failed;
    ImportReport report = import_sound_file(state, {*path});
    // The import's error texts are not passed on; the item only raises the failed count.
    if (report.added.empty()) return ItemOutcome::Failed;
    const Sound& sound = report.added.front();
    ControllerGuard c = lock_controller(state);
    (void)set_sound_pack(c->library, sound.id, pack);
    (void)set_sound_remote_id(c->library, sound.id, item.id);
    // As in cloud_add, a sound still named after its cache file is new and gets its origin and
    // name. One with any other name was there before and keeps both.
    if (sound.name == item.id) {
        (void)mark_sound_origin(c, sound.id, "cloud");
        SoundEdit edit;
        edit.name = item.name;
        (void)update_sound(c, sound.id, edit);
    }
    return ItemOutcome::Added;
}

}  // namespace

MethodOutcome packs_list(const ControllerHandle& state, CloudSession&, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    auto packs = list_packs(c->library);
    if (!packs) return std::unexpected(internal_rpc_error(packs.error()));
    base::Json out = base::Json::array();
    for (const CloudPack& p : *packs) out.push_back(cloud_pack_to_json(p));
    return out;
}

MethodOutcome packs_sync(const ControllerHandle& state, CloudSession& session,
                         base::Json&& params) {
    auto p = decode_pack_sync_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    // The id goes into the request paths below, so it is checked before the first of them is
    // built.
    if (!cloud::is_cloud_id(p->id)) {
        return std::unexpected(invalid_id_error("geçersiz paket kimliği"));
    }
    if (p->follow) {
        // Following is a courtesy to the service; the sync goes on either way.
        (void)cloud::cloud_request(session, "POST", fmt::format("/v1/cloud/packs/{}/follow", p->id),
                                   base::Json{{"follow", true}});
    }
    auto reply = cloud::cloud_request(session, "GET", fmt::format("/v1/cloud/packs/{}", p->id),
                                      std::nullopt);
    // Leaving here means that nothing has been written to the library yet.
    if (!reply) return std::unexpected(cloud_error_to_rpc(reply.error()));
    {
        ControllerGuard c = lock_controller(state);
        // The pack is stored before its items so that their sounds have a pack to be linked to. If
        // this fails, no download is started.
        if (auto stored = upsert_pack(c->library, pack_from_reply(p->id, *reply)); !stored) {
            return std::unexpected(internal_rpc_error(stored.error()));
        }
    }
    std::uint32_t added = 0;
    std::uint32_t failed = 0;
    // Items run one after another, and a failed one does not stop the rest, so a partly failed
    // sync still replies with success and its counts.
    for (const PackItem& item : pack_items(*reply)) {
        switch (sync_item(state, session, p->id, item)) {
            case ItemOutcome::Added:
                ++added;
                break;
            case ItemOutcome::Failed:
                ++failed;
                break;
            case ItemOutcome::Skipped:
                break;
        }
    }
    base::logf("paket eşitlendi: {} → {} ses ({} başarısız)", p->id, added, failed);
    // Stays null when the packs cannot be read or the pack was forgotten during the sync; the
    // counts are returned regardless.
    base::Json pack = nullptr;
    {
        ControllerGuard c = lock_controller(state);
        if (auto packs = list_packs(c->library)) {
            for (const CloudPack& cp : *packs) {
                if (cp.id == p->id) pack = cloud_pack_to_json(cp);
            }
        }
    }
    return base::Json{{"added", added}, {"failed", failed}, {"pack", std::move(pack)}};
}

MethodOutcome packs_forget(const ControllerHandle& state, CloudSession& session,
                           base::Json&& params) {
    auto p = decode_pack_forget_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    if (!cloud::is_cloud_id(p->id)) {
        return std::unexpected(invalid_id_error("geçersiz paket kimliği"));
    }
    (void)cloud::cloud_request(session, "POST", fmt::format("/v1/cloud/packs/{}/follow", p->id),
                               base::Json{{"follow", false}});
    // Collected before the pack is deleted, because its link to the sounds is what finds them. If
    // the read fails, the list stays empty and the pack is forgotten without removing a sound.
    std::vector<std::int64_t> ids;
    {
        ControllerGuard c = lock_controller(state);
        if (auto rows = pack_sound_hashes(c->library, p->id)) {
            for (const PackSoundRow& row : *rows) ids.push_back(row.id);
        }
    }
    {
        ControllerGuard c = lock_controller(state);
        if (auto deleted = delete_pack(c->library, p->id); !deleted) {
            // Returns before any sound is removed, so a failed delete leaves the sounds in place.
            return std::unexpected(internal_rpc_error(deleted.error()));
        }
    }
    std::uint32_t removed = 0;
    if (p->delete_sounds) {
        // One guard covers the whole loop, so other library calls wait until the last sound is
        // done. With five ids and one failed removal the reply says 4; without delete_sounds it
        // says 0.
        ControllerGuard c = lock_controller(state);
        for (std::int64_t id : ids) {
            if (remove_sound(c, id)) ++removed;
        }
    }
    return base::Json{{"removed_sounds", removed}};
}

}  // namespace tulmo::core
