/*
 * Tests image_data_url by writing files into a throwaway folder and comparing the answer with a
 * data URL built here from the same bytes. One test walks a table of file beginnings, accepted and
 * refused; the other covers size, a directory and a missing path. Both keep a TempDir for their
 * whole length and stop at once if its path is empty.
 */
#include "image_data.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace tulmo::ui {
namespace {

// A fresh folder under the temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tulmo-image-XXXXXX").string();
        // mkdtemp replaces the six X in the string's own buffer, so on success tmpl holds the real
        // name. On failure the path stays empty, and the destructor then removes nothing.
        m_path = ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

TEST(ImageDataUrl, TypesComeFromTheFirstBytesAndOthersFail) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;  // empty: refused
    };
    const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
    const Case cases[] = {
        {"a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
        {"a.gif", "GIF89a\x01\x00", "image/gif"},
        {"a.jpg", "\xff\xd8\xff\xe0xx", "image/jpeg"},
        {"a.webp", webp, "image/webp"},
        // A text file named like a picture is no picture.
        {"x.png", "merhaba dünya", ""},
        {"riff.webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
        {"empty.png", "", ""},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before it is read.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto url = image_data_url(path);
        if (c.type.empty()) {
            EXPECT_FALSE(url.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.name << ": " << url.error().text();
        EXPECT_EQ(*url, "data:" + c.type + ";base64," + base::base64_encode(c.bytes)) << c.name;
    }
}

TEST(ImageDataUrl, RefusesLargeFilesAndWhatIsNotAFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto big = dir.path() / "big.png";
    {
        std::ofstream out(big, std::ios::binary);
        // A correct PNG signature plus kImageDataMaxBytes of filler is 8 bytes over that limit, so
        // the size and not the type gets it refused.
        out << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(kImageDataMaxBytes, 'x');
    }
    auto url = image_data_url(big);
    ASSERT_FALSE(url.has_value());
    EXPECT_NE(url.error().text().find("2 MB"), std::string::npos) << url.error().text();
    EXPECT_FALSE(image_data_url(dir.path()).has_value());
    EXPECT_FALSE(image_data_url(dir.path() / "yok.png").has_value());
}

}  // namespace
}  // namespace tulmo::ui
