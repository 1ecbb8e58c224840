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

# Libraries found through pkg-config become imported targets PkgConfig::<name>.
macro(tulmo_pkg name)
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
endmacro()
