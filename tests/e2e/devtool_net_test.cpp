// tulmo-devtool download, sha256, verify and extract from outside, against
// the fake maker service on 127.0.0.1.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using tulmo::e2e::read_file;
using tulmo::platform::testing::FakeMaker;

// Takes one zip archive through download, hashing, verification and extraction, served by a local
// fake service. The steps build on each other: the digest from sha256sum guards the download, and
// the downloaded copy is what gets hashed, verified and unpacked. A second download with a wrong
// digest must leave nothing behind, and the service's request log is checked last.
class DevtoolNet : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolNet() : ProgramTest("tulmo-e2e-net") {}
};

TEST_F(DevtoolNet, DownloadVerifyAndExtractAServedArchive) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    const auto zip = (m_dir / "pack.zip").string();
    // Python's zipfile can write an entry name that climbs out of the target folder, which the
    // extraction below has to cope with.
    ASSERT_EQ(run({"/usr/bin/python3", "-c",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                   "z.writestr('bin/tool', 'araç')\n"
                   "z.writestr('../kaçak', 'x')\n"
                   "z.close()\n",
                   zip})
                  .status,
              0);
    fake->serve("pack.zip", read_file(zip));
    // sha256sum prints the 64 hex digits first and the file name after them.
    auto digest = run({"/usr/bin/sha256sum", zip}).output.substr(0, 64);

    const auto got = (m_dir / "got.zip").string();
    ASSERT_EQ(devtool({"download", fake->url("/tools/pack.zip"), got, "--sha256", digest}), 0);
    EXPECT_EQ(read_file(got), read_file(zip));
    EXPECT_FALSE(fs::exists(got + ".part"));
    EXPECT_FALSE(fs::exists(got + ".download"));

    auto sum = run({std::string(TULMO_DEVTOOL_BIN), "sha256", got});
    EXPECT_EQ(sum.output, digest + "\n");
    EXPECT_EQ(devtool({"verify", got, digest}), 0);

    auto extracted = run({std::string(TULMO_DEVTOOL_BIN), "extract", got, (m_dir / "x").string()});
    // One file is counted: bin/tool lands directly in x without its folder, and the climbing entry
    // is not written beside x.
    EXPECT_EQ(extracted.output, "1\n");
    EXPECT_EQ(read_file(m_dir / "x" / "tool"), "araç");
    EXPECT_FALSE(fs::exists(m_dir / "kaçak"));

    // A wrong digest: the download is refused and removed.
    const auto bad = (m_dir / "bad.zip").string();
    EXPECT_EQ(
        devtool({"download", fake->url("/tools/pack.zip"), bad, "--sha256", std::string(64, '0')}),
        1);
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(bad + ".download"));
    auto reqs = fake->requests();
    // One request per download: the digest mismatch causes no retry, and the commands on local
    // files ask for nothing.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("User-Agent"), "Tulmo/0.0.108");
}

}  // namespace
