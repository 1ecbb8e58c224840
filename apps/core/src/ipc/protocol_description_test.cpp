// The protocol's description (apps/core/protocol/protocol.json) against the
// dispatcher's tables and the events the core can publish, both ways: every
// row is described in its family and order, nothing else is, and every event
// type is described with exactly the members the core writes.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

#include "ipc/dispatch.h"
#include "protocol/events.h"
#include "protocol/wire_check.h"

namespace tulmo::core {
namespace {

using base::Json;

std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += s + "\n";
    return out;
}

TEST(ProtocolDescription, HoldsEveryTableRowInItsFamilyAndOrder) {
    const Json& desc = wire_check::description();
    const Json& families = desc.at("families");
    const auto tables = method_families();
    ASSERT_EQ(families.size(), tables.size()) << "one family per table of method_families()";
    std::vector<std::string> described;
    for (const Json& m : desc.at("methods")) {
        described.push_back(m.at("family").get<std::string>() + " " +
                            m.at("name").get<std::string>());
    }
    std::vector<std::string> registered;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        for (const MethodRow& row : tables[i]) {
            registered.push_back(families[i].get<std::string>() + " " + std::string(row.name));
        }
    }
    // Compared as lines, so a failure prints a diff of the two lists.
    EXPECT_EQ(lines(described), lines(registered));
}

// A shape the checker knows how to hold a value against.
bool understood(const Json& shape) {
    auto p = wire_check::shape_problem(Json(), shape, "");
    return !p || p->find("not understood") == std::string::npos;
}

TEST(ProtocolDescription, MethodsUseDescribedErrorsAndWellFormedParams) {
    const Json& desc = wire_check::description();
    std::set<std::int64_t> codes;
    for (const Json& e : desc.at("errors")) codes.insert(e.at("code").get<std::int64_t>());
    const std::set<std::string> reads = {"record", "by_hand", "none"};
    const std::set<std::string> needs = {"required", "optional", "default"};
    for (const Json& m : desc.at("methods")) {
        const std::string name = m.at("name").get<std::string>();
        for (const Json& c : m.at("errors")) {
            EXPECT_TRUE(codes.contains(c.get<std::int64_t>())) << name << ": code " << c;
        }
        const Json& params = m.at("params");
        EXPECT_TRUE(reads.contains(params.at("read").get<std::string>())) << name;
        EXPECT_EQ(params.at("read") == "none", params.at("fields").empty()) << name;
        for (const Json& f : params.at("fields")) {
            EXPECT_TRUE(needs.contains(f.at("need").get<std::string>())) << name;
            EXPECT_TRUE(understood(f.at("type"))) << name << " " << f.dump();
        }
        EXPECT_TRUE(understood(m.at("result"))) << name;
    }
}

// Every kind of event, default-made, as the core writes it.
template <std::size_t... I>
std::vector<CoreEvent> every_event(std::index_sequence<I...>) {
    return {CoreEvent(std::in_place_index<I>)...};
}

TEST(ProtocolDescription, DescribesEveryEventTypeWithItsMembers) {
    const Json& desc = wire_check::description();
    std::vector<std::string> described;
    for (const Json& e : desc.at("events")) {
        std::string row = e.at("type").get<std::string>();
        for (const auto& [key, unused] : e.at("members").items()) row += " " + key;
        described.push_back(row);
    }
    std::vector<std::string> written;
    for (const CoreEvent& event :
         every_event(std::make_index_sequence<std::variant_size_v<CoreEvent>>())) {
        auto line = base::parse_json(event_to_json(event));
        ASSERT_TRUE(line);
        std::string row(event_type_word(event));
        for (const auto& [key, unused] : line->at("params").items()) {
            if (key != "type") row += " " + key;
        }
        written.push_back(row);
    }
    std::sort(described.begin(), described.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(lines(described), lines(written));
}

}  // namespace
}  // namespace tulmo::core
