// The doctor: one check pass on the virtual backend (16 microphones and 8
// outputs with sessions, a helper that answers at once) against one capture
// scan with usage; the time the pass holds the Controller lock against one
// core_status under it; the redaction of 512 KiB of log text against copying
// it; the route diagnosis of 64 endpoints against copying the list; the
// problem report over a 512 KiB core.log against reading the log's tail; a
// 150,000-byte diagnostic document with its size limit against one compact
// write of it; a manual report's upload to the fake maker service against
// curl posting the same body; and how long a stalled upload takes to stop
// once the quit flag is set, against one upload.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>

#include "base/json_write.h"
#include "base/quit_flag.h"
#include "engine/mixer.h"
#include "platform/audio/virtual_backend.h"
#include "platform/testing/fake_maker.h"

#include "audio/devices.h"
#include "audio/mic_shared.h"
#include "bench_util.h"
#include "controller/controller.h"
#include "controller/status.h"
#include "diag/crash_record.h"
#include "doctor/diag_reports.h"
#include "doctor/health_pass.h"
#include "doctor/problem_report.h"
#include "doctor/redact.h"
#include "doctor/route_diagnosis.h"
#include "store/db.h"

namespace fs = std::filesystem;
using namespace tulmo;
namespace audio = platform::audio;
using bench::best_of_3;

namespace {

template <class F>
double per_call(int n, F&& f) {
    return best_of_3([&] {
               for (int i = 0; i < n; ++i) {
                   if (!f()) return false;
               }
               return true;
           }) /
           n;
}

void print(const char* what, double ours, double reference) {
    std::printf("%-44s %10.1f us  ref %10.1f us  ratio %6.2f\n", what, ours * 1e6, reference * 1e6,
                reference > 0 ? ours / reference : 0.0);
}

std::shared_ptr<audio::VirtualAudio> world() {
    auto w = audio::VirtualAudio::create(audio::VirtualAudio::Mode::RealTime);
    for (int i = 0; i < 16; ++i) {
        audio::VirtualDevice d;
        d.flow = audio::Flow::Capture;
        d.name = i == 0 ? std::string("Tulmo Mikrofon") : fmt::format("Mikrofon {}", i);
        const std::string id = w->add_device(d);
        audio::VirtualSession s;
        s.device_id = id;
        s.pid = std::uint32_t(1000 + i);
        s.exe_path = i % 3 ? "Discord.exe" : "obs64.exe";
        w->add_session(s);
    }
    for (int i = 0; i < 8; ++i) {
        audio::VirtualDevice d;
        d.flow = audio::Flow::Render;
        d.name = fmt::format("Hoparlör {}", i);
        w->add_device(d);
    }
    return w;
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("tulmo-doctor-bench-{}", ::getpid());
    fs::create_directories(dir);
    ::setenv("TULMO_DATA_DIR", (dir / "data").c_str(), 1);
    const fs::path helper = dir / "helper";
    std::ofstream(helper) << "#!/bin/sh\necho '{\"dll_installed\":false}'\n";
    fs::permissions(helper, fs::perms::owner_all);
    ::setenv("TULMO_TEST_HELPER_PROGRAM", helper.c_str(), 1);
    audio::set_backend(world());

    auto library = core::open_memory_library();
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    if (!library) return 1;
    auto controller = core::controller_new(
        core::ControllerParts{std::move(*library), std::move(mic_handle), std::move(speaker_handle),
                              core::mic_shared_new(), std::make_shared<core::SpeakerShared>()});
    if (!controller) {
        std::fprintf(stderr, "controller: %s\n", controller.error().text().c_str());
        return 1;
    }
    auto state = core::share_controller(std::move(*controller));

    std::printf("doctor (best of 3)\n");
    const double pass = per_call(5, [&] { return !core::run_health_checks(state).checks.empty(); });
    const double scan = per_call(5, [] { return bool(core::scan_mic_endpoints(true)); });
    print("check pass / capture scan with usage", pass, scan);

    const double snap = per_call(200, [&] {
        core::ControllerGuard c = core::lock_controller(state);
        return !core::take_health_snapshot(c).status.version.empty();
    });
    const double status = per_call(200, [&] {
        core::ControllerGuard c = core::lock_controller(state);
        return !core::core_status(c).version.empty();
    });
    print("lock held by the pass / core_status", snap, status);

    std::string log;
    for (int i = 0; log.size() < 512 * 1024; ++i) {
        log += fmt::format(
            "03:12:{:02} ses #{} \"Benim Sesim {}\" çalındı: /home/ayse/Music/ses {}.mp3, "
            "C:\\Users\\Ayşe\\x.wav ve Authorization: Bearer abc{} ?token=t{}&y=1\n",
            i % 60, i, i, i, i, i);
    }
    const double redact = per_call(5, [&] {
        return !core::redact_private_text(log, {"ayse", "Ayşe"}).empty();
    });
    const double copy = per_call(5, [&] {
        std::string c = log;
        return !c.empty();
    });
    print("redact 512 KiB / copy it", redact, copy);

    std::vector<core::DeviceInfo> devices;
    for (int i = 0; i < 64; ++i) {
        core::DeviceInfo d;
        d.id = fmt::format("id{}", i);
        d.name = fmt::format("Mikrofon {}", i);
        d.apo = i == 5;
        if (i % 4 == 0) d.apps = {"Discord.exe", "obs64.exe"};
        devices.push_back(std::move(d));
    }
    const double diag = per_call(2000, [&] {
        auto d = core::diagnose_mic_route(false, 2, true, devices);
        return !d.devices.empty();
    });
    const double copy_list = per_call(2000, [&] {
        auto c = devices;
        return !c.empty();
    });
    print("diagnose 64 endpoints / copy the list", diag, copy_list);

    // The problem report over a 512 KiB core.log (the helper answers at once).
    const fs::path core_log = dir / "data" / "core.log";
    fs::create_directories(core_log.parent_path());
    std::ofstream(core_log, std::ios::binary) << log;
    const double report = per_call(5, [&] { return !core::build_problem_report(state).empty(); });
    const double tail =
        per_call(5, [&] { return !core::read_log_tail(core_log, core::kReportLogLines).empty(); });
    print("problem report / read_log_tail", report, tail);

    // A crash document of about 150,000 bytes, cut to the limit.
    const core::HealthReport health = core::run_health_checks(state);
    {
        core::DiagStateLock d = core::lock_diag_state();
        d->previous_session = "";
        d->panic = "PANİK [tulmo-bench] bench.cpp:1: kötü";
    }
    std::string without;
    base::JsonWriter(without).value(
        core::build_diagnostics_document(state, core::ReportKind::Crash, health, std::nullopt));
    {
        // Log lines the redaction leaves as they are, up to 150,000 bytes in all.
        std::string previous;
        for (int i = 0; previous.size() + without.size() < 150'000; ++i)
            previous += fmt::format("03:12:{:02} ses {} çalındı, süre {} ms\n", i % 60, i, i * 7);
        core::DiagStateLock d = core::lock_diag_state();
        d->previous_session = std::move(previous);
    }
    base::Json document;
    const double build = per_call(5, [&] {
        document =
            core::build_diagnostics_document(state, core::ReportKind::Crash, health, std::nullopt);
        return document.is_object();
    });
    std::string body;
    const double write = per_call(5, [&] {
        body.clear();
        base::JsonWriter(body).value(document);
        return !body.empty();
    });
    print("diagnostic document, limited / compact write", build, write);
    std::printf("  (about 150,000 bytes before the limit, %zu after)\n", body.size());

    // The upload of one manual report, against curl posting the same body.
    std::string why;
    auto fake = platform::testing::FakeMaker::start(&why);
    if (!fake) {
        std::fprintf(stderr, "fake maker: %s\n", why.c_str());
        return 1;
    }
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);
    ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
    ::setenv("TULMO_DIAG_FORCE", "1", 1);
    const double upload = per_call(
        5, [&] { return core::post_diagnostics_report(state, document, nullptr).has_value(); });
    const fs::path body_file = dir / "body.json";
    std::ofstream(body_file, std::ios::binary) << body;
    const double curl = per_call(5, [&] {
        return bench::sh(fmt::format(
            "curl -s -X POST -H 'Content-Type: application/json' --data-binary @'{}' '{}'",
            body_file.string(), fake->url("/v1/diag")));
    });
    print("report upload / curl -s -X POST --data-binary", upload, curl);

    // A stalled upload stopped by the quit flag: from the flag to the return.
    fake->scenario("/v1/diag", {{"stall", true}});
    double stop = 1e300;
    for (int i = 0; i < 3; ++i) {
        base::QuitFlag quit;
        bench::Clock::time_point set_at;
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            set_at = bench::Clock::now();
            quit.set();
        });
        auto sent = core::post_diagnostics_report(state, document, &quit);
        const auto returned = bench::Clock::now();
        setter.join();
        if (sent || sent.error().message != "vazgeçildi") {
            std::fprintf(stderr, "stalled upload: %s\n",
                         sent ? "sent" : sent.error().message.c_str());
            return 1;
        }
        stop = std::min(stop, std::chrono::duration<double>(returned - set_at).count());
    }
    print("stop of a stalled upload after quit / upload", stop, upload);

    audio::set_backend(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
