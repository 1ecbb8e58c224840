// The core against the protocol's description: every method the description
// says reads a parameter record refuses a value that is no record with
// -32602, and the core (a test build, which holds each call against the
// description and aborts on a difference) confirms it read that record's
// fields. Renaming a parameter in the core without the description fails here.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

using base::Json;

Json description() {
    std::ifstream in(std::string(TULMO_SOURCE_DIR) + "/apps/core/protocol/protocol.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = base::parse_json(text.str());
    if (!parsed) {
        ADD_FAILURE() << "protocol.json: " << parsed.error().text();
        return Json::object();
    }
    return std::move(*parsed);
}

std::string stderr_text(const CoreProcess& core) {
    std::string out;
    for (const std::string& line : core.stderr_lines()) out += line + "\n";
    return out;
}

TEST(ProtocolDescription, EveryRecordReadingMethodReadsTheDescribedFields) {
    const Json desc = description();
    CoreProcess core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client) << client.error().text();

    int probed = 0;
    for (const Json& m : desc.at("methods")) {
        if (m.at("params").at("read") != "record") continue;
        const std::string name = m.at("name").get<std::string>();
        // A string is no record in either form, so the decoder refuses it
        // after the core has seen which record it reads.
        auto reply = client->call(name, R"("not a record")");
        ASSERT_TRUE(reply) << name << ": " << reply.error().text() << "\n" << stderr_text(core);
        auto parsed = base::parse_json(*reply);
        ASSERT_TRUE(parsed) << *reply;
        const Json code = parsed->value("error", Json::object()).value("code", Json());
        if (m.at("params").value("unreadable", "") == "ignored") {
            // These take params they cannot read as none at all.
            EXPECT_TRUE(parsed->contains("result")) << name << ": " << *reply;
        } else {
            EXPECT_EQ(code, -32602) << name << ": " << *reply;
        }
        ++probed;
    }
    EXPECT_GT(probed, 0);
    EXPECT_TRUE(core.running()) << stderr_text(core);
}

}  // namespace
}  // namespace tulmo::e2e
