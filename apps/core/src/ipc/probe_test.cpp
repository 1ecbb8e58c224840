/*
 * Checks the claim of the pipe name against real sockets, and which accept errors a listener
 * survives. FakeHolder takes the name and answers from its own thread while the test calls
 * claim_pipe_name, so both ends live in this process and the reported holder is the test itself.
 * The remaining tests cover a free name, names that cannot be opened, the fixed texts and
 * accept_error_is_retryable.
 */
#include "ipc/probe.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "platform/local_socket.h"

#include "ipc/accept_errors.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::ShellFolders;

// On Linux /proc/self is a symbolic link whose target is the process id of whoever reads it.
std::int32_t own_pid() { return std::stoi(fs::read_symlink("/proc/self").filename().string()); }

// Holds the name the way a core does and answers the probe's line with
// `reply` (nothing: reads and stays silent).
class FakeHolder {
  public:
    // The listener is made here, before the thread starts, so the name is already held when the
    // constructor returns and a claim made right after it cannot win.
    FakeHolder(const fs::path& path, std::optional<std::string> reply)
        : m_listener(platform::LocalListener::listen(path)) {
        if (!m_listener) throw std::runtime_error(m_listener.error().error.text());
        m_thread = std::thread([this, reply] {
            // Serves a single connection. If none comes within 3000 ms the thread ends by itself.
            auto peer = platform::accept_peer(m_listener->fd(), 3000);
            if (!peer) return;
            std::array<char, 256> buf;
            (void)platform::recv_some(peer->fd.get(), buf, 3000);
            if (reply) (void)platform::send_all(peer->fd.get(), *reply);
            // Keep the connection until the test ends.
            while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    ~FakeHolder() {
        // Set before the join, since the thread may be looping on this flag. The join comes before
        // the members are destroyed, so the thread never uses a listener that is gone.
        m_stop = true;
        m_thread.join();
    }

  private:
    platform::SocketResult<platform::LocalListener> m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string other_program(std::string_view name, std::int32_t pid) {
    return fmt::format(
        "Tulmo'nin iletişim borusunu başka bir program tutuyor (süreç kimliği {}): {}. O programı "
        "kapat (sistem izleyicisiyle ya da kill komutuyla) ya da bilgisayarı yeniden başlat, "
        "sonra Tulmo'yi yeniden aç.",
        pid, name);
}

TEST(PipeClaim, ASecondClaimIsRefusedByWhatTheHolderAnswers) {
    ShellFolders dir;
    const std::string name = (dir.root() / "core.sock").string();
    struct Case {
        std::optional<std::string> reply;
        std::string refusal;
    };
    // In order: a result, which counts as a core; an error with the right id; both words present
    // but behind a byte that is not UTF-8; and silence, which lasts until the probe's timeout.
    const std::vector<Case> cases = {
        {R"({"id":"tulmo-probe","jsonrpc":"2.0","result":{"version":"0.0.108"}})"
         "\n",
         fmt::format("Tulmo çekirdeği zaten çalışıyor ({})", name)},
        {R"({"error":{"code":-32601,"message":"x"},"id":"tulmo-probe","jsonrpc":"2.0"})"
         "\n",
         other_program(name, own_pid())},
        {"\xff\"tulmo-probe\" \"result\"\n", other_program(name, own_pid())},
        {std::nullopt, other_program(name, own_pid())},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so its destructor ends the previous hold before the next case
        // listens on the same path.
        FakeHolder holder(name, c.reply);
        auto claim = claim_pipe_name(name);
        ASSERT_FALSE(claim);
        EXPECT_EQ(claim.error().text(), c.refusal);
    }
}

TEST(PipeClaim, TheFirstClaimHoldsAndOtherFaultsAreOpeningErrors) {
    ShellFolders dir;
    const std::string name = (dir.root() / "core.sock").string();
    {
        auto claim = claim_pipe_name(name);
        ASSERT_TRUE(claim) << claim.error().text();
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_FALSE(fs::exists(name)) << "the socket goes with the claim";

    // 125 bytes, longer than the 108 that a Linux socket address has for its path.
    const std::string long_name = "/tmp/" + std::string(120, 'x');
    auto too_long = claim_pipe_name(long_name);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), long_name + " açılamadı");

    // An ordinary file at the path must read as an opening error, not as a name held by another
    // program.
    const std::string not_socket = (dir.root() / "plain").string();
    std::ofstream(not_socket) << "x";
    auto plain = claim_pipe_name(not_socket);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), not_socket + " açılamadı");
}

TEST(PipeClaim, NoAnswerWithoutAHolderProcessIdLeavesItOut) {
    EXPECT_EQ(claim_refusal("P", ProbeAnswer{false, 0}).text(),
              "Tulmo'nin iletişim borusunu başka bir program tutuyor: P. O programı kapat (sistem "
              "izleyicisiyle ya da kill komutuyla) ya da bilgisayarı yeniden başlat, sonra "
              "Tulmo'yi yeniden aç.");
    EXPECT_EQ(kProbeRequest.size(), 65u);
    // A null result is enough, because only the key is looked for.
    EXPECT_TRUE(is_core_probe_answer(R"({"id":"tulmo-probe","result":null})"));
    EXPECT_FALSE(is_core_probe_answer(R"({"id":"other","result":null})"));
}

TEST(AcceptErrors, OnlyAListenerThatIsGoneStopsTheLoop) {
    // Shortages and single failed connections can pass, so the loop goes on; the second group
    // means that the listener itself is unusable or was cancelled.
    for (auto ec :
         {asio::error::no_descriptors, asio::error::no_buffer_space, asio::error::no_memory,
          asio::error::connection_aborted, asio::error::interrupted, asio::error::try_again}) {
        EXPECT_TRUE(accept_error_is_retryable(ec)) << std::error_code(ec).message();
    }
    for (auto ec : {asio::error::bad_descriptor, asio::error::invalid_argument,
                    asio::error::not_socket, asio::error::operation_aborted}) {
        EXPECT_FALSE(accept_error_is_retryable(ec)) << std::error_code(ec).message();
    }
}

}  // namespace
}  // namespace tulmo::core
