// Sharing a library sound and setting a pack cover. The Controller lock is
// held only for the library reads and writes; packing, hashing and the web
// requests run without it.

#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/net/crypto.h"

#include "cloud/client.h"
#include "cloud/share.h"
#include "controller/controller.h"
#include "ipc/methods_cloud.h"
#include "protocol/params.h"
#include "protocol/params_cloud.h"
#include "protocol/params_services.h"
#include "store/categories.h"
#include "store/packs.h"
#include "store/records.h"
#include "store/sound_store.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {
namespace {

using cloud::CloudSession;

MethodOutcome cloud_failed(const cloud::CloudError& e) {
    return std::unexpected(cloud_error_to_rpc(e));
}

std::optional<std::string> string_member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Anything but a JSON true counts as false, so a record without "mine" is treated as another
// user's.
bool true_member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return false;
    auto it = value.find(key);
    return it != value.end() && it->is_boolean() && it->get<bool>();
}

// A copy taken under the lock, so the slow steps of an upload can use it after the lock is
// released.
struct ShareSource {
    Sound sound;
    std::optional<std::string> category;
};

std::expected<ShareSource, RpcError> read_share_source(const ControllerHandle& state,
                                                       std::int64_t id) {
    ControllerGuard c = lock_controller(state);
    auto found = get_sound(c->library, id);
    if (!found) return std::unexpected(rpc_error_from_display(found.error()));
    // A failed read and an absent row are told apart: the first reports the store's error, the
    // second a not-found for this id.
    if (!*found) return std::unexpected(command_error_to_rpc(CommandError::not_found(id)));
    ShareSource out{std::move(**found), std::nullopt};
    if (out.sound.category_id) {
        // The category is optional for a share. If the list cannot be read or does not hold the
        // id, the name stays empty and the sound is uploaded without one.
        if (auto categories = list_categories(c->library)) {
            for (const Category& cat : *categories) {
                if (cat.id == *out.sound.category_id) out.category = cat.name;
            }
        }
    }
    return out;
}

// The transcript the user lets go with a share: none when sharing
// transcripts is off, when there is none, or when it is only white space.
std::optional<StoredTranscript> shareable_transcript(const ControllerHandle& state,
                                                     std::int64_t id) {
    ControllerGuard c = lock_controller(state);
    if (!c->settings.transcribe.share) return std::nullopt;
    auto stored = get_transcript(c->library, id);
    // A read error counts as no transcript, so it cannot make a share fail. Whatever gets past
    // this line has its text set, which cloud_upload relies on when it dereferences it.
    if (!stored || !*stored || !(*stored)->text) return std::nullopt;
    if (trim_white_space(*(*stored)->text).empty()) return std::nullopt;
    return std::move(**stored);
}

}  // namespace

// Packs and hashes the sound, uses the hash to avoid a second upload of the same content, uploads
// otherwise, then links the new id and attaches the transcript. Once the upload has succeeded, no
// later step turns the reply into an error.
MethodOutcome cloud_upload(const ControllerHandle& state, CloudSession& session,
                           base::Json&& params) {
    auto p = decode_upload_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto source = read_share_source(state, p->id);
    if (!source) return std::unexpected(source.error());
    const Sound& sound = source->sound;
    if (sound.missing) {
        return std::unexpected(
            RpcError{kRpcFailed, "sesin dosyası yok; önce dosyayı bul", std::nullopt});
    }
    // Trimming is only for the test. A name of white space alone gives way to the library's name,
    // while " Kedi " is sent with its spaces.
    const bool own_name = p->name && !trim_white_space(*p->name).empty();
    base::Json meta = {
        {"name", own_name ? *p->name : sound.name},
        {"category", source->category ? base::Json(*source->category) : base::Json(nullptr)},
        {"duration_ms", sound.duration_ms},
        {"public", p->is_public},
    };

    // The hash and the upload below both read share->path(), so the digest describes the packed
    // file that would be sent, not the one at sound.path.
    auto share = cloud::pack_sound_for_share(sound.path);
    if (!share) return cloud_failed(share.error());
    // Hashed only within the upload limit: a larger file has no digest and
    // no duplicate check.
    std::optional<std::string> digest;
    if (auto bytes = cloud::read_regular_file(share->path(), cloud::kShareLimit)) {
        digest = platform::net::sha256_hex(*bytes);
    }

    // `checked` means that the linked record was read and holds other content; `mine` counts only
    // then. The new id is stored when there was no link, no digest or no readable record, or when
    // the record is the user's own. Only a record read as another user's keeps the old link.
    bool checked = false;
    bool mine = false;
    // The digest must be present for the comparison below: two empty optionals would compare
    // equal, and a record without "sha256" would pass for the same content.
    if (sound.remote_id && digest) {
        auto record = cloud::cloud_request(
            session, "GET", fmt::format("/v1/cloud/sounds/{}", *sound.remote_id), std::nullopt);
        // A failed lookup is not an error here; the sound is simply uploaded as if it had no
        // record.
        if (record) {
            if (string_member(*record, "sha256") == digest) {
                // Already shared with this content: nothing is uploaded.
                if (p->is_public && true_member(*record, "mine") &&
                    !true_member(*record, "public")) {
                    // Visibility is only ever raised: a private request leaves a public record
                    // public. Another user's record is returned as it stands.
                    auto made_public = cloud::cloud_request(
                        session, "PATCH", fmt::format("/v1/cloud/sounds/{}", *sound.remote_id),
                        base::Json{{"public", true}});
                    if (!made_public) return cloud_failed(made_public.error());
                    return std::move(*made_public);
                }
                return std::move(*record);
            }
            checked = true;
            mine = true_member(*record, "mine");
        }
    }

    auto uploaded = cloud::upload_shared_sound(session, share->path(), meta);
    if (!uploaded) return cloud_failed(uploaded.error());
    // Copied out now, because the returns below move the reply away.
    const std::optional<std::string> new_id = string_member(*uploaded, "id");
    // A sound from another user's record keeps pointing at that record.
    if ((!checked || mine) && new_id && cloud::is_cloud_id(*new_id)) {
        ControllerGuard c = lock_controller(state);
        (void)set_sound_remote_id(c->library, sound.id, *new_id);
    }

    // Read after the upload, so the sharing setting counts as it stands at this moment.
    auto transcript = shareable_transcript(state, sound.id);
    if (!new_id || !transcript) return std::move(*uploaded);
    auto attached = cloud::cloud_request(
        session, "PATCH", fmt::format("/v1/cloud/sounds/{}", *new_id),
        base::Json{{"transcript", *transcript->text},
                   {"transcript_lang",
                    transcript->lang ? base::Json(*transcript->lang) : base::Json(nullptr)}});
    // The sound itself is already shared, so a transcript that cannot be attached is only logged
    // and the upload's own reply is returned.
    if (!attached) {
        base::logf("transkript paylaşılamadı ({}): {}", *new_id,
                   cloud::cloud_error_text(attached.error()));
        return std::move(*uploaded);
    }
    // The record as it is after the change, in place of the upload's reply, which has no
    // transcript yet.
    return std::move(*attached);
}

MethodOutcome cloud_pack_cover(const ControllerHandle&, CloudSession& session,
                               base::Json&& params) {
    auto p = decode_pack_cover_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    if (!cloud::is_cloud_id(p->pack_id)) {
        return std::unexpected(invalid_id_error("geçersiz paket kimliği"));
    }
    // Here a value means refusal and holds the text to show. The path is checked before the upload
    // opens the file.
    if (auto refused = check_local_path(p->path)) {
        return std::unexpected(RpcError{kRpcFailed, *refused, std::nullopt});
    }
    auto reply = cloud::upload_pack_cover(session, p->pack_id, p->path);
    if (!reply) return cloud_failed(reply.error());
    return std::move(*reply);
}

}  // namespace tulmo::core
