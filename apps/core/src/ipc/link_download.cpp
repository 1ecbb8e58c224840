/*
 * Turns a link into a library sound: it readies the tools, downloads into the work folder, imports
 * the file and then edits the new record. The steps run in that order, and each failure that
 * matters returns at once as an RPC error. The Controller lock is taken here only for the final
 * edits, after the slow download and import.
 */
#include "ipc/link_download.h"

#include "base/unicode.h"

#include "controller/library_ops.h"
#include "net/ytdlp_run.h"
#include "net/ytdlp_tools.h"
#include "protocol/events.h"
#include "store/records.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

RpcError plain(std::int64_t code, std::string message) {
    return RpcError{code, std::move(message), std::nullopt};
}

// Returns a byte offset, not a count: for "ğğ" and n = 1 it gives 2. An invalid byte has length 0
// and is stepped over as one character, which keeps the loop moving.
std::size_t scalar_prefix_bytes(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        std::size_t len = base::utf8_sequence_length(s, i);
        i += len == 0 ? 1 : len;
        ++count;
    }
    return i;
}

}  // namespace

std::string link_sound_name(const std::optional<std::string>& name, std::string_view stem) {
    if (name) {
        // The cut comes before the trim, so leading blanks use up part of the 80.
        std::string_view cut = std::string_view(*name).substr(0, scalar_prefix_bytes(*name, 80));
        auto trimmed = base::trim_unicode_whitespace(cut);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(stem);
}

MethodOutcome download_link_sound(const ControllerHandle& state, std::string_view url,
                                  const fs::path& work_dir, const std::optional<fs::path>& cookies,
                                  const std::optional<std::string>& name,
                                  std::optional<std::int64_t> category_id,
                                  const EventSender& events) {
    // Without yt-dlp nothing can run, but the result of ensure_deno is dropped and the download
    // goes ahead either way.
    if (auto tool = ensure_ytdlp(&events); !tool)
        return std::unexpected(failed_rpc_error(tool.error()));
    (void)ensure_deno(&events);
    auto file = run_ytdlp_download(url, work_dir, cookies, events);
    if (!file) return std::unexpected(link_error_to_rpc(file.error()));
    publish_event(events, event::LinkProgress{"import", 0, std::nullopt});

    ImportReport report = import_sound_file(state, {*file});
    if (!report.errors.empty())
        return std::unexpected(
            plain(kRpcFailed, fmt::format("ses eklenemedi: {}", report.errors.front().error)));
    if (report.added.empty()) return std::unexpected(sound_add_failed_error());
    Sound sound = report.added.front();
    // A sound the library already held comes back as it is: its name,
    // category and origin are the user's, not this link's.
    if (!report.inserted.front()) return sound_to_json(sound);

    std::string stem = base::sanitize_utf8(file->stem().string());
    ControllerGuard c = lock_controller(state);
    // The mark is a step of its own: if update_sound then fails, the sound stays in the library,
    // marked.
    auto marked = mark_sound_origin(c, sound.id, "link");
    if (!marked) return std::unexpected(command_error_to_rpc(marked.error()));
    SoundEdit edit;
    edit.name = link_sound_name(name, stem);
    if (category_id) edit.category_id = Tristate<std::int64_t>::of(*category_id);
    auto updated = update_sound(c, sound.id, edit);
    if (!updated) return std::unexpected(command_error_to_rpc(updated.error()));
    return sound_to_json(*updated);
}

}  // namespace tulmo::core
