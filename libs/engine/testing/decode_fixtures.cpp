/*
 * Gives tests a private folder, runs ffmpeg, ffprobe and other programs for them, and builds
 * simple audio in memory. Programs go through the shell: each argument is quoted, the results are
 * joined and redirections are added at the end. TestDir changes environment variables of the whole
 * process, so two of them alive at once would overwrite each other's settings.
 */
#include "engine/testing/decode_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "engine/wav.h"

namespace fs = std::filesystem;

namespace tulmo::engine::testing {

namespace {

// Inside single quotes the shell takes every character as it stands. A quote in the text closes
// the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out += "'";
    return out;
}

std::string command(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) {
        if (!cmd.empty()) cmd += ' ';
        cmd += quote(a);
    }
    return cmd;
}

}  // namespace

TestDir::TestDir() {
    // Outside a running test there is no test info, and the name falls back to x.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
    // Parameterised tests have slashes in their names, which would make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps test processes running side by side apart. temp_directory_path reads
    // TMPDIR, so the path is taken before that variable is redirected below.
    m_dir = fs::temp_directory_path() / ("tulmo-dec-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::create_directories(m_dir / "tmp");
    ::setenv("TULMO_DATA_DIR", (m_dir / "data").c_str(), 1);
    ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    // Comes after the variables are set, so that logging starts over with the new data folder.
    base::reset_log_handle();
}

TestDir::~TestDir() {
    base::reset_log_handle();
    ::unsetenv("TULMO_DATA_DIR");
    ::unsetenv("TMPDIR");
    // With an error code a failed removal does not throw, which in a destructor would end the
    // process.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

fs::path TestDir::temp_dir() const {
    // For user id 1000 this is tmp/tulmo-1000 in the test's folder.
    return m_dir / "tmp" / ("tulmo-" + std::to_string(::getuid()));
}

std::vector<std::string> TestDir::child_folders() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(temp_dir(), ec)) {
        std::string n = e.path().filename().string();
        // Searching backwards from position 0 can match only at the start of the name.
        if (n.rfind("tulmo-mf-", 0) == 0) out.push_back(n);
    }
    return out;
}

std::string TestDir::log() const {
    // A log that was never written reads as an empty string.
    std::ifstream in(m_dir / "data" / "core.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run_tool(const std::vector<std::string>& argv) {
    int st = std::system((command(argv) + " >/dev/null 2>&1 </dev/null").c_str());
    // system returns a wait status, not an exit code. A program the shell cannot find gives 127;
    // anything but a normal exit gives -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::optional<std::string> tool_output(const std::vector<std::string>& argv) {
    std::FILE* p = ::popen((command(argv) + " 2>/dev/null </dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    // The exit status is known only once the pipe is closed, so the output of a failed program is
    // dropped here.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    return out;
}

bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv) == 0;
}

std::optional<ProbeInfo> probe(const fs::path& file) {
    // This output format prints bare key=value lines, without section headers, which the loop
    // below splits at the first equals sign.
    auto out = tool_output({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels,codec_name,bit_rate:format=format_name",
                            "-of", "default=noprint_wrappers=1", file.string()});
    if (!out) return std::nullopt;
    ProbeInfo info;
    std::istringstream in(*out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // A bit rate given as N/A stays 0, since stoll would throw on it.
        if (k == "sample_rate")
            info.sample_rate = static_cast<std::uint32_t>(std::stoul(v));
        else if (k == "channels")
            info.channels = static_cast<std::uint32_t>(std::stoul(v));
        else if (k == "codec_name")
            info.codec = v;
        else if (k == "format_name")
            info.format = v;
        else if (k == "bit_rate" && v != "N/A")
            info.bit_rate = std::stoll(v);
    }
    // A file without audio can still print its format line, so the missing sample rate marks the
    // failure.
    if (!info.sample_rate) return std::nullopt;
    return info;
}

std::optional<std::vector<float>> ffmpeg_f32(const fs::path& file) {
    fs::path raw = file;
    raw += ".f32";
    // No rate or channel option is given, so the samples keep those of the file.
    if (!ffmpeg({"-i", file.string(), "-f", "f32le", raw.string()})) return std::nullopt;
    auto bytes = read_bytes(raw);
    fs::remove(raw);
    // Four bytes make one float; the copy relies on a little-endian host, as f32le is.
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<unsigned char> read_bytes(const fs::path& file) {
    // One read of the whole file: a byte-at-a-time iterator takes seconds on
    // a file of megabytes in a sanitizer build.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its size; one that cannot be opened gives
    // -1 and an empty result.
    const auto size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return {};
    std::vector<unsigned char> out(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

void write_bytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Channel c sounds at 220 * (c + 1) Hz: 220 on the first, 440 on the second.
std::vector<float> sine(std::uint32_t rate, std::uint32_t channels, std::size_t frames) {
    std::vector<float> s(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            s[f * channels + c] = static_cast<float>(
                0.5 * std::sin(2 * M_PI * (220.0 * (c + 1)) * static_cast<double>(f) / rate));
    return s;
}

DecodedAudio constant_audio(std::uint32_t rate, std::uint16_t channels, std::size_t frames,
                            float value) {
    DecodedAudio a;
    a.sample_rate = rate;
    a.channels = channels;
    a.samples.assign(frames * channels, value);
    return a;
}

fs::path write_sine_wav(const TestDir& dir, const std::string& name, std::uint32_t rate,
                        std::uint16_t channels, std::size_t frames) {
    DecodedAudio a;
    a.sample_rate = rate;
    a.channels = channels;
    a.samples = sine(rate, channels, frames);
    fs::path p = dir / name;
    // EXPECT records the failure and goes on; ASSERT would not compile in a function that returns
    // a value.
    EXPECT_TRUE(write_wav_file(a, p));
    return p;
}

}  // namespace tulmo::engine::testing
