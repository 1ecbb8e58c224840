# Speech synthesis: espeak-ng, seen only by the platform layer.
target_link_libraries(tulmo-platform PRIVATE PkgConfig::ESPEAK)
