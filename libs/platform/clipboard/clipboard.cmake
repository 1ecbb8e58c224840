# The clipboard's tests: a stand-in owner that never answers and a stand-in
# clipboard manager, on plain Xlib.
if(TARGET tulmo-platform-tests)
    add_executable(tulmo-clipboard-peer clipboard/peer/main.cpp)
    target_link_libraries(tulmo-clipboard-peer PRIVATE PkgConfig::X11 tulmo-warnings)
    add_dependencies(tulmo-platform-tests tulmo-clipboard-peer)
    target_compile_definitions(tulmo-platform-tests PRIVATE
        TULMO_CLIPBOARD_PEER="$<TARGET_FILE:tulmo-clipboard-peer>")
endif()
