/*
 * Keeps two lists of actions per thread, so no lock is needed, but an action must be taken on the
 * thread that registered it. Taking leaves an empty list for the next call.
 */
#include "ipc/after_reply.h"

#include <utility>

namespace tulmo::core {

namespace {
thread_local std::vector<AfterReply> t_actions;
thread_local std::vector<AfterReply> t_behind;
}  // namespace

void run_after_reply(AfterReply action) { t_actions.push_back(std::move(action)); }

std::vector<AfterReply> take_after_reply_actions() { return std::exchange(t_actions, {}); }

void run_behind_reply(AfterReply action) { t_behind.push_back(std::move(action)); }

std::vector<AfterReply> take_behind_reply_actions() { return std::exchange(t_behind, {}); }

}  // namespace tulmo::core
