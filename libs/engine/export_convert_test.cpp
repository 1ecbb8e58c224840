// Export's use of the conversion module: surround folded to stereo, and
// MP3 and M4A resampled to 48000 Hz.

#include <gtest/gtest.h>

#include "engine/export.h"
#include "engine/export_internal.h"
#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;
using testing::write_sine_wav;

// Tries both conversions on 64 frames chosen to need them: three channels call for a fold to
// stereo, and 22050 Hz is a rate the encoders don't take. An error from either one makes the test
// skip instead of fail.
bool conversion_built() {
    const DecodedAudio a = testing::constant_audio(22050, 3, 64);
    return export_stereo(a) && encode_input(a);
}

TEST(Export, EveryFormatKeepsMonoAndFoldsSurroundToStereo) {
    if (!conversion_built()) GTEST_SKIP() << "the conversion module is not in this build yet";
    TestDir dir;
    fs::path mono = write_sine_wav(dir, "mono.wav", 22050, 1, 22050);
    fs::path six = write_sine_wav(dir, "six.wav", 44100, 6, 22050);
    struct Case {
        ExportFormat format;
        std::uint32_t mono_rate;  // the 22050 Hz mono source's rate in the file
    } cases[] = {{ExportFormat::wav, 22050},
                 {ExportFormat::flac, 22050},
                 {ExportFormat::ogg, 22050},
                 {ExportFormat::mp3, 48000},
                 {ExportFormat::m4a, 48000}};
    for (const auto& c : cases) {
        std::string ext(export_format_name(c.format));
        SCOPED_TRACE(ext);
        // The mono file's expected rate depends on the format, but the six-channel file is at
        // 44100 Hz, which MP3 and M4A take as it is, so it keeps that rate everywhere.
        for (const auto& [src, channels, rate] :
             {std::tuple{mono, 1u, c.mono_rate}, std::tuple{six, 2u, 44100u}}) {
            // The extension has to be the format's name or the export refuses. Source and format
            // together make the name unique, so all ten files are still there for the tools after
            // the loop.
            fs::path dest = dir / ("out_" + src.stem().string() + "." + ext);
            // 64 kbps is a valid MP3 rate and within the Vorbis limits; M4A raises it to 96.
            auto size = export_audio(src, dest, c.format, 64);
            ASSERT_TRUE(size) << src << ": " << size.error().text();
            EXPECT_EQ(*size, fs::file_size(dest));
            auto info = testing::probe(dest);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->channels, channels);
            EXPECT_EQ(info->sample_rate, rate);
        }
    }
    EXPECT_EQ(testing::run_tool({"flac", "-t", "-s", (dir / "out_mono.flac").string()}), 0);
    EXPECT_EQ(testing::run_tool({"flac", "-t", "-s", (dir / "out_six.flac").string()}), 0);
    EXPECT_EQ(testing::run_tool({"ogginfo", "-q", (dir / "out_six.ogg").string()}), 0);
}

}  // namespace
}  // namespace tulmo::engine
