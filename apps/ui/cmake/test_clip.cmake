# resources/test-muzik.wav: a short rising melody (C5 E5 G5 C6) with soft
# edges, 48 kHz stereo, made by sox.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(notes 523.25 659.25 783.99 1046.50)
set(parts)
set(i 0)
foreach(f ${notes})
    set(part ${OUT}.note${i}.wav)
    execute_process(COMMAND ${SOX} -n -r 48000 -c 2 -b 16 ${part} synth 0.3 sine ${f}
                            fade q 0.02 0.3 0.08 vol 0.4
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "sox could not make ${part}")
    endif()
    list(APPEND parts ${part})
    math(EXPR i "${i} + 1")
endforeach()
execute_process(COMMAND ${SOX} ${parts} ${OUT} RESULT_VARIABLE rc)
file(REMOVE ${parts})
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox could not make ${OUT}")
endif()
