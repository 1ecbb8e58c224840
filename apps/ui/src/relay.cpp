#include "relay.h"

#include <chrono>
#include <thread>

#include "base/thread.h"
#include "platform/local_socket.h"

#include "core_client.h"
#include "ui_log.h"

namespace tulmo::ui {

namespace {

constexpr auto kRetryDelay = std::chrono::seconds(1);
constexpr std::string_view kSubscribeLine =
    "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\"}\n";

}  // namespace

void emit_core_event_to(platform::ShellHost& host, std::string_view label, base::Json payload) {
    host.emit(label, "core-event", std::move(payload));
}

void emit_core_event(platform::ShellHost& host, const std::vector<std::string>& labels,
                     const base::Json& payload) {
    for (const auto& label : labels) {
        if (host.page_on_app_scheme(label)) emit_core_event_to(host, label, payload);
    }
}

base::Status relay_connection(int fd, const std::function<void(base::Json)>& emit,
                              std::size_t chunk_bytes) {
    TULMO_CHECK(platform::send_all(fd, kSubscribeLine));
    std::string pending;
    bool first = true;
    for (;;) {
        auto line = TULMO_TRY(read_line(fd, pending, kMaxReplyBytes, chunk_bytes));
        if (!line) return {};
        auto value = base::parse_json(*line);
        if (!value) continue;
        if (first) {
            first = false;
            emit(base::Json{{"type", "resync"}});
            continue;
        }
        if (value->is_object() && value->contains("params")) {
            emit(std::move((*value)["params"]));
        } else {
            emit(nullptr);
        }
    }
}

EventRelay::EventRelay(platform::ShellHost& host, std::vector<std::string> labels, bool start_core)
    : m_host(host), m_labels(std::move(labels)), m_start_core(start_core) {}

base::Status EventRelay::start() {
    return base::Thread::spawn_detached("tulmo-ui-events", [this] { run(); });
}

void EventRelay::run() {
    // A core that stays away would otherwise write the same line every second.
    std::string last_problem;
    auto note = [&](std::string text) {
        if (text != last_problem) ui_log(text);
        last_problem = std::move(text);
    };
    for (;;) {
        auto fd = m_start_core ? connect_or_start_core() : connect_core_pipe();
        if (fd) {
            last_problem.clear();
            auto ended = relay_connection(fd->get(), [this](base::Json payload) {
                emit_core_event(m_host, m_labels, payload);
            });
            if (!ended) note(fmt::format("olay bağlantısı koptu: {}", ended.error().text()));
        } else {
            note(fmt::format("olaylar için çekirdeğe bağlanılamadı: {}", fd.error().error.text()));
        }
        std::this_thread::sleep_for(kRetryDelay);
    }
}

}  // namespace tulmo::ui
