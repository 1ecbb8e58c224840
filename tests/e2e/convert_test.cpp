// "convert.run" from outside: a real core, signed in through the fake maker
// service, writes a library sound and a local file in every export format;
// ffprobe reads the results back. Then its refusals, each before anything is
// written, and the signed-out answer.

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;

// A 5 s source: stereo 48 kHz in the library, mono 44.1 kHz as a file, so
// that both the channel count and the rate are seen to be kept.
constexpr double kSourceSeconds = 5;
constexpr std::int64_t kSoundId = 1;

// What ffprobe says of a written file.
struct Probed {
    // The fields start empty or zero, so a failed probe matches none of the expected values and
    // the comparisons after it fail too.
    std::string format, codec;
    int channels = 0, rate = 0;
    double seconds = 0;
    std::int64_t bit_rate = 0;  // the stream's, 0 when ffprobe gives none
};

Probed probe(const fs::path& file) {
    // The quotes around the file name matter: the format test writes names with a space in them,
    // such as "sound_id wav.wav".
    const std::string out = run_command(fmt::format(
        "ffprobe -v error -show_entries format=format_name,duration:stream=codec_name,channels,"
        "sample_rate,bit_rate -of json '{}'",
        file.string()));
    auto j = base::parse_json(out);
    // Output that is not JSON, or that lists no stream, is recorded as a failure here with the raw
    // text. ADD_FAILURE is used because an ASSERT cannot leave a function that returns a value;
    // the caller goes on with an empty record.
    if (!j || !j->contains("streams") || (*j)["streams"].empty()) {
        ADD_FAILURE() << file << ": " << out;
        return {};
    }
    const Json& s = (*j)["streams"][0];
    const Json& f = (*j)["format"];
    // ffprobe's JSON gives the channel count as a number but the sample rate, the duration and the
    // bit rate as strings, hence the conversions. A missing field falls back to "0" or 0 and shows
    // up as a wrong value, not as an exception.
    Probed p{f.value("format_name", ""), s.value("codec_name", ""), s.value("channels", 0),
             std::stoi(s.value("sample_rate", "0")), std::stod(f.value("duration", "0"))};
    if (s.contains("bit_rate")) p.bit_rate = std::stoll(s["bit_rate"].get<std::string>());
    return p;
}

class Convert : public ::testing::Test {
  protected:
    // The order counts: the fake service is up and knows the token "tok" before the core is made,
    // because the core gets the service's address in its environment and the same token in its
    // cloud.json. Each test therefore begins signed in.
    void SetUp() override {
        std::string why;
        m_fake = FakeMaker::start(&why);
        ASSERT_TRUE(m_fake) << why;
        m_fake->add_user("tok", {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}});
        m_core = std::make_unique<ControllerCore>(
            std::vector<SeedSound>{{kSoundId, kSourceSeconds}}, [&](CoreProcess& core) {
                core.write_data_file("cloud.json",
                                     R"({"token":"tok","expires_at":4000000000,)"
                                     R"("user":{"id":"u1","name":"Ada","username":"ada"}})");
                core.set_env("TULMO_SERVER", m_fake->base());
                core.unset_env("DBUS_SESSION_BUS_ADDRESS");
            });
        // The output folder holds nothing but what a conversion puts there; the source file lies
        // beside it, not in it. That lets a test prove "nothing was written" with a plain
        // is_empty.
        m_out = m_core->core.root() / "out";
        fs::create_directories(m_out);
        m_file = m_core->core.root() / "kaynak.wav";
        // sox prints nothing when it succeeds, so any output fails the set-up and is shown in the
        // failure.
        ASSERT_EQ(run_command(fmt::format("sox -n -r 44100 -c 1 -b 16 '{}' synth {} sine 660 vol "
                                          "0.5",
                                          m_file.string(), kSourceSeconds)),
                  "");
    }

    // Returns the whole reply, with its "result" or its "error", so that one helper serves both
    // the successes and the refusals. If the call itself fails, the failure is recorded and a null
    // Json comes back, in which contains("result") is false. The text after EXPECT_TRUE is
    // evaluated only on failure, so error() is not asked of a good reply.
    Json convert(RpcClient& c, const Json& params) {
        auto reply = c.call_json("convert.run", params.dump(), 60'000);
        EXPECT_TRUE(reply) << reply.error().text();
        return reply ? *reply : Json();
    }

    // Members are destroyed in reverse order: the core goes first, while the service it was
    // pointed at still exists. Keep m_fake above m_core.
    std::unique_ptr<FakeMaker> m_fake;
    std::unique_ptr<ControllerCore> m_core;
    fs::path m_out, m_file;
};

TEST_F(Convert, EveryFormatFromASoundAndFromAFile) {
    // The name sent in the request, then what ffprobe calls the container and the codec. They
    // differ for some: "ogg" holds vorbis, and for m4a ffprobe reports the name list of its whole
    // MP4 family.
    struct Case {
        const char* format;
        const char* probed_format;
        const char* codec;
    };
    const Case cases[] = {
        {"wav", "wav", "pcm_s16le"},
        {"flac", "flac", "flac"},
        {"ogg", "ogg", "vorbis"},
        {"mp3", "mp3", "mp3"},
        {"m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
    };
    RpcClient c = m_core->connect();
    for (const Case& k : cases) {
        // Each source has its own channel count and rate, and the result must have the same: a
        // converter that forced one layout on everything would fail on one of the two.
        struct Source {
            Json params;
            int channels, rate;
        };
        const Source sources[] = {{Json{{"sound_id", kSoundId}}, 2, 48000},
                                  {Json{{"path", m_file.string()}}, 1, 44100}};
        for (const Source& src : sources) {
            // The name is built from the source's only key and the format, as in "path mp3.mp3",
            // so the ten results do not overwrite each other. It reads src.params, which never
            // receives "dest" or "format".
            const fs::path dest =
                m_out / fmt::format("{} {}.{}", src.params.begin().key(), k.format, k.format);
            Json params = src.params;
            params["dest"] = dest.string();
            params["format"] = k.format;
            const Json reply = convert(c, params);
            ASSERT_TRUE(reply.contains("result")) << params.dump() << " " << reply.dump();
            ASSERT_TRUE(fs::exists(dest)) << dest;
            // The whole object is compared, so an extra field in the result fails as well. The
            // size is read from the disk after the reply, which means the file must be complete by
            // then.
            EXPECT_EQ(reply["result"],
                      (Json{{"bytes", fs::file_size(dest)}, {"path", dest.string()}}));
            const Probed p = probe(dest);
            EXPECT_EQ(p.format, k.probed_format) << dest;
            EXPECT_EQ(p.codec, k.codec) << dest;
            EXPECT_EQ(p.channels, src.channels) << dest;
            EXPECT_EQ(p.rate, src.rate) << dest;
            // 1 % of 5 s; MP3's encoder delay is what lengthens it most.
            EXPECT_NEAR(p.seconds, kSourceSeconds, 0.05) << dest;
            // kbps left out is 192.
            if (std::string_view(k.format) == "mp3") {
                EXPECT_EQ(p.bit_rate, 192000) << dest;
            }
        }
    }
    // A kbps given is the encoder's.
    const fs::path low = m_out / "low.mp3";
    // 96 kbps is 96 * 1000 = 96000 bits a second in ffprobe's figure, half of the default checked
    // above.
    ASSERT_TRUE(
        convert(c,
                {{"sound_id", kSoundId}, {"dest", low.string()}, {"format", "mp3"}, {"kbps", 96}})
            .contains("result"));
    EXPECT_EQ(probe(low).bit_rate, 96000);
    // The sound wins over a path given beside it, which is not even looked at.
    const fs::path both = m_out / "both.wav";
    // The path is relative, which alone is refused with code 3 (see the refusals below); success
    // here shows that it was not checked.
    const Json won = convert(c, {{"sound_id", kSoundId},
                                 {"path", "göreli.wav"},
                                 {"dest", both.string()},
                                 {"format", "wav"}});
    ASSERT_TRUE(won.contains("result")) << won.dump();
    // Two channels mean the library sound was the source; the local file has one.
    EXPECT_EQ(probe(both).channels, 2);
}

TEST_F(Convert, RefusalsWriteNothingAndSignedOutIsCode8) {
    RpcClient c = m_core->connect();
    // The accepted destination shared by the cases whose fault lies elsewhere. If one of them
    // wrote after all, the folder check after the loop would find the file.
    const std::string dest = (m_out / "x.wav").string();
    const std::string network =
        "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ yolu değil): ";
    // Both the code and the message are compared in full, so a change of wording in the core must
    // be made here too.
    struct Case {
        Json params;
        Json error;
    };
    // Bad parameters answer -32602, an unknown sound 1, and an unusable path 3. In the array form
    // the values stand in the order sound_id, path, dest, format, and a null counts as not given.
    const Case cases[] = {
        {{{"dest", dest}, {"format", "wav"}},
         {{"code", -32602}, {"message", "sound_id ya da path gerekli"}}},
        // The array form, kbps left to its default.
        {Json::array({nullptr, nullptr, dest, "wav"}),
         {{"code", -32602}, {"message", "sound_id ya da path gerekli"}}},
        {{{"sound_id", 99}, {"dest", dest}, {"format", "wav"}},
         {{"code", 1}, {"message", "ses bulunamadı: #99"}}},
        {{{"sound_id", kSoundId}, {"dest", "x.wav"}, {"format", "wav"}},
         {{"code", 3}, {"message", "tam yol gerekli: x.wav"}}},
        {{{"sound_id", kSoundId}, {"dest", "//sunucu/pay/x.wav"}, {"format", "wav"}},
         {{"code", 3}, {"message", network + "//sunucu/pay/x.wav"}}},
        {{{"path", "kaynak.wav"}, {"dest", dest}, {"format", "wav"}},
         {{"code", 3}, {"message", "tam yol gerekli: kaynak.wav"}}},
        {{{"path", "//sunucu/pay/kaynak.wav"}, {"dest", dest}, {"format", "wav"}},
         {{"code", 3}, {"message", network + "//sunucu/pay/kaynak.wav"}}},
        {{{"sound_id", kSoundId}, {"dest", dest}, {"format", "aac"}},
         {{"code", -32602},
          {"message",
           "geçersiz parametre: unknown variant `aac`, expected one of `wav`, `flac`, `ogg`, "
           "`mp3`, `m4a`"}}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(convert(c, k.params)["error"], k.error) << k.params.dump();
    }
    EXPECT_TRUE(fs::is_empty(m_out));

    // A folder that does not exist: the export's own failure, and no folder.
    const fs::path nowhere = m_out / "yok" / "x.flac";
    // The destination is a full path, so it passes the path check and fails only at the writing.
    // Of the message, only the path in it is checked.
    const Json missing = convert(
        c, {{"sound_id", kSoundId}, {"dest", nowhere.string()}, {"format", "flac"}})["error"];
    EXPECT_EQ(missing["code"], 3) << missing.dump();
    EXPECT_NE(missing["message"].get<std::string>().find(nowhere.string()), std::string::npos)
        << missing.dump();
    EXPECT_FALSE(missing.contains("data"));
    EXPECT_TRUE(fs::is_empty(m_out));

    // Signed out, the answer comes before the source is looked at.
    EXPECT_TRUE(call(c, "cloud.logout").contains("result"));
    // The second request has no source and a relative destination, faults that have their own
    // errors when signed in. Code 8 for both shows that the sign-in is checked first.
    for (const Json& params : {Json{{"sound_id", kSoundId}, {"dest", dest}, {"format", "wav"}},
                               Json{{"dest", "göreli.wav"}, {"format", "wav"}}}) {
        EXPECT_EQ(
            convert(c, params)["error"],
            (Json{{"code", 8}, {"message", "Bu özellik için Discord ile giriş yapman gerekiyor"}}))
            << params.dump();
    }
    EXPECT_TRUE(fs::is_empty(m_out));
}

}  // namespace
}  // namespace tulmo::e2e
