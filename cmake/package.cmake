# `cpack` in a build folder packs what `cmake --install` installs: a Debian package on Linux
# (cpack -G DEB), a zip on Windows (cpack -G ZIP). The version is the project's.
set(CPACK_PACKAGE_NAME rastify)
set(CPACK_PACKAGE_CONTACT kestrune)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ELG image converter and library")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The zip's own README, at its top, for those who unpack it on Windows.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README-windows.txt DESTINATION . RENAME README.txt)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rastify converts ELG images into 32-bit BMP files. The package also holds libelg, the\n"
    "library that decodes them (shared and static), its C header, pkg-config file and CMake\n"
    "package, and the man pages.")
  # The libraries that the programs and libelg.so link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
