#pragma once

// Pieces of the decoder child's two sides, kept apart so that each can be
// tested on its own.

#include <filesystem>
#include <memory>
#include <optional>

#include "base/error.h"

namespace tulmo::engine {

// run_mf_decoder_child with the jail check given: `jailed` answers whether
// this process runs inside its job.
std::optional<int> run_mf_decoder_child_with(int argc, char** argv, bool (*jailed)());

// Whether this process is jailed as a decoder child: inside a job of ours,
// under the job's address-space limit.
bool mf_child_jailed();

// The program the parent starts as its child: its own executable (test
// builds: TULMO_MF_DECODER_EXE, else the built tulmo-core under
// TULMO_BUILD_DIR, since test executables are no decoder child).
std::filesystem::path mf_child_executable();

// One jailed decoder child: its own process group, killed with the parent,
// under the memory cap, unable to start processes. Dropping it kills the
// child if it still runs and reaps it.
class ChildProcess {
  public:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // The exit code once the child has ended (a signal: its negative
    // number); nothing while it runs.
    base::Result<std::optional<int>> poll();
    // Kills the child and waits for it.
    void kill();
    // Closes the job: anything of it still running is killed.
    void close();

  private:
    std::unique_ptr<State> m_state;
};

// Starts `exe --mf-decode <input> <output>` jailed, with standard input,
// output and error on the null device.
base::Result<ChildProcess> start_mf_child(const std::filesystem::path& exe,
                                          const std::filesystem::path& input,
                                          const std::filesystem::path& output);

}  // namespace tulmo::engine
