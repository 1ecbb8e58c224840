#pragma once

// yt-dlp runs: a started yt-dlp with its two pipe readers, and the download
// run that fetches one link's audio into a work folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/thread.h"
#include "platform/process.h"

#include "protocol/event_bus.h"

namespace tulmo::core {

// The numbers of a progress line after its "TULMO " prefix, one per token
// (split at Unicode white space): decimal floating point with an optional
// sign, "inf", "infinity" and "nan" in any case, the whole token consumed;
// the fraction dropped, negatives and NaN 0, beyond the range the largest
// value. A token that is not a number gives nothing.
std::vector<std::optional<std::uint64_t>> progress_numbers(std::string_view after_prefix);

// The longest line of yt-dlp's standard output that the download run reads
// whole (its progress lines are short).
inline constexpr std::size_t kYtdlpLineBytes = 65'536;

// A started yt-dlp: its standard output as lines on a channel (at most 1 MiB
// read ahead of the caller: the reader, and yt-dlp with it, waits beyond),
// the last 8 lines of its standard error (4 KiB each) kept by a second reader.
class YtdlpChild {
  public:
    struct Line {
        std::string text;  // at most the line limit given to start
        bool cut = false;  // the line was longer; its rest is dropped
    };
    struct Waited {};  // nothing within the wait
    struct Ended {};   // standard output has ended
    using Next = std::variant<Line, Waited, Ended>;

    // Starts it; "indirici başlatılamadı" with the cause when it or one of
    // its readers cannot be started (then the group is killed and waited for).
    static base::Result<YtdlpChild> start(const platform::SpawnOptions& options,
                                          std::size_t max_line = kYtdlpLineBytes);

    YtdlpChild(YtdlpChild&&) noexcept;
    YtdlpChild& operator=(YtdlpChild&&) noexcept;
    ~YtdlpChild();

    Next next(std::chrono::milliseconds wait);
    // Time limit: SIGKILL to the group, wait for the child, drop the channel,
    // let the error reader go.
    void stop();
    // Normal end: waits for the exit, joins the error reader; the exit
    // status and the error tail (joined with "\n").
    base::Result<std::pair<int, std::string>> finish();

    struct Shared;

  private:
    YtdlpChild() = default;
    platform::Process m_process;
    std::shared_ptr<Shared> m_shared;
    base::Thread m_err_reader;
};

// Fetches the audio of `url` into `work_dir` (created, 0700) and returns the
// produced file's path. Progress "download" goes to `events`.
base::Result<std::filesystem::path> run_ytdlp_download(
    std::string_view url, const std::filesystem::path& work_dir,
    const std::optional<std::filesystem::path>& cookies, const EventSender& events);

}  // namespace tulmo::core
