#pragma once

// The analysis of the files of one import (reading, hashing, decoding,
// loudness and the clip), run ahead on a few threads of its own while the
// importing thread copies and inserts the files before them. Decoding and
// loudness are CPU work and the copy and the insert wait for the disk, so a
// batch of files costs about the larger of the two rather than their sum.
// The importing thread still decides everything in its own order: whether a
// file is already in the library, whether the import may go on, the copy,
// the insert.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/thread.h"
#include "engine/audio.h"

#include "controller/controller.h"
#include "store/sound_store.h"

namespace tulmo::core {

struct ImportAnalysis {
    base::Result<SoundFileInfo> info;  // analyze_sound_file's answer
    std::optional<engine::Clip> clip;  // a new sound's clip, when it could be made
};

// The analysis of one file on the calling thread.
ImportAnalysis analyze_for_import(const std::filesystem::path& path);

class ImportAhead {
  public:
    // Starts the threads when there is more than one path; `paths` must
    // outlive this object.
    ImportAhead(const ControllerHandle& state, const std::vector<std::filesystem::path>& paths);
    ~ImportAhead();
    ImportAhead(const ImportAhead&) = delete;
    ImportAhead& operator=(const ImportAhead&) = delete;

    // Each index is handed over once, in order: take(i) for the analysis of
    // paths[i] (waiting for it, or made now), pass(i) for a file the caller
    // does not need, which frees its place ahead.
    ImportAnalysis take(std::size_t i);
    void pass(std::size_t i);

  private:
    struct Slot {
        bool ready = false;
        // Empty when the file was already in the library at the thread's look.
        std::optional<ImportAnalysis> analysis;
    };

    void run();
    bool can_claim() const;
    // Slot i's analysis once a thread is done with it; nothing without threads.
    std::optional<ImportAnalysis> wait_for(std::size_t i);

    ControllerHandle m_state;
    const std::vector<std::filesystem::path>& m_paths;
    std::vector<std::uint64_t> m_sizes;
    std::vector<Slot> m_slots;
    std::vector<base::Thread> m_threads;
    std::size_t m_window = 0;  // files claimed ahead of the caller at most
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_next = 0;    // the next index a thread takes up
    std::size_t m_taken = 0;   // indices below it were handed to the caller
    std::uint64_t m_held = 0;  // source bytes of files claimed and not yet taken
    bool m_stop = false;
};

}  // namespace tulmo::core
