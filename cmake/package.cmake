# `cpack` in a build folder packs what `cmake --install` installs: Debian packages on Linux
# (cpack -G DEB), a zip on Windows (cpack -G ZIP). The version is the project's.
set(CPACK_PACKAGE_NAME rastify)
set(CPACK_PACKAGE_VENDOR "the rastify authors")
set(CPACK_PACKAGE_CONTACT "rastify maintainers <maintainers@users.noreply.c-seed-ecdc0511.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)  # on Linux, cmake/deb_stage.cmake strips further

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ELG image tools and library (MIT licence)")
  # At the zip's top, for those who unpack it on Windows: what each file is for, and the licence.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README-windows.txt DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
  include(CPack)
  return()
endif()

# Debian: one package for each install component, split as Debian splits a codec. Each gets a
# copyright file, both changelogs and compressed man pages in its staging folder
# (cmake/deb_stage.cmake), which `cmake --install` leaves out.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE rastify)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
# 1.2.0 shipped everything in one package, `rastify`, whose files these packages take over.
set(replaces_rastify "rastify (<< 1.2.0-1~)")

set(CPACK_COMPONENTS_ALL library development tools)
if(TARGET pixbufloader_elg)
  list(APPEND CPACK_COMPONENTS_ALL gdk_pixbuf)
endif()
if(TARGET elg_page)
  list(APPEND CPACK_COMPONENTS_ALL web_page)
endif()
foreach(major 5 6)
  if(TARGET qt${major}_elg)
    list(APPEND CPACK_COMPONENTS_ALL qt${major}_plugin)
  endif()
endforeach()
if(TARGET magick_elg)
  list(APPEND CPACK_COMPONENTS_ALL imagemagick)
endif()
if(TARGET vips_elg)
  list(APPEND CPACK_COMPONENTS_ALL vips)
endif()
if(TARGET file_elg)
  list(APPEND CPACK_COMPONENTS_ALL gimp_plugin)
endif()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libelg1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "library for reading and writing ELG images\n"
  "libelg decodes ELG images in memory into 32-bit BGRA or RGBA pixels, top-down\n"
  "or bottom-up, with any row stride, and encodes pixels into ELG files that\n"
  "decode to exactly the same pixels. It allocates nothing and prints nothing:\n"
  "the caller lends every buffer after asking its size, and no input makes it\n"
  "read or write outside them.\n"
  "\n"
  "This package holds the shared library, libelg.so.1.")
# Its Depends come from dpkg-shlibdeps at packing time (cmake/deb_project.cmake), not from
# CPack's own scan, which would add maintainer scripts calling ldconfig where Debian uses a
# trigger; the shlibs, symbols and triggers files are ours.
configure_file(${CMAKE_CURRENT_LIST_DIR}/libelg1.shlibs.in ${PROJECT_BINARY_DIR}/deb/shlibs @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/libelg1.symbols ${PROJECT_BINARY_DIR}/deb/symbols COPYONLY)
file(WRITE ${PROJECT_BINARY_DIR}/deb/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/shlibs
  ${PROJECT_BINARY_DIR}/deb/symbols ${PROJECT_BINARY_DIR}/deb/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_BREAKS "${replaces_rastify}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_REPLACES "${replaces_rastify}")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libelg-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libelg1 (= ${deb_version})")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "library for reading and writing ELG images - development files\n"
  "libelg decodes ELG images in memory into 32-bit BGRA or RGBA pixels, and\n"
  "encodes pixels into ELG files, in buffers that the caller lends.\n"
  "\n"
  "This package holds what programs that use libelg are built with: the C\n"
  "header elg/elg.h, the static library, the link to the shared one, the\n"
  "pkg-config file elg.pc, the CMake package (find_package(elg)), and the\n"
  "libelg(3) man page.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_BREAKS "${replaces_rastify}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_REPLACES "${replaces_rastify}")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME elgtool)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "convert ELG images to PNG, BMP or PAM and back\n"
  "elgtool converts whole folders of ELG images, on every core, to PNG with\n"
  "real alpha, BMP or PAM (decode), turns edited PNG and BMP images back into\n"
  "ELG files that keep their originals' headers (encode), and tells what is in\n"
  "a file (info).\n"
  "\n"
  "rastify converts one ELG image into an uncompressed 32-bit BMP file.\n"
  "\n"
  "This package holds both commands and their man pages.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_BREAKS "${replaces_rastify}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES "${replaces_rastify}")

# The loader has libelg linked in (src/gdk_pixbuf/CMakeLists.txt), so it needs no libelg1.
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_NAME libelg-gdk-pixbuf)
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin, shared-mime-info")
string(CONCAT CPACK_DEBIAN_GDK_PIXBUF_DESCRIPTION
  "ELG image loader for gdk-pixbuf\n"
  "With this package, programs that open images through gdk-pixbuf (image\n"
  "viewers such as eog, GTK programs) show ELG images, and file managers make\n"
  "their thumbnails.\n"
  "\n"
  "This package holds the gdk-pixbuf loader, the MIME type image/x-elg for\n"
  "*.elg files, and the thumbnailer entry, which runs gdk-pixbuf-thumbnailer.")
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_BREAKS "${replaces_rastify}")
set(CPACK_DEBIAN_GDK_PIXBUF_PACKAGE_REPLACES "${replaces_rastify}")

# The Qt image plugins, named as Debian names a plugin of one format for Qt's imageformats folder
# (qt5-image-formats-plugin-pdf). Like the loader they have libelg linked in; the MIME type
# image/x-elg, by which KDE's viewers and thumbnailer know ELG files, comes with the loader's
# package.
foreach(major 5 6)
  set(CPACK_DEBIAN_QT${major}_PLUGIN_PACKAGE_NAME qt${major}-image-formats-plugin-elg)
  set(CPACK_DEBIAN_QT${major}_PLUGIN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_QT${major}_PLUGIN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_QT${major}_PLUGIN_PACKAGE_RECOMMENDS libelg-gdk-pixbuf)
endforeach()
string(CONCAT CPACK_DEBIAN_QT5_PLUGIN_DESCRIPTION
  "Qt 5 ELG image format plugin\n"
  "With this package, programs built on Qt 5 read and write ELG images through\n"
  "QImageReader and QImageWriter: KDE's image viewer Gwenview opens them, and\n"
  "Dolphin and the other KIO file views show their thumbnails.\n"
  "\n"
  "This package holds the plugin for Qt 5's imageformats folder.")
string(CONCAT CPACK_DEBIAN_QT6_PLUGIN_DESCRIPTION
  "Qt 6 ELG image format plugin\n"
  "With this package, programs built on Qt 6 read and write ELG images through\n"
  "QImageReader and QImageWriter.\n"
  "\n"
  "This package holds the plugin for Qt 6's imageformats folder.")

# The ImageMagick coder and the libvips module, named as Debian names a part of the library it
# extends (libmagickcore-6.q16-6-extra): each holds a module for one interface of its host, and
# depends on that host's package at that version (src/imagemagick, src/vips). libelg is linked in.
set(CPACK_DEBIAN_IMAGEMAGICK_PACKAGE_NAME "${ELG_MAGICK_DEB_PACKAGE}-elg")
set(CPACK_DEBIAN_IMAGEMAGICK_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_IMAGEMAGICK_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_IMAGEMAGICK_PACKAGE_DEPENDS "${ELG_MAGICK_DEB_DEPENDS}")
string(CONCAT CPACK_DEBIAN_IMAGEMAGICK_DESCRIPTION
  "ELG image coder for ImageMagick 6\n"
  "With this package, ImageMagick's convert, identify, montage and mogrify, and\n"
  "every program built on ImageMagick (PHP's Imagick, Python's Wand, Perl's\n"
  "Image::Magick), read and write ELG images: x.elg by its name, any other file\n"
  "as elg:x.\n"
  "\n"
  "This package holds the coder module elg for ImageMagick's Q16 coder folder.")
set(CPACK_DEBIAN_VIPS_PACKAGE_NAME "${ELG_VIPS_DEB_PACKAGE}-elg")
set(CPACK_DEBIAN_VIPS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_VIPS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VIPS_PACKAGE_DEPENDS "${ELG_VIPS_DEB_DEPENDS}")
string(CONCAT CPACK_DEBIAN_VIPS_DESCRIPTION
  "ELG image loader and saver for libvips\n"
  "With this package, vips, vipsheader, vipsthumbnail and every program built\n"
  "on libvips (pyvips, the thumbnailers of web services) load and save ELG\n"
  "images (elgload, elgsave and their buffer, source and target forms).\n"
  "\n"
  "This package holds the module vips-elg for libvips' module folder.")

# The GIMP plug-in, named as Debian names GIMP's plug-ins (gimp-plugin-registry). It has libelg
# linked in; beside libgimp (dpkg-shlibdeps) it needs the GIMP it was built for, whose plug-in
# folder holds it: that major and minor version (2.10), any of its releases.
if(ELG_GIMP_VERSION MATCHES "^([0-9]+)\\.([0-9]+)")
  math(EXPR gimp_next_minor "${CMAKE_MATCH_2} + 1")
  set(CPACK_DEBIAN_GIMP_PLUGIN_PACKAGE_DEPENDS
    "gimp (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}), gimp (<< ${CMAKE_MATCH_1}.${gimp_next_minor}~)")
endif()
set(CPACK_DEBIAN_GIMP_PLUGIN_PACKAGE_NAME gimp-plugin-elg)
set(CPACK_DEBIAN_GIMP_PLUGIN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_GIMP_PLUGIN_PACKAGE_SHLIBDEPS ON)
string(CONCAT CPACK_DEBIAN_GIMP_PLUGIN_DESCRIPTION
  "ELG image plug-in for GIMP\n"
  "With this package, GIMP opens ELG images (File > Open) as one layer, RGBA\n"
  "with straight alpha for 32-bit files and RGB for 24-bit ones, and exports\n"
  "them (File > Export As, name.elg). The header of an opened file travels\n"
  "with the image, through edits, undo and XCF files, and an export keeps its\n"
  "form, its first three bytes, its aux fields and its chunks. Damaged files\n"
  "open as far as they decode, with a message for each faulty plane.\n"
  "\n"
  "This package holds the plug-in file-elg for GIMP 2.10.")

# The page and its WebAssembly module are the same bytes on every machine: one package for all.
set(CPACK_DEBIAN_WEB_PAGE_PACKAGE_NAME elg-web)
set(CPACK_DEBIAN_WEB_PAGE_PACKAGE_SECTION web)
set(CPACK_DEBIAN_WEB_PAGE_PACKAGE_ARCHITECTURE all)
string(CONCAT CPACK_DEBIAN_WEB_PAGE_DESCRIPTION
  "ELG viewer and converter for the web browser\n"
  "A page that opens in any browser, from a local server or straight from disk,\n"
  "shows dropped ELG files and folders with their alpha, tells how each stream\n"
  "ends, and saves them as PNG (one by one or as a ZIP that keeps the folder\n"
  "tree); PNG files dropped on it become ELG files again. Nothing is uploaded:\n"
  "the files are decoded on the user's machine, in WebAssembly.\n"
  "\n"
  "This package holds the page (index.html, and elg-viewer.html for file://)\n"
  "and the JavaScript module with its WebAssembly, in /usr/share/elg/web.")

# The files of /usr/share/doc/<package>/: the DEP-5 copyright file with the licence's text,
# Debian's changelog, and the project's CHANGELOG.md as the upstream changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/deb/copyright @ONLY)
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian
  @ONLY)
set(CPACK_ELG_DEB_DIR ${PROJECT_BINARY_DIR}/deb)
set(CPACK_ELG_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_project.cmake.in ${PROJECT_BINARY_DIR}/deb/project.cmake.in
  @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/deb/project.cmake
  INPUT ${PROJECT_BINARY_DIR}/deb/project.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/deb/project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_stage.cmake)
include(CPack)
