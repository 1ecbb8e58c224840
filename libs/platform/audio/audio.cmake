# The audio layer's PulseAudio backend talks to the sound server through libpulse.
target_link_libraries(tulmo-platform PUBLIC PkgConfig::PULSE)
