// tulmo-devtool clipboard get | clipboard set TEXT: reads or writes the
// desktop clipboard as the core does. A text set here lives as long as this
// command runs; it hands the text to a clipboard manager before it ends and,
// without one, keeps serving it until another program takes the clipboard
// (or Ctrl-C).

#include "platform/clipboard/clipboard.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"

namespace tulmo::devtool {

namespace {

constexpr std::string_view kUsage = "clipboard get | clipboard set TEXT";

}  // namespace

int cmd_clipboard(Args args) {
    if (args.size() == 1 && args[0] == "get") {
        auto text = platform::clipboard_read_text();
        if (!text) return report(text.error());
        std::fwrite(text->data(), 1, text->size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "set") {
        if (auto s = platform::clipboard_write_text(args[1]); !s) return report(s.error());
        const std::uint64_t ours = platform::clipboard_sequence_number();
        platform::clipboard_hand_off();
        std::fputs("panoya kondu; başka bir program panoyu alana dek bekliyor (Ctrl-C)\n", stderr);
        // Another owner (a manager that took it, or the next copy) ends the wait.
        while (platform::clipboard_sequence_number() == ours) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return 0;
    }
    return usage(kUsage);
}

}  // namespace tulmo::devtool
