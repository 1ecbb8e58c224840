#pragma once

// A shared library opened at run time by absolute path.
//
// Only absolute paths are accepted, so neither the library search path nor the
// working folder decides which file is loaded. The library is opened with every
// symbol bound at once (a missing symbol fails the open, not a later call) and
// kept local to its handle.

#include <filesystem>
#include <utility>

#include "base/error.h"

namespace tulmo::platform {

class SharedLibrary {
  public:
    SharedLibrary() = default;
    SharedLibrary(SharedLibrary&& o) noexcept : m_handle(std::exchange(o.m_handle, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& o) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // Opens `path`. A relative path is refused; a failed open carries the
    // loader's own text as its cause.
    static base::Result<SharedLibrary> open(const std::filesystem::path& path);

    bool is_open() const { return m_handle != nullptr; }

    // The address of `name`, or an error with the loader's text.
    base::Result<void*> symbol(const char* name) const;

    // Keeps the library loaded for the rest of the process (the handle is
    // dropped without closing it), for runtimes that must never be unloaded.
    void leak() { m_handle = nullptr; }

  private:
    explicit SharedLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

}  // namespace tulmo::platform
