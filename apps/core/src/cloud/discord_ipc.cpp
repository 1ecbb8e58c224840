/*
 * Finds the local Discord client's socket, performs the handshake and exchanges length-prefixed
 * JSON frames to set or clear the activity. connect_discord_ipc walks the candidate paths and
 * hands back a connection only after the READY event; send_presence then uses that connection for
 * one request and its answer. Both sit on read_frame and write_frame, which keep the stream at
 * frame boundaries, so a connection whose read failed must be dropped and not read again. The
 * presence state is a separate process-wide value that the connection code here does not touch.
 */
#include "cloud/discord_ipc.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/log.h"
#include "platform/file.h"
#include "platform/local_socket.h"
#include "platform/net/crypto.h"
#include "platform/net/service.h"

namespace tulmo::core::cloud {
namespace {

using Clock = std::chrono::steady_clock;

// Relaxed ordering is enough in the accessors below because the byte stands alone: no other data
// is published through it.
std::atomic<std::uint8_t> g_presence_state{0};

constexpr std::string_view kClosedText = "discord bağlantıyı kapattı";
// Bounds the wait when other frames keep arriving. With the default limit of 3000 ms per frame,
// the reads of one answer take about 24 s at the longest.
constexpr int kMaxFramesPerAnswer = 8;

// Invalid UTF-8, for example in a sound's name, becomes the replacement character; the library's
// default handler would throw here instead.
std::string compact(const base::Json& value) {
    return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

// `n` bytes before `until`; false for a failure, an early end or the time.
bool read_exact(int fd, char* out, std::size_t n, Clock::time_point until) {
    std::size_t got = 0;
    while (got < n) {
        // The remaining time is worked out anew for each piece, so a peer that sends single bytes
        // cannot stretch the limit. Less than a whole millisecond left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        auto r = platform::recv_some(fd, std::span<char>(out + got, n - got), int(left));
        if (!r || *r == 0) return false;
        got += *r;
    }
    return true;
}

std::uint32_t load_le32(const char* p) {
    std::uint32_t v = 0;
    // Goes from the highest byte down: 01 02 00 00 gives 0x0201, which is 513. The cast to
    // unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void store_le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The result points into `v`, so it is valid only while that value lives unchanged. A non-object
// gives null, which lets callers look into a null payload without a check of their own.
const base::Json* member(const base::Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

bool is_string_equal(const base::Json* v, std::string_view text) {
    return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

std::string data_text(const base::Json& frame, std::string_view key) {
    const base::Json* data = member(frame, "data");
    const base::Json* v = data ? member(*data, key) : nullptr;
    return v && v->is_string() ? v->get<std::string>() : std::string("?");
}

// A null `activity` is sent as an explicit JSON null, which is how clear_presence asks for
// removal.
base::Json activity_request(const base::Json& activity, const std::string& nonce) {
    return {{"args", {{"activity", activity}, {"pid", platform::current_pid()}}},
            {"cmd", "SET_ACTIVITY"},
            {"nonce", nonce}};
}

std::filesystem::path socket_base() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        // A variable that is set but empty is passed over like an unset one, so the search never
        // starts from an empty base.
        if (auto v = base::env_var(name); v && !v->empty()) return *v;
    }
    return "/tmp";
}

}  // namespace

DiscordPresenceState presence_state() {
    return static_cast<DiscordPresenceState>(g_presence_state.load(std::memory_order_relaxed));
}

void set_presence_state(DiscordPresenceState state) {
    g_presence_state.store(static_cast<std::uint8_t>(state), std::memory_order_relaxed);
}

std::optional<std::string> discord_client_id() { return platform::net::discord_client_id(); }

std::chrono::milliseconds discord_read_limit() {
    auto ms = platform::net::service_limit("discord_read_ms");
    // An override of zero or less falls back to the default, since read_exact would give up at
    // once with such a limit.
    return ms.count() > 0 ? ms : kDiscordReadLimit;
}

std::vector<std::filesystem::path> discord_socket_candidates() {
    const std::filesystem::path base = socket_base();
    static constexpr std::array<std::string_view, 4> kFolders = {
        "", "app/com.discordapp.Discord", "snap.discord", "snap.discord-canary"};
    std::vector<std::filesystem::path> out;
    for (int n = 0; n <= 9; ++n) {
        for (auto folder : kFolders) {
            auto p = (folder.empty() ? base : base / folder) / fmt::format("discord-ipc-{}", n);
            if (p.native().size() <= platform::kMaxSocketPathBytes) out.push_back(std::move(p));
        }
    }
    return out;
}

std::optional<std::pair<std::uint32_t, base::Json>> DiscordConnection::read_frame() {
    // One deadline covers header and payload together, so a slow header leaves less time for the
    // rest.
    const auto until = Clock::now() + m_read_limit;
    char head[8];
    if (!read_exact(m_fd.get(), head, sizeof head, until)) return std::nullopt;
    const std::uint32_t opcode = load_le32(head);
    const std::uint32_t length = load_le32(head + 4);
    // Tested before the buffer is allocated, because the length comes from the peer. The refused
    // payload stays unread in the stream, so the next bytes would not be a header.
    if (length > kDiscordMaxPayload) return std::nullopt;
    std::string payload(length, '\0');
    if (!read_exact(m_fd.get(), payload.data(), length, until)) return std::nullopt;
    auto parsed = base::parse_json(payload);
    return std::pair{opcode, parsed ? std::move(*parsed) : base::Json()};
}

base::Status DiscordConnection::write_frame(std::uint32_t opcode, const base::Json& value) {
    const std::string text = compact(value);
    std::string frame;
    // Header and text go out as one buffer; the length field counts only the text, not the 8
    // header bytes.
    frame.reserve(8 + text.size());
    store_le32(frame, opcode);
    store_le32(frame, static_cast<std::uint32_t>(text.size()));
    frame += text;
    return platform::send_all(m_fd.get(), frame);
}

std::optional<DiscordConnection> connect_discord_ipc(const std::string& client_id,
                                                     std::chrono::milliseconds read_limit) {
    const std::uint32_t me = platform::current_uid();
    for (const auto& path : discord_socket_candidates()) {
        auto fd = platform::connect_local(path, kDiscordConnectMs);
        if (!fd) continue;
        // The temporary folders are shared: only a listener of this user
        // may see the activity.
        auto peer = platform::peer_credentials(fd->get());
        if (!peer || peer->uid != me) continue;
        DiscordConnection pipe(std::move(*fd), read_limit);
        if (!pipe.write_frame(kDiscordHandshake, {{"client_id", client_id}, {"v", 1}})) continue;
        auto reply = pipe.read_frame();
        // Only the first frame after the handshake is looked at. Any other event, or a payload
        // that read as null, moves on to the next candidate.
        if (!reply || !is_string_equal(member(reply->second, "evt"), "READY")) continue;
        return pipe;
    }
    return std::nullopt;
}

base::Status send_presence(DiscordConnection& pipe, const base::Json& activity, bool& announce) {
    // A fresh nonce for each request tells its answer from a late answer to an earlier one, which
    // the loop below reads and skips.
    const std::string nonce = platform::net::random_hex(8);
    TULMO_CHECK(pipe.write_frame(kDiscordFrame, activity_request(activity, nonce)));
    for (int i = 0; i < kMaxFramesPerAnswer; ++i) {
        auto frame = pipe.read_frame();
        if (!frame || frame->first == kDiscordClose) return base::fail(std::string(kClosedText));
        const auto& [opcode, value] = *frame;
        if (opcode == kDiscordPing) {
            // The pong returns the ping's own payload. A ping uses up one of the eight turns.
            TULMO_CHECK(pipe.write_frame(kDiscordPong, value));
            continue;
        }
        // Tested before the nonce, so an ERROR event ends the wait whichever request it names. It
        // returns success because the connection itself still works.
        if (is_string_equal(member(value, "evt"), "ERROR")) {
            const base::Json* data = member(value, "data");
            const base::Json* message = data ? member(*data, "message") : nullptr;
            base::logf("discord: presence reddedildi: {}", message ? compact(*message) : "null");
            return {};
        }
        if (is_string_equal(member(value, "nonce"), nonce)) {
            if (announce) {
                announce = false;
                base::logf("discord: presence kuruldu — {} · {} / {}", data_text(value, "name"),
                           data_text(value, "details"), data_text(value, "state"));
            }
            return {};
        }
    }
    // Eight frames without a match also count as success; the caller keeps the connection.
    return {};
}

void clear_presence(DiscordConnection& pipe) {
    (void)pipe.write_frame(kDiscordFrame,
                           activity_request(base::Json(), platform::net::random_hex(8)));
}

base::Json build_presence_activity(const PresenceView& view, std::int64_t start_ms) {
    base::Json a;
    // The name is ignored while nothing is audible. With 12 sounds and 3 hotkeys the state reads
    // "12 ses · 3 kısayol"; with no hotkeys the second half is dropped.
    if (!view.audible) {
        a["details"] = "Soundboard";
    } else if (view.sound_name) {
        a["details"] = fmt::format("▶ {}", *view.sound_name);
    } else {
        a["details"] = "▶ Ses çalıyor";
    }
    a["state"] = view.hotkey_count != 0
                     ? fmt::format("{} ses · {} kısayol", view.sound_count, view.hotkey_count)
                     : fmt::format("{} ses", view.sound_count);
    a["timestamps"] = {{"start", start_ms}};
    a["type"] = 0;
    if (auto base = platform::net::online_base_url()) {
        const std::string logo = *base + "/logo.png";
        a["assets"] = {{"large_image", logo},
                       {"large_text", "Tulmo — Linux soundboard"},
                       {"small_image", logo},
                       {"small_text", "Tulmo"}};
        a["buttons"] = base::Json::array({{{"label", "Tulmo indir"}, {"url", *base + "/indir"}}});
    }
    return a;
}

}  // namespace tulmo::core::cloud
