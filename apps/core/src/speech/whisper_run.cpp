/*
 * Runs the speech engine as a child process on a sound and returns the parsed transcript. Each
 * attempt makes a private folder, writes the sound there as a 16 kHz mono WAV, starts the engine
 * in it, reads its JSON and removes the folder. The GPU build may go first with the CPU build as
 * fallback, and process-wide atomics remember GPU failures so that a broken one is no longer
 * tried. The public functions differ in where the sound comes from and whether the GPU may be
 * used. All of them block the caller until the engine ends or times out.
 */
#include "speech/whisper_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/log.h"
#include "engine/convert.h"
#include "engine/decode.h"
#include "platform/file.h"
#include "platform/job.h"
#include "platform/net/crypto.h"
#include "platform/net/service.h"
#include "platform/whole_file.h"

#include "speech/stt_engine.h"
#include "speech/whisper_output.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using base::fail;

// Once set, the GPU build is skipped for the rest of the process; only the test reset clears it.
std::atomic<bool> stt_gpu_disabled{false};
// GPU failures since the last GPU success, leaving out those where the input couldn't be prepared.
std::atomic<std::uint32_t> stt_gpu_failures{0};
// 0: the built-in limit (or its test override).
std::atomic<std::int64_t> timeout_ms{0};

std::chrono::milliseconds run_timeout() {
    auto set = timeout_ms.load();
    return set > 0 ? std::chrono::milliseconds(set) : platform::net::stt_run_timeout();
}

// How long one wait for the child lasts. The time limit is checked between waits, so a run can
// overstay it by about this much.
constexpr int kPollMs = 120;
// The engine's full JSON output: about 4 MB for an hour of speech (every
// token with its times and probability), so this is far more than any sound
// gives while the parsed tree stays a small part of the memory.
constexpr std::size_t kOutputBytes = 32u << 20;

// A failed attempt; `input` marks a failure to prepare the input, which says
// nothing about the engine.
struct AttemptError {
    base::Error error;
    bool input = false;
};
using Attempt = std::expected<Transcript, AttemptError>;
using InputWriter = std::function<base::Status(const fs::path& wav)>;

// Appends the low `bytes` bytes of `v`, lowest first: 16000 (0x3E80) in 4 bytes gives 80 3E 00 00.
void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void remove_tree_quietly(const fs::path& dir) {
    // The error_code overload reports instead of throwing, and the result is dropped: a failed
    // clean-up mustn't replace the outcome of the run.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

base::Result<fs::path> make_run_folder() {
    auto tmp = base::user_temp_dir();
    if (!tmp) return fail(std::move(tmp.error()));
    // A random name gives runs at the same time their own folders, and mode 0700 keeps other users
    // from the sound and the transcript inside.
    fs::path dir = *tmp / ("tulmo-stt-" + platform::net::random_hex(8));
    if (auto made = platform::create_dir_new(dir, 0700); !made) {
        return fail(base::errno_error(fmt::format("klasör oluşturulamadı: {}", dir.string()),
                                      made.error()));
    }
    return dir;
}

// The file names are a contract with the rest of the run: attempt() writes "in.wav", and
// run_engine() reads "out.json", which the engine makes from the "out" given here without an
// extension.
std::vector<std::string> command_line(const WhisperJob& job, const fs::path& dir) {
    std::vector<std::string> argv = {
        job.engine.string(),
        "-m",
        job.model.string(),
        "-f",
        (dir / "in.wav").string(),
        "-l",
        job.language,
        "-t",
        std::to_string(whisper_thread_count(std::thread::hardware_concurrency())),
        "-np",
        "-nt",
        "-sns"};
    if (job.translate) argv.push_back("-tr");
    if (job.prompt) {
        argv.push_back("--prompt");
        argv.push_back(*job.prompt);
    }
    argv.insert(argv.end(), {"-ojf", "-of", (dir / "out").string()});
    return argv;
}

// Starts the engine and waits for it; the run folder is its working folder,
// so nothing lying in the core's own working folder is loaded as a backend.
base::Result<Transcript> run_engine(const WhisperJob& job, const fs::path& dir) {
    platform::Job process_job(platform::JobLimits{.single_process = true});
    platform::SpawnOptions options;
    options.argv = command_line(job, dir);
    options.cwd = dir;
    // Nothing reads the engine's talk, and an undrained pipe would stall it.
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;
    auto child = process_job.spawn(options);
    if (!child) return fail(std::move(child.error()).context("transkript motoru çalıştırılamadı"));

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Two layers: the outer result fails when the wait itself fails, the inner value is empty
        // while the engine still runs and holds its exit code afterwards.
        auto ended = child->wait_for(kPollMs);
        if (!ended) return fail(std::move(ended.error()));
        if (*ended) {
            // After a non-zero exit the output isn't looked at, even if a file was written.
            if (**ended != 0) return fail("transkript motoru hata verdi (kod {})", **ended);
            // Read like a file someone else may have put there: the engine
            // could leave a link, a FIFO or a file of gigabytes in its place.
            auto bytes = platform::read_regular_file_bounded(dir / "out.json", kOutputBytes);
            if (!bytes)
                return fail(std::move(bytes.error()).context("transkript çıktısı bulunamadı"));
            return parse_whisper_json(*bytes);
        }
        // Measured with the steady clock, so setting the system time can neither cut a run short
        // nor stretch it.
        if (std::chrono::steady_clock::now() - start > run_timeout()) {
            // The process group is killed and reaped, so the folder can go.
            process_job.close();
            return fail("transkript zaman aşımına uğradı");
        }
    }
}

// One complete run of one engine build. The language is checked before anything is created, and
// once the folder exists every outcome passes through the removal at the end.
Attempt attempt(const WhisperJob& job, const InputWriter& input) {
    if (!is_valid_stt_language(job.language))
        return std::unexpected(AttemptError{base::Error("geçersiz dil")});
    auto dir = make_run_folder();
    if (!dir) return std::unexpected(AttemptError{std::move(dir.error())});
    Attempt result;
    if (auto wrote = input(*dir / "in.wav"); !wrote) {
        // The `true` marks this as an input failure, which note_gpu_failure() then doesn't hold
        // against the GPU.
        result = std::unexpected(
            AttemptError{std::move(wrote.error()).context("ses hazırlanamadı"), true});
    } else if (auto t = run_engine(job, *dir); !t) {
        result = std::unexpected(AttemptError{std::move(t.error())});
    } else {
        result = std::move(*t);
    }
    // The transcript is already parsed into memory, so nothing in the result depends on the
    // folder.
    remove_tree_quietly(*dir);
    return result;
}

// Decides whether a GPU failure is the GPU's fault. If the CPU managed the same job, it is, and
// the GPU is turned off at once. If both failed, the job itself may be to blame, so the GPU is
// turned off only at the third such failure without a success in between.
void note_gpu_failure(const AttemptError& gpu, bool cpu_ok) {
    if (gpu.input) return;
    // fetch_add returns the count before this failure, so `before >= 2` means this is at least the
    // third.
    std::uint32_t before = stt_gpu_failures.fetch_add(1);
    if (cpu_ok || before >= 2) {
        stt_gpu_disabled = true;
        base::log_line(
            fmt::format("transkript: ekran kartı motoru çalışmadı ({}); bu oturum işlemciyle",
                        gpu.error.text()));
    } else {
        base::log_line(
            fmt::format("transkript: iş iki motorda da düştü, ekran kartı açık kalıyor ({})",
                        gpu.error.text()));
    }
}

base::Result<Transcript> finish(Attempt a) {
    if (!a) return fail(std::move(a.error().error));
    return std::move(*a);
}

// The Vulkan build first when it may run, the CPU build as the fallback.
base::Result<Transcript> gpu_first(WhisperJob job, bool allow_gpu, const InputWriter& input) {
    if (allow_gpu && whisper_vk_engine_installed() && !stt_gpu_disabled) {
        WhisperJob vk = job;
        // The GPU job differs from the CPU one in the engine path alone.
        vk.engine = whisper_vk_dir() / "whisper-cli";
        auto first = attempt(vk, input);
        if (first) {
            // A success ends the series, so failures spread over many good runs don't add up.
            stt_gpu_failures = 0;
            return std::move(*first);
        }
        // Starts from nothing, with a new folder and the input written again, as the first
        // attempt's folder is already gone.
        auto cpu = attempt(job, input);
        // Has to come before finish(), which moves the CPU result away. The caller gets the CPU's
        // outcome; the GPU's error goes to the log at most.
        note_gpu_failure(first.error(), cpu.has_value());
        return finish(std::move(cpu));
    }
    return finish(attempt(job, input));
}

InputWriter from_sound(const fs::path& sound) {
    // The path is captured by value, since the returned function outlives this call. Every attempt
    // decodes the sound anew.
    return [sound](const fs::path& wav) { return prepare_stt_input(sound, wav); };
}

}  // namespace

// Leaves two processors for the rest of the system, within 2 to 8 threads: 4 processors give 2, 8
// give 6 and 16 give 8. Zero means the count is unknown.
unsigned whisper_thread_count(unsigned processors) {
    if (processors == 0) return 2;
    // Tested first because the subtraction is unsigned: 1 - 2 would wrap to a huge number and end
    // up as 8 threads.
    unsigned spare = processors < 2 ? 0 : processors - 2;
    return std::min(std::max(spare, 2u), 8u);
}

base::Status write_stt_wav(const engine::DecodedAudio& audio, const fs::path& path) {
    auto mono = engine::convert_channels(audio, 1);
    // Mixed down to one channel first, so a single channel is resampled.
    auto resampled = engine::resample_audio(mono, 16000);
    if (!resampled) return fail(std::move(resampled.error()).context("16 kHz mono'ya çevrilemedi"));
    const auto& samples = resampled->samples;
    std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + data);
    out += "RIFF";
    // The RIFF size counts everything after its own first 8 bytes: 44 - 8 = 36 header bytes and
    // the samples.
    put_le(out, 36 + data, 4);
    out += "WAVEfmt ";
    // The format chunk: 16 bytes long, PCM (1), one channel, 16000 samples a second, 32000 bytes a
    // second (16000 x 2), 2 bytes a frame, 16 bits a sample. The order and widths are fixed by the
    // format.
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, 1, 2);
    put_le(out, 16000, 4);
    put_le(out, 32000, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data, 4);
    for (float x : samples) {
        // std::clamp would pass NaN through, and converting NaN to an integer is undefined, so it
        // becomes silence. Values beyond full scale are limited and don't wrap around.
        float v = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        // 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16383, the fraction being cut off.
        auto s = static_cast<std::int16_t>(std::trunc(v * 32767.0f));
        // Going through uint16_t keeps the two's complement bits: -1 becomes 0xFFFF and is written
        // as FF FF.
        put_le(out, static_cast<std::uint16_t>(s), 2);
    }
    if (auto ok = platform::replace_file(path, out); !ok)
        return fail(std::move(ok.error()).context("geçici ses dosyası yazılamadı"));
    return {};
}

base::Status prepare_stt_input(const fs::path& sound, const fs::path& wav) {
    auto audio = engine::decode_audio_file(sound);
    if (!audio)
        return fail(
            std::move(audio.error()).context(fmt::format("ses çözülemedi: {}", sound.string())));
    return write_stt_wav(*audio, wav);
}

// Neither tries the GPU nor touches the memory of its failures.
base::Result<Transcript> whisper_run_cpu(const fs::path& engine, const fs::path& model,
                                         const fs::path& sound, std::string_view language) {
    return finish(attempt({engine, model, std::string(language)}, from_sound(sound)));
}

// The GPU is allowed here without asking the caller, but is still skipped when its build isn't
// installed or has been turned off.
base::Result<Transcript> whisper_run_gpu_first(const fs::path& engine, const fs::path& model,
                                               const fs::path& sound, std::string_view language) {
    return gpu_first({engine, model, std::string(language)}, true, from_sound(sound));
}

base::Result<Transcript> whisper_run(const fs::path& engine, const fs::path& model,
                                     const engine::DecodedAudio& audio, std::string_view language,
                                     bool translate, std::optional<std::string> prompt,
                                     bool allow_gpu) {
    WhisperJob job{engine, model, std::string(language), translate, std::move(prompt)};
    // Capturing `audio` by reference is enough because gpu_first() calls the writer before it
    // returns. It may call it twice, once for each engine, and the sound needn't be decoded again
    // for the second.
    return gpu_first(std::move(job), allow_gpu,
                     [&audio](const fs::path& wav) { return write_stt_wav(audio, wav); });
}

bool stt_gpu_is_disabled() { return stt_gpu_disabled; }

// Zero or less brings back the built-in limit. The value is read at every poll, so a change also
// reaches a run already under way.
void set_whisper_timeout_for_tests(std::chrono::milliseconds limit) { timeout_ms = limit.count(); }

// The flag and the count go together: a count left at 2 would let the next failure on both engines
// turn the GPU off at once.
void reset_stt_gpu_memory_for_tests() {
    stt_gpu_disabled = false;
    stt_gpu_failures = 0;
}

}  // namespace tulmo::core
