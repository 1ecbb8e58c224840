# The network layer: libcurl for HTTP, OpenSSL 3 for digests, signatures and
# random values.
#
# The maker's web service is a build setting: its base address, the tools
# base and the manifest-signing key are empty unless a packager sets them.
set(TULMO_SERVICE_URL "" CACHE STRING
    "Base address of the maker's web service (https, no trailing '/'); empty: none")
set(TULMO_TOOLS_URL "" CACHE STRING
    "Tools base up to and including '/tools/'; empty: TULMO_SERVICE_URL + '/tools/'")
set(TULMO_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Manifest-signing public key: 128 hexadecimal digits (X then Y); empty: none")

if(NOT TULMO_SERVICE_URL STREQUAL "")
    if(NOT TULMO_SERVICE_URL MATCHES "^https://[^/]" OR TULMO_SERVICE_URL MATCHES "/$"
       OR TULMO_SERVICE_URL MATCHES "[\"\\\\]")
        message(FATAL_ERROR "TULMO_SERVICE_URL must be an https address without a trailing '/'")
    endif()
endif()
if(NOT TULMO_TOOLS_URL STREQUAL "")
    if(NOT TULMO_TOOLS_URL MATCHES "^https://[^/]+/.*/$" OR TULMO_TOOLS_URL MATCHES "[\"\\\\]")
        message(FATAL_ERROR "TULMO_TOOLS_URL must be an https address ending in '/'")
    endif()
endif()
if(NOT TULMO_UPDATE_PUBLIC_KEY STREQUAL "")
    string(LENGTH "${TULMO_UPDATE_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 128 OR NOT TULMO_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR
            "TULMO_UPDATE_PUBLIC_KEY must be 128 hexadecimal digits (a P-256 point, X then Y)")
    endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/service_build.h.in
               ${CMAKE_BINARY_DIR}/generated/platform/net/service_build.h @ONLY)
target_include_directories(tulmo-platform PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tulmo-platform PUBLIC PkgConfig::CURL PkgConfig::OPENSSL)
if(TARGET tulmo-platform-tests)
    # The client's own tests use in-process peers on cpp-httplib.
    target_link_libraries(tulmo-platform-tests PRIVATE PkgConfig::HTTPLIB)
    target_compile_definitions(tulmo-platform-tests PRIVATE
        TULMO_FAKE_MAKER="${CMAKE_SOURCE_DIR}/tests/fake-maker/fake_maker.py")
endif()
