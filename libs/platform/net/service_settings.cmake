# Checks the maker's-service build settings; a wrong value stops the
# configuration with a message that names the setting. Also runs on its own
# (cmake -D... -P service_settings.cmake), which the tests use.
if(NOT "${TULMO_SERVICE_URL}" STREQUAL "")
    if(NOT "${TULMO_SERVICE_URL}" MATCHES "^https://[^/]" OR "${TULMO_SERVICE_URL}" MATCHES "/$"
       OR "${TULMO_SERVICE_URL}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "TULMO_SERVICE_URL must be an https address without a trailing '/'")
    endif()
endif()
if(NOT "${TULMO_TOOLS_URL}" STREQUAL "")
    if(NOT "${TULMO_TOOLS_URL}" MATCHES "^https://[^/]+/.*/$" OR "${TULMO_TOOLS_URL}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "TULMO_TOOLS_URL must be an https address ending in '/'")
    endif()
endif()
if(NOT "${TULMO_UPDATE_PUBLIC_KEY}" STREQUAL "")
    string(LENGTH "${TULMO_UPDATE_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 128 OR NOT "${TULMO_UPDATE_PUBLIC_KEY}" MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR
            "TULMO_UPDATE_PUBLIC_KEY must be 128 hexadecimal digits (a P-256 point, X then Y)")
    endif()
endif()

