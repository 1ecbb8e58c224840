// docs/protocol.md lists every method the dispatcher serves, in the order of
// its tables, and nothing else: the page cannot fall behind the code.

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/dispatch.h"

namespace tulmo::core {
namespace {

// The "### `name`" headings of the page's "## Methods" section.
std::vector<std::string> documented_methods() {
    std::ifstream page(std::string(TULMO_SOURCE_DIR) + "/docs/protocol.md");
    EXPECT_TRUE(page) << "docs/protocol.md is missing";
    const std::regex heading("^### `([^`]+)`\\s*$");
    std::vector<std::string> out;
    bool in_methods = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("## ")) in_methods = line == "## Methods";
        std::smatch m;
        if (in_methods && std::regex_match(line, m, heading)) out.push_back(m[1]);
    }
    return out;
}

std::vector<std::string> registered_methods() {
    std::set<std::string_view> hooks;
#ifdef TULMO_TEST_HOOKS
    // Test builds only; no client of a real core sees them.
    for (const MethodRow& row : test_hook_methods()) hooks.insert(row.name);
#endif
    std::vector<std::string> out;
    for (const auto& family : method_families()) {
        for (const MethodRow& row : family) {
            if (!hooks.contains(row.name)) out.emplace_back(row.name);
        }
    }
    return out;
}

TEST(ProtocolDoc, ListsTheDispatchersMethodsInTableOrder) {
    const std::vector<std::string> registered = registered_methods();
    ASSERT_FALSE(registered.empty());
    // Compared as lines, so a failure prints a diff of the two lists.
    auto lines = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += n + "\n";
        return out;
    };
    EXPECT_EQ(lines(documented_methods()), lines(registered));
}

}  // namespace
}  // namespace tulmo::core
