/*
 * Matches process names against a configured application name and picks one process id from a
 * snapshot. Matching drops one ".exe" from either side and then compares without ASCII case; the
 * choice among the matches follows parent ids.
 */
#include "audio/app_capture.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace tulmo::core {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool iequals_ascii(std::string_view a, std::string_view b) {
    // The sizes are compared first because `std::equal` reads as many characters of `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string_view without_exe(std::string_view name) {
    // Needs more than four characters, so a name that is just ".exe" stays whole instead of
    // becoming empty.
    if (name.size() > 4 && iequals_ascii(name.substr(name.size() - 4), ".exe"))
        name.remove_suffix(4);
    return name;
}

}  // namespace

std::string AppNotRunning::text() const {
    return fmt::format("{} açık değil — açılınca kayıt kendiliğinden başlar", name);
}

std::string AppNotRunning::debug_text() const { return fmt::format("AppNotRunning(\"{}\")", name); }

std::string app_display_name(std::string_view exe_name) {
    if (exe_name.ends_with(".exe") || exe_name.ends_with(".EXE")) exe_name.remove_suffix(4);
    return std::string(exe_name);
}

bool app_name_matches(std::string_view exe, std::string_view wanted) {
    return iequals_ascii(without_exe(exe), without_exe(wanted));
}

std::optional<std::uint32_t> choose_app_process(std::span<const AppProcess> processes,
                                                std::string_view exe_name) {
    std::vector<const AppProcess*> matches;
    for (const AppProcess& p : processes)
        if (app_name_matches(p.exe_name, exe_name)) matches.push_back(&p);
    if (matches.empty()) return std::nullopt;
    for (const AppProcess* m : matches) {
        // `matches` includes `m` itself, so a process listed as its own parent is not taken for a
        // root.
        const bool parent_matches = std::any_of(matches.begin(), matches.end(),
                                                [&](auto* o) { return o->pid == m->parent_pid; });
        if (!parent_matches) return m->pid;
    }
    // Reached when the parent links among the matches form a loop.
    return matches.front()->pid;
}

}  // namespace tulmo::core
