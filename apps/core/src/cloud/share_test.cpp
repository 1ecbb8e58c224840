/*
 * Runs packing and uploading end to end with files on disk against a fake service. The fixture
 * points the temporary folder, the data folder and the server address at throwaway places; the
 * tests then build their inputs under m_dir and check both the returned values and what the fake
 * received. One test walks the size limits from both sides, the other feeds paths that must be
 * refused before a request goes out. The ffmpeg program must be runnable.
 */
#include "cloud/share.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"
#include "base/log.h"
#include "platform/blake3.h"
#include "platform/file.h"
#include "platform/testing/fake_maker.h"

#include "cloud/client.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;
using platform::testing::run_quiet;

// A 16-bit stereo 48 kHz WAV of exactly `bytes` bytes (a quiet ramp): the
// data chunk holds whole frames, and the odd bytes trail it.
void write_wav_of_size(const fs::path& p, std::uint32_t bytes) {
    // The header takes 44 bytes and a frame 4. For 1,048,577 bytes, 1,048,533 remain: 262,133
    // frames make 1,048,532 data bytes and one byte trails. `bytes` must be at least 44, or the
    // unsigned subtraction wraps.
    const std::uint32_t data = (bytes - 44) / 4 * 4;
    auto u32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    };
    std::string h = "RIFF";
    u32(h, bytes - 8);
    h += "WAVEfmt ";
    u32(h, 16);
    u16(h, 1);
    u16(h, 2);
    u32(h, 48000);
    u32(h, 192000);
    u16(h, 4);
    u16(h, 16);
    h += "data";
    u32(h, data);
    std::string body(bytes - 44, '\0');
    for (std::uint32_t i = 0; i + 1 < data; i += 2) {
        // i / 4 is the frame number, so both channels get the same value, climbing from -2048 to
        // 1984 in steps of 64 and starting again after 64 frames.
        const auto v = static_cast<std::int16_t>((i / 4 % 64) * 64 - 2048);
        body[i] = static_cast<char>(v & 0xFF);
        body[i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    std::ofstream(p, std::ios::binary) << h << body;
}

// Environment variables hold for the whole process, so TearDown unsets the three that SetUp sets;
// the folder they pointed into goes last.
class CloudShare : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tulmo-cloud-share-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        m_dir = tmpl;
        fs::create_directories(m_dir / "tmp");
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
        std::string why;
        m_fake = FakeMaker::start(&why);
        ASSERT_TRUE(m_fake) << why;
        ::setenv("TULMO_SERVER", m_fake->base().c_str(), 1);
        m_fake->add_user("tok", {{"id", "u"}, {"name", "n"}, {"username", "m"}});
        m_session = std::make_shared<CloudSession>(
            m_dir, nullptr, CloudSaved{"tok", INT64_MAX, CloudUser{"u", "n", "m", {}}});
    }
    void TearDown() override {
        m_fake.reset();
        ::unsetenv("TULMO_SERVER");
        ::unsetenv("TMPDIR");
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::unique_ptr<FakeMaker> m_fake;
    std::shared_ptr<CloudSession> m_session;
};

TEST_F(CloudShare, SmallFilesGoAsTheyAreLargeOrLosslessOnesAreEncoded) {
    // `encoded` is the expected answer twice over: for ShareFile's temporary flag, and for whether
    // the uploaded body begins as Ogg.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool encoded;
    };
    const fs::path mp3_src = m_dir / "src.mp3";
    // 320 kbps stereo for 135 s: over 5 MiB, whose Ogg copy at 160 kbps fits.
    ASSERT_EQ(run_quiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=135:sample_rate=48000", "-ac", "2", "-b:a",
                         "320k", mp3_src.string()}),
              0);
    // The source must be longer than both MP3 cases, or resize_file would pad with zeros instead
    // of cutting. 320 kbps for 135 s is about 5,400,000 bytes.
    ASSERT_GT(fs::file_size(mp3_src), 5'242'881u);
    auto mp3_of = [&](std::uintmax_t size) {
        // `size` is captured by value because the returned lambda outlives this call.
        return [&, size](const fs::path& p) {
            fs::copy_file(mp3_src, p);
            fs::resize_file(p, size);
        };
    };
    // Not real audio: packing passes these through undecoded. 2,000,000 bytes lies between the two
    // limits, which shows that the lower one leaves .ogg and .m4a alone.
    auto junk_of = [](std::uintmax_t size) {
        return [size](const fs::path& p) {
            std::ofstream(p, std::ios::binary) << std::string(size, 'j');
        };
    };
    const Case cases[] = {
        {"a.wav", [](const fs::path& p) { write_wav_of_size(p, 1'048'576); }, false},
        {"b.wav", [](const fs::path& p) { write_wav_of_size(p, 1'048'577); }, true},
        {"c.WAV", [](const fs::path& p) { write_wav_of_size(p, 1'048'577); }, true},
        {"d.mp3", mp3_of(5'242'880), false},
        {"e.mp3", mp3_of(5'242'881), true},
        {"f.flac",
         [](const fs::path& p) {
             ASSERT_EQ(run_quiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                  "anoisesrc=duration=14:sample_rate=48000:amplitude=0.5", "-ac",
                                  "2", p.string()}),
                       0);
             // Noise compresses poorly, which is what lifts the FLAC over the 1 MiB limit.
             ASSERT_GT(fs::file_size(p), 1'048'576u);
         },
         true},
        {"g.ogg", junk_of(2'000'000), false},
        {"h.m4a", junk_of(2'000'000), false},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        const fs::path source = m_dir / c.name;
        c.make(source);
        const std::string before = *platform::hash_file_blake3(source);
        {
            // The inner block ends the ShareFile's life before the source is hashed again, so the
            // hash also shows that dropping it left the source alone.
            auto share = pack_sound_for_share(source);
            ASSERT_TRUE(share) << c.name << ": " << share.error().text();
            EXPECT_EQ(share->temporary(), c.encoded) << c.name;
            auto reply = upload_shared_sound(*m_session, share->path(), {{"name", c.name}});
            ASSERT_TRUE(reply) << c.name << ": " << cloud_error_text(reply.error());
            ++sent;
            // The count covers the requests of all cases so far, so the last entry belongs to this
            // one.
            auto log = m_fake->wait_requests(sent);
            ASSERT_EQ(log.size(), sent);
            const auto& r = log.back();
            EXPECT_EQ(r.meta["name"], c.name);
            EXPECT_EQ(r.request_body_head.starts_with("4f676753"), c.encoded) << c.name;  // "OggS"
            if (!c.encoded) {
                EXPECT_EQ(r.request_body_length, fs::file_size(source)) << c.name;
            }
        }
        EXPECT_EQ(*platform::hash_file_blake3(source), before) << c.name;
        fs::remove(source);
    }
    // Every encoded copy went with its ShareFile; the folder is private.
    const fs::path dir = *share_dir();
    EXPECT_EQ(dir, *base::user_temp_dir() / "tulmo-share");
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(platform::owned_by_me_and_private(dir));
}

TEST_F(CloudShare, DevicesAndFifosAreRefusedAtOnce) {
    const fs::path fifo = m_dir / "fifo.wav";
    // With no writer, a FIFO blocks an ordinary open, and /dev/zero never ends; a blocking open or
    // an unbounded read would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {fs::path("/dev/zero"), fifo, m_dir / "missing.wav"}) {
        auto share = pack_sound_for_share(p);
        ASSERT_FALSE(share) << p;
        EXPECT_EQ(share.error().text(), "sesin dosyası yok; önce dosyayı bul");
        // The uploads get the path directly, past pack_sound_for_share, to show that they refuse
        // it on their own.
        auto upload = upload_shared_sound(*m_session, p, base::Json::object());
        ASSERT_FALSE(upload);
        EXPECT_TRUE(cloud_error_text(upload.error()).starts_with("ses dosyası yok: " + p.string()));
        // The id has to pass is_cloud_id, otherwise its error would come back before the file is
        // tried.
        auto cover = upload_pack_cover(*m_session, "packpackpack", p);
        ASSERT_FALSE(cover);
        EXPECT_TRUE(cloud_error_text(cover.error()).starts_with("resim yok: " + p.string()));
    }
    // An upload over the limit is refused before anything is sent.
    const fs::path big = m_dir / "big.ogg";
    std::ofstream(big, std::ios::binary) << std::string(5'242'881, 'b');
    auto upload = upload_shared_sound(*m_session, big, base::Json::object());
    ASSERT_FALSE(upload);
    EXPECT_EQ(cloud_error_text(upload.error()),
              "ses dosyası 5 MB'tan büyük; paylaşmadan önce kırp");
    // Holds for the whole test: the device, the FIFO and the missing file sent nothing either.
    EXPECT_TRUE(m_fake->requests().empty());
}

}  // namespace
}  // namespace tulmo::core::cloud
