// The decoder child's job: a platform job with the memory cap and the
// one-process limit, holding the one child.

#include "engine/mf_child.h"
#include "engine/mf_child_internal.h"
#include "platform/job.h"
#include "platform/process.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;

struct ChildProcess::State {
    platform::Job job;
    platform::Process process;
};

ChildProcess::ChildProcess(std::unique_ptr<State> s) : m_state(std::move(s)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() { close(); }

Result<std::optional<int>> ChildProcess::poll() { return m_state->process.try_wait(); }

void ChildProcess::kill() {
    // Closing the job kills the child's whole process group and reaps it.
    close();
}

void ChildProcess::close() {
    if (m_state) m_state->job.close();
}

Result<ChildProcess> start_mf_child(const std::filesystem::path& exe,
                                    const std::filesystem::path& input,
                                    const std::filesystem::path& output) {
    platform::JobLimits limits;
#if !defined(TULMO_SANITIZE) && !defined(TULMO_TSAN)
    // Sanitizer builds reserve terabytes of address space at start-up and
    // cannot run under an address-space limit at all.
    limits.memory_bytes = kMfMemoryLimit;
#endif
    limits.single_process = true;
    auto state =
        std::make_unique<ChildProcess::State>(ChildProcess::State{platform::Job(limits), {}});

    platform::SpawnOptions o;
    o.argv = {exe.string(), "--mf-decode", input.string(), output.string()};
    o.stdin_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::null;
    o.stderr_mode = platform::StdioMode::null;
    auto p = state->job.spawn(o);
    if (!p) {
        const Error& e = p.error();
        Error out("çözücü süreci başlatılamadı");
        if (e.causes().empty()) out.add_cause(e.message());
        for (const auto& c : e.causes()) out.add_cause(c);
        return fail(std::move(out));
    }
    state->process = std::move(*p);
    return ChildProcess(std::move(state));
}

bool mf_child_jailed() { return platform::in_job(); }

std::optional<int> run_mf_decoder_child(int argc, char** argv) {
    return run_mf_decoder_child_with(argc, argv, mf_child_jailed);
}

}  // namespace tulmo::engine
