# Helpers that keep each unit's CMakeLists short: a unit's sources are the
# .cpp/.c files of its folder (recursively), minus tests and main.cpp; its
# unit tests are the *_test.cpp files beside them, linked into one executable
# per unit and registered per test case with the unit's label.

# Most sources include the same heavy headers (cmake/pch/): each target
# precompiles them once instead of every file parsing them again: a clean
# test tree takes about a sixth less CPU time. Off for a build that checks
# each file's own includes.
option(TULMO_PCH "Precompile the headers most sources include" ON)
# tulmo_precompile(<target> [TESTS]): the common set, or the test programs' set.
function(tulmo_precompile target)
    cmake_parse_arguments(P "TESTS" "" "" ${ARGN})
    if(NOT TULMO_PCH)
        return()
    endif()
    set(kind common)
    if(P_TESTS)
        set(kind tests)
    endif()
    # One precompiled header per set and tree, made by the first target that
    # asks for it and read by the others (the libraries share their flags, and
    # so do the test programs): a precompiled header is 20 to 140 MB, and one
    # per target was more than half of a tree's size on disk and a dozen
    # compiles of the same headers.
    # glib's flags add -D_REENTRANT, which the C library's headers in the
    # set look at: every target defines it, so that all can read one header
    # (-pthread defines it too, but g++ tells a command line's definition
    # from its own).
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    # The flags of the set's libraries (fmt's FMT_SHARED) and of threads (clang
    # will not read a header made without -pthread into a file with it).
    target_link_libraries(${target} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
    target_compile_options(${target} PRIVATE -pthread)
    get_property(host GLOBAL PROPERTY TULMO_PCH_HOST_${kind})
    if(host)
        target_precompile_headers(${target} REUSE_FROM ${host})
    else()
        set(header ${CMAKE_SOURCE_DIR}/cmake/pch/${kind}.h)
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
        set_property(GLOBAL PROPERTY TULMO_PCH_HOST_${kind} ${target})
    endif()
    # g++ 12 forgets, for code it reads from a precompiled header, that the
    # standard library is a system header: its well-known false alarms on
    # std::string's inlined copies (array bounds, string overflow and
    # over-read) then fail -Werror in files that build clean without it.
    # The sanitizer runs check the real bounds.
    target_compile_options(${target} PRIVATE
        $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
    # clang writes the headers' modification times into a precompiled
    # header: in a fresh checkout (new times) the compiler cache then finds
    # no earlier compile of any file that uses it.
    target_compile_options(${target} PRIVATE
        "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# tulmo_unit(NAME <target> DIR <dir> [LINK <libs...>] [INCLUDE <dirs...>])
function(tulmo_unit)
    cmake_parse_arguments(U "" "NAME;DIR" "LINK;INCLUDE;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${U_DIR}/*.cpp ${U_DIR}/*.c)
    list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    list(FILTER srcs EXCLUDE REGEX "/testing/")
    foreach(ex ${U_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "${ex}")
    endforeach()
    if(srcs)
        add_library(${U_NAME} STATIC ${srcs})
        target_link_libraries(${U_NAME} PUBLIC ${U_LINK} PRIVATE tulmo-warnings)
        target_include_directories(${U_NAME} PUBLIC ${U_INCLUDE})
        tulmo_precompile(${U_NAME})
    else()
        add_library(${U_NAME} INTERFACE)
        target_link_libraries(${U_NAME} INTERFACE ${U_LINK})
        target_include_directories(${U_NAME} INTERFACE ${U_INCLUDE})
    endif()
endfunction()

# Extra compile flags for the test programs' own sources; the code under test
# keeps the build's. scripts/test gives -O1: a test file is mostly gtest and
# JSON literals, which compile about a fifth faster at -O1 than at -O2, and
# nothing in it is measured for speed.
set(TULMO_TEST_SOURCE_FLAGS "" CACHE STRING "Compile flags added to the test programs' own sources")

# tulmo_unit_tests(NAME <exe> DIR <dir> LABEL <unit name> LINK <libs...> [TIMEOUT s])
# Files in any "testing/" folder of the unit are test support (fakes, harnesses),
# compiled into the test executable.
function(tulmo_unit_tests)
    cmake_parse_arguments(T "" "NAME;DIR;LABEL;TIMEOUT" "LINK" ${ARGN})
    if(NOT TULMO_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
    file(GLOB_RECURSE support CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
    list(FILTER support INCLUDE REGEX "/testing/[^/]*\\.cpp$")
    if(TULMO_TSAN)
        set(picked "")
        foreach(test ${tests})
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${test})
            foreach(pattern ${TULMO_TSAN_TESTS})
                if(rel MATCHES "${pattern}")
                    list(APPEND picked ${test})
                    break()
                endif()
            endforeach()
        endforeach()
        set(tests ${picked})
    endif()
    if(NOT tests)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${tests} ${support})
    target_compile_options(${T_NAME} PRIVATE ${TULMO_TEST_SOURCE_FLAGS})
    tulmo_precompile(${T_NAME} TESTS)
    target_link_libraries(${T_NAME} PRIVATE ${T_LINK} tulmo-warnings
                          GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${T_NAME} PRIVATE
        TULMO_BUILD_DIR="${CMAKE_BINARY_DIR}" TULMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # One label per unit, "unit-<name>": ctest -L takes a regular expression,
    # so "-L unit" selects every unit test and "-L unit-base" one unit's.
    # (A list of labels does not survive gtest_discover_tests' PROPERTIES.)
    add_dependencies(tulmo-unit-tests ${T_NAME})
    gtest_discover_tests(${T_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "unit-${T_LABEL}" TIMEOUT ${T_TIMEOUT}
                   ENVIRONMENT "TULMO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
