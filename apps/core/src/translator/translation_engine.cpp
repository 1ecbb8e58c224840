/*
 * Runs a local llama server as a child process and sends it prompts over loopback HTTP. One slot
 * holds at most one server, and its lock covers starting, asking and stopping, so requests go
 * through one at a time. A translation first makes sure that a fitting server runs and is primed
 * for the language pair, then takes the lock again for the completion. A new server enters the
 * slot once it has answered the health probe and its port is shown to belong to the child. Status
 * and idle calls just try the lock, so they do not wait behind a long answer.
 */
#include "translator/translation_engine.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/job.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"
#include "platform/process.h"
#include "platform/processors.h"

#include "translator/engine_request.h"
#include "translator/prompts.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
namespace net = platform::net;
using base::Error;
using base::fail;
using base::Result;
using base::Status;
using Clock = std::chrono::steady_clock;

constexpr auto kHealthPoll = std::chrono::milliseconds(100);
// A health probe answers at once or not at all; a hung listener must not hold
// the wait past its own limit.
constexpr net::HttpTimeouts kHealthTimeouts{std::chrono::milliseconds(2'000),
                                            std::chrono::milliseconds(2'000),
                                            std::chrono::milliseconds(5'000)};
// The server answers a completion only when it is whole: 384 tokens of a 12B
// model on a slow processor take minutes, far beyond the client's idle limit.
constexpr net::HttpTimeouts kCompletionTimeouts{std::chrono::milliseconds(5'000),
                                                std::chrono::milliseconds(15'000),
                                                std::chrono::milliseconds(600'000)};

// Everything that belongs to one running server. The job owns the child, so both are ended
// together through drop().
struct LlamaServer {
    platform::Job job;
    platform::Process child;
    std::string api_key;  // never logged or stored
    fs::path model_path;
    // The source and target whose prompt was sent last as priming; empty on a fresh server, which
    // makes the first request prime it.
    std::optional<std::pair<std::string, std::string>> primed;
    Clock::time_point last_used;
    std::uint16_t port = 0;
    TranslatorTier mode = TranslatorTier::Cpu;
};

// `lock` guards the other two members; they are read and written with a SlotLock held.
struct EngineSlot {
    std::mutex lock;
    bool broken = false;  // a holder unwound through an exception
    std::optional<LlamaServer> engine;
};

// Never destroyed: the job of a warm engine must not close during exit.
EngineSlot& slot() {
    static auto* s = new EngineSlot;
    return *s;
}

std::atomic<bool> g_starting{false};
// Set when the graphics card attempt fails, and not cleared here, even if the processor then takes
// over successfully.
std::atomic<bool> g_gpu_failed{false};

// Holds the engine lock; marks it broken when an exception unwinds through.
class SlotLock {
  public:
    // Remembers how many exceptions are already in flight, so that a guard created during someone
    // else's unwinding does not blame its own slot for it.
    explicit SlotLock(EngineSlot& s)
        : m_slot(s), m_lock(s.lock), m_unwinding(std::uncaught_exceptions()) {}
    SlotLock(EngineSlot& s, std::try_to_lock_t)
        : m_slot(s), m_lock(s.lock, std::try_to_lock), m_unwinding(std::uncaught_exceptions()) {}
    // The body runs before m_lock is released, so `broken` is still written under the lock. A
    // try-lock that failed must not touch it.
    ~SlotLock() {
        if (m_lock.owns_lock() && std::uncaught_exceptions() > m_unwinding) m_slot.broken = true;
    }
    bool owns() const { return m_lock.owns_lock(); }

  private:
    EngineSlot& m_slot;
    std::unique_lock<std::mutex> m_lock;
    int m_unwinding;
};

// Raises g_starting for a scope and lowers it on every way out, early error returns and exceptions
// included.
class StartingFlag {
  public:
    StartingFlag() { g_starting = true; }
    ~StartingFlag() { g_starting = false; }
    StartingFlag(const StartingFlag&) = delete;
    StartingFlag& operator=(const StartingFlag&) = delete;
};

// The clock for idle times, which the tuning may replace. The start-up wait reads the real clock
// directly, so a replaced clock that stands still cannot make that wait endless.
Clock::time_point now() {
    const auto& clock = translator_engine_tuning().clock;
    return clock ? clock() : Clock::now();
}

std::string_view mode_text(TranslatorTier mode) {
    return mode == TranslatorTier::Gpu ? "Gpu" : "Cpu";
}

// Ends the server and everything in its job, and reaps it.
void drop(std::optional<LlamaServer>& engine) {
    // An empty slot is allowed, so callers need not check first.
    if (!engine) return;
    (void)engine->child.kill();
    engine->job.close();
    engine.reset();
}

// A failed query counts as not running, which makes the caller replace the server instead of
// relying on it.
bool running(LlamaServer& e) {
    auto status = e.child.try_wait();
    return status && !status->has_value();
}

Result<std::uint16_t> pick_port() {
    if (auto fixed = translator_engine_tuning().port) return *fixed;
    return platform::free_loopback_port();
}

// Launches the server and returns without waiting; it may still be loading or about to exit.
// Callers go through wait_for_llama_health and check_port_owner before they send it any text.
Result<LlamaServer> start_llama_server(TranslatorTier mode, const fs::path& model) {
    const fs::path dir = llama_dir();
    // Said plainly: starting a program in a folder that is not there only
    // tells of the folder.
    if (!llama_engine_installed()) return fail("çeviri motoru kurulu değil ({})", dir.string());
    auto port = TULMO_TRY(pick_port());
    LlamaServer e;
    // A new key for every start, so a key from an earlier server does not open this one.
    e.api_key = net::random_hex(16);
    e.model_path = model;
    e.port = port;
    e.mode = mode;

    LlamaArgsInput in;
    in.mode = mode;
    in.model = model;
    in.base_model = fast_translation_model_path();
    in.port = port;
    in.online_processors = platform::online_processors();
    in.available_processors = platform::available_processors();
    platform::SpawnOptions options;
    options.argv = {llama_server_path().string()};
    for (auto& a : llama_server_args(in)) options.argv.push_back(std::move(a));
    // The key goes in the environment, which only its owner can read; the
    // loader does not search the program's folder, so `llama` comes first.
    std::string libs = dir.string();
    // An old value is appended behind the engine's folder: "/x/llama" and "/usr/lib" give
    // "/x/llama:/usr/lib". An empty one is skipped, because the loader reads an empty entry as the
    // current folder.
    if (auto old = base::env_var("LD_LIBRARY_PATH"); old && !old->empty()) libs += ":" + *old;
    options.env =
        platform::environment_with({{"LLAMA_API_KEY", e.api_key}, {"LD_LIBRARY_PATH", libs}});
    options.cwd = dir;
    // Nobody reads the server's output; with a pipe it would block once the pipe was full.
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;

    auto child = e.job.spawn(options);
    if (!child) {
        Error err("çeviri motoru başlatılamadı");
        // The causes are carried over under the new message. If there are none, the spawn error's
        // own message becomes the cause, so the reason is not lost.
        const auto& causes = child.error().causes();
        if (causes.empty()) err.add_cause(child.error().message());
        for (const auto& c : causes) err.add_cause(c);
        e.job.close();
        return fail(std::move(err));
    }
    e.child = std::move(*child);
    e.last_used = now();
    return e;
}

Status wait_for_llama_health(LlamaServer& e) {
    const auto limit = translator_engine_tuning().ready_wait;
    const auto started = Clock::now();
    for (;;) {
        // Looked at before each probe, so a server that dies while loading is reported at once
        // with its exit code instead of after the full wait.
        auto status = e.child.try_wait();
        if (!status) return fail(status.error());
        if (status->has_value()) return fail("çeviri motoru açılamadı (kod {})", **status);
        net::HttpRequest req;
        req.url = fmt::format("http://{}:{}/health", kLlamaHost, e.port);
        req.timeouts = kHealthTimeouts;
        req.direct = true;
        auto r = net::http_request(req, kHealthAnswerCap);
        // Another status or a failed request means not ready yet and leads to another round.
        if (r && r->status == 200) return {};
        // Tested after the probe, so there is at least one probe even with a limit of zero, and a
        // slow last probe can run somewhat past the limit.
        if (Clock::now() - started >= limit)
            return fail("çeviri motoru {} sn'de hazır olmadı",
                        std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        std::this_thread::sleep_for(kHealthPoll);
    }
}

// The listener that answered must be our child: another local program that
// took the port between our probe and the server's bind would otherwise get
// the key and the user's text.
Status check_port_owner(LlamaServer& e) {
    const auto& check = translator_engine_tuning().listener_owner;
    auto owner = check ? check(e.port, e.child.pid())
                       : platform::loopback_listener_owner(e.port, e.child.pid());
    // Passes on a clear yes alone; every other result is refused.
    if (owner == platform::ListenerOwner::Child) return {};
    return fail("çeviri motorunun portunu başka bir program aldı ({}:{})", kLlamaHost, e.port);
}

// Sends one prompt and returns the text of the answer. The caller holds the slot lock. An answer
// without a "content" string gives an empty string, not an error.
Result<std::string> llama_completion(LlamaServer& e, std::string_view prompt,
                                     std::uint32_t tokens) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = fmt::format("http://{}:{}/completion", kLlamaHost, e.port);
    req.headers = completion_headers(e.api_key);
    req.body = completion_body(prompt, tokens);
    req.timeouts = kCompletionTimeouts;
    req.direct = true;
    auto r = TULMO_TRY(net::http_request(req, kCompletionAnswerCap));
    if (r.status != 200) return fail("çeviri motoru hata verdi (HTTP {})", r.status);
    // Set after the answer has arrived, so minutes spent computing do not count as idle time.
    e.last_used = now();
    auto answer = TULMO_TRY(base::parse_json(r.body));
    if (tokens != 0) base::log_line(completion_timing_line(answer));
    return answer.is_object() && answer.contains("content") && answer["content"].is_string()
               ? answer["content"].get<std::string>()
               : std::string();
}

// A processor server also serves a wish for the graphics card. After a fallback the slot holds
// just that, and refusing it would restart the server and repeat the failing attempt on every
// request. The reverse does not hold: a wish for the processor replaces a graphics card server.
bool suits(TranslatorTier have, TranslatorTier want) {
    return have == want || (want == TranslatorTier::Gpu && have == TranslatorTier::Cpu);
}

// The target "fix" is no language; it selects the proofreading prompt, with `source` as the
// language of the text.
std::string priming_text(std::string_view source, std::string_view target) {
    return target == "fix" ? build_proofread_prompt(source)
                           : build_translation_prompt(source, target);
}

// Starts a server and stores it in the slot once it has passed all checks; until then it lives in
// `held`, so a failure leaves the slot empty. The fallback to the processor follows a server that
// did not become ready; an error while launching is returned directly.
Status fill_slot(EngineSlot& s, TranslatorTier mode, const fs::path& wanted) {
    const auto started = Clock::now();
    std::optional<LlamaServer> held = TULMO_TRY(start_llama_server(mode, wanted));
    if (auto ready = wait_for_llama_health(*held); !ready) {
        drop(held);
        if (mode != TranslatorTier::Gpu) return fail(Error(ready.error().text()));
        base::logf("çevirmen: ekran kartında açılamadı ({}); işlemciyle deneniyor",
                   ready.error().text());
        g_gpu_failed = true;
        held = TULMO_TRY(start_llama_server(TranslatorTier::Cpu, wanted));
        if (auto again = wait_for_llama_health(*held); !again) {
            drop(held);
            return fail(again.error());
        }
    }
    // Must come before the first completion, which is the first request to carry the key; the
    // health probes go without it.
    if (auto owned = check_port_owner(*held); !owned) {
        drop(held);
        return fail(owned.error());
    }
    base::logf(
        "çevirmen: motor hazır ({}, {}, {} ms)", mode_text(held->mode),
        held->model_path.filename().string(),
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    s.engine = std::move(held);
    return {};
}

}  // namespace

// Built on the first call and shared from then on, so the test overrides are read once. An
// override that is not an unsigned number is ignored and the default stays.
EngineTuning& translator_engine_tuning() {
    static auto* tuning = [] {
        auto* t = new EngineTuning;
        auto ms = [](std::string_view key) -> std::optional<std::uint64_t> {
            auto v = net::test_override(key);
            if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
            return std::nullopt;
        };
        if (auto v = ms("translator_ready_ms")) t->ready_wait = std::chrono::milliseconds(*v);
        if (auto v = ms("translator_idle_ms")) t->idle_limit = std::chrono::milliseconds(*v);
        if (auto v = ms("llama_port")) t->port = static_cast<std::uint16_t>(*v);
        return t;
    }();
    return *tuning;
}

Status ensure_translator_engine(TranslatorTier mode, std::string_view source,
                                std::string_view target) {
    // Raised before the lock is taken, so the state already reads Starting while this call waits
    // for another holder.
    StartingFlag starting;
    EngineSlot& s = slot();
    SlotLock guard(s);
    if (s.broken) {
        // What a failed holder left is unknown: start afresh.
        drop(s.engine);
        s.broken = false;
    }
    // A chosen model that is not installed gives way to the fast one. The choice is read anew on
    // each call, so a changed model takes effect with the next request.
    const auto& current = current_translation_model();
    const fs::path wanted = translation_model_installed(current) ? translation_model_path(current)
                                                                 : fast_translation_model_path();
    // All three must hold for reuse: a mode that serves the wish, the same model file and a live
    // process. For example, a processor server with the right model is kept when the graphics card
    // is wanted, but not once it has exited.
    if (s.engine &&
        !(suits(s.engine->mode, mode) && s.engine->model_path == wanted && running(*s.engine)))
        drop(s.engine);
    if (!s.engine) TULMO_CHECK(fill_slot(s, mode, wanted));
    LlamaServer& e = *s.engine;
    std::pair<std::string, std::string> pair{std::string(source), std::string(target)};
    if (e.primed != pair) {
        // Fills the server's prompt cache; its answer and error do not matter.
        (void)llama_completion(e, priming_text(source, target), kPrimeTokens);
        // Recorded even if the priming failed, so it is not tried again until the pair changes or
        // a new server starts.
        e.primed = std::move(pair);
    }
    // Also needed when no priming was due; otherwise the idle check could close a long unused
    // server just before the completion that follows.
    e.last_used = now();
    return {};
}

// Starts nothing itself. The lock was free since ensure_translator_engine returned, so the server
// may have been stopped in between, and that is reported as an error. It is then held until the
// whole answer is there.
Result<std::string> engine_completion(std::string_view prompt, std::uint32_t tokens) {
    EngineSlot& s = slot();
    SlotLock guard(s);
    if (!s.engine) return fail("çeviri motoru kapalı");
    return llama_completion(*s.engine, prompt, tokens);
}

Result<std::string> translate_text(TranslatorTier mode, std::string_view text,
                                   std::string_view source, std::string_view target) {
    TULMO_CHECK(ensure_translator_engine(mode, source, target));
    // The same text that priming sent, so the prompt begins with what the server has already
    // cached and the user's text comes after it.
    std::string prompt = build_translation_prompt(source, target);
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    auto last = text.find_last_not_of(" \t\r\n\f\v");
    // Text of nothing but ASCII white space adds nothing to the prompt; taking the substring from
    // npos would throw.
    if (first != std::string_view::npos) prompt += text.substr(first, last - first + 1);
    // Closes the user's turn and opens the model's, so that the model answers instead of
    // continuing the text.
    prompt += "<end_of_turn>\n<start_of_turn>model\n";
    auto answer = TULMO_TRY(engine_completion(prompt, kTranslateTokens));
    return clean_model_output(answer);
}

// Waits for a running answer to finish before it stops the server, and clears a broken slot along
// the way.
void stop_translator_engine() {
    EngineSlot& s = slot();
    SlotLock guard(s);
    drop(s.engine);
    s.broken = false;
}

void stop_idle_translator() {
    EngineSlot& s = slot();
    // A lock held elsewhere means the engine is in use and so not idle; the check simply returns.
    // A broken slot is left for the next start to clear.
    SlotLock guard(s, std::try_to_lock);
    if (!guard.owns() || s.broken || !s.engine) return;
    // Strictly greater: with a limit of 60000 ms, a server last used exactly 60000 ms ago stays.
    if (now() - s.engine->last_used > translator_engine_tuning().idle_limit) {
        drop(s.engine);
        base::log_line("çevirmen: motor boşta kaldı, kapatıldı");
    }
}

TranslatorEngine translator_engine_state() {
    if (g_starting) return TranslatorEngine::Starting;
    EngineSlot& s = slot();
    SlotLock guard(s, std::try_to_lock);
    // A lock held elsewhere reads as Starting, also while a warm server is computing an answer,
    // because the slot cannot be looked at without it.
    if (!guard.owns() || s.broken) return TranslatorEngine::Starting;
    return s.engine ? TranslatorEngine::Warm : TranslatorEngine::Off;
}

// Unlike the state query this waits for the lock, so it can block for as long as an answer takes.
std::optional<fs::path> translator_engine_model() {
    EngineSlot& s = slot();
    SlotLock guard(s);
    if (!s.engine) return std::nullopt;
    return s.engine->model_path;
}

std::optional<std::int32_t> translator_engine_pid() {
    EngineSlot& s = slot();
    SlotLock guard(s);
    if (!s.engine) return std::nullopt;
    return s.engine->child.pid();
}

bool translator_gpu_failed() { return g_gpu_failed; }

}  // namespace tulmo::core
