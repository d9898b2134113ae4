# cmake -DBUILD=... -DSTAGE=... -DPREFIX=... -DFILES=a;b;c -P check_install.cmake
# Installs the gdk_pixbuf component of BUILD under DESTDIR=STAGE with the given prefix, and checks
# that each of FILES (absolute paths as the system sees them) is there.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
          ${CMAKE_COMMAND} --install ${BUILD} --component gdk_pixbuf --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
file(GLOB_RECURSE installed RELATIVE "${STAGE}" "${STAGE}/*")
foreach(path ${FILES})
  if(NOT EXISTS "${STAGE}${path}")
    message(FATAL_ERROR "not installed: ${path}\ninstalled: ${installed}")
  endif()
endforeach()
list(LENGTH FILES want)
list(LENGTH installed got)
if(NOT got EQUAL want)
  message(FATAL_ERROR "installed ${got} files, want ${want}: ${installed}")
endif()
message(STATUS "installed: ${installed}")
