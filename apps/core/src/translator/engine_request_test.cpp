/*
 * Compares the server's command line, the request body and headers, and the reading of its answers
 * with exact expected text. The argument test changes one LlamaArgsInput step by step, so later
 * expectations depend on fields set earlier.
 */
#include "translator/engine_request.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Half is rounded down, then clamped: 5 gives 2, 15 gives 7, 0 and 1 are raised to 2, and 64 is
// held at 8.
TEST(LlamaServerArgs, ThreadCountIsHalfWithinTwoToEight) {
    struct Case {
        unsigned processors, threads;
    } cases[] = {{0, 2}, {1, 2}, {4, 2}, {5, 2}, {6, 3}, {15, 7}, {16, 8}, {64, 8}};
    for (auto c : cases) EXPECT_EQ(llama_thread_count(c.processors), c.threads) << c.processors;
}

TEST(LlamaServerArgs, EachModeInOrderAndNoKey) {
    LlamaArgsInput in;
    in.base_model = "/t/models/translategemma-4b-it.Q4_K_M.gguf";
    in.model = in.base_model;
    in.port = 40123;
    in.online_processors = 15;
    in.available_processors = 4;
    const std::string head =
        "-m /t/models/translategemma-4b-it.Q4_K_M.gguf --host 127.0.0.1 --port 40123 "
        "--chat-template gemma --no-webui -c 2048 -np 1";
    EXPECT_EQ(joined(llama_server_args(in)), head + " --device none -t 7");
    in.mode = TranslatorTier::Lite;  // anything but the card runs on the processor
    EXPECT_EQ(joined(llama_server_args(in)), head + " --device none -t 7");
    in.mode = TranslatorTier::Gpu;
    EXPECT_EQ(joined(llama_server_args(in)), head + " -ngl 99");
    // On the card, a model other than base_model swaps -ngl 99 for --fit and adds a thread count
    // from available_processors: half of 4 is 2, where the 15 online would give 7.
    in.model = "/t/models/google_gemma-3-12b-it-IQ4_XS.gguf";
    auto big = llama_server_args(in);
    EXPECT_EQ(joined(big),
              "-m /t/models/google_gemma-3-12b-it-IQ4_XS.gguf --host 127.0.0.1 --port 40123 "
              "--chat-template gemma --no-webui -c 2048 -np 1 --fit on --fit-target 1536 -t 2");
    for (const auto& a : big) EXPECT_NE(a, "--api-key");
}

TEST(CompletionRequest, BodyAndHeadersExactly) {
    EXPECT_EQ(completion_body("a \"b\"\n", 384),
              R"({"cache_prompt":true,"n_predict":384,"prompt":"a \"b\"\n",)"
              R"("stop":["<end_of_turn>"],"temperature":0})");
    EXPECT_EQ(
        completion_body("", 0),
        R"({"cache_prompt":true,"n_predict":0,"prompt":"","stop":["<end_of_turn>"],"temperature":0})");
    EXPECT_EQ(completion_headers("0123abcd"),
              "Authorization: Bearer 0123abcd\r\nContent-Type: application/json\r\n");
}

TEST(CompletionRequest, TimingLineAndContent) {
    // Times are rounded to whole milliseconds (34.4 to 34, 20.6 to 21) and the rate to one decimal
    // (242.72 to 242.7).
    auto answer = base::parse_json(
        R"({"content":"x","timings":{"prompt_n":12,"prompt_ms":34.4,"predicted_n":5,)"
        R"("predicted_ms":20.6,"predicted_per_second":242.72}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(completion_timing_line(*answer),
              "çevirmen: istem 12 jeton 34 ms · üretim 5 jeton 21 ms (242.7 j/sn)");
    // A missing count prints as null and a missing time as 0; a "timings" that is not an object
    // counts as missing.
    const char* none = "çevirmen: istem null jeton 0 ms · üretim null jeton 0 ms (0.0 j/sn)";
    EXPECT_EQ(completion_timing_line(*base::parse_json(R"({"content":"x"})")), none);
    EXPECT_EQ(completion_timing_line(*base::parse_json(R"({"timings":"odd"})")), none);
    // A count keeps its JSON form, quotes included, but a time given as a string becomes 0.
    EXPECT_EQ(completion_timing_line(
                  *base::parse_json(R"({"timings":{"prompt_n":"7","prompt_ms":"9"}})")),
              "çevirmen: istem \"7\" jeton 0 ms · üretim null jeton 0 ms (0.0 j/sn)");

    // Valid JSON without a string "content" gives an empty text; text that does not parse gives
    // nothing.
    EXPECT_EQ(completion_content(R"({"content":"Hello"})").value(), "Hello");
    EXPECT_EQ(completion_content(R"({"content":5})").value(), "");
    EXPECT_EQ(completion_content(R"({})").value(), "");
    EXPECT_EQ(completion_content(R"([1])").value(), "");
    EXPECT_FALSE(completion_content("not json"));
}

}  // namespace
}  // namespace tulmo::core
