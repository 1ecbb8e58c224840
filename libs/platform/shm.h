#pragma once

// Named shared memory: the stand-in for a pagefile-backed file mapping in the
// Global\ namespace. A section `NAME` is the POSIX shared-memory object
// "/<prefix>NAME" (a file in /dev/shm), mapped read-write in full.
//
// /dev/shm is shared by every user of the machine, while the sound server and
// the component that reads these sections run per user. So the default prefix
// is "tulmo-<uid>.", objects are created 0600, and an object of that name
// owned by another user is refused rather than written to. Tests set their
// own prefix so that parallel runs never meet.
//
// Every descriptor is close-on-exec. The size of an existing object is
// checked with fstat before it is mapped: touching pages beyond the end of a
// shorter object would raise SIGBUS.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform {

// The prefix in front of every section name (default "tulmo-<uid>.").
std::string shm_name_prefix();
// Test hook: replaces the prefix for later opens (empty: back to the default).
void set_shm_name_prefix(std::string prefix);
// "/<prefix><name>". `name` must be a non-empty single component (no '/').
base::Result<std::string> shm_object_name(std::string_view name);

// Why an open or a creation failed, so that callers can word each case.
enum class ShmFailure : std::uint8_t {
    Open,  // the object could not be opened or created (errno in `err`)
    Size,  // it exists with another size (also: a creator has not sized it yet)
    Map,   // mmap failed (errno in `err`)
};

struct ShmError {
    ShmFailure kind = ShmFailure::Open;
    int err = 0;  // errno of the failed call, 0 when none
    base::Error error;
};

template <class T>
using ShmResult = std::expected<T, ShmError>;

// One mapped section. Dropping it unmaps the view and closes the descriptor;
// the object itself stays (it outlives the process, like a section that
// another process still holds).
class SharedMemory {
  public:
    SharedMemory() = default;
    SharedMemory(SharedMemory&& o) noexcept;
    SharedMemory& operator=(SharedMemory&& o) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    // Opens an existing object of exactly `size` bytes, owned by this user.
    static ShmResult<SharedMemory> open(std::string_view name, std::size_t size);
    // Creates a new object (exclusively, mode 0600) of `size` zero bytes.
    // An object that already exists fails with kind Open and err EEXIST.
    static ShmResult<SharedMemory> create(std::string_view name, std::size_t size);

    void* data() const { return m_view; }
    std::size_t size() const { return m_size; }
    bool valid() const { return m_view != nullptr; }

  private:
    void release();

    UniqueFd m_fd;
    void* m_view = nullptr;
    std::size_t m_size = 0;
};

// Removes the object's name (mappings that exist stay valid). A missing
// object is not an error.
base::Status shm_remove(std::string_view name);

}  // namespace tulmo::platform
