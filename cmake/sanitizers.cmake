# ASan + UBSan for the whole tree, halting at the first report.
if(TULMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TULMO_SANITIZE=1)
endif()
