# cmake -DQUERY_LOADERS=... -DMODULE=... -DCACHE=... [-DPRELOAD=...] -P make_loaders_cache.cmake
# A loaders cache that names only the module of this build folder.
set(env "")
if(PRELOAD)
  set(env ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${env} ${QUERY_LOADERS} ${MODULE}
  OUTPUT_FILE ${CACHE}.new ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${CACHE}.new entries)
if(NOT status EQUAL 0 OR NOT entries MATCHES "\"image/x-elg\"")
  file(REMOVE ${CACHE}.new)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders could not read ${MODULE}: ${status} ${errors}")
endif()
file(RENAME ${CACHE}.new ${CACHE})
