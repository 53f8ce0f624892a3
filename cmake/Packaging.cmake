# Desktop integration and packages.
#
# `cmake --install` lays out, beside bin/ostrel-desktop, the desktop entry, the
# AppStream metainfo and the hicolor icons. `cpack` turns that layout into a
# .deb and an .rpm whose program has its bundle-type marker rewritten to DEB or
# RPM (packaging/cpack-set-marker.cmake, run on CPack's staging tree only).
# The `appdir` target makes an AppDir whose program keeps the AppImage marker
# and which carries the libraries of packaging/appimage/libraries.txt, and
# `appimage` turns it into Ostrel-<version>-x86_64.AppImage: the project's
# own runtime (tools/appimage/runtime) followed by a squashfs image of the
# AppDir made with mksquashfs.

set(OSTREL_PRODUCT_NAME "Ostrel")
set(OSTREL_PRODUCT_AUTHORS "Ostrel Team")
set(OSTREL_PRODUCT_DESCRIPTION "Desktop shell for Ostrel")
set(OSTREL_EXECUTABLE "ostrel-desktop")
set(OSTREL_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING
  "SPDX licence expression of the shell, written into the AppStream metainfo")
set(OSTREL_PACKAGE_CONTACT "${OSTREL_PRODUCT_AUTHORS}" CACHE STRING
  "Maintainer field of the .deb (Name <address>)")
set(OSTREL_APPIMAGE_RUNTIME "" CACHE FILEPATH
  "AppImage runtime put at the head of the AppImage; empty: the one built here (tools/appimage/runtime)")
find_program(OSTREL_MKSQUASHFS mksquashfs PATHS /usr/sbin /sbin)
find_program(OSTREL_PATCHELF patchelf)
# The largest AppImage the build accepts, in MiB: about 100 MiB now, most of
# it WebKitGTK, JavaScriptCore and ICU's data.
set(OSTREL_APPIMAGE_SIZE_LIMIT_MIB 110 CACHE STRING "Largest AppImage the appimage target accepts, in MiB")
if(NOT OSTREL_MKSQUASHFS)
  ostrel_missing("mksquashfs not found: the appimage target cannot make an AppImage")
endif()

# GTK names the window class after the program: the executable's base name
# with its first letter in upper case ("Ostrel-desktop"). Desktops match the
# running window to its entry through this class.
string(SUBSTRING "${OSTREL_EXECUTABLE}" 0 1 _first)
string(SUBSTRING "${OSTREL_EXECUTABLE}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
set(OSTREL_WINDOW_CLASS "${_first}${_rest}")
unset(_first)
unset(_rest)

# The metainfo's release date; SOURCE_DATE_EPOCH, when set, fixes it for
# reproducible builds.
string(TIMESTAMP OSTREL_RELEASE_DATE "%Y-%m-%d" UTC)

set(_generated "${CMAKE_BINARY_DIR}/packaging")
set(OSTREL_DESKTOP_ENTRY "${_generated}/${OSTREL_IDENTIFIER}.desktop")
set(OSTREL_METAINFO "${_generated}/${OSTREL_IDENTIFIER}.metainfo.xml")
configure_file(packaging/desktop-entry.desktop.in "${OSTREL_DESKTOP_ENTRY}" @ONLY)
configure_file(packaging/metainfo.xml.in "${OSTREL_METAINFO}" @ONLY)
# AppRun names the packages of a host library the system lacks: one line
# "soname deb-package rpm-package" per library the AppImage takes from the host.
set(OSTREL_APPIMAGE_LIBRARY_LIST "${CMAKE_CURRENT_SOURCE_DIR}/packaging/appimage/libraries.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OSTREL_APPIMAGE_LIBRARY_LIST}")
file(STRINGS "${OSTREL_APPIMAGE_LIBRARY_LIST}" _host_lines REGEX "^host[ \t]")
set(OSTREL_APPIMAGE_HOST_LIBRARIES)
foreach(_line ${_host_lines})
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  string(REGEX REPLACE "^host[ \t]+" "" _line "${_line}")
  string(REGEX REPLACE "[ \t]+" " " _line "${_line}")
  string(STRIP "${_line}" _line)
  string(APPEND OSTREL_APPIMAGE_HOST_LIBRARIES "${_line}\n")
endforeach()
string(STRIP "${OSTREL_APPIMAGE_HOST_LIBRARIES}" OSTREL_APPIMAGE_HOST_LIBRARIES)
unset(_host_lines)
unset(_line)
configure_file(packaging/AppRun.in "${_generated}/AppRun" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(FILES "${OSTREL_DESKTOP_ENTRY}" DESTINATION share/applications)
install(FILES "${OSTREL_METAINFO}" DESTINATION share/metainfo)
# The PNG images of the bundle's icon list, each in the hicolor directory of
# its size; 128x128@2x (256 pixels) serves both as the 256 icon and as the
# 128 icon at scale 2. icon.icns and icon.ico are for other systems.
set(OSTREL_ICON_DIRS 32x32 128x128 256x256 128x128@2 512x512)
set(_icon_files 32x32.png 128x128.png 128x128@2x.png 128x128@2x.png icon.png)
foreach(dir file IN ZIP_LISTS OSTREL_ICON_DIRS _icon_files)
  install(FILES "icons/${file}" DESTINATION "share/icons/hicolor/${dir}/apps"
    RENAME "${OSTREL_IDENTIFIER}.png")
endforeach()
unset(_icon_files)

# --- .deb and .rpm -----------------------------------------------------------
find_program(OSTREL_RPMBUILD rpmbuild)
set(CPACK_GENERATOR DEB)
if(OSTREL_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
else()
  ostrel_missing("rpmbuild not found: cpack makes the .deb only, and the .rpm is not tested")
endif()
set(CPACK_PACKAGE_NAME "${OSTREL_EXECUTABLE}")
set(CPACK_PACKAGE_VERSION "${OSTREL_VERSION}")
set(CPACK_PACKAGE_VENDOR "${OSTREL_PRODUCT_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${OSTREL_PRODUCT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Shows the ${OSTREL_PRODUCT_NAME} web application in a window of its own and keeps itself up to date.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-set-marker.cmake")
# Read by cpack-set-marker.cmake: CPackConfig.cmake carries every CPACK_ value.
set(CPACK_OSTREL_MARKER_TOOL "${CMAKE_CURRENT_SOURCE_DIR}/tools/bundle-marker")
set(CPACK_OSTREL_PROGRAM "bin/${OSTREL_EXECUTABLE}")

# Run-time libraries the program links: WebKitGTK 4.1, GTK 3, libsoup 3, curl,
# libsodium, libarchive and fmt (the rest come with these).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libwebkit2gtk-4.1-0, libgtk-3-0, libsoup-3.0-0, libcurl4, libsodium23, libarchive13, libfmt9")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "${OSTREL_PROJECT_LICENSE}")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
# No /usr/lib/.build-id links: they would clash with other packages' and add
# nothing the shell needs.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
set(CPACK_RPM_PACKAGE_REQUIRES "webkit2gtk4.1, gtk3, libsoup3, libcurl, libsodium, libarchive, fmt")
# Directories that belong to the system or to the icon theme, not to us.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/applications /usr/share/metainfo /usr/share/icons /usr/share/icons/hicolor)
foreach(dir ${OSTREL_ICON_DIRS})
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    "/usr/share/icons/hicolor/${dir}" "/usr/share/icons/hicolor/${dir}/apps")
endforeach()
include(CPack)

# --- AppDir and AppImage -----------------------------------------------------
set(OSTREL_APPDIR "${CMAKE_BINARY_DIR}/${OSTREL_PRODUCT_NAME}.AppDir")
set(OSTREL_APPIMAGE "${CMAKE_BINARY_DIR}/${OSTREL_PRODUCT_NAME}-${OSTREL_VERSION}-x86_64.AppImage")
# The scripts read their paths from one settings file, so the packaging test
# runs exactly what these targets run.
set(_settings "${_generated}/appimage-settings.cmake")
set(_runtime_target)
if(OSTREL_APPIMAGE_RUNTIME)
  set(_runtime "${OSTREL_APPIMAGE_RUNTIME}")
elseif(TARGET ostrel_appimage_runtime)
  set(_runtime "$<TARGET_FILE:ostrel_appimage_runtime>")
  set(_runtime_target ostrel_appimage_runtime)
else()
  set(_runtime "")
endif()
file(CONFIGURE OUTPUT "${_settings}.in" @ONLY CONTENT [[
set(BUILD_DIR "@CMAKE_BINARY_DIR@")
set(APPDIR "@OSTREL_APPDIR@")
set(IDENTIFIER "@OSTREL_IDENTIFIER@")
set(EXECUTABLE "@OSTREL_EXECUTABLE@")
set(APPRUN "@_generated@/AppRun")
set(MARKER_TOOL "@CMAKE_CURRENT_SOURCE_DIR@/tools/bundle-marker")
set(OUTPUT "@OSTREL_APPIMAGE@")
set(RUNTIME "@_runtime@")
set(MKSQUASHFS "@OSTREL_MKSQUASHFS@")
set(PATCHELF "@OSTREL_PATCHELF@")
set(CARRY_TOOL "@CMAKE_CURRENT_SOURCE_DIR@/tools/appimage/carry-libraries")
set(CARRY_LIST "@OSTREL_APPIMAGE_LIBRARY_LIST@")
set(FONTS_CONF "@CMAKE_CURRENT_SOURCE_DIR@/packaging/appimage/fonts.conf")
set(LIBRARY_TREE "@CMAKE_BINARY_DIR@/appimage-libraries")
set(SIZE_LIMIT_MIB "@OSTREL_APPIMAGE_SIZE_LIMIT_MIB@")
]])
# The runtime's path is a generator expression: written at generate time.
file(GENERATE OUTPUT "${_settings}" INPUT "${_settings}.in")
add_custom_target(appdir
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${_settings} -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/make-appdir.cmake"
  DEPENDS ${OSTREL_EXECUTABLE}
  VERBATIM)
add_custom_target(appimage
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${_settings} -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/make-appimage.cmake"
  DEPENDS appdir ${_runtime_target}
  VERBATIM)
unset(_settings)
unset(_runtime)
unset(_runtime_target)
unset(_generated)
