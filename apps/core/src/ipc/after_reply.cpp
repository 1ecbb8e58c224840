#include "ipc/after_reply.h"

#include <utility>

namespace tulmo::core {

namespace {
thread_local std::vector<AfterReply> t_actions;
}  // namespace

void run_after_reply(AfterReply action) { t_actions.push_back(std::move(action)); }

std::vector<AfterReply> take_after_reply_actions() { return std::exchange(t_actions, {}); }

}  // namespace tulmo::core
