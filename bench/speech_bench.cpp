// The speech and text tools against references doing the same work in the
// same run:
// - speaking a 1000-character Turkish text to a WAV file, as a program
//   (`tulmo-devtool tts`, which starts, loads the voice and writes the file),
//   against `espeak-ng -v tr -w` of the same text, in turns, best of five,
//   CPU time beside wall; speak_text in this process is printed beside it;
// - merge_proofread_words plus proofread_close_enough on a 60-word dictation,
//   against a naive full-matrix edit distance of the two folded texts;
// - clipboard_read_text of a 1 MiB text that xclip holds, against `xclip -o`
//   of it (on DISPLAY, else on a private Xvfb when the desktop helpers are
//   built).
//
// Each line prints both times and the ratio ours / reference (below 1 ours is
// faster).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "platform/clipboard/clipboard.h"

#include "bench_util.h"
#include "speech/tts.h"
#include "translator/proofread_checks.h"
#ifdef TULMO_BENCH_DESKTOP
#include "platform/input/testing/desktop_session.h"
#endif

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

namespace {

void line(const char* what, double ours, double reference) {
    if (ours < 0 || reference < 0) {
        std::printf("%-34s failed\n", what);
        return;
    }
    std::printf("%-34s ours %9.3f ms  reference %9.3f ms  ratio %.2f\n", what, ours * 1e3,
                reference * 1e3, ours / reference);
    // In the table beside the rows with a goal (these have none yet).
    std::printf("ROW\t%s [wall]\t%.3f ms\t%.3f ms\t%.2f\t-\t-\n", what, ours * 1e3, reference * 1e3,
                ours / reference);
}

std::string turkish_text(std::size_t chars) {
    const std::string words[] = {"yarın", "akşam",   "oyuna", "girecek", "misin", "ben",
                                 "de",    "gelirim", "şöyle", "güzel",   "bir",   "maç"};
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0;; ++i) {
        const std::string& w = words[i % std::size(words)];
        const std::size_t len = tulmo::base::utf8_scalar_count(w) + 1;
        if (n + len > chars) break;
        out += w + " ";
        n += len;
    }
    out.append(chars - n, 'a');
    return out;
}

std::size_t naive_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> m(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) m[i][0] = i;
    for (std::size_t k = 0; k <= b.size(); ++k) m[0][k] = k;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t k = 1; k <= b.size(); ++k)
            m[i][k] = std::min({m[i - 1][k] + 1, m[i][k - 1] + 1,
                                m[i - 1][k - 1] + (a[i - 1] == b[k - 1] ? 0 : 1)});
    return m[a.size()][b.size()];
}

void bench_tts(const fs::path& dir) {
    const std::string text = turkish_text(1000);
    const fs::path text_file = dir / "text.txt";
    std::ofstream(text_file) << text;
    const double in_process = best_of_3([&] {
        return static_cast<bool>(tulmo::core::speak_text(text, "trk/tr", 1.0, dir / "ours.wav"));
    });
    const auto [ours, ref] = tulmo::bench::best_children_in_turns(
        {TULMO_DEVTOOL_BIN, "tts", "--voice", "trk/tr", text, (dir / "ours.wav").string()},
        {"espeak-ng", "-v", "tr", "-w", (dir / "ref.wav").string(), "-f", text_file.string()});
    if (!ours.ok || !ref.ok) {
        std::printf("text to speech: a run failed\n");
        return;
    }
    std::printf(
        "text to speech (1000 characters): devtool %s s, espeak-ng -w %s s, ratio %.2f "
        "(cpu); speak_text in this process %.3f s\n",
        tulmo::bench::timing_text(ours).c_str(), tulmo::bench::timing_text(ref).c_str(),
        ours.cpu / ref.cpu, in_process);
    tulmo::bench::print_row("text to speech, 1000 characters, vs espeak-ng -w", ours, ref, 1.1);
}

void bench_proofread() {
    std::string raw, answer;
    const char* pairs[][2] = {
        {"yarın", "Yarın"},  {"okula", "okula"},       {"gidicekmisin", "gidecek misin?"},
        {"bende", "Ben de"}, {"gitcem", "gideceğim."}, {"sonra", "Sonra"}};
    for (int i = 0; i < 10; ++i) {
        for (const auto& p : pairs) {
            raw += std::string(p[0]) + " ";
            answer += std::string(p[1]) + " ";
        }
    }
    constexpr int kRounds = 200;
    bool ok = true;
    const double ours = best_of_3([&] {
        for (int r = 0; r < kRounds; ++r) {
            auto merged = tulmo::core::merge_proofread_words(raw, answer);
            ok = ok && merged && tulmo::core::proofread_close_enough(raw, *merged);
        }
        return true;
    });
    std::size_t sink = 0;
    const double ref = best_of_3([&] {
        for (int r = 0; r < kRounds; ++r) {
            sink += naive_distance(tulmo::core::fold_key(raw), tulmo::core::fold_key(answer));
        }
        return true;
    });
    if (!ok) std::printf("(the merge gave none)\n");
    line("proofread merge + check (60 words)", ours / kRounds, ref / kRounds);
    (void)sink;
}

void bench_clipboard(const fs::path& dir) {
#ifdef TULMO_BENCH_DESKTOP
    std::unique_ptr<tulmo::platform::testing::DesktopSession> desktop;
    if (!std::getenv("DISPLAY")) {
        std::string why;
        desktop = tulmo::platform::testing::DesktopSession::start({false, false}, why);
        if (!desktop) {
            std::printf("clipboard: skipped (%s)\n", why.c_str());
            return;
        }
    }
#else
    if (!std::getenv("DISPLAY")) {
        std::printf("clipboard: skipped (no DISPLAY)\n");
        return;
    }
#endif
    const fs::path file = dir / "mib.txt";
    std::ofstream(file) << std::string(1 << 20, 'x');
    if (!sh("xclip -i -selection clipboard '" + file.string() + "'")) {
        std::printf("clipboard: skipped (xclip)\n");
        return;
    }
    const double ours = best_of_3([] {
        auto text = tulmo::platform::clipboard_read_text();
        return text && text->size() == (1u << 20);
    });
    const double ref = best_of_3([] { return sh("xclip -o -selection clipboard"); });
    line("clipboard_read_text (1 MiB)", ours, ref);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "tulmo-speech-bench";
    fs::create_directories(dir);
    bench_tts(dir);
    bench_proofread();
    bench_clipboard(dir);
    fs::remove_all(dir);
    return 0;
}
