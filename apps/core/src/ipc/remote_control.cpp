/*
 * Answers remote-control requests with one reply text each. remote_request_text cleans the bytes,
 * parse_remote_command splits them, and handle_remote_command checks the setting and then picks
 * the action by name. Sounds are addressed by their place in list_sounds, counted from 1, and
 * translated to an id under the controller lock. The lock is taken in short scopes and must be
 * released before play_sound_unlocked is called.
 */
#include "ipc/remote_control.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"

#include "controller/command_error.h"
#include "controller/controller.h"
#include "controller/play.h"
#include "controller/settings_apply.h"
#include "controller/voices.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

// `s` without white space (the Unicode property) at either end.
std::string trim(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    auto scalar_at = [&](std::size_t i, std::size_t n) -> std::optional<char32_t> {
        auto d = base::decode_utf8(s.substr(i, n));
        if (!d || d->size() != 1) return std::nullopt;
        return (*d)[0];
    };
    // Moves by whole UTF-8 sequences, because white space such as U+3000 takes several bytes. A
    // sequence that does not decode stops the trimming and is kept.
    while (begin < end) {
        std::size_t n = base::utf8_sequence_length(s, begin);
        if (n == 0) break;
        auto c = scalar_at(begin, n);
        if (!c || !base::is_unicode_white_space(*c)) break;
        begin += n;
    }
    while (end > begin) {
        // Step back to the start of the last sequence.
        std::size_t i = end - 1;
        while (i > begin && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        std::size_t n = base::utf8_sequence_length(s, i);
        // The sequence found must end exactly at `end`; otherwise stray continuation bytes would
        // be cut off with it. For U+3000 (E3 80 80) the step back goes from the last byte to E3,
        // where n is 3 and fits.
        if (n == 0 || i + n != end) break;
        auto c = scalar_at(i, n);
        if (!c || !base::is_unicode_white_space(*c)) break;
        end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal integer with an optional leading '+'.
std::optional<std::uint64_t> parse_index(std::string_view text) {
    // from_chars does not take a leading '+', so one is removed here. A '-' is left in and fails
    // the unsigned parse, as does a second '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Requires the whole text to be used, so "3x" is refused, and so is 18446744073709551616,
    // which is one more than 64 bits hold.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// A missing argument counts as true. Of those present, "1" and "true" in any letter case are true,
// and anything else is false rather than an error.
bool flag(const std::vector<std::string>& args, std::size_t i) {
    if (i >= args.size()) return true;
    const std::string& a = args[i];
    if (a == "1") return true;
    if (a.size() != 4) return false;
    static constexpr std::string_view kTrue = "true";
    for (std::size_t k = 0; k < 4; ++k) {
        char c = a[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTrue[k]) return false;
    }
    return true;
}

std::string play_reply(const CommandResult<std::uint64_t>& played) {
    if (played) return std::string(kRemoteOk);
    return fmt::format("R-400. {}", format_command_error(played.error()));
}

// Plays the sound at the 1-based `index`. An empty `target` is passed on as it is, leaving the
// output to the play code.
std::string play_index(const ControllerHandle& state, std::uint64_t index,
                       std::optional<PlayTarget> target) {
    std::int64_t id = 0;
    {
        ControllerGuard c = lock_controller(state);
        auto sounds = list_sounds(c->library);
        // Zero is refused before the subtraction below, which would otherwise wrap around to a
        // huge position.
        if (!sounds || index == 0 || index > sounds->size()) return std::string(kRemoteNotFound);
        id = (*sounds)[index - 1].id;
    }
    // The clip is decoded with the lock let go, as every play of the pipes is.
    return play_reply(play_sound_unlocked(state, id, target, 0));
}

// Plays the sound `step` places from the last played one, wrapping at both ends of the list.
std::string play_relative(const ControllerHandle& state, int step) {
    std::int64_t id = 0;
    {
        ControllerGuard c = lock_controller(state);
        auto sounds = list_sounds(c->library);
        if (!sounds || sounds->empty()) return std::string(kRemoteNotFound);
        const auto n = static_cast<std::int64_t>(sounds->size());
        // Stays -1 when nothing was played yet or the last sound is no longer in the list, so that
        // a step of +1 lands on the first sound.
        std::int64_t current = -1;
        if (c->last_played_id) {
            for (std::int64_t i = 0; i < n; ++i)
                if ((*sounds)[static_cast<std::size_t>(i)].id == *c->last_played_id) current = i;
        }
        // The remainder in C++ keeps the sign of the dividend, hence the added n and the second
        // remainder. With n = 3, going back from 0 gives -1, then 2, the last place; going on from
        // 2 gives 3 and then 0.
        const std::int64_t place = (((current + step) % n) + n) % n;
        id = (*sounds)[static_cast<std::size_t>(place)].id;
    }
    return play_reply(play_sound_unlocked(state, id, std::nullopt, 0));
}

// Builds the reply under the lock. If the library cannot be listed, the result is a well-formed
// list without entries.
std::string sound_list(const ControllerHandle& state) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Soundlist>\n";
    ControllerGuard c = lock_controller(state);
    auto sounds = list_sounds(c->library);
    if (sounds) {
        // Raised before each use, so the first entry gets index 1, the number that DoPlaySound
        // takes for it.
        std::size_t n = 0;
        for (const auto& s : *sounds) {
            // Minutes are not carried into hours: 3725000 ms gives 62 minutes and 3725 - 3720 = 5
            // seconds, written as 62:05.
            const std::int64_t minutes = s.duration_ms / 60000;
            const std::int64_t seconds = s.duration_ms / 1000 - minutes * 60;
            out += fmt::format(
                "  <Sound index=\"{}\" url=\"{}\" artist=\"\" title=\"{}\" "
                "duration=\"{:02}:{:02}\" playCount=\"{}\"/>\n",
                ++n, xml_escape(s.path), xml_escape(s.name), minutes, seconds, s.play_count);
        }
    }
    out += "</Soundlist>";
    return out;
}

}  // namespace

// Sanitized first, because trim stops at bytes it cannot decode.
std::string remote_request_text(std::string_view bytes) { return trim(base::sanitize_utf8(bytes)); }

RemoteCommand parse_remote_command(std::string_view request) {
    RemoteCommand cmd;
    const auto open = request.find('(');
    // The ')' has to be the very last character, which is why callers trim the request first.
    // "DoPlaySound(3" becomes a name as a whole and ends up as an unsupported command.
    if (open == std::string_view::npos || request.empty() || request.back() != ')') {
        cmd.name = std::string(request);
        return cmd;
    }
    cmd.name = trim(request.substr(0, open));
    // Leaves out the first '(' and the final ')'. The length cannot go below zero, since the ')'
    // lies after `open`. "a(b(c))" has 7 characters and `open` = 1, which leaves the 4 of "b(c)".
    std::string_view inner = request.substr(open + 1, request.size() - open - 2);
    for (;;) {
        const auto comma = inner.find(',');
        std::string piece = trim(inner.substr(0, comma));
        // Dropping an empty piece moves the later ones forward: "(,2)" makes "2" the first
        // argument.
        if (!piece.empty()) cmd.args.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return cmd;
}

// Goes over the input once, so the entities it writes are not escaped again, while an "&amp;"
// already in the input becomes "&amp;amp;".
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<double> parse_decimal(std::string_view text) {
    // Checked by hand first: from_chars would also take "inf" and "nan".
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." pass and a lone "."
    // does not.
    std::size_t digits = i - int_start;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        digits += i - frac_start;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exp_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == exp_start) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    std::string_view body = text;
    // from_chars takes a '-' but no '+', so the plus sign accepted above is removed.
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc::result_out_of_range) {
        return body.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc() || p != body.data() + body.size()) return std::nullopt;
    return v;
}

std::string handle_remote_command(const ControllerHandle& state, std::string_view request) {
    {
        // Checked before parsing, so with the setting off unknown commands get the same refusal as
        // known ones. The scope ends the lock before the commands take it again.
        ControllerGuard c = lock_controller(state);
        if (!c->settings.remote_api) return std::string(kRemoteOff);
    }
    const RemoteCommand cmd = parse_remote_command(request);
    const std::string& name = cmd.name;
    if (name == "IsAlive") return std::string(kRemoteOk);
    if (name == "GetVolume") {
        ControllerGuard c = lock_controller(state);
        // The setting is a fraction and the reply a whole percentage, with halves rounded away
        // from zero: 0.555 is answered as 56.
        return fmt::format("{}", base::saturate_to_integer<std::int64_t>(
                                     std::round(c->settings.speaker_volume * 100.0)));
    }
    if (name == "SetVolume") {
        auto v = cmd.args.empty() ? std::nullopt : parse_decimal(cmd.args[0]);
        // The range test is negated as a whole, so a value that compares false with everything
        // would be refused too.
        if (!v || !(*v >= 0.0 && *v <= 100.0)) return std::string(kRemoteBadRequest);
        ControllerGuard c = lock_controller(state);
        // Changes a copy and hands it over whole, so that a failure to apply or save can be
        // reported instead of OK.
        Settings next = c->settings;
        next.speaker_volume = *v / 100.0;
        auto saved = apply_settings_and_save(c, std::move(next));
        if (!saved) return fmt::format("R-400. {}", format_command_error(saved.error()));
        return std::string(kRemoteOk);
    }
    if (name == "DoPlaySound") {
        if (cmd.args.empty()) return std::string(kRemoteBadRequest);
        auto index = parse_index(cmd.args[0]);
        if (!index) return std::string(kRemoteBadRequest);
        std::optional<PlayTarget> target;
        // With the index alone, `target` stays empty. Once the speaker flag is given, a missing
        // microphone flag counts as true, so "(2,true)" means both and "(2,false)" the microphone
        // only.
        if (cmd.args.size() > 1) {
            const bool speakers = flag(cmd.args, 1);
            const bool mic = flag(cmd.args, 2);
            if (speakers && mic)
                target = PlayTarget::Both;
            else if (speakers)
                target = PlayTarget::Speaker;
            else if (mic)
                target = PlayTarget::Mic;
            else
                return std::string(kRemoteBadRequest);
        }
        return play_index(state, *index, target);
    }
    // All three stop every voice, so a pause request keeps no place to resume from.
    if (name == "DoStopSound" || name == "DoTogglePause" || name == "DoPausePlayback") {
        ControllerGuard c = lock_controller(state);
        stop_all_voices(c);
        return std::string(kRemoteOk);
    }
    if (name == "GetSoundlist") return sound_list(state);
    if (name == "GetPlayStatus") {
        ControllerGuard c = lock_controller(state);
        // Playing is asked first, so a mix of playing and paused voices is reported as PLAYING.
        if (any_voice_playing(c)) return "PLAYING";
        if (any_voice_paused(c)) return "PAUSED";
        return "STOPPED";
    }
    if (name == "DoPlayNextSound") return play_relative(state, +1);
    if (name == "DoPlayPreviousSound") return play_relative(state, -1);
    if (name == "GetSoundFileCount") {
        ControllerGuard c = lock_controller(state);
        auto sounds = list_sounds(c->library);
        return fmt::format("{}", sounds ? sounds->size() : 0);
    }
    return fmt::format("R-501. {} not supported.", name);
}

}  // namespace tulmo::core
