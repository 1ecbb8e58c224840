/*
 * Runs yt-dlp as a child process and downloads one link's audio with it. YtdlpChild::start
 * launches the tool and two reader threads that fill a Shared block: one queues standard output
 * for next(), the other keeps the end of standard error. The caller takes lines with next() until
 * Ended and then calls finish(), or calls stop() when time is up. run_ytdlp_download follows that
 * path, publishes progress on the way and finally picks the produced file from the work folder.
 */
#include "net/ytdlp_run.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

#include "base/folders.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/fd.h"
#include "platform/net/service.h"

#include "net/tool_lines.h"
#include "net/ytdlp_command.h"
#include "net/ytdlp_tools.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;

// The mutex guards the queue, the flags and the tail. The child and both readers hold this block
// by shared_ptr, so a reader that outlives the child still has valid memory to write to.
struct YtdlpChild::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;  // the line queue has room again
    std::deque<Line> lines;
    std::size_t queued_bytes = 0;
    bool output_ended = false;
    bool receiver_gone = false;
    std::deque<std::string> tail;  // the last 8 lines of standard error
};

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kTailLines = 8;
// The error lines are kept only for the tail that names a failure.
constexpr std::size_t kErrorLineBytes = 4096;
// Lines read ahead of the caller: past this the reader waits (and the tool
// with it, on a full pipe) until the caller has taken some.
constexpr std::size_t kQueuedBytes = 1 << 20;

// Lines of a pipe (at most `max_line` bytes each, see ToolLineSplitter),
// until the end, a read error or a line that is not UTF-8. `line` returns
// false to stop.
template <class F>
void read_lines(int fd, std::size_t max_line, F&& line) {
    ToolLineSplitter splitter(max_line);
    std::vector<ToolLine> lines;
    char buf[kReadBuffer];
    for (;;) {
        // The end and a read error leave the loop, so an unfinished last line still goes out
        // below. A line that is not UTF-8, or a false from line, returns at once and drops it.
        auto got = platform::read_some(fd, buf, sizeof buf);
        if (!got || *got == 0) break;
        lines.clear();
        splitter.feed(std::string_view(buf, *got), lines);
        for (auto& l : lines)
            if (!base::valid_utf8(l.text) || !line(std::move(l))) return;
    }
    // A last line without its line end.
    ToolLine last;
    if (splitter.finish(last) && base::valid_utf8(last.text)) (void)line(std::move(last));
}

std::optional<double> read_float(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    std::string lower = base::to_lower(body);
    if (lower == "inf" || lower == "infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (body.empty()) return std::nullopt;
    for (char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    // from_chars accepts a minus sign itself, so without this check +-1 would pass as a number.
    if (body[0] == '+' || body[0] == '-') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (end != body.data() + body.size()) return std::nullopt;
    // from_chars leaves v unchanged here, so the exponent's sign chooses the result: 1e-400 gives
    // 0 and 1e400 infinity.
    if (ec == std::errc::result_out_of_range) {
        // Too large is infinity, too small is zero, as a float parse gives them.
        bool tiny =
            body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
        bool huge = !tiny;
        v = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

std::uint64_t saturate(double v) { return base::saturate_to_integer<std::uint64_t>(v); }

// True means skip. The entry itself is examined, not a link's target, and one whose status cannot
// be read is skipped too. A leading dot starts no ending: x.part is skipped, a file named .part is
// not.
bool link_or_folder_or_partial(const fs::directory_entry& e, std::string* name) {
    std::error_code ec;
    auto st = e.symlink_status(ec);
    if (ec || st.type() != fs::file_type::regular) return true;
    *name = e.path().filename().string();
    auto dot = name->rfind('.');
    if (dot != std::string::npos && dot != 0) {
        auto ext = std::string_view(*name).substr(dot + 1);
        if (ext == "part" || ext == "ytdl") return true;
    }
    return false;
}

}  // namespace

// A token that cannot be read keeps its place in the result, so the caller can go by position: 100
// NA 250.7 gives 100, nothing and 250.
std::vector<std::optional<std::uint64_t>> progress_numbers(std::string_view s) {
    std::vector<std::optional<std::uint64_t>> out;
    std::size_t i = 0;
    // Also reports the length of the character, by which both loops below step. A byte that starts
    // no valid sequence counts as one non-blank byte, so the loops always advance.
    auto blank_at = [&](std::size_t at, std::size_t* len) {
        *len = base::utf8_sequence_length(s, at);
        if (*len == 0) {
            *len = 1;
            return false;
        }
        auto d = base::decode_utf8(s.substr(at, *len));
        return d && d->size() == 1 && base::is_unicode_white_space((*d)[0]);
    };
    while (i < s.size()) {
        std::size_t len;
        if (blank_at(i, &len)) {
            i += len;
            continue;
        }
        std::size_t start = i;
        while (i < s.size() && !blank_at(i, &len)) i += len;
        auto v = read_float(s.substr(start, i - start));
        out.push_back(v ? std::optional<std::uint64_t>(saturate(*v)) : std::nullopt);
    }
    return out;
}

YtdlpChild::YtdlpChild(YtdlpChild&&) noexcept = default;
YtdlpChild& YtdlpChild::operator=(YtdlpChild&&) noexcept = default;
// Tells the output reader that nobody will take its lines; without the flag and the wake-up, a
// reader waiting for room would stay there. A moved-from child has no shared block and does
// nothing.
YtdlpChild::~YtdlpChild() {
    if (m_shared) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->receiver_gone = true;
        }
        m_shared->room.notify_all();
    }
}

Result<YtdlpChild> YtdlpChild::start(const platform::SpawnOptions& options, std::size_t max_line) {
    auto process = platform::spawn_process(options);
    if (!process) return fail(Error("indirici başlatılamadı", process.error().text()));
    YtdlpChild child;
    child.m_process = std::move(*process);
    child.m_shared = std::make_shared<Shared>();
    // The group is killed first, because the wait alone could last as long as the tool runs.
    auto give_up = [&](const Error& why) {
        (void)child.m_process.kill_group();
        (void)child.m_process.wait();
        return fail(Error("indirici başlatılamadı", why.text()));
    };
    auto err = std::make_shared<platform::UniqueFd>(child.m_process.take_stderr());
    auto out = std::make_shared<platform::UniqueFd>(child.m_process.take_stdout());
    // This reader does not wait for room as the other one does, so a full error pipe does not hold
    // up the tool. Of ten lines, the third to the tenth remain.
    auto err_reader = base::Thread::spawn("tulmo-ytdlp-err", [err, shared = child.m_shared] {
        read_lines(err->get(), kErrorLineBytes, [&](ToolLine l) {
            std::lock_guard lock(shared->mutex);
            shared->tail.push_back(std::move(l.text));
            if (shared->tail.size() > kTailLines) shared->tail.pop_front();
            return true;
        });
        err->reset();
    });
    if (!err_reader) return give_up(err_reader.error());
    child.m_err_reader = std::move(*err_reader);
    auto out_reader =
        base::Thread::spawn_detached("tulmo-ytdlp-out", [out, shared = child.m_shared, max_line] {
            read_lines(out->get(), max_line, [&](ToolLine l) {
                std::unique_lock lock(shared->mutex);
                // Room is checked before the line is counted. The queue can therefore pass the
                // limit by one line, and a long line gets in once the queue is empty.
                shared->room.wait(lock, [&] {
                    return shared->receiver_gone || shared->queued_bytes < kQueuedBytes;
                });
                if (shared->receiver_gone) return false;
                shared->queued_bytes += l.text.size();
                shared->lines.push_back(Line{std::move(l.text), l.cut});
                shared->ready.notify_all();
                return true;
            });
            // Closed before the end is announced. If reading stopped early, at a line that is not
            // UTF-8, the tool's later writes fail instead of blocking on a full pipe.
            out->reset();
            std::lock_guard lock(shared->mutex);
            shared->output_ended = true;
            shared->ready.notify_all();
        });
    if (!out_reader) {
        auto e = out_reader.error();
        // The kill has to come before the join: the error reader reads until its pipe ends, which
        // a running tool could put off.
        auto failed = give_up(e);
        child.m_err_reader.join();
        return failed;
    }
    return child;
}

YtdlpChild::Next YtdlpChild::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_shared->mutex);
    m_shared->ready.wait_for(lock, wait,
                             [&] { return !m_shared->lines.empty() || m_shared->output_ended; });
    // Queued lines go out before the end is looked at, so nothing read before the end is lost.
    // Once the queue is empty, further calls keep giving Ended.
    if (!m_shared->lines.empty()) {
        Line l = std::move(m_shared->lines.front());
        m_shared->lines.pop_front();
        m_shared->queued_bytes -= l.text.size();
        m_shared->room.notify_all();
        return l;
    }
    if (m_shared->output_ended) return Ended{};
    return Waited{};
}

// The kill comes before the wait, which would otherwise last until the tool ends by itself. The
// error reader is detached, not joined, so that the caller does not depend on when that pipe ends.
void YtdlpChild::stop() {
    (void)m_process.kill_group();
    (void)m_process.wait();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver_gone = true;
        m_shared->lines.clear();
        m_shared->queued_bytes = 0;
    }
    m_shared->room.notify_all();
    m_err_reader.detach();
}

// Call it after next() has given Ended. With a full queue the output reader waits for room and
// yt-dlp for its pipe, so this wait might not return.
Result<std::pair<int, std::string>> YtdlpChild::finish() {
    auto status = m_process.wait();
    if (!status) return fail(std::move(status).error());
    // The error reader must be done before the tail is read, or the last lines could be missing.
    m_err_reader.join();
    std::string tail;
    std::lock_guard lock(m_shared->mutex);
    for (std::size_t i = 0; i < m_shared->tail.size(); ++i) {
        if (i > 0) tail += '\n';
        tail += m_shared->tail[i];
    }
    return std::pair{*status, std::move(tail)};
}

Result<fs::path> run_ytdlp_download(std::string_view url, const fs::path& work_dir,
                                    const std::optional<fs::path>& cookies,
                                    const EventSender& events) {
    TULMO_CHECK(validate_link_url(url));
    auto exe = TULMO_TRY(ensure_ytdlp(nullptr));
    base::create_dirs_0700(work_dir);
    std::error_code ec;
    if (!fs::is_directory(work_dir, ec))
        return fail(Error(fmt::format("klasör oluşturulamadı: {}", work_dir.string()),
                          ec ? ec.message() : base::errno_text(ENOTDIR)));
    auto cmd = new_ytdlp_command(exe, cookies);
    // yt-dlp tries the formats from left to right, so any other audio is the last resort.
    // --newline puts each progress update on a line of its own, which the line reader needs, and
    // the TULMO prefix marks the lines that the loop below picks out.
    for (const char* a : {"-f",
                          "bestaudio[ext=m4a]/bestaudio[acodec^=mp4a]/bestaudio[ext=mp3]/"
                          "best[ext=mp4][acodec^=mp4a]/bestaudio",
                          "--max-filesize", "60M", "--no-mtime", "--no-part",
                          "--restrict-filenames", "--newline", "--progress-template",
                          "download:TULMO %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                          "%(progress.total_bytes_estimate)s",
                          "--match-filter"})
        cmd.argv.emplace_back(a);
    // This is the value of --match-filter, so nothing may be added between the two. 1200 seconds
    // are 20 minutes, and the question mark lets a link of unknown duration through.
    cmd.argv.push_back(fmt::format("duration <=? {}", 1200));
    cmd.argv.emplace_back("-o");
    cmd.argv.push_back((work_dir / "%(id)s.%(ext)s").string());
    cmd.argv.emplace_back("--");
    cmd.argv.emplace_back(base::trim_unicode_whitespace(url));

    auto child = TULMO_TRY(YtdlpChild::start(cmd));
    auto deadline =
        std::chrono::steady_clock::now() + platform::net::service_limit("ytdlp_download_ms");
    for (;;) {
        // The short wait bounds how late the time limit is noticed while yt-dlp is silent. The
        // limit is checked after each line too, so steady output cannot put it off.
        auto next = child.next(std::chrono::milliseconds(200));
        if (std::holds_alternative<YtdlpChild::Ended>(next)) break;
        if (auto* line = std::get_if<YtdlpChild::Line>(&next);
            line && line->text.starts_with("TULMO ")) {
            auto n = progress_numbers(std::string_view(line->text).substr(6));
            // Without a byte count there is nothing to report. The exact total goes before the
            // estimate: 100 NA 250.7 reports 100 of 250, and 100 NA NA has no total.
            if (!n.empty() && n[0]) {
                std::optional<std::uint64_t> total;
                if (n.size() > 1 && n[1])
                    total = n[1];
                else if (n.size() > 2 && n[2])
                    total = n[2];
                publish_event(events, event::LinkProgress{"download", *n[0], total});
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            child.stop();
            return fail("indirme çok uzun sürdü, durduruldu");
        }
    }
    auto [status, tail] = TULMO_TRY(child.finish());
    if (status != 0) return fail(classify_ytdlp_error(tail));

    // The first accepted entry is returned and the order of entries is unspecified, so the work
    // folder should hold only this run's output.
    fs::directory_iterator it(work_dir, ec);
    if (ec) return fail(Error(fmt::format("okunamadı: {}", work_dir.string()), ec.message()));
    std::optional<fs::path> found;
    std::string name;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (link_or_folder_or_partial(*it, &name)) continue;
        found = it->path();
        break;
    }
    // A link refused by the duration filter can leave no file without a failing exit status, hence
    // the hint in the text.
    if (!found) return fail("indirilen dosya bulunamadı (süre sınırını aşmış olabilir)");
    // WebM and Ogg Opus included: the decoder child reads Opus here.
    return *found;
}

}  // namespace tulmo::core
