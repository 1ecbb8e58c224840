/*
 * Drives LineFramer by hand, without a socket: bytes go in through prepare and commit and come out
 * through next_line and take_rest. Two small helpers turn that into text a test can compare. The
 * last two tests run tables through the free functions trim_unicode_space and
 * is_subscribe_request, printing the input of a failing row.
 */
#include "ipc/line_framer.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Pairs each prepare with a commit of what was copied, in rounds of at most 8192 bytes, so 1 MiB
// takes 128 rounds.
void feed(LineFramer& f, std::string_view bytes) {
    while (!bytes.empty()) {
        auto room = f.prepare();
        const std::size_t n = std::min(room.size(), bytes.size());
        std::memcpy(room.data(), bytes.data(), n);
        f.commit(n);
        bytes.remove_prefix(n);
    }
}

// Copies the line, since the view dies with the next call on the framer.
std::string next(LineFramer& f) {
    auto n = f.next_line();
    if (auto* line = std::get_if<std::string_view>(&n)) return std::string(*line);
    return std::holds_alternative<LineFramer::TooLong>(n) ? "<too long>" : "<more>";
}

TEST(LineFramer, CutsLinesAcrossReadsAndKeepsTheRestForTheEnd) {
    LineFramer f;
    feed(f, "one\ntw");
    EXPECT_EQ(next(f), "one");
    EXPECT_EQ(next(f), "<more>");
    // This prepare moves the pending "tw" to the front of the buffer. The scan count of 2 is
    // relative to m_start, so it still holds and the search resumes at the "o".
    feed(f, "o\n\nthree");
    EXPECT_EQ(next(f), "two");
    EXPECT_EQ(next(f), "");
    EXPECT_EQ(next(f), "<more>");
    EXPECT_EQ(f.take_rest(), "three");
    EXPECT_EQ(f.take_rest(), std::nullopt);
}

TEST(LineFramer, TheLongestLineIsExactlyTheLimitWithItsNewline) {
    {
        LineFramer f;
        feed(f, std::string(kMaxLineBytes - 1, 'a') + "\nnext\n");
        EXPECT_EQ(next(f).size(), kMaxLineBytes - 1);
        EXPECT_EQ(next(f), "next");
    }
    {
        LineFramer f;
        // One letter more than above puts the newline just past the searched range, so the line is
        // refused though its end is already buffered.
        feed(f, std::string(kMaxLineBytes, 'a') + "\n");
        EXPECT_EQ(next(f), "<too long>");
    }
    {
        // Found before the line ends: one byte over the limit is enough.
        LineFramer f;
        feed(f, std::string(kMaxLineBytes, 'a'));
        EXPECT_EQ(next(f), "<more>");
        feed(f, "a");
        EXPECT_EQ(next(f), "<too long>");
    }
}

TEST(LineFramer, ManyShortLinesDoNotGrowTheBuffer) {
    LineFramer f;
    for (int i = 0; i < 100'000; ++i) {
        feed(f, "{\"jsonrpc\":\"2.0\"}\n");
        ASSERT_EQ(next(f), "{\"jsonrpc\":\"2.0\"}");
    }
    // Each 18-byte line is taken before the next feed, so prepare starts again at offset 0.
    EXPECT_LE(f.buffer_bytes(), 2 * kReadChunkBytes);
}

TEST(LineFramer, TrimsUnicodeWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t{\"a\": 1}\r", "{\"a\": 1}"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},          // U+00A0, U+3000
        {"\xE2\x80\xA8x y\xE2\x80\xA9", "x y"},  // U+2028, U+2029; the inner blank stays
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // U+200B is no white space
        {" \r\n\t", ""},
        {"ç", "ç"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
}

TEST(LineFramer, SubscriptionRequestsAreRecognisedByTheirMethodAlone) {
    using base::Json;
    struct Case {
        std::string line;
        std::optional<Json> id;
    };
    const std::vector<Case> cases = {
        {R"({"method":"events.subscribe"})", Json(nullptr)},
        {R"({"jsonrpc":"2.0","id":7,"method":"events.subscribe"})", Json(7)},
        {R"({"jsonrpc":"1.0","id":"e","method":"events.subscribe"})", Json("e")},
        {R"({"id":{"a":1},"method":"events\u002esubscribe"})", Json{{"a", 1}}},
        {R"({"id":1,"method":"ping","params":"events.subscribe"})", std::nullopt},
        {R"(["events.subscribe"])", std::nullopt},
        {R"({"method":"events.subscribe")", std::nullopt},
        {R"({"method":"Events.subscribe"})", std::nullopt},
        {R"({"id":1,"method":"ping"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(is_subscribe_request(c.line), c.id) << c.line;
}

}  // namespace
}  // namespace tulmo::core
