# The audio layer's PulseAudio backend talks to the sound server through libpulse.
target_link_libraries(tulmo-platform PUBLIC PkgConfig::PULSE)
# Module loading (audio/modules/) is its own target, kept out of
# tulmo-platform: only tulmo-helper may load modules into the user's server.
add_library(tulmo-pulse-modules STATIC ${CMAKE_CURRENT_SOURCE_DIR}/audio/modules/pulse_modules.cpp)
target_link_libraries(tulmo-pulse-modules PUBLIC tulmo-platform PRIVATE tulmo-warnings)
