# Why a module that needs a library is left out, and what to install: the build machine's
# package serves a native build only. A cross build links libraries built for its target, found
# below CMAKE_FIND_ROOT_PATH, and Debian builds for MinGW-w64 only zlib (libz-mingw-w64-dev) of
# what the modules use (stb_image is headers, libstb-dev); Windows programs read ELG files
# through the WIC codec in place of the loader and the Qt plugins.
#   elg_left_out(<what> <the library, as the target would need it> <Debian package, native>)
function(elg_left_out what library package)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    message(STATUS "${what} left out: a Windows build links only libraries built for Windows; "
                   "Debian builds zlib for it (libz-mingw-w64-dev) but no ${library}, and Windows' "
                   "own programs show ELG files through the WIC codec (elg_wic.dll)")
  elseif(CMAKE_CROSSCOMPILING)
    message(STATUS "${what} left out: no ${library} for ${CMAKE_SYSTEM_NAME} "
                   "${CMAKE_SYSTEM_PROCESSOR} below ${CMAKE_FIND_ROOT_PATH} (a cross build takes "
                   "the target's libraries only, not the build machine's ${package})")
  else()
    message(STATUS "${what} left out: apt-get install ${package}")
  endif()
endfunction()
