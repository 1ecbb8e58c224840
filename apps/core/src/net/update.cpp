/*
 * Downloads the announced installer, verifies its SHA-256 digest, starts it, and at a later start
 * tells whether it took effect. start_update_download claims the work under the state's mutex and
 * leaves it to a detached thread, where download_update ends in the phase Ready or failed;
 * install_update goes on from Ready alone. The flags download_running and install_started cover
 * the time between a claim and the change of phase. check_previous_install has to run before
 * remove_old_installers, which would delete its marker file with the other leftovers.
 */
#include "net/update.h"

#include <system_error>

#include "base/encoding.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/process.h"
#include "platform/whole_file.h"

#include "net/download.h"
#include "net/files.h"

namespace tulmo::core {

namespace fs = std::filesystem;
namespace pnet = platform::net;
using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// Lies beside the installers and holds the version that install_update was about to install.
constexpr std::string_view kMarkerName = "kurulum-denendi.txt";
constexpr std::string_view kBusy = "güncelleme zaten sürüyor";

Status too_large(std::uint64_t cap) {
    return fail("indirilen dosya bildirilen boyuttan büyük ({} bayttan fazla)", cap);
}

// The flags are needed besides the phase: download_running is set before the thread first reports
// Downloading, and install_started before the installer is spawned.
bool is_download_or_install(const OnlineFields& f) {
    return f.phase.kind == UpdatePhase::Kind::Downloading ||
           f.phase.kind == UpdatePhase::Kind::Installing || f.download_running || f.install_started;
}

// Looks at the path without following a link, so a link is no match even when its target has the
// right bytes. A missing or unreadable file is no match either, and leads to a new download.
bool installer_matches(const fs::path& installer, std::string_view sha256) {
    std::error_code ec;
    if (fs::symlink_status(installer, ec).type() != fs::file_type::regular) return false;
    // In 1 MiB chunks: an installer may be larger than memory allows.
    auto got = pnet::sha256_file_hex(installer);
    return got && base::equal_ignoring_ascii_case(*got, sha256);
}

// Only a verified installer may be started.
Status make_runnable(const fs::path& p) {
    // The part file is created with 0600, so a downloaded installer becomes executable here, after
    // its digest has matched.
    if (auto m = platform::set_mode(p, 0700); !m)
        return fail(
            Error(fmt::format("izin verilemedi: {}", p.string()), base::errno_text(m.error())));
    return {};
}

// The transfer of steps 3 to 10: the part file, the streamed body (a refused
// status ends it when its head arrives, before a body byte is written), the
// rename and the digest check.
Status fetch_installer(const Release& release, const fs::path& installer, OnlineState& state,
                       const UpdateClock& clock) {
    change_online_state(
        state, [&](OnlineFields& f) { f.phase = UpdatePhase::downloading(0, release.size); });
    std::uint64_t last_progress = clock();
    // "Tulmo_0.0.110_x64-setup.run" becomes "Tulmo_0.0.110_x64-setup.part" in the same folder, so
    // the rename below stays within one directory.
    fs::path part = fs::path(installer).replace_extension(".part");
    auto file = net_files::create(part, 0600);
    if (!file)
        return fail(Error(fmt::format("yazılamadı: {}", part.string()), file.error().text()));
    DownloadWriter writer(std::move(*file));
    std::uint64_t received = 0;
    // `total` is for the progress shown, `cap` is the bound enforced; the two can differ once the
    // answer's head has arrived.
    std::optional<std::uint64_t> total = release.size;
    // The announced size bounds the body (else the answer's own length): a
    // server that sends more must not fill the disk, so the piece that would
    // go past it ends the transfer before it is written.
    std::optional<std::uint64_t> cap = release.size;

    pnet::HttpRequest req;
    req.url = release.url;
    auto head = pnet::http_stream(
        req,
        [&](const pnet::HttpHead& h) -> Status {
            if (h.status != 200) return fail("indirme başarısız (HTTP {})", h.status);
            if (h.content_length) total = h.content_length;
            // Only without an announced size does the server's own length become the bound. With
            // neither, the transfer has no bound here.
            if (!cap) cap = h.content_length;
            // With 1000 bytes announced and a length of 1200 the transfer ends before any body
            // byte. A shorter length passes, and the digest decides later.
            if (cap && h.content_length && *h.content_length > *cap) return too_large(*cap);
            return {};
        },
        [&](std::string_view piece) -> Status {
            // Written as a subtraction because `received` never exceeds the cap, so it cannot
            // wrap. With a cap of 1000 and 900 received, a piece of 100 bytes passes and one of
            // 101 is refused.
            if (cap && piece.size() > *cap - received) return too_large(*cap);
            TULMO_CHECK(writer.append(piece));
            received += piece.size();
            std::uint64_t now = clock();
            // The first comparison keeps the unsigned difference from wrapping to a huge value
            // should the given clock step back. The second limits how often listeners are told,
            // however small the pieces are.
            if (now >= last_progress && now - last_progress >= kUpdateProgressEveryNs) {
                last_progress = now;
                change_online_state(state, [&](OnlineFields& f) {
                    f.phase = UpdatePhase::downloading(received, total);
                });
            }
            return {};
        });
    // Covers a refused status, a body over the cap, a failed write and a broken connection. The
    // writer is finished before its file is removed; its own result is dropped, since the
    // transfer's error is the one to report.
    if (!head) {
        (void)writer.finish();
        net_files::remove_quietly(part);
        return fail(std::move(head).error());
    }
    // A failed flush leaves the part file; the next download truncates it.
    TULMO_CHECK(writer.finish());
    TULMO_CHECK(net_files::rename_replacing(part, installer));
    // Read back from the disk, so the digest covers what was really written. If this reading fails
    // the file stays, and installer_matches judges it anew at the next download.
    auto got = pnet::sha256_file_hex(installer);
    if (!got) return fail(std::move(got).error());
    if (!base::equal_ignoring_ascii_case(*got, release.sha256)) {
        net_files::remove_quietly(installer);
        return fail("indirilen dosya doğrulanamadı (özet uyuşmuyor)");
    }
    return {};
}

// `installer` is an out parameter: download_update stores it in the state when all steps have
// succeeded.
Status download_steps(const Release& release, OnlineState& state, const UpdateClock& clock,
                      fs::path& installer) {
    fs::path dir = TULMO_TRY(update_dir());
    installer = dir / installer_name(release.version);
    // A finished file from an earlier download is used again after a fresh digest check; the phase
    // then goes to Ready without passing through Downloading.
    if (installer_matches(installer, release.sha256)) {
        base::logf("güncelleme: {} kurulum dosyası zaten hazır (yeniden indirilmedi)",
                   release.version);
    } else {
        TULMO_CHECK(fetch_installer(release, installer, state, clock));
    }
    return make_runnable(installer);
}

}  // namespace

// Nanoseconds, the unit of kUpdateProgressEveryNs. The starting point has no meaning, only
// differences between two readings do.
UpdateClock steady_update_clock() {
    return [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
}

Result<fs::path> update_dir() {
    fs::path dir = TULMO_TRY(base::user_temp_dir()) / "tulmo-update";
    // The outcome is judged by the check below, so a folder that already exists is fine. A plain
    // file of that name fails with the text of ENOTDIR.
    base::create_dirs_0700(dir);
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return fail(Error(fmt::format("klasör oluşturulamadı: {}", dir.string()),
                          ec ? ec.message() : base::errno_text(ENOTDIR)));
    return dir;
}

// remove_old_installers reads the version back from between the two underscores, so the two have
// to change together.
std::string installer_name(std::string_view version) {
    return fmt::format("Tulmo_{}_x64-setup.run", version);
}

Status start_update_download(const std::shared_ptr<OnlineState>& state) {
    Release release;
    {
        std::lock_guard lock(state->mutex);
        auto& f = state->fields;
        if (is_download_or_install(f)) return fail(std::string(kBusy));
        if (!f.latest) return fail("sunucu yeni sürüm bildirmedi");
        if (!version_newer(f.latest->version, kRunningVersion))
            return fail("zaten en son sürüm ({})", kRunningVersion);
        // Copied under the lock, because a new notice can replace `latest` while the download
        // runs.
        release = *f.latest;
        // Set under the same lock as the check above; otherwise two callers could both pass it and
        // write the same part file.
        f.download_running = true;
    }
    // The thread is detached, so the lambda holds its own share of the state and its own copy of
    // the release.
    auto started = base::Thread::spawn_detached("tulmo-update", [release, state] {
        download_update(release, *state, steady_update_clock());
    });
    if (!started) {
        std::lock_guard lock(state->mutex);
        // Gives the claim back. Without this, later calls would be refused as busy although no
        // download runs.
        state->fields.download_running = false;
        return started;
    }
    return {};
}

void download_update(const Release& release, OnlineState& state, const UpdateClock& clock) {
    fs::path installer;
    auto outcome = download_steps(release, state, clock, installer);
    if (outcome) {
        base::logf("güncelleme: {} indirildi ve doğrulandı", release.version);
        // Path, phase and flag change in one step, so nobody sees Ready without an installer to go
        // with it.
        change_online_state(state, [&](OnlineFields& f) {
            f.installer = installer;
            f.phase = UpdatePhase::of(UpdatePhase::Kind::Ready);
            f.download_running = false;
        });
        return;
    }
    std::string reason = outcome.error().text();
    base::logf("güncelleme: indirilemedi — {}", reason);
    change_online_state(state, [&](OnlineFields& f) {
        // A failed phase with the flag cleared lets the user start the download again.
        f.phase = UpdatePhase::failed(reason);
        f.download_running = false;
    });
}

Status install_update(OnlineState& state, const std::function<void()>& signal_ui_quit) {
    fs::path installer;
    {
        std::lock_guard lock(state.mutex);
        auto& f = state.fields;
        // Two silent installers over the same programs could break them.
        if (f.install_started || f.phase.kind == UpdatePhase::Kind::Installing)
            return fail(std::string(kBusy));
        if (f.phase.kind != UpdatePhase::Kind::Ready) return fail("önce güncelleme indirilmeli");
        if (!f.installer) return fail("kurulum dosyası yok");
        installer = *f.installer;
        // Claims the install before the lock is let go. It stays set after a successful start,
        // because the core is then on its way out; give_up clears it on the failures below.
        f.install_started = true;
    }
    // Takes the mutex itself, so it must not be called with the lock held. The phase stays Ready,
    // which allows another install and also a new download.
    auto give_up = [&](Error e) -> Status {
        std::lock_guard lock(state.mutex);
        state.fields.install_started = false;
        return fail(std::move(e));
    };
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(installer, ec)))
        return give_up(Error("kurulum dosyası kaybolmuş, yeniden indir"));
    std::optional<std::string> version;
    {
        std::lock_guard lock(state.mutex);
        if (state.fields.latest) version = state.fields.latest->version;
    }
    // Written before the installer is started, as the core may be gone soon after. A failure is
    // ignored: it costs the later report, not the install.
    if (version) (void)platform::replace_file(installer.parent_path() / kMarkerName, *version);

    platform::SpawnOptions options;
    options.argv = {installer.string(), "/S", "/UPDATE", "/R"};
    // The installer outlives the core, so it gets none of the core's standard streams.
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;
    if (auto started = platform::spawn_detached(std::move(options)); !started) {
        // The last cause is taken because the message here already says what failed; without
        // causes the whole text stands in.
        const auto& causes = started.error().causes();
        return give_up(Error(fmt::format("kurulum başlatılamadı: {}", installer.string()),
                             causes.empty() ? started.error().text() : causes.back()));
    }
    base::logf("güncelleme: kurulum başlatıldı ({}), çekirdek kapanıyor", installer.string());
    change_online_state(
        state, [](OnlineFields& f) { f.phase = UpdatePhase::of(UpdatePhase::Kind::Installing); });
    // An empty function is allowed and means there is no UI to tell.
    if (signal_ui_quit) signal_ui_quit();
    return {};
}

void check_previous_install() {
    auto dir = base::user_temp_dir();
    if (!dir) return;
    // Builds the path itself rather than through update_dir(), which would create the folder.
    fs::path marker = *dir / "tulmo-update" / kMarkerName;
    auto text = platform::read_file(marker);
    if (!text || !base::valid_utf8(*text)) return;
    // Removed before the comparison, so one attempt is reported at most once.
    net_files::remove_quietly(marker);
    std::string_view version = base::trim_unicode_whitespace(*text);
    // A marker of 0.0.110 while 0.0.109 runs means that the install did not take effect. Once
    // 0.0.110 itself runs, the versions are equal and nothing is logged.
    if (version_newer(version, kRunningVersion))
        base::logf(
            "güncelleme: ÖNCEKİ KURULUM TUTMADI — {} kurulacaktı, hâlâ {} çalışıyor (kurulum "
            "programı yarıda kalmış ya da yazma izni bulamamış olabilir); kurulum dosyası "
            "duruyor, yeniden denenecek",
            version, kRunningVersion);
}

void remove_old_installers() {
    auto dir = base::user_temp_dir();
    if (!dir) return;
    std::error_code ec;
    // A missing folder sets `ec`, and there is nothing to clean.
    fs::directory_iterator it(*dir / "tulmo-update", ec);
    if (ec) return;
    std::size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The cleaned name serves the comparison only; the removal uses the path as it is on disk.
        std::string name = base::sanitize_utf8(it->path().filename().string());
        constexpr std::string_view kPrefix = "Tulmo_";
        if (name.starts_with(kPrefix)) {
            std::string_view rest = std::string_view(name).substr(kPrefix.size());
            // "Tulmo_0.0.110_x64-setup.run" gives "0.0.110": kept while 0.0.109 runs, removed once
            // 0.0.110 does. A part file of a newer version is kept by the same rule. Names without
            // the prefix skip this test and are removed.
            if (version_newer(rest.substr(0, rest.find('_')), kRunningVersion)) continue;
        }
        // Removed as a file: a folder stays (and is not counted).
        std::error_code e;
        if (fs::symlink_status(it->path(), e).type() == fs::file_type::directory) continue;
        // False when the file was already gone or could not be removed, so the count holds real
        // removals; a failure does not stop the loop.
        if (fs::remove(it->path(), e)) ++removed;
    }
    if (removed > 0) base::logf("güncelleme: {} eski kurulum dosyası silindi", removed);
}

}  // namespace tulmo::core
