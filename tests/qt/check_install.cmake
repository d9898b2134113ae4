# cmake -DBUILD=... -DSTAGE=... -DCOMPONENT=... -DPREFIX=... -DFILE=... -P check_install.cmake
# Installs COMPONENT of BUILD under DESTDIR=STAGE with the given prefix, and checks that it is
# the one file FILE (an absolute path as the system sees it).
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
          ${CMAKE_COMMAND} --install ${BUILD} --component ${COMPONENT} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
file(GLOB_RECURSE installed RELATIVE "${STAGE}" "${STAGE}/*")
if(NOT installed STREQUAL "${FILE}" AND NOT "/${installed}" STREQUAL "${FILE}")
  message(FATAL_ERROR "installed ${installed}, want ${FILE}")
endif()
