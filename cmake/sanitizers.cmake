# ASan + UBSan for the whole tree, halting at the first report.
if(TULMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TULMO_SANITIZE=1)
endif()

# libFuzzer's coverage for the whole tree (the fuzz programs link the fuzzer's
# main), with ASan + UBSan so that a fault is found where it happens.
if(TULMO_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TULMO_SANITIZE=1 TULMO_FUZZ=1)
endif()
