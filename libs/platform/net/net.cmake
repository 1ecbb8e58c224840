# The network layer: libcurl for HTTP, OpenSSL 3 for digests, signatures and
# random values.
#
# The maker's web service is a build setting: its base address, the tools
# base and the manifest-signing key are empty unless a packager sets them.
set(TULMO_SERVICE_URL "" CACHE STRING
    "Base address of the maker's web service (https, no trailing '/'); empty: none")
set(TULMO_TOOLS_URL "" CACHE STRING
    "Tools base up to and including '/tools/'; empty: TULMO_SERVICE_URL + '/tools/'")
set(TULMO_STT_MODELS_URL "" CACHE STRING
    "Base address of the speech-to-text models (https, no trailing '/'); empty: none")
set(TULMO_MT_MODELS_URL "" CACHE STRING
    "Base address of the translation models (https, no trailing '/'); empty: none")
set(TULMO_SITE_URL "" CACHE STRING
    "Address of the maker's share site (https, no trailing '/'); empty: share links copy the code")
set(TULMO_LLAMA_ARCHIVE_URL "" CACHE STRING
    "Address of the translator engine's Linux archive (zip or .tar.gz); empty: none")
set(TULMO_LLAMA_ARCHIVE_BYTES "32128658" CACHE STRING
    "Exact size in bytes of the translator engine's archive")
set(TULMO_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Manifest-signing public key: 128 hexadecimal digits (X then Y); empty: none")
set(TULMO_DISCORD_CLIENT_ID "" CACHE STRING
    "Discord application id of the rich presence (decimal digits); empty: no presence")
set(TULMO_PINS "efficientat-mn10-as-v2.onnx=;yamnet.onnx=;whisper-bin-1.9.1-linux-x64.tar.gz=;whisper-vk-1.9.1-linux-x64.tar.gz=;ggml-base-q5_1.bin=;ggml-small-q5_1.bin=;ggml-large-v3-turbo-q5_0.bin=;llama-b11156-bin-ubuntu-vulkan-x64.zip=;translategemma-4b-it.Q4_K_M.gguf=;translategemma-12b-it.IQ4_XS.gguf=;google_gemma-3-12b-it-IQ4_XS.gguf=;deno=" CACHE STRING
    "Pinned SHA-256 digests of downloads fetched by name: a list of name=digest (64 hexadecimal digits; empty: not pinned)")

include(${CMAKE_CURRENT_LIST_DIR}/service_settings.cmake)
set(TULMO_PINS_ENTRIES "")
foreach(pin IN LISTS TULMO_PINS)
    string(FIND "${pin}" "=" eq)
    string(SUBSTRING "${pin}" 0 ${eq} pin_name)
    math(EXPR after "${eq} + 1")
    string(SUBSTRING "${pin}" ${after} -1 pin_digest)
    string(APPEND TULMO_PINS_ENTRIES "    {\"${pin_name}\", \"${pin_digest}\"},\n")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/service_build.h.in
               ${CMAKE_BINARY_DIR}/generated/platform/net/service_build.h @ONLY)
target_include_directories(tulmo-platform PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tulmo-platform PUBLIC PkgConfig::CURL PkgConfig::OPENSSL)
if(TARGET tulmo-platform-tests)
    target_include_directories(tulmo-platform-tests PRIVATE ${CMAKE_BINARY_DIR}/generated)
    target_compile_definitions(tulmo-platform-tests PRIVATE
        TULMO_FAKE_MAKER="${CMAKE_SOURCE_DIR}/tests/fake-maker/fake_maker.py")
endif()
if(TULMO_BUILD_TESTS)
    # A key that is not 128 hexadecimal digits stops the configuration.
    add_test(NAME platform-net-settings-refused
             COMMAND ${CMAKE_COMMAND} -DTULMO_UPDATE_PUBLIC_KEY=abc
                     -P ${CMAKE_CURRENT_LIST_DIR}/service_settings.cmake)
    set_tests_properties(platform-net-settings-refused PROPERTIES LABELS unit-platform TIMEOUT 30
        PASS_REGULAR_EXPRESSION "TULMO_UPDATE_PUBLIC_KEY must be 128 hexadecimal digits")
    # So does a pin that is not name=digest.
    add_test(NAME platform-net-pins-refused
             COMMAND ${CMAKE_COMMAND} "-DTULMO_PINS=yamnet.onnx=abc"
                     -P ${CMAKE_CURRENT_LIST_DIR}/service_settings.cmake)
    set_tests_properties(platform-net-pins-refused PROPERTIES LABELS unit-platform TIMEOUT 30
        PASS_REGULAR_EXPRESSION "TULMO_PINS entries must be name=digest")
    # A Discord application id that is not decimal digits.
    add_test(NAME platform-net-discord-id-refused
             COMMAND ${CMAKE_COMMAND} "-DTULMO_DISCORD_CLIENT_ID=12a"
                     -P ${CMAKE_CURRENT_LIST_DIR}/service_settings.cmake)
    set_tests_properties(platform-net-discord-id-refused PROPERTIES LABELS unit-platform TIMEOUT 30
        PASS_REGULAR_EXPRESSION "TULMO_DISCORD_CLIENT_ID must be decimal digits")
endif()
