/*
 * Wraps dlopen, dlsym and dlclose in an owner of one handle. A library comes in through open,
 * hands out addresses through symbol, and is closed by the destructor or when another is moved in.
 */
#include "platform/shared_library.h"

#include <string>

#include <dlfcn.h>

namespace tulmo::platform {

namespace {

std::string loader_text() {
    // dlerror returns null when no error is pending, and a std::string can't be built from null.
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("bilinmeyen yükleyici hatası");
}

}  // namespace

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& o) noexcept {
    // Without this check a self-move would close the handle and then keep it.
    if (this != &o) {
        if (m_handle != nullptr) dlclose(m_handle);
        m_handle = std::exchange(o.m_handle, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
}

base::Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return base::fail(base::Error("kitaplık yalnızca tam yoluyla açılır", path.string()));
    // Clears any older error, so the text read later belongs to this call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return base::fail(base::Error("kitaplık açılamadı", loader_text()));
    return SharedLibrary(handle);
}

base::Result<void*> SharedLibrary::symbol(const char* name) const {
    // glibc takes a null handle as RTLD_DEFAULT and would search the whole process instead.
    if (m_handle == nullptr) return base::fail(base::Error("kitaplık açık değil", name));
    dlerror();
    void* address = dlsym(m_handle, name);
    // A symbol whose address really is null also counts as missing.
    if (address == nullptr)
        return base::fail(base::Error(std::string("kitaplıkta ") + name + " yok", loader_text()));
    return address;
}

}  // namespace tulmo::platform
