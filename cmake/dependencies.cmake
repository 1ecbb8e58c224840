# System libraries, all from Debian's packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
if(TULMO_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(TULMO_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

# Asio is header-only: standalone, without Boost.
add_library(tulmo-asio INTERFACE)
target_compile_definitions(tulmo-asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(tulmo-asio INTERFACE Threads::Threads)
if(TULMO_TSAN)
    # Asio's handler fences are not modelled by ThreadSanitizer (g++ refuses
    # them); its queues hand handlers over under a mutex, which it does see.
    target_compile_definitions(tulmo-asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()

# Libraries found through pkg-config become imported targets PkgConfig::<name>.
macro(tulmo_pkg name)
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
endmacro()

# Engine: decoding, resampling, loudness, export.
tulmo_pkg(FFMPEG libavformat libavcodec libavutil libswresample)
tulmo_pkg(FFTW3F fftw3f)
tulmo_pkg(EBUR128 libebur128)
tulmo_pkg(FLAC flac)
tulmo_pkg(VORBIS vorbisenc vorbis ogg)
tulmo_pkg(SECCOMP libseccomp)
tulmo_pkg(SPEEXDSP speexdsp)
tulmo_pkg(WEBRTC_AP webrtc-audio-processing)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
add_library(tulmo-mp3lame INTERFACE)
target_link_libraries(tulmo-mp3lame INTERFACE ${MP3LAME_LIBRARY})

# Library: database, archives, regular expressions.
tulmo_pkg(SQLITE3 sqlite3)
tulmo_pkg(LIBZIP libzip)
tulmo_pkg(LIBARCHIVE libarchive)
tulmo_pkg(ZLIB zlib)
tulmo_pkg(RE2 re2)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
add_library(tulmo-zopfli INTERFACE)
target_link_libraries(tulmo-zopfli INTERFACE ${ZOPFLI_LIBRARY})

# BLAKE3: the official C implementation shipped in Debian's cargo registry
# (librust-blake3-dev), compiled here with its x86-64 assembly kernels.
file(GLOB BLAKE3_DIR LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(GET BLAKE3_DIR 0 BLAKE3_DIR)
if(NOT EXISTS ${BLAKE3_DIR}/blake3.h)
    message(FATAL_ERROR "BLAKE3 C sources not found (install librust-blake3-dev)")
endif()
enable_language(ASM)
add_library(tulmo-blake3 STATIC
    ${BLAKE3_DIR}/blake3.c ${BLAKE3_DIR}/blake3_dispatch.c ${BLAKE3_DIR}/blake3_portable.c
    ${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(tulmo-blake3 SYSTEM PUBLIC ${BLAKE3_DIR})

# Network and crypto.
tulmo_pkg(CURL libcurl)
tulmo_pkg(OPENSSL openssl)
tulmo_pkg(HTTPLIB cpp-httplib)
# Secrets: the user's keyring through the Secret Service.
tulmo_pkg(LIBSECRET libsecret-1)

# Sound server, desktop, speech.
tulmo_pkg(GLIB glib-2.0 gio-2.0)
tulmo_pkg(PULSE libpulse)
tulmo_pkg(X11 x11 xi xtst xfixes)
tulmo_pkg(ATSPI atspi-2)
tulmo_pkg(APPINDICATOR ayatana-appindicator3-0.1 gtk+-3.0)
tulmo_pkg(ESPEAK espeak-ng)
tulmo_pkg(WEBKIT webkit2gtk-4.1 gtk+-3.0)

# ONNX Runtime 1.31.1 (sound-kind classification), laid out by
# scripts/install-deps. Nothing links the library: the core opens the copy
# beside itself at run time, by absolute path. Only the model wrapper sees the
# headers.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(tulmo_ort_default "$ENV{XDG_CACHE_HOME}/tulmo/onnxruntime-1.31.1")
else()
    set(tulmo_ort_default "$ENV{HOME}/.cache/tulmo/onnxruntime-1.31.1")
endif()
set(TULMO_ONNXRUNTIME_DIR "${tulmo_ort_default}" CACHE PATH
    "ONNX Runtime 1.31.1: lib/libonnxruntime.so.1, include/, LICENSE, ThirdPartyNotices.txt")
foreach(f lib/libonnxruntime.so.1 include/onnxruntime_c_api.h include/onnxruntime_error_code.h
        include/onnxruntime_ep_c_api.h LICENSE ThirdPartyNotices.txt)
    if(NOT EXISTS "${TULMO_ONNXRUNTIME_DIR}/${f}")
        message(FATAL_ERROR
            "ONNX Runtime: ${TULMO_ONNXRUNTIME_DIR}/${f} is missing; run scripts/install-deps")
    endif()
endforeach()
# Beside the three programs, with its licence texts.
configure_file(${TULMO_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1
    ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1 COPYONLY)
configure_file(${TULMO_ONNXRUNTIME_DIR}/LICENSE
    ${CMAKE_BINARY_DIR}/bin/libonnxruntime.LICENSE COPYONLY)
configure_file(${TULMO_ONNXRUNTIME_DIR}/ThirdPartyNotices.txt
    ${CMAKE_BINARY_DIR}/bin/libonnxruntime.ThirdPartyNotices.txt COPYONLY)
set(TULMO_ONNXRUNTIME_LIBRARY ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1)
