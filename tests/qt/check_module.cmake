# cmake -DMODULE=... -DNM=... -DREADELF=... -P check_module.cmake
# The module exports the two functions Qt looks for in a plugin and no other (libelg's are kept
# inside, so that a program's own libelg cannot take their place), and needs no libelg.so.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols
  RESULT_VARIABLE status)
string(REGEX MATCHALL "[0-9a-f]+ [TW] [^\n]+" functions "${symbols}")
list(TRANSFORM functions REPLACE "^[0-9a-f]+ [TW] " "")
list(SORT functions)
if(NOT status EQUAL 0 OR NOT functions MATCHES "^qt_plugin_instance;qt_plugin_query_metadata(_v2)?$")
  message(FATAL_ERROR "exported functions: ${functions}, want qt_plugin_instance and qt_plugin_query_metadata")
endif()
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR dynamic MATCHES "libelg")
  message(FATAL_ERROR "the module needs libelg at run time:\n${dynamic}")
endif()
