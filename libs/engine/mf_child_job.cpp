// The decoder child's job. Process jobs are not part of this build yet: the
// parent answers that the child cannot be started, and a child never finds
// itself jailed.

#include "engine/mf_child.h"
#include "engine/mf_child_internal.h"

namespace tulmo::engine {

struct ChildProcess::State {};
ChildProcess::ChildProcess(std::unique_ptr<State> s) : m_state(std::move(s)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;
base::Result<std::optional<int>> ChildProcess::poll() { return std::nullopt; }
void ChildProcess::kill() {}
void ChildProcess::close() {}

base::Result<ChildProcess> start_mf_child(const std::filesystem::path&,
                                          const std::filesystem::path&,
                                          const std::filesystem::path&) {
    return base::fail(base::Error("Windows çözücü süreci başlatılamadı", "süreç işleri yok"));
}

bool mf_child_jailed() { return false; }

std::optional<int> run_mf_decoder_child(int argc, char** argv) {
    return run_mf_decoder_child_with(argc, argv, mf_child_jailed);
}

}  // namespace tulmo::engine
