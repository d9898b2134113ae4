# What the Windows zip and installer hold beside the programs: the manuals as HTML pages in
# doc\ (man pages in roff mean nothing on Windows), and the `setup` target, which stages the
# install tree and makes the installer from it with makensis (Debian's nsis).
find_program(ELG_MANDOC mandoc NO_CMAKE_FIND_ROOT_PATH)
if(ELG_MANDOC)
  set(manual_pages)
  foreach(page rastify.1 elgtool.1 libelg.3)
    get_filename_component(name ${page} NAME_WE)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/${name}.html
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND ${ELG_MANDOC} -T html ${PROJECT_SOURCE_DIR}/doc/${page}
              > ${PROJECT_BINARY_DIR}/doc/${name}.html
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}
      COMMENT "manual: ${name}.html" VERBATIM)
    list(APPEND manual_pages ${PROJECT_BINARY_DIR}/doc/${name}.html)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION doc COMPONENT tools)
elseif(ELG_REQUIRE_ALL)
  message(FATAL_ERROR "mandoc not found (apt-get install mandoc): the Windows manuals need it")
else()
  message(STATUS "mandoc not found (apt-get install mandoc): the Windows zip has no manuals")
endif()
# The man pages in roff, which the commands' own rules install, are left out.
install(CODE "file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}\")"
  COMPONENT tools)

find_program(ELG_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(ELG_MAKENSIS)
  set(ELG_SETUP_STAGING ${PROJECT_BINARY_DIR}/setup-staging)
  set(ELG_SETUP_FILE ${PROJECT_BINARY_DIR}/rastify-${PROJECT_VERSION}-win64-setup.exe)
  # The page comes from the web build, which needs clang's wasm32 target and Node.
  if(TARGET elg_page)
    set(ELG_SETUP_PAGE 1)
  else()
    set(ELG_SETUP_PAGE 0)
    message(STATUS "the installer is left without the viewer page, which this build lacks")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/installer/setup.nsi.in ${PROJECT_BINARY_DIR}/setup.nsi
    @ONLY)
  add_custom_target(setup
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ELG_SETUP_STAGING}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${ELG_SETUP_STAGING} --strip
    COMMAND ${ELG_MAKENSIS} -V2 -NOCD ${PROJECT_BINARY_DIR}/setup.nsi
    BYPRODUCTS ${ELG_SETUP_FILE}
    COMMENT "setup: rastify-${PROJECT_VERSION}-win64-setup.exe" VERBATIM)
elseif(ELG_REQUIRE_ALL)
  message(FATAL_ERROR "makensis not found (apt-get install nsis): the Windows installer needs it")
else()
  message(STATUS "makensis not found (apt-get install nsis): the Windows installer is left out")
endif()
