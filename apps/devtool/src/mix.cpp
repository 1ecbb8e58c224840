// tulmo-devtool mix --script <file>: drives one mixer from a script of
// commands placed at given frames and prints both buses, frame by frame.
//
// Script lines ('#' starts a comment):
//   clip <name> const <frames> <left> <right>   a constant clip
//   clip <name> ramp <frames>                   left = frame / 65536, right = −left
//   clip <name> samples <s1> <s2> …             explicit interleaved samples
//   clip <name> file <path>                     a sound file, prepared as a clip
//   block <frames>                              largest render block (default 480)
//   end <frame>                                 frames to render in all
//   at <frame> play <id> <clip> [volume=<v>] [delay=<frames>] [mic] [speaker] [loop]
//   at <frame> stop|pause|resume <id>
//   at <frame> seek <id> <target frame>
//   at <frame> volume <id> <v>
//   at <frame> gain a|b <v>
//   at <frame> stop-all
// A play names mic, speaker or both; with neither it feeds both buses. Blocks
// are cut so that every command lands on its frame.
//
// Output on standard output: one line per frame, "<frame> <A left> <A right>
// <B left> <B right>" (shortest float text), and event lines starting with
// '#': refused commands with their error and clips handed back.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/mixer.h"

#include "commands.h"

namespace tulmo::devtool {

namespace {

using base::fail;
using base::Result;
using engine::Clip;
using engine::MixerCommand;

// The whole word must be a number, so "480x" is refused rather than cut to 480.
template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

enum class Op { Play, Stop, Pause, Resume, Seek, Volume, Gain, StopAll };

// One parsed "at" line. The operation decides which fields count: clip and params belong to Play,
// target to Seek, value to Volume and Gain, and bus to Gain. The others keep their defaults.
struct Step {
    std::uint64_t frame = 0;
    // Kept because sorting by frame loses the script's order, and a refused command is reported
    // with its line.
    std::size_t line = 0;
    Op op = Op::Play;
    std::uint64_t id = 0;
    std::string clip;
    engine::PlayParams params;
    std::uint64_t target = 0;
    float value = 0;
    std::uint8_t bus = engine::kBusA;
};

struct Script {
    std::map<std::string, Clip, std::less<>> clips;
    std::vector<Step> steps;
    std::size_t block = 480;
    // Left empty when the script has no "end" line; cmd_mix then works out a length from the last
    // step.
    std::optional<std::uint64_t> end;
};

// The words are views into `line`, so they are valid only while that text is unchanged.
// parse_script reuses its line buffer, which is why a Step stores its clip name as a string.
// Counting '\r' as a blank lets files with CRLF line ends parse.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        // Blanks at the end of a line leave i and j equal, and no empty word is added for them.
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

Result<Clip> load_file_clip(std::string_view path) {
    auto audio = TULMO_TRY(engine::decode_audio_file(std::filesystem::path(path)));
    return engine::prepare_clip(audio);
}

Result<Clip> parse_clip(std::span<const std::string_view> w) {
    // w: <kind> <arguments…>
    if (w.empty()) return fail("klip türü eksik");
    if (w[0] == "const" && w.size() == 4) {
        std::size_t frames = 0;
        float l = 0, r = 0;
        if (!parse_number(w[1], frames) || !parse_number(w[2], l) || !parse_number(w[3], r))
            return fail("geçersiz sabit klip");
        // Samples are interleaved, left then right: "const 3 0.5 -0.5" fills six floats.
        std::vector<float> s(2 * frames);
        for (std::size_t f = 0; f < frames; ++f) {
            s[2 * f] = l;
            s[2 * f + 1] = r;
        }
        return Clip(std::move(s));
    }
    if (w[0] == "ramp" && w.size() == 2) {
        std::size_t frames = 0;
        if (!parse_number(w[1], frames)) return fail("geçersiz rampa klibi");
        std::vector<float> s(2 * frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // Dividing by a power of two keeps the values exact, so a printed sample tells which
            // clip frame it came from: frame 16384 gives 0.25.
            s[2 * f] = float(f) / 65536.0f;
            s[2 * f + 1] = -s[2 * f];
        }
        return Clip(std::move(s));
    }
    if (w[0] == "samples") {
        // w[0] is the word "samples" itself, so the value in w[i] goes to s[i - 1].
        std::vector<float> s(w.size() - 1);
        for (std::size_t i = 1; i < w.size(); ++i)
            if (!parse_number(w[i], s[i - 1])) return fail("geçersiz örnek: {}", w[i]);
        return Clip(std::move(s));
    }
    if (w[0] == "file" && w.size() == 2) return load_file_clip(w[1]);
    return fail("bilinmeyen klip tanımı: {}", w[0]);
}

// Each branch tests the operation, its word count and its numbers together. A known operation with
// a bad id or a missing word therefore matches no branch and ends at the invalid command error.
Result<Step> parse_step(std::span<const std::string_view> w) {
    // w: at <frame> <op> <arguments…>
    Step s;
    if (w.size() < 3 || !parse_number(w[1], s.frame)) return fail("geçersiz kare");
    const std::string_view op = w[2];
    // Counts the words after the operation: "at 480 seek 7 960" has five words, which is 3 + 2.
    auto need = [&](std::size_t n) { return w.size() == 3 + n; };
    // Besides testing the word, this stores the id in the step.
    auto id_at = [&](std::size_t i) { return i < w.size() && parse_number(w[i], s.id); };
    if (op == "play" && w.size() >= 5 && id_at(3)) {
        s.op = Op::Play;
        s.clip = std::string(w[4]);
        bool mic = false, speaker = false;
        for (std::size_t i = 5; i < w.size(); ++i) {
            const std::string_view o = w[i];
            if (o == "mic") {
                mic = true;
            } else if (o == "speaker") {
                speaker = true;
            } else if (o == "loop") {
                s.params.looped = true;
            } else if (o.starts_with("volume=")) {
                if (!parse_number(o.substr(7), s.params.volume)) return fail("geçersiz ses: {}", o);
            } else if (o.starts_with("delay=")) {
                if (!parse_number(o.substr(6), s.params.delay))
                    return fail("geçersiz gecikme: {}", o);
            } else {
                return fail("bilinmeyen seçenek: {}", o);
            }
        }
        // With neither word both flags come out true; with mic alone, to_speaker is false ||
        // !true, so that bus stays off.
        s.params.to_mic = mic || !speaker;
        s.params.to_speaker = speaker || !mic;
        return s;
    }
    if ((op == "stop" || op == "pause" || op == "resume") && need(1) && id_at(3)) {
        s.op = op == "stop" ? Op::Stop : op == "pause" ? Op::Pause : Op::Resume;
        return s;
    }
    if (op == "seek" && need(2) && id_at(3) && parse_number(w[4], s.target)) {
        s.op = Op::Seek;
        return s;
    }
    if (op == "volume" && need(2) && id_at(3) && parse_number(w[4], s.value)) {
        s.op = Op::Volume;
        return s;
    }
    if (op == "gain" && need(2) && (w[3] == "a" || w[3] == "b") && parse_number(w[4], s.value)) {
        s.op = Op::Gain;
        s.bus = w[3] == "a" ? engine::kBusA : engine::kBusB;
        return s;
    }
    if (op == "stop-all" && need(0)) {
        s.op = Op::StopAll;
        return s;
    }
    return fail("geçersiz komut: {}", op);
}

Result<Script> parse_script(std::istream& in) {
    Script sc;
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so that the number in an error matches the line
        // in the file.
        ++n;
        std::string_view text(line);
        // The cut comes before the split into words, so a '#' inside a file path also starts a
        // comment.
        if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
        const auto w = words_of(text);
        if (w.empty()) continue;
        auto at_line = [&](const base::Error& e) {
            return fail(base::Error(fmt::format("betik satırı {}", n), e.text()));
        };
        if (w[0] == "clip" && w.size() >= 3) {
            auto clip = parse_clip(std::span(w).subspan(2));
            if (!clip) return at_line(clip.error());
            // A repeated name replaces the earlier clip. Steps look their clip up by name once the
            // whole script is read, so a play written above the second definition gets the new
            // clip as well.
            sc.clips.insert_or_assign(std::string(w[1]), std::move(*clip));
        } else if (w[0] == "block" && w.size() == 2) {
            if (!parse_number(w[1], sc.block) || sc.block == 0)
                return at_line(base::Error("geçersiz blok"));
        } else if (w[0] == "end" && w.size() == 2) {
            std::uint64_t e = 0;
            if (!parse_number(w[1], e)) return at_line(base::Error("geçersiz son kare"));
            sc.end = e;
        } else if (w[0] == "at") {
            auto step = parse_step(w);
            if (!step) return at_line(step.error());
            // The clip must be defined on an earlier line than the play, whatever the frame. send
            // relies on this check when it looks the name up.
            if (step->op == Op::Play && !sc.clips.contains(step->clip))
                return at_line(base::Error(fmt::format("tanımsız klip: {}", step->clip)));
            step->line = n;
            sc.steps.push_back(std::move(*step));
        } else {
            return at_line(base::Error(fmt::format("bilinmeyen satır: {}", w[0])));
        }
    }
    // Steps may be written in any frame order. The sort has to be stable so that steps on the same
    // frame keep their script order, such as a play followed by a volume change for the same id.
    std::stable_sort(sc.steps.begin(), sc.steps.end(),
                     [](const Step& a, const Step& b) { return a.frame < b.frame; });
    return sc;
}

// Sends one step through the handle the way the Controller would.
void send(engine::MixerHandle& h, const Script& sc, const Step& s, fmt::memory_buffer& out) {
    // Starts out as success, so a case that leaves it alone reports nothing.
    std::expected<void, engine::MixerError> r;
    switch (s.op) {
        case Op::Play:
            // The result of find is used without a test because parse_script refused plays of
            // undefined clips and no clip is removed afterwards.
            r = engine::mixer_play(h, s.id, sc.clips.find(s.clip)->second, s.params);
            break;
        case Op::Stop:
            // A push that returns false is turned into the same error type the mixer functions
            // return, so the report below covers both.
            if (!h.push(MixerCommand::stop(s.id)))
                r = std::unexpected(engine::MixerError::QueueFull);
            break;
        case Op::Pause:
        case Op::Resume:
            r = engine::mixer_set_paused(h, s.id, s.op == Op::Pause);
            break;
        case Op::Seek:
            if (!h.push(MixerCommand::seek(s.id, s.target)))
                r = std::unexpected(engine::MixerError::QueueFull);
            break;
        case Op::Volume:
            if (!h.push(MixerCommand::set_voice_volume(s.id, s.value)))
                r = std::unexpected(engine::MixerError::QueueFull);
            break;
        case Op::Gain:
            r = engine::mixer_set_bus_gain(h, s.bus, s.value);
            break;
        case Op::StopAll:
            // This goes through the epoch rather than a pushed command, so no full queue is
            // reported for it.
            h.advance_epoch();
            break;
    }
    if (!r)
        fmt::format_to(std::back_inserter(out), "# {}: satır {}: {}\n", s.frame, s.line,
                       engine::odd_clip_error(r.error()).text());
}

}  // namespace

int cmd_mix(Args args) {
    if (args.size() != 2 || args[0] != "--script") return usage("mix --script <file>");
    std::ifstream file{std::string(args[1])};
    if (!file) return report(base::Error(fmt::format("{} okunamadı", args[1])));
    auto script = parse_script(file);
    // A script that does not parse ends with 2, as wrong arguments do, so the 1 from report is
    // dropped.
    if (!script) {
        report(script.error());
        return 2;
    }
    const Script& sc = *script;
    // Without an "end" line, one block is rendered past the last step: a step at frame 1000 with
    // blocks of 480 gives 1480. Steps at or after an explicit end are not sent.
    const std::uint64_t end =
        sc.end.value_or(sc.steps.empty() ? sc.block : sc.steps.back().frame + sc.block);

    auto [handle, mixer] = engine::mixer_new();
    // Room for the largest block, two floats per frame; each pass uses the front part of it.
    std::vector<float> a(2 * sc.block), b(2 * sc.block);
    // Frame lines and '#' lines share this buffer, which keeps them in order: a refused command
    // appears before the line of its frame.
    fmt::memory_buffer out;
    std::size_t next = 0;
    for (std::uint64_t pos = 0; pos < end;) {
        // Sends every step that is due before rendering, so that a command takes its place ahead
        // of the frame it names.
        while (next < sc.steps.size() && sc.steps[next].frame <= pos)
            send(handle, sc, sc.steps[next++], out);
        std::uint64_t n = std::min<std::uint64_t>(sc.block, end - pos);
        // The loop above leaves the next step later than pos, so the difference is at least 1: it
        // cannot wrap around and the outer loop moves on. With blocks of 480 and a step at 600,
        // the renders are 480 frames, then 120, and the step is sent at 600.
        if (next < sc.steps.size()) n = std::min(n, sc.steps[next].frame - pos);
        const std::span<float> ba(a.data(), 2 * n), bb(b.data(), 2 * n);
        engine::mixer_render(mixer, ba, bb);
        for (std::uint64_t f = 0; f < n; ++f)
            fmt::format_to(std::back_inserter(out), "{} {} {} {} {}\n", pos + f, ba[2 * f],
                           ba[2 * f + 1], bb[2 * f], bb[2 * f + 1]);
        // Returned clips are collected after each block, so their line carries the frame just past
        // it, not the exact frame where a clip ended.
        if (const std::size_t back = handle.drain_returns())
            fmt::format_to(std::back_inserter(out), "# {}: {} klip geri döndü\n", pos + n, back);
        // Text is written out in pieces of a little over 64 KiB, so a long render does not hold
        // all its output in memory.
        if (out.size() > (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        pos += n;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The flush makes a late write error, such as a full disk, show in the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tulmo::devtool
