#include "controller/import_ahead.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/convert.h"
#include "engine/decode.h"

#include "store/analyze.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

// Threads of their own, at most four: past that the disk, not the CPU, sets
// the pace of an import, and the core shares the machine with what the user
// is doing.
constexpr unsigned kMaxThreads = 4;
// Files analysed ahead of the one being inserted, per thread.
constexpr std::size_t kAheadPerThread = 2;
// Source bytes analysed ahead at most: the decoded audio of a few long files
// is held at once, never that of a whole folder of them. The file the
// importing thread waits for is always taken up.
constexpr std::uint64_t kHeldBytes = 64ull << 20;

}  // namespace

ImportAnalysis analyze_for_import(const fs::path& path) {
    ImportAnalysis out{analyze_sound_file(path), std::nullopt};
    // A new sound has no effects: its clip is the converted audio.
    if (out.info) {
        if (auto prepared = engine::prepare_clip(out.info->audio)) out.clip = std::move(*prepared);
    }
    return out;
}

ImportAhead::ImportAhead(const ControllerHandle& state, const std::vector<fs::path>& paths)
    : m_state(state), m_paths(paths), m_sizes(paths.size(), 0), m_slots(paths.size()) {
    if (paths.size() < 2) return;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::error_code ec;
        auto n = fs::file_size(paths[i], ec);
        m_sizes[i] = ec ? 0 : n;
    }
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto count = std::min<std::size_t>({kMaxThreads, std::max(1u, cores / 2), paths.size()});
    m_window = kAheadPerThread * count;
    for (std::size_t t = 0; t < count; ++t) {
        auto thread = base::Thread::spawn(fmt::format("tulmo-import-{}", t + 1), [this] { run(); });
        // Fewer threads only make the import slower; with none the caller
        // analyses each file itself.
        if (!thread) {
            base::logf("içe aktarma: çözümleme iş parçacığı başlatılamadı: {}",
                       thread.error().text());
            break;
        }
        m_threads.push_back(std::move(*thread));
    }
}

ImportAhead::~ImportAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads) t.join();
}

bool ImportAhead::can_claim() const {
    if (m_next >= m_paths.size()) return false;
    if (m_next == m_taken) return true;
    if (m_next >= m_taken + m_window) return false;
    return m_held + m_sizes[m_next] <= kHeldBytes;
}

void ImportAhead::run() {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || m_next >= m_paths.size() || can_claim(); });
            if (m_stop || m_next >= m_paths.size()) return;
            i = m_next++;
            m_held += m_sizes[i];
        }
        // A file the library already has needs no analysis; the importing
        // thread asks again, under the lock it inserts with, and analyses the
        // file itself should it be gone by then.
        bool known = false;
        {
            ControllerGuard c = lock_controller(m_state);
            auto found = find_imported_sound(c->library, m_paths[i]);
            known = found && *found;
        }
        std::optional<ImportAnalysis> analysis;
        if (!known) {
            try {
                analysis.emplace(analyze_for_import(m_paths[i]));
            } catch (const std::bad_alloc&) {
                analysis.emplace(ImportAnalysis{base::fail(engine::kTextNoMemory), std::nullopt});
            } catch (const std::exception& e) {
                analysis.emplace(
                    ImportAnalysis{base::fail("çözümlenemedi: {}", e.what()), std::nullopt});
            } catch (...) {
                // The importing thread waits for this file: it gets an answer.
                analysis.emplace(ImportAnalysis{base::fail("çözümlenemedi"), std::nullopt});
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_slots[i].analysis = std::move(analysis);
            m_slots[i].ready = true;
        }
        m_cv.notify_all();
    }
}

std::optional<ImportAnalysis> ImportAhead::wait_for(std::size_t i) {
    std::optional<ImportAnalysis> out;
    {
        std::unique_lock lock(m_mutex);
        if (m_threads.empty()) return out;
        m_cv.wait(lock, [&] { return m_slots[i].ready; });
        out = std::move(m_slots[i].analysis);
        m_slots[i] = {};
        m_held -= m_sizes[i];
        m_taken = i + 1;
    }
    m_cv.notify_all();
    return out;
}

ImportAnalysis ImportAhead::take(std::size_t i) {
    if (auto ready = wait_for(i)) return std::move(*ready);
    return analyze_for_import(m_paths[i]);
}

void ImportAhead::pass(std::size_t i) { (void)wait_for(i); }

}  // namespace tulmo::core
