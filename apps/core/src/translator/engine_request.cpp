/*
 * Builds what the translator engine is started and asked with, and reads what it answers. One
 * function turns the tier, model paths and processor counts into the server's arguments; others
 * compose a completion request's body and headers. The answer is then split into its text and a
 * log line of timings. Nothing here starts a process or opens a connection, so results depend on
 * the arguments alone.
 */
#include "translator/engine_request.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_write.h"

namespace tulmo::core {

namespace {

constexpr std::string_view kContext = "2048";
constexpr std::string_view kParallel = "1";
constexpr std::string_view kBaseModelGpuLayers = "99";
constexpr std::string_view kFitTarget = "1536";

double number_or_zero(const base::Json& timings, const char* key) {
    if (!timings.is_object()) return 0.0;
    auto it = timings.find(key);
    return it != timings.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Unlike the figures, a count is printed as whatever JSON value it holds, so a missing one shows
// as null and not as a believable 0.
std::string count_text(const base::Json& timings, const char* key) {
    if (!timings.is_object()) return "null";
    auto it = timings.find(key);
    return it == timings.end() ? "null" : base::json_to_text(*it);
}

}  // namespace

unsigned llama_thread_count(unsigned processors) {
    if (processors == 0) return 2;
    // 6 processors give 3 threads, 2 give 1 raised to 2, and 32 give 16 cut to 8.
    return std::clamp(processors / 2, 2u, 8u);
}

std::vector<std::string> llama_server_args(const LlamaArgsInput& in) {
    std::vector<std::string> a = {"-m",
                                  in.model.string(),
                                  "--host",
                                  std::string(kLlamaHost),
                                  "--port",
                                  std::to_string(in.port),
                                  "--chat-template",
                                  "gemma",
                                  "--no-webui",
                                  "-c",
                                  std::string(kContext),
                                  "-np",
                                  std::string(kParallel)};
    if (in.mode != TranslatorTier::Gpu) {
        a.insert(a.end(), {"--device", "none", "-t",
                           std::to_string(llama_thread_count(in.online_processors))});
    } else if (in.model.lexically_normal() == in.base_model.lexically_normal()) {
        // The paths are compared as text after normalising: "/m/./a" equals "/m/a", but a symbolic
        // link to the base model counts as another model and takes the fitting branch.
        a.insert(a.end(), {"-ngl", std::string(kBaseModelGpuLayers)});
    } else {
        // The thread count here comes from the available processors, while the branch without the
        // card uses the online ones.
        a.insert(a.end(), {"--fit", "on", "--fit-target", std::string(kFitTarget), "-t",
                           std::to_string(llama_thread_count(in.available_processors))});
    }
    return a;
}

std::string completion_body(std::string_view prompt, std::uint32_t tokens) {
    // Doubled braces are format escapes for one brace. The prompt is appended separately so that
    // its quotes and line breaks get JSON escaping.
    std::string out = fmt::format("{{\"cache_prompt\":true,\"n_predict\":{},\"prompt\":", tokens);
    base::append_json_string(out, prompt);
    // This piece is appended without formatting, so its closing brace stays single.
    out += ",\"stop\":[\"<end_of_turn>\"],\"temperature\":0}";
    return out;
}

std::string completion_headers(std::string_view key) {
    // The key goes in unescaped, so it must not contain a line break, which would end the header
    // early.
    return fmt::format("Authorization: Bearer {}\r\nContent-Type: application/json\r\n", key);
}

std::string completion_timing_line(const base::Json& answer) {
    // Stays JSON null when the answer has no timings; both helpers then fall back, giving "istem
    // null jeton 0 ms".
    base::Json timings;
    if (answer.is_object()) {
        if (auto it = answer.find("timings"); it != answer.end()) timings = *it;
    }
    return fmt::format(
        "çevirmen: istem {} jeton {:.0f} ms · üretim {} jeton {:.0f} ms ({:.1f} j/sn)",
        count_text(timings, "prompt_n"), number_or_zero(timings, "prompt_ms"),
        count_text(timings, "predicted_n"), number_or_zero(timings, "predicted_ms"),
        number_or_zero(timings, "predicted_per_second"));
}

base::Result<std::string> completion_content(std::string_view body) {
    auto doc = base::parse_json(body);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (doc->is_object()) {
        if (auto it = doc->find("content"); it != doc->end() && it->is_string())
            return it->get<std::string>();
    }
    // Valid JSON without a text "content" is a success with an empty string, so callers must check
    // for emptiness as well as for an error.
    return std::string();
}

}  // namespace tulmo::core
