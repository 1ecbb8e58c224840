#pragma once

// Internals shared by process.cpp and job.cpp.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/error.h"
#include "platform/fd.h"
#include "platform/process.h"

namespace tulmo::platform {

struct ChildState {
    pid_t pid = 0;
    UniqueFd pidfd;
    // A job's child is only observed (WNOWAIT) until its Job reaps it, so its
    // pid, which is also its process group's id, cannot be reused while the
    // job may still signal that group.
    bool job_member = false;

    std::mutex mutex;
    std::optional<int> status;
    bool reaped = false;
};

// Waits up to `timeout_ms` for the child (negative: no limit) and records its
// status. Reaps it unless it belongs to a job.
base::Result<std::optional<int>> observe_child(ChildState& child, int timeout_ms);
// Reaps the child (blocking) and records its status; for jobs.
void reap_child(ChildState& child);

base::Result<UniqueFd> open_pidfd(pid_t pid);

// NUL-terminated argument and environment vectors over owned strings.
struct ExecVectors {
    std::string path;  // the resolved program
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    // Points `argv` and `envp` at the strings (after the last change to them).
    void seal();
};

base::Result<ExecVectors> make_exec_vectors(const SpawnOptions& options);

// The descriptors from 3 up that survive into the child, sorted, without
// duplicates; fails for a negative or standard descriptor.
base::Result<std::vector<int>> sorted_keep_fds(const std::vector<int>& keep);

}  // namespace tulmo::platform
