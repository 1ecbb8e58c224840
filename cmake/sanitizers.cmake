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
