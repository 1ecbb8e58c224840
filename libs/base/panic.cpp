/*
 * Gathers a fault's message, place, thread name and stack into a PanicInfo and runs a replaceable
 * hook with it on the same thread. panic and report_stray_panic both go through run_hook; panic
 * then throws PanicUnwind, while report_stray_panic returns.
 */
#include "base/panic.h"

#include <cstdlib>
#include <mutex>

#include <execinfo.h>

#include "base/thread.h"

namespace tulmo::base {

namespace {

std::mutex& hook_mutex() {
    // Never destroyed, like the hook below, so a panic while the process ends still finds both.
    static auto* m = new std::mutex;
    return *m;
}
PanicHook& hook_slot() {
    static auto* h = new PanicHook;
    return *h;
}
thread_local bool t_in_panic = false;

void run_hook(PanicInfo info) {
    if (t_in_panic) {
        // A panic inside the hook: nothing sane is left to do.
        std::abort();
    }
    t_in_panic = true;
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        // Copied so the hook runs without the lock: it may then install or read a hook itself
        // without a deadlock.
        hook = hook_slot();
    }
    if (hook) hook(info);
    t_in_panic = false;
}

}  // namespace

std::string PanicInfo::location_text() const {
    if (file == "?" || file.empty()) return "?";
    return file + ":" + std::to_string(line);
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

PanicHook current_panic_hook() {
    std::lock_guard lock(hook_mutex());
    return hook_slot();
}

std::vector<std::string> capture_stack(int skip) {
    void* frames[128];
    int n = ::backtrace(frames, 128);
    std::vector<std::string> out;
    char** syms = ::backtrace_symbols(frames, n);
    // Frame 0 is this function; with skip 1, as panic passes, the list starts at frame 2.
    for (int i = skip + 1; i < n; ++i) {
        out.emplace_back(syms ? syms[i] : "?");
    }
    std::free(syms);
    return out;
}

void panic(std::string message, std::source_location where) {
    PanicInfo info;
    info.message = std::move(message);
    info.file = where.file_name();
    info.line = where.line();
    info.thread = std::string(current_thread_name());
    info.stack = capture_stack(1);
    run_hook(std::move(info));
    throw PanicUnwind{};
}

void report_stray_panic(std::string message) {
    PanicInfo info;
    info.message = std::move(message);
    info.file = "?";
    info.thread = std::string(current_thread_name());
    info.stack = capture_stack(1);
    run_hook(std::move(info));
}

}  // namespace tulmo::base
