#pragma once

// Jobs: the stand-in for a Windows job object with kill-on-close.
//
// - Kill on close: each child of a job runs in its own process group (its
//   pid is the group's id), and closing or dropping the Job sends SIGKILL to
//   every such group and reaps the children.
// - Kill when we die: the children get PR_SET_PDEATHSIG(SIGKILL). Linux ties
//   that signal to the *thread* that created the child, so every job child is
//   started (vfork and exec) by one long-lived spawner thread
//   ("tulmo-spawner") that never ends before the process does. (Grandchildren are not covered by
//   the parent-death signal; a job that must have none sets `single_process`.)
// - Memory limit: RLIMIT_AS of the child, so an allocation beyond it fails.
// - One-process limit: a seccomp filter installed just before the child's
//   exec denies creating processes: fork, vfork, clone without CLONE_THREAD
//   (threads stay allowed), clone3 (ENOSYS, so the C library falls back to
//   clone, whose flags can be checked) and every execve after the first
//   (the filter allows only the spawner's own pointer to the program path).
// - "Am I in a job": the child's environment holds TULMO_JOB=<its process
//   group id>; `in_job` checks it against the actual process group.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace tulmo::platform {

inline constexpr const char* kJobEnvVar = "TULMO_JOB";

struct JobLimits {
    // Address-space limit of each process, in bytes.
    std::optional<std::uint64_t> memory_bytes;
    // Deny the children creating further processes.
    bool single_process = false;
};

class Job {
  public:
    explicit Job(JobLimits limits = {}) : m_limits(limits) {}
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& o) noexcept;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { close(); }

    // Starts a child inside the job (see the file comment). `new_session` of
    // the options is ignored: a job's child has its own process group.
    base::Result<Process> spawn(const SpawnOptions& options);

    // Kills every process of the job and reaps the children. The Processes
    // handed out keep their exit status (-9 for the killed ones).
    void close();

    const JobLimits& limits() const { return m_limits; }

  private:
    JobLimits m_limits;
    std::vector<std::shared_ptr<ChildState>> m_children;
};

// Whether this process runs inside a job of ours.
bool in_job();

}  // namespace tulmo::platform
