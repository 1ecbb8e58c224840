/*
 * Holds the announced release and the phase of the self-update, writes them as JSON and reads
 * releases back from JSON. change_online_state takes a snapshot, applies the change under the
 * lock, takes a second snapshot and publishes if the two differ, so the equality of Release and
 * UpdatePhase decides what listeners hear about. The version functions at the end decide whether a
 * release counts as an update; text that is not a version is never newer.
 */
#include "net/update_state.h"

#include <charconv>
#include <limits>

#include "protocol/events.h"

namespace tulmo::core {

using base::fail;
using base::Json;
using base::Result;

// Written by hand because the unique_ptr rules out a default copy; the nested copy recurses until
// a release has no `deb`.
Release::Release(const Release& other)
    : version(other.version),
      url(other.url),
      sha256(other.sha256),
      size(other.size),
      update_sig(other.update_sig),
      notes_tr(other.notes_tr),
      notes_en(other.notes_en),
      deb(other.deb ? std::make_unique<Release>(*other.deb) : nullptr) {}

Release& Release::operator=(const Release& other) {
    // The full copy exists before anything here is replaced, so a throwing copy leaves this object
    // as it was, and assigning from its own `deb` works.
    if (this != &other) *this = Release(other);
    return *this;
}

// A field left out here would change without an "online" event, as UpdateStatus compares its
// release through this operator.
bool Release::operator==(const Release& o) const {
    if (version != o.version || url != o.url || sha256 != o.sha256 || size != o.size ||
        update_sig != o.update_sig || notes_tr != o.notes_tr || notes_en != o.notes_en)
        return false;
    // With one side null the answer is settled here, so the next line never dereferences null.
    if (!deb || !o.deb) return !deb && !o.deb;
    return *deb == *o.deb;
}

std::shared_ptr<OnlineState> init_online_state(EventSender events) {
    return std::make_shared<OnlineState>(std::move(events));
}

UpdateStatus update_status_snapshot(OnlineState& state) {
    UpdateStatus s;
    {
        std::lock_guard lock(state.mutex);
        s.latest = state.fields.latest;
        s.update = state.fields.phase;
    }
    s.current = std::string(kRunningVersion);
    // Worked out from the copy, after the lock is released; without a release it is false.
    s.update_available = s.latest && version_newer(s.latest->version, kRunningVersion);
    return s;
}

// The mutex is not recursive: `change` must not take a snapshot or call this function again, and
// the caller must not hold the lock. Fields missing from the snapshot, such as `installer` or
// `download_running`, change silently.
void change_online_state(OnlineState& state, const std::function<void(OnlineFields&)>& change) {
    UpdateStatus before = update_status_snapshot(state);
    {
        std::lock_guard lock(state.mutex);
        change(state.fields);
    }
    UpdateStatus after = update_status_snapshot(state);
    if (before != after) publish_event(state.events, event::Online{online_state_to_json(after)});
}

Json release_to_json(const Release& r) {
    Json out = Json::object();
    out["version"] = r.version;
    out["url"] = r.url;
    out["sha256"] = r.sha256;
    out["size"] = r.size ? Json(*r.size) : Json(nullptr);
    out["update_sig"] = r.update_sig ? Json(*r.update_sig) : Json(nullptr);
    out["notes_tr"] = r.notes_tr;
    out["notes_en"] = r.notes_en;
    // A missing `deb` leaves the key out, while a missing size or signature is written as null;
    // release_from_json accepts both forms.
    if (r.deb) out["deb"] = release_to_json(*r.deb);
    return out;
}

Json online_state_to_json(const UpdateStatus& s) {
    Json update = Json::object();
    switch (s.update.kind) {
        case UpdatePhase::Kind::Idle:
            update["phase"] = "idle";
            break;
        case UpdatePhase::Kind::Downloading:
            update["phase"] = "downloading";
            update["received"] = s.update.received;
            // Null tells the reader that the length is unknown, which differs from a total of 0.
            update["total"] = s.update.total ? Json(*s.update.total) : Json(nullptr);
            break;
        case UpdatePhase::Kind::Ready:
            update["phase"] = "ready";
            break;
        case UpdatePhase::Kind::Installing:
            update["phase"] = "installing";
            break;
        case UpdatePhase::Kind::Failed:
            update["phase"] = "failed";
            update["reason"] = s.update.reason;
            break;
    }
    Json out = Json::object();
    out["current"] = s.current;
    out["latest"] = s.latest ? release_to_json(*s.latest) : Json(nullptr);
    out["update_available"] = s.update_available;
    out["update"] = std::move(update);
    return out;
}

namespace {

Result<std::string> required_text(const Json& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end()) return fail("\"{}\" eksik", key);
    if (!it->is_string()) return fail("\"{}\" metin olmalı", key);
    return it->get<std::string>();
}

// Only an absent key gives the empty text; an explicit null is refused, unlike for "size" or
// "update_sig".
Result<std::string> optional_text(const Json& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end()) return std::string();
    if (!it->is_string()) return fail("\"{}\" metin olmalı", key);
    return it->get<std::string>();
}

}  // namespace

// Checks the kinds of the values, not their contents: a "version" of "x" is read, and
// version_newer later answers false for it.
Result<Release> release_from_json(const Json& v) {
    if (!v.is_object()) return fail("sürüm kaydı bir nesne olmalı");
    Release r;
    r.version = TULMO_TRY(required_text(v, "version"));
    r.url = TULMO_TRY(required_text(v, "url"));
    r.sha256 = TULMO_TRY(required_text(v, "sha256"));
    if (auto it = v.find("size"); it != v.end() && !it->is_null()) {
        // Integer text of 0..2^64-1 only: negative, fractional or larger
        // numbers are other kinds in the value tree.
        if (!it->is_number_unsigned())
            return fail("\"size\" 0 ile 18446744073709551615 arasında bir tam sayı olmalı");
        r.size = it->get<std::uint64_t>();
    }
    if (auto it = v.find("update_sig"); it != v.end() && !it->is_null()) {
        if (!it->is_string()) return fail("\"update_sig\" metin olmalı");
        r.update_sig = it->get<std::string>();
    }
    r.notes_tr = TULMO_TRY(optional_text(v, "notes_tr"));
    r.notes_en = TULMO_TRY(optional_text(v, "notes_en"));
    if (auto it = v.find("deb"); it != v.end() && !it->is_null()) {
        auto deb = release_from_json(*it);
        // The added context tells a fault in the nested record from the same fault in the outer
        // one.
        if (!deb) return fail(deb.error().context("\"deb\""));
        r.deb = std::make_unique<Release>(std::move(*deb));
    }
    return r;
}

Result<Release> parse_release(std::string_view text) {
    auto v = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!v) return fail(std::move(v).error());
    return release_from_json(*v);
}

std::optional<std::array<std::uint32_t, 3>> parse_version(std::string_view text) {
    std::array<std::uint32_t, 3> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // For "1.2.03" the parts are "1", "2" and "03", giving {1, 2, 3}; leading zeros are
        // allowed.
        std::size_t end = text.find('.', at);
        if (i < 2 && end == std::string_view::npos) return std::nullopt;
        if (i == 2) {
            if (end != std::string_view::npos) return std::nullopt;
            end = text.size();
        }
        std::string_view part = text.substr(at, end - at);
        // from_chars takes no '+', so one is removed here; "++1" still has one left and fails the
        // digit check.
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint32_t value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Digits alone may still overflow: 4294967296 is one past the 32-bit maximum and is
        // refused rather than wrapped.
        if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
        out[i] = value;
        at = end + 1;
    }
    return out;
}

bool version_newer(std::string_view a, std::string_view b) {
    auto va = parse_version(a);
    auto vb = parse_version(b);
    // Arrays compare number by number from the left, so 0.0.1000 is above 0.0.108, although as
    // text it would sort below. Equal versions give false.
    return va && vb && *va > *vb;
}

}  // namespace tulmo::core
