/*
 * Gets two helper programs, yt-dlp and deno, into the tools folder and returns their paths. For
 * yt-dlp the approval read from the held document is compared with the digest of the program on
 * disk, and the build is fetched when they differ. For deno a marker file is compared with the
 * pinned archive digest, and a zip is fetched and unpacked. Both check once without a lock and
 * again under the tool's transfer lock, so a waiting call finds the finished work. A yt-dlp
 * failure goes back to the caller; a deno failure is logged and an older deno may still be
 * returned.
 */
#include "net/ytdlp_tools.h"

#include <memory>
#include <mutex>

#include <zip.h>

#include "base/encoding.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/net/crypto.h"
#include "platform/net/service.h"
#include "platform/whole_file.h"

#include "net/archive.h"
#include "net/download.h"
#include "net/files.h"

namespace tulmo::core {

namespace fs = std::filesystem;
namespace pnet = platform::net;
using base::Error;
using base::fail;
using base::Json;
using base::Result;
using base::Status;

namespace {

constexpr std::string_view kNotApproved =
    "indirici henüz sunucu tarafından onaylanmadı; biraz sonra yeniden dene";

// Held by the setter and by approved_ytdlp, which copies the strings out before unlocking, so no
// reference into the JSON outlives a replacement of the document.
std::mutex g_document_mutex;
std::optional<Json> g_document;

// One transfer per tool at a time: concurrent first calls would otherwise
// truncate one another's part file.
std::mutex g_ytdlp_transfer;
std::mutex g_deno_transfer;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string ascii_lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Present, and neither a folder nor a link.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// Hashes the program itself on each call, so a changed file is noticed whatever the marker says. A
// missing file, a link or a failed read counts as no match.
bool digest_matches(const fs::path& exe, std::string_view expected) {
    if (!regular_file(exe)) return false;
    auto got = pnet::sha256_file_bytes_hex(exe);
    return got && base::equal_ignoring_ascii_case(*got, expected);
}

Status make_tools_dir(const fs::path& dir) {
    base::create_dirs_0700(dir);
    std::error_code ec;
    // The folder test decides, not the creation call. If a plain file has the name, `ec` stays
    // clear and ENOTDIR supplies the reason.
    if (!fs::is_directory(dir, ec))
        return fail(Error(fmt::format("klasör oluşturulamadı: {}", dir.string()),
                          ec ? ec.message() : base::errno_text(ENOTDIR)));
    return {};
}

// Without the maker's service nothing will ever approve a build.
std::string no_approval_text() {
    if (!pnet::online_base_url() || !pnet::update_public_key())
        return std::string(pnet::kServiceNotConfigured);
    return std::string(kNotApproved);
}

// Any stage other than "tool" is reported as runtime progress. The lambdas hold `sender` by
// reference, so that local copy has to live until fresh_download returns.
Status transfer(const std::string& url, const fs::path& download, std::string_view stage,
                const EventSender* events) {
    FreshTransfer t{url, download};
    if (!events) return fresh_download(t, write_download_chunk);
    EventSender sender = *events;
    if (stage == "tool")
        return fresh_download(
            t, [&](FreshChunk& c, std::string_view b) { return write_tool_chunk(c, b, sender); });
    return fresh_download(
        t, [&](FreshChunk& c, std::string_view b) { return write_runtime_chunk(c, b, sender); });
}

Status make_program(const fs::path& p) {
    std::error_code ec;
    // `replace` sets exactly 0700: group and other bits the download had are dropped, not kept.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail(Error(fmt::format("izin verilemedi: {}", p.string()), ec.message()));
    return {};
}

// Call with g_ytdlp_transfer held, since the download name is fixed. The order matters: digest,
// then mode, then rename, so a failure at any of these steps leaves the old program in place.
Result<fs::path> download_ytdlp(const fs::path& dir, const fs::path& exe, const fs::path& marker,
                                const ApprovedTool& approval, const EventSender* events) {
    base::logf("indirici: yt-dlp {} indiriliyor (onaylı özet {}…)", approval.version,
               approval.sha256.substr(0, 12));
    fs::path download = dir / "yt-dlp.download";
    std::string url = fmt::format("{}/{}/yt-dlp", pnet::ytdlp_base_url(), approval.version);
    TULMO_CHECK(transfer(url, download, "tool", events));
    TULMO_CHECK(verify_file_sha256(download, approval.sha256, "indiricinin"));
    TULMO_CHECK(make_program(download));
    if (auto st = net_files::rename_replacing(download, exe); !st)
        return fail(Error("indirici yerine konamadı (açık mı?)", st.error().text()));
    (void)platform::replace_file(marker, approval.sha256);
    // Reached even if the marker could not be written; the next call with an approval hashes the
    // program and writes the marker again.
    return exe;
}

struct ZipCloser {
    // Discarding closes the archive without writing anything back, which suits a read-only open.
    void operator()(zip_t* z) const { zip_discard(z); }
};

Status unpack_deno(const fs::path& archive, const fs::path& dir) {
    TULMO_CHECK(make_tools_dir(dir));
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
    if (!z) {
        // zip_open leaves just a number on failure. The text belongs to the error object, so it is
        // copied before zip_error_fini releases it.
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(std::move(text));
    }
    std::size_t extracted = 0;
    zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw) return fail(std::string(zip_strerror(z.get())));
        // Folders inside the archive don't matter: "deno-x86_64/deno" matches by its last part.
        // The target name is the fixed "deno", so the member's own path doesn't choose where the
        // file goes.
        auto last = zip_member_last_component(raw);
        if (!last || *last != "deno") continue;
        TULMO_CHECK(extract_zip_entry(dir, "deno", z.get(), zip_uint64_t(i), 0700));
        ++extracted;
    }
    if (extracted != 1) return fail("arşivde deno yok");
    return {};
}

// The pin is the digest of the zip, not of the program inside, so it is checked before unpacking.
// Call with g_deno_transfer held, as the archive name is fixed.
Status install_deno(const fs::path& dir, const std::string& pin, const EventSender* events) {
    TULMO_CHECK(make_tools_dir(dir));
    base::logf("indirici: JavaScript motoru (Deno) indiriliyor (sabit özet {}…)",
               pin.substr(0, 12));
    fs::path archive = dir / "deno.zip.download";
    TULMO_CHECK(transfer(pnet::deno_archive_url(), archive, "runtime", events));
    auto got = pnet::sha256_file_bytes_hex(archive);
    if (!got) {
        net_files::remove_quietly(archive);
        return fail(std::move(got).error());
    }
    if (got->size() != 64 || !base::equal_ignoring_ascii_case(*got, pin)) {
        net_files::remove_quietly(archive);
        return fail("Deno özeti tutmuyor");
    }
    // The status is kept until the archive has been removed, so success and failure both clean up.
    // The marker follows only a successful unpack; without it the next call downloads again.
    auto st = unpack_deno(archive, dir);
    net_files::remove_quietly(archive);
    TULMO_CHECK(std::move(st));
    (void)platform::replace_file(dir / "deno.checked", pin);
    return {};
}

// The marker must equal the pin byte for byte, so a new pin in a later build leads to a new
// download. The program is not hashed here.
bool deno_installed(const fs::path& exe, const fs::path& marker, const std::string& pin) {
    if (!regular_file(exe)) return false;
    auto bytes = platform::read_file(marker);
    return bytes && *bytes == pin;
}

}  // namespace

void set_approved_tools_document(std::optional<Json> document) {
    std::lock_guard lock(g_document_mutex);
    g_document = std::move(document);
}

std::optional<ApprovedTool> approved_ytdlp() {
    std::lock_guard lock(g_document_mutex);
    if (!g_document || !g_document->is_object()) return std::nullopt;
    auto tools = g_document->find("tools");
    if (tools == g_document->end() || !tools->is_object()) return std::nullopt;
    auto ytdlp = tools->find("ytdlp");
    if (ytdlp == tools->end() || !ytdlp->is_object()) return std::nullopt;
    auto version = ytdlp->find("version");
    auto sha = ytdlp->find("sha256");
    if (version == ytdlp->end() || sha == ytdlp->end() || !version->is_string() ||
        !sha->is_string())
        return std::nullopt;
    const auto& v = version->get_ref<const std::string&>();
    const auto& s = sha->get_ref<const std::string&>();
    if (v.empty() || v.size() > 20) return std::nullopt;
    // The version becomes part of the download URL, so slashes and letters are refused:
    // "2023.03.04" passes, "v2023.03.04" stops at the "v".
    for (char c : v)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
    if (s.size() != 64) return std::nullopt;
    for (char c : s)
        if (!is_hex(c)) return std::nullopt;
    return ApprovedTool{v, ascii_lower(s)};
}

Result<fs::path> ensure_ytdlp(const EventSender* events) {
    fs::path dir = base::resolve_tools_dir();
    TULMO_CHECK(make_tools_dir(dir));
    fs::path exe = dir / "yt-dlp";
    fs::path marker = dir / "yt-dlp.checked";
    auto approval = approved_ytdlp();
    // With no approval nothing is downloaded. The marker, written after an earlier digest match,
    // stands in for the approval, and the program must still hash to it.
    if (!approval) {
        auto text = platform::read_file(marker);
        if (text && regular_file(exe)) {
            auto got = pnet::sha256_file_bytes_hex(exe);
            if (got && base::equal_ignoring_ascii_case(*got, base::trim_unicode_whitespace(*text)))
                return exe;
        }
        return fail(no_approval_text());
    }
    // The marker is refreshed on a match too, so this copy stays usable later when no approval is
    // held.
    if (digest_matches(exe, approval->sha256)) {
        (void)platform::replace_file(marker, approval->sha256);
        return exe;
    }
    std::lock_guard lock(g_ytdlp_transfer);
    // Another call may have installed it while this one waited.
    if (digest_matches(exe, approval->sha256)) {
        (void)platform::replace_file(marker, approval->sha256);
        return exe;
    }
    return download_ytdlp(dir, exe, marker, *approval, events);
}

std::optional<fs::path> ensure_deno(const EventSender* events) {
    fs::path dir = base::resolve_tools_dir();
    fs::path exe = dir / "deno";
    fs::path marker = dir / "deno.checked";
    auto pin = pnet::pinned_digest("deno");
    Status outcome;
    if (!pin || pin->empty()) {
        // Without a pin an empty marker would pass the fast path.
        outcome = fail("Deno sürümü bu derlemede sabitlenmemiş");
    } else {
        if (deno_installed(exe, marker, *pin)) return exe;
        std::lock_guard lock(g_deno_transfer);
        if (deno_installed(exe, marker, *pin)) return exe;
        outcome = install_deno(dir, *pin, events);
        if (outcome) return exe;
    }
    // Every success has already returned, so `outcome` holds an error here.
    base::logf("indirici: JavaScript motoru hazırlanamadı ({}); motorsuz denenecek",
               outcome.error().text());
    if (regular_file(exe)) return exe;
    return std::nullopt;
}

}  // namespace tulmo::core
