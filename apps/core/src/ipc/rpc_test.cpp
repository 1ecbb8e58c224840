/*
 * Checks the request layer as text: a request line goes in, and the exact reply line, or its
 * absence, comes out. The blocking path, handle_request_line, is the reference, and
 * try_answer_quick must either match it byte for byte or decline. Further tests cover the name
 * lookups and the error objects as build_reply writes them. Tests that need a controller build
 * their own TestCore, so voice ids and play counts start fresh. Within the play test the order of
 * calls matters, since each step relies on what earlier ones left in memory or queued.
 */
#include "ipc/rpc.h"

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "ipc/after_method.h"
#include "ipc/after_reply.h"
#include "ipc/dispatch.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

using base::Json;

// An absent reply means that nothing may be written back, which differs from an empty reply line.
struct Case {
    std::string line;
    std::optional<std::string> reply;
};

TEST(Rpc, RequestLinesGetTheirReplyOrNone) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    // One error object serves a missing version, a version of the wrong type and a method that is
    // not a string.
    const std::string bad =
        R"({"code":-32600,"message":"\"jsonrpc\": \"2.0\" ve \"method\" gerekli"})";
    // Replies are compared as whole strings, so member order counts: keys come out sorted, even
    // inside an echoed id, where {"b":1,"a":[true]} returns with a first. The id decides whether
    // there is a reply at all. An explicit null id still gets one, while a line without an id gets
    // none, even for a wrong version or an unknown method. Lines that are valid JSON but not
    // objects are dropped silently too.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})",
         R"({"id":1,"jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1,2,3]})",
         R"({"id":1,"jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
        {R"({"id":5,"method":"ping"})", R"({"error":)" + bad + R"(,"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":5,"method":7})",
         R"({"error":)" + bad + R"(,"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":2,"id":5,"method":"ping"})",
         R"({"error":)" + bad + R"(,"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"nope"})", std::nullopt},
        {"[1,2]", std::nullopt},
        {"42", std::nullopt},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"id":null,"jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
        {R"({"jsonrpc":"2.0","id":"s","method":"ping"})",
         R"({"id":"s","jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
        {R"({"jsonrpc":"2.0","id":{"b":1,"a":[true]},"method":"ping"})",
         R"({"id":{"a":[true],"b":1},"jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"PING"})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: PING"},"id":1,"jsonrpc":"2.0"})"},
        // A cloud name goes to the cloud dispatcher: without a cloud session
        // every one of them, unknown ones included, is "bulut kapalı".
        {R"({"jsonrpc":"2.0","id":1,"method":"cloud."})",
         R"({"error":{"code":3,"message":"bulut kapalı"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"clouds.x"})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: clouds.x"},"id":1,"jsonrpc":"2.0"})"},
        // The subscription is the session's; the dispatcher does not know it.
        {R"({"jsonrpc":"2.0","id":1,"method":"events.subscribe"})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: events.subscribe"},"id":1,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(handle_request_line(state, c.line), c.reply) << c.line;

    // Unlike a valid non-object such as 42, text that cannot be parsed does get a reply, with a
    // null id because none could be read.
    auto parse = handle_request_line(state, "{");
    ASSERT_TRUE(parse);
    // The reply is parsed rather than compared whole, because the message ends in the JSON
    // reader's own description; only its fixed prefix is checked.
    auto v = base::parse_json(*parse);
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)["id"].is_null());
    EXPECT_EQ((*v)["error"]["code"], -32700);
    EXPECT_EQ((*v)["error"].size(), 2u) << "no data";
    EXPECT_EQ((*v)["error"]["message"].get<std::string>().rfind("JSON çözülemedi: ", 0), 0u);
}

// The I/O thread's answer is the blocking path's, byte for byte, or none;
// it is none whenever the Controller lock is held, so a ping still waits for
// a long holder of the lock on the blocking pool.
TEST(Rpc, QuickAnswersAreTheBlockingPathsOrNone) {
    testing::TestCore core;
    const ControllerHandle& state = core.state;
    // The third line puts the members in another order and uses an escape inside an object id, so
    // the quick path has to echo the id exactly as the full parser and writer would.
    const std::vector<std::string> quick = {
        R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})",
        R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1,2,3]})",
        R"({"method":"ping","id":{"z":[1],"a":"\u00e7"},"jsonrpc":"2.0"})",
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
    };
    for (const auto& line : quick) {
        EXPECT_EQ(try_answer_quick(state, line), handle_request_line(state, line)) << line;
    }
    const std::vector<std::string> not_quick = {
        R"({"jsonrpc":"2.0","method":"ping"})",  // a notification
        R"({"id":5,"method":"ping"})",
        R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":5,"method":"ping "})",
        R"({"jsonrpc":"2.0","id":5,"method":"PING"})",
        R"({"jsonrpc":"2.0","id":5,"method":"p\u0069ng"})",
        R"({"jsonrpc":"2.0","id":5,"method":"status","params":{"note":"ping"}})",
        R"({"jsonrpc":"2.0","id":5,"method":"core.shutdown"})",
        R"(["ping"])",
        R"({"jsonrpc":"2.0","id":5,"method":"ping")",
        R"({"jsonrpc":"2.0","id":5,"method":"ping","params":")" + std::string(600, 'x') + R"("})",
    };
    for (const auto& line : not_quick)
        EXPECT_EQ(try_answer_quick(state, line), std::nullopt) << line;

    // The same line was answered above, so the held lock is the only thing that changed. The guard
    // lives to the end of the test, and the quick path has to decline rather than wait for it.
    ControllerGuard held = lock_controller(state);
    EXPECT_EQ(try_answer_quick(state, quick[0]), std::nullopt) << "answered while the lock is held";
}

// The hook of a quick method would only take the lock, which the quick
// answer holds in its place: it may publish nothing and wake nothing.
TEST(Rpc, QuickMethodsHaveNothingForTheirHookToDo) {
    EXPECT_TRUE(is_quick_method("ping"));
    EXPECT_FALSE(is_quick_method("core.shutdown"));
    // A method added to the quick set belongs in this list as well, since the checks below cover
    // only the names given here.
    for (const char* name : {"ping", "play"}) {
        ASSERT_TRUE(is_quick_method(name));
        EXPECT_FALSE(changes_library(name));
        EXPECT_FALSE(wakes_transcription(name));
        EXPECT_NE(std::string_view(name), "settings.set");
    }
}

// A "play" is answered on the I/O thread once its sound's clip and record
// are in memory, with the blocking path's reply (the next voice id) and
// errors, leaving its count queued for the next lock; anything else goes to
// the pool.
TEST(Rpc, APlayIsAnsweredQuicklyOnlyFromMemory) {
    testing::TestCore core;
    core.use_fake_clock();  // the guard's wait is the same on both paths
    // The guard is a temporary that goes at the end of this statement. Were it kept, the quick
    // calls below would decline because of the lock and not because of what is in memory.
    testing::add_sine_sound(lock_controller(core.state)->library, core.dirs.data(), 1, 0.2);
    const ControllerHandle& state = core.state;
    // Wraps the given params text, valid or not, in a play request with id 7.
    auto line = [](std::string params) {
        return R"({"jsonrpc":"2.0","id":7,"method":"play","params":)" + params + "}";
    };
    const std::string speaker = line(R"({"id":1,"target":"speaker"})");
    EXPECT_EQ(try_answer_quick(state, speaker), std::nullopt) << "nothing in memory yet";
    // This blocking play does two jobs: it takes voice 1, and it brings the sound into memory so
    // that the same line can be answered quickly next, with voice 2.
    EXPECT_EQ(handle_request_line(state, speaker),
              R"({"id":7,"jsonrpc":"2.0","result":{"voice":1}})");
    // Taking the blocking play's single action also empties the list, so the check after the quick
    // play shows that the quick path adds none of its own. The action is dropped here without
    // being run.
    ASSERT_EQ(take_behind_reply_actions().size(), 1u);
    EXPECT_EQ(try_answer_quick(state, speaker), R"({"id":7,"jsonrpc":"2.0","result":{"voice":2}})");
    EXPECT_TRUE(take_behind_reply_actions().empty());
    // This lock leaves the queue alone, so both plays are still visible in it. It has to come
    // before the ordinary lock on the next line, which applies them and brings the count from 0 to
    // 2.
    EXPECT_EQ(lock_controller_leaving_plays(state)->pending_plays.size(), 2u);
    EXPECT_EQ((*get_sound(lock_controller(state)->library, 1))->play_count, 2);

    // Errors: the same text as the blocking path's, refused plays included.
    const std::string mic = line(R"({"id":1,"target":"mic"})");
    const std::vector<std::string> errors = {line(R"({"id":"1"})"), line("[]"), mic};
    // Only an answer is required here. After this play the mic line in the loop must be refused,
    // and with the fake clock the wait in the refusal's text is the same for both paths.
    ASSERT_TRUE(try_answer_quick(state, mic));
    for (const auto& l : errors) {
        auto quick = try_answer_quick(state, l);
        ASSERT_TRUE(quick) << l;
        // Without this check two successful replies could be compared instead, and those would
        // differ anyway, because each play takes a new voice id.
        EXPECT_NE(quick->find(R"("error")"), std::string::npos) << *quick;
        EXPECT_EQ(quick, handle_request_line(state, l)) << l;
    }
    const std::vector<std::string> not_quick = {
        line(R"({"id":2})"),  // no such sound: the library says so
        R"({"jsonrpc":"2.0","method":"play","params":{"id":1}})",  // a notification
        R"({"jsonrpc":"2.0","id":7,"method":"play_file","params":{"path":"/x.wav"}})",
    };
    for (const auto& l : not_quick) EXPECT_EQ(try_answer_quick(state, l), std::nullopt) << l;
    // The speaker line was answered quickly earlier in this test, so a refusal now comes from the
    // lock alone.
    ControllerGuard held = lock_controller(state);
    EXPECT_EQ(try_answer_quick(state, speaker), std::nullopt) << "answered while the lock is held";
}

#ifdef TULMO_TEST_HOOKS
// A wrong-typed member is a params error like anywhere else, never a panic.
TEST(Rpc, TestHooksDecodeTheirParams) {
    testing::TestCore core;
    // A number, a null and an array all have the wrong type; an explicit null is refused like the
    // others, not treated as a missing member.
    for (const char* params : {R"({"device":5})", R"({"device":null})", R"({"device":[]})"}) {
        const std::string line =
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"test.rendered","params":)") + params +
            "}";
        auto reply = handle_request_line(core.state, line);
        ASSERT_TRUE(reply) << line;
        auto v = base::parse_json(*reply);
        ASSERT_TRUE(v) << *reply;
        EXPECT_EQ((*v)["error"]["code"], -32602) << *reply;
    }
}
#endif

// The near misses cover case, a trailing space, a shorter and a longer name, the empty string and
// a bare prefix. events.subscribe is absent from the index because the session handles it before a
// line reaches the dispatcher.
TEST(Rpc, TheMethodIndexMatchesNamesExactly) {
    EXPECT_TRUE(method_registered("ping"));
    EXPECT_TRUE(method_registered("core.shutdown"));
    for (const char* name : {"Ping", "ping ", "pin", "pingg", "", "core.", "events.subscribe"}) {
        EXPECT_FALSE(method_registered(name)) << name;
    }
}

TEST(RpcError, ErrorObjectsCarryCodeMessageAndOnlyTheirOwnData) {
    // Hides the file's other Case inside this test; here a built error is paired with the object
    // it must become.
    struct Case {
        RpcError error;
        std::string object;
    };
    // The two spam cases fix the rounding: 1250 ms is exactly 1.25 s, a tie that prints as 1.2,
    // while data keeps the full 1250. The queue_full text contains a closing parenthesis followed
    // by a quote, which would end an ordinary raw string, hence its x delimiter. The two geo cases
    // differ only in the added context, which costs the error its data.
    const std::vector<Case> cases = {
        {command_error_to_rpc(CommandError::not_found(12)),
         R"({"code":1,"message":"ses bulunamadı: #12"})"},
        {command_error_to_rpc(CommandError::spam_blocked(1500)),
         R"({"code":2,"data":{"retry_after_ms":1500},"message":"spam koruması: 1.5 sn sonra tekrar deneyin"})"},
        {command_error_to_rpc(CommandError::spam_blocked(1250)),
         R"({"code":2,"data":{"retry_after_ms":1250},"message":"spam koruması: 1.2 sn sonra tekrar deneyin"})"},
        {command_error_to_rpc(CommandError::queue_full()),
         R"x({"code":4,"message":"ses motoru yanıt vermiyor (komut kuyruğu dolu)"})x"},
        {command_error_to_rpc(CommandError::failed("bu ses artık çalmıyor")),
         R"({"code":3,"message":"bu ses artık çalmıyor"})"},
        {command_error_to_rpc(CommandError::play_failed("çalınamadı")),
         R"({"code":6,"message":"çalınamadı"})"},
        {command_error_to_rpc(CommandError::internal(base::Error("veritabanı", "disk dolu"))),
         R"({"code":5,"message":"veritabanı: disk dolu"})"},
        {link_error_to_rpc(LinkError{"private", "video gizli"}),
         R"({"code":3,"data":{"code":"private"},"message":"video gizli"})"},
        {link_error_to_rpc(base::Error("indirilemedi", "ağ")),
         R"({"code":3,"message":"indirilemedi: ağ"})"},
        {link_error_to_rpc(link_error(LinkError{"geo", "ülkende yok"})),
         R"({"code":3,"data":{"code":"geo"},"message":"ülkende yok"})"},
        // Wrapped in more context it is an ordinary failure.
        {link_error_to_rpc(link_error(LinkError{"geo", "ülkende yok"}).context("indirme")),
         R"({"code":3,"message":"indirme: ülkende yok"})"},
        {api_error_to_rpc(ApiError{429, "rate_limited", "çok hızlı"}),
         R"({"code":7,"data":{"code":"rate_limited","status":429},"message":"çok hızlı"})"},
        {api_error_to_rpc(base::Error("bağlanılamadı")),
         R"({"code":7,"data":{"code":"network","status":0},"message":"bağlanılamadı"})"},
        {discord_login_required_error(),
         R"({"code":8,"message":"Bu özellik için Discord ile giriş yapman gerekiyor"})"},
        {bool_on_required_error(), R"({"code":-32602,"message":"on (bool) gerekli"})"},
        {io_rpc_error(base::Error("izin yok")),
         R"({"code":5,"message":"rapor yazılamadı: izin yok"})"},
        {rpc_error_from(base::Error("geçersiz parametre: missing field `id`").set_code(-32602)),
         R"({"code":-32602,"message":"geçersiz parametre: missing field `id`"})"},
    };
    // Goes through build_reply so that the written form is tested, not just the struct: an absent
    // data must leave no member behind, not even a null.
    for (const auto& c : cases) {
        const std::string reply = build_reply(Json(1), std::unexpected(c.error));
        EXPECT_EQ(reply, R"({"error":)" + c.object + R"(,"id":1,"jsonrpc":"2.0"})");
    }
}

}  // namespace
}  // namespace tulmo::core
