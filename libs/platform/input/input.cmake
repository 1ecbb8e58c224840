# Desktop input, focus, typing and the tray: X11 (XInput2, XTest), AT-SPI2,
# libayatana-appindicator3 with GTK 3. Private: only the platform layer sees
# these headers; the static library still hands the libraries to its users.
target_link_libraries(tulmo-platform PRIVATE
    PkgConfig::X11 PkgConfig::ATSPI PkgConfig::APPINDICATOR PkgConfig::GLIB)

if(TARGET tulmo-platform-tests)
    # A GTK window with one text field, for the desktop tests under Xvfb: it
    # prints its window id when it has the focus and its text at each change.
    add_executable(tulmo-typing-target input/typing_target/main.cpp)
    target_link_libraries(tulmo-typing-target PRIVATE PkgConfig::APPINDICATOR tulmo-warnings)
    add_dependencies(tulmo-platform-tests tulmo-typing-target)
    # The private desktop the tests start (Xvfb, a session bus, openbox).
    target_sources(tulmo-platform-tests PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/input/testing/desktop_session.cpp)
    target_compile_definitions(tulmo-platform-tests PRIVATE
        TULMO_TYPING_TARGET="$<TARGET_FILE:tulmo-typing-target>")
endif()
