# ASan + UBSan for the whole tree, halting at the first report.
if(TULMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TULMO_SANITIZE=1)
endif()

# ThreadSanitizer for the code that shares state between threads. Only the
# unit tests of those modules are built (TULMO_TSAN_TESTS picks their files),
# so this build stays a few minutes: the rest of the tree runs under ASan.
option(TULMO_TSAN "Build with ThreadSanitizer, with only the tests in TULMO_TSAN_TESTS" OFF)
set(TULMO_TSAN_TESTS
    "^libs/feed/"
    "^libs/engine/(ring|mixer|mixer_rt)_test[.]cpp$"
    "^apps/core/src/(ipc|controller|audio)/"
    "^apps/core/src/protocol/event_bus_test[.]cpp$"
    "^apps/core/src/doctor/health_monitor_test[.]cpp$"
    CACHE STRING "Test files (regular expressions on paths from the source root) built under TULMO_TSAN")
if(TULMO_TSAN)
    if(TULMO_SANITIZE)
        message(FATAL_ERROR "TULMO_TSAN and TULMO_SANITIZE are separate builds")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(TULMO_TSAN=1)
endif()

# Coverage-guided fuzzing with libFuzzer (scripts/fuzz): Debian's clang-16,
# chosen before project() in the top CMakeLists. The tree is compiled with
# coverage instrumentation and ASan + UBSan; only the fuzz driver links
# libFuzzer itself (-fsanitize=fuzzer, which brings its own main), so the other
# programs of this build keep theirs.
if(TULMO_FUZZ)
    if(TULMO_SANITIZE OR TULMO_TSAN)
        message(FATAL_ERROR "TULMO_FUZZ is a build of its own, without TULMO_SANITIZE or TULMO_TSAN")
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
        message(FATAL_ERROR "TULMO_FUZZ needs clang 16 or later (clang++-16; scripts/install-deps "
                            "installs it), not ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TULMO_FUZZ=1)
    # WORKAROUND for the C++ library's feature test, not a language change:
    # gcc 12's libstdc++ declares std::expected only when __cpp_concepts is at
    # least 202002, and clang 16 reports 201907 although it compiles that
    # header. The macro is set to what the header asks for. Standalone Asio's
    # own test misses clang's coroutines beside libstdc++ in the same way, so
    # asio::awaitable is switched on by hand (three ipc files need it).
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts>
                        $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
    add_compile_definitions(ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
