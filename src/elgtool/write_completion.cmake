# Writes elgtool's completion script for one shell: cmake -DELGTOOL=... -DSHELL=bash -DOUTPUT=...
# -P write_completion.cmake. The script is made by elgtool itself, from its option rows.
execute_process(COMMAND ${ELGTOOL} --completion ${SHELL} OUTPUT_FILE ${OUTPUT}.new
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "elgtool --completion ${SHELL} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
