# Desktop input, focus, typing and the tray: X11 (XInput2, XTest), AT-SPI2,
# libayatana-appindicator3 with GTK 3. Private: only the platform layer sees
# these headers; the static library still hands the libraries to its users.
target_link_libraries(tulmo-platform PRIVATE
    PkgConfig::X11 PkgConfig::ATSPI PkgConfig::APPINDICATOR PkgConfig::GLIB)

if(TULMO_BUILD_TESTS)
    # A GTK window with one text field, for the desktop tests under Xvfb: it
    # prints its window id when it has the focus and its text at each change.
    add_executable(tulmo-typing-target input/typing_target/main.cpp)
    target_link_libraries(tulmo-typing-target PRIVATE PkgConfig::APPINDICATOR tulmo-warnings)
    # The private desktop (Xvfb, session bus, openbox) for the platform's
    # tests, which compile it from the testing folder, and for other units'
    # tests, which link this library.
    add_library(tulmo-desktop-testing STATIC input/testing/desktop_session.cpp)
    target_link_libraries(tulmo-desktop-testing PUBLIC tulmo-platform PRIVATE tulmo-warnings)
    add_dependencies(tulmo-desktop-testing tulmo-typing-target)
    target_compile_definitions(tulmo-desktop-testing PRIVATE
        TULMO_TYPING_TARGET="$<TARGET_FILE:tulmo-typing-target>")
endif()
if(TARGET tulmo-platform-tests)
    add_dependencies(tulmo-platform-tests tulmo-typing-target)
    target_compile_definitions(tulmo-platform-tests PRIVATE
        TULMO_TYPING_TARGET="$<TARGET_FILE:tulmo-typing-target>")
endif()
