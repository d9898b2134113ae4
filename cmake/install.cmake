# What `cmake --install` puts under the prefix: rastify and its man page, libelg shared and
# static with its headers, its man page, a pkg-config file and a CMake package
# (find_package(elg)). Every rule names its component, which is its Debian package
# (cmake/package.cmake): `library` libelg1, `development` libelg-dev, `tools` elgtool,
# `gdk_pixbuf` libelg-gdk-pixbuf, `qt5_plugin` and `qt6_plugin` qt5-image-formats-plugin-elg
# and qt6-image-formats-plugin-elg (src/qt).
include(CMakePackageConfigHelpers)

set(ELG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/elg)

install(TARGETS rastify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/doc/rastify.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT tools)
# The shared library with its soname link; the link for the linker (libelg.so), the import
# library on Windows and the static library are for development.
install(TARGETS elg elg_static EXPORT elgTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES
  ${PROJECT_SOURCE_DIR}/include/elg/elg.h
  ${PROJECT_BINARY_DIR}/include/elg/elg_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/elg COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/doc/libelg.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT development)

# The CMake package: imported targets elg::elg (shared) and elg::elg_static.
install(EXPORT elgTargets NAMESPACE elg:: DESTINATION ${ELG_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/elgConfig.cmake.in
  ${PROJECT_BINARY_DIR}/elgConfig.cmake INSTALL_DESTINATION ${ELG_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/elgConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/elgConfig.cmake ${PROJECT_BINARY_DIR}/elgConfigVersion.cmake
  DESTINATION ${ELG_CMAKE_DIR} COMPONENT development)

# elg.pc. A static link of the C++ library from C needs the C++ runtime: the libraries that the
# C++ compiler links and the C compiler does not.
set(cxx_runtime "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    if(lib MATCHES "^-" OR IS_ABSOLUTE "${lib}")
      list(APPEND cxx_runtime "${lib}")
    else()
      list(APPEND cxx_runtime "-l${lib}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES cxx_runtime)
list(JOIN cxx_runtime " " ELG_PC_LIBS_PRIVATE)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ELG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ELG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The prefix is known only when installing (`cmake --install BUILD --prefix P`), so the file is
# completed then: the first pass leaves @CMAKE_INSTALL_PREFIX@ in it for the second.
set(ELG_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/elg.pc.in ${PROJECT_BINARY_DIR}/elg.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/elg.pc.in\" \"${PROJECT_BINARY_DIR}/elg.pc\" @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/elg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
