#pragma once

// The translator engine's pure pieces: the server's command line, the
// completion request's body, the timing line and the answer's text. The
// process and the requests themselves use them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

#include "settings/enums.h"

namespace tulmo::core {

inline constexpr std::string_view kLlamaHost = "127.0.0.1";
inline constexpr std::uint32_t kTranslateTokens = 384;
inline constexpr std::uint32_t kPrimeTokens = 0;
inline constexpr std::size_t kHealthAnswerCap = 4096;
inline constexpr std::size_t kCompletionAnswerCap = 1'048'576;

// Half of `processors`, at least 2 and at most 8; 2 when unknown (0).
unsigned llama_thread_count(unsigned processors);

struct LlamaArgsInput {
    TranslatorTier mode = TranslatorTier::Cpu;  // anything but Gpu: the processor's arguments
    std::filesystem::path model;
    std::filesystem::path base_model;  // the base model runs fully on the card
    std::uint16_t port = 0;
    unsigned online_processors = 0;     // sysconf(_SC_NPROCESSORS_ONLN)
    unsigned available_processors = 0;  // sched_getaffinity's count; 0: unknown
};

// The server's arguments after the program name. The key is never among
// them: the child's environment carries it (LLAMA_API_KEY), since any local
// user can read a process's command line.
std::vector<std::string> llama_server_args(const LlamaArgsInput& in);

// {"cache_prompt":true,"n_predict":N,"prompt":…,"stop":["<end_of_turn>"],"temperature":0}
std::string completion_body(std::string_view prompt, std::uint32_t tokens);

// "Authorization: Bearer <key>" and "Content-Type: application/json", each
// closed by CR LF.
std::string completion_headers(std::string_view key);

// The log line of an answer's "timings" object (absent members: null counts
// and 0 figures).
std::string completion_timing_line(const base::Json& answer);

// The answer's "content" when it is a text, else the empty text; the parse
// error when the body is not JSON.
base::Result<std::string> completion_content(std::string_view body);

}  // namespace tulmo::core
