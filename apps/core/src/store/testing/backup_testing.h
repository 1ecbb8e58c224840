#pragma once

// Test support for the backup tests (header-only): a small library on disk
// with sounds in its store, and zip archives built by python3's zipfile from a
// description, with header fields patched afterwards where a case needs bytes
// zipfile will not write (the encryption flag, lying sizes, a wrong CRC).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_write.h"

#include "store/blake3.h"
#include "store/db.h"
#include "store/testing/library_testing.h"

namespace tulmo::core::testing {

// One entry: its content from a file or a text; "stored", "deflated" or
// "bzip2".
struct PyEntry {
    std::string name;
    std::optional<std::filesystem::path> file;
    std::string text;
    std::string method = "stored";
};

// Sets header fields of one entry in both its local and central record:
// "flags" (ORed in), "size" (uncompressed), "crc". The 32-bit forms only.
struct PyPatch {
    std::string name;
    std::string field;
    std::uint64_t value = 0;
};

inline constexpr const char* kZipBuilder = R"PY(
import json, struct, sys, zipfile
methods = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}
for spec in json.load(open(sys.argv[1])):
  with zipfile.ZipFile(spec["out"], "w") as z:
      for e in spec["entries"]:
          data = open(e["file"], "rb").read() if e.get("file") else e["text"].encode("utf-8", "surrogateescape")
          z.writestr(zipfile.ZipInfo(e["name"], (1980, 1, 1, 0, 0, 0)), data, compress_type=methods[e["method"]])
  b = bytearray(open(spec["out"], "rb").read())
  fields = {"flags": (6, 8, "<H"), "crc": (14, 16, "<I"), "size": (22, 24, "<I")}
  for p in spec["patches"]:
      name = p["name"].encode()
      lo, co, fmt = fields[p["field"]]
      for sig, off, nlen_at, name_at in ((b"PK\x03\x04", lo, 26, 30), (b"PK\x01\x02", co, 28, 46)):
          i = b.find(sig)
          while i >= 0:
              n = struct.unpack_from("<H", b, i + nlen_at)[0]
              if bytes(b[i + name_at:i + name_at + n]) == name:
                  v = p["value"]
                  if p["field"] == "flags":
                      v |= struct.unpack_from(fmt, b, i + off)[0]
                  struct.pack_into(fmt, b, i + off, v)
              i = b.find(sig, i + 1)
  open(spec["out"], "wb").write(bytes(b))
)PY";

inline int run_command(const std::string& cmd) { return std::system(cmd.c_str()); }

// Standard output of a command, and its exit status.
inline std::pair<int, std::string> run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {-1, out};
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = ::pclose(p);
    return {rc, out};
}

struct ZipSpec {
    std::filesystem::path out;
    std::vector<PyEntry> entries;
    std::vector<PyPatch> patches;
};

// Builds every archive in one run of python (its start-up is the slow part).
inline void build_zips(const TempDir& tmp, const std::vector<ZipSpec>& zips) {
    base::Json all = base::Json::array();
    for (const auto& z : zips) {
        base::Json spec = {{"out", z.out.string()},
                           {"entries", base::Json::array()},
                           {"patches", base::Json::array()}};
        for (const auto& e : z.entries)
            spec["entries"].push_back({{"name", e.name},
                                       {"file", e.file ? e.file->string() : ""},
                                       {"text", e.text},
                                       {"method", e.method}});
        for (const auto& p : z.patches)
            spec["patches"].push_back({{"name", p.name}, {"field", p.field}, {"value", p.value}});
        all.push_back(std::move(spec));
    }
    write_file(tmp / "builder.py", kZipBuilder);
    write_file(tmp / "spec.json", base::json_to_text(all));
    ASSERT_EQ(run_command("python3 " + (tmp / "builder.py").string() + " " +
                          (tmp / "spec.json").string()),
              0);
}

inline void build_zip(const TempDir& tmp, const std::filesystem::path& out,
                      const std::vector<PyEntry>& entries,
                      const std::vector<PyPatch>& patches = {}) {
    build_zips(tmp, {ZipSpec{out, entries, patches}});
}

// A sound of the live library: its row and its file in the store.
struct StoredSound {
    std::int64_t id = 0;
    std::filesystem::path path;
    std::string hash;
    std::string bytes;
};

inline StoredSound add_stored_sound(const Library& lib, const std::string& file_name,
                                    std::string bytes, const std::string& name = "ses") {
    StoredSound s;
    s.path = *lib.store_folder / file_name;
    write_file(s.path, bytes);
    s.hash =
        blake3_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    s.bytes = std::move(bytes);
    s.id = add_sound_row(lib, s.path.string(), name, s.hash,
                         static_cast<std::int64_t>(s.bytes.size()));
    return s;
}

// The files and folders below `root` (paths relative to it), for checking
// what a step wrote.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tulmo::core::testing
