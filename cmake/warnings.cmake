# Every first-party target links tulmo-warnings.
add_library(tulmo-warnings INTERFACE)
target_compile_options(tulmo-warnings INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wimplicit-fallthrough -Wformat=2 -Wno-missing-field-initializers)
if(TULMO_WERROR)
    target_compile_options(tulmo-warnings INTERFACE -Werror)
endif()
if(TULMO_TEST_HOOKS)
    target_compile_definitions(tulmo-warnings INTERFACE TULMO_TEST_HOOKS=1)
endif()
