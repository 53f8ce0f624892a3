# cmake -DSETTINGS=<build>/packaging/appimage-settings.cmake -P make-appdir.cmake
# Makes a fresh AppDir from the build: the installed layout under usr/, the
# libraries it carries (tools/appimage/carry-libraries, which makes their tree
# once and again only when what goes into it changed) beside it in usr/lib,
# and at its root AppRun, the desktop entry and the icon (plus .DirIcon), as
# the AppImage tools expect. The program finds the carried libraries through
# its RPATH ($ORIGIN/../lib). It keeps the marker it was built with, the
# AppImage one; that is checked, not assumed.
include("${SETTINGS}")
foreach(var BUILD_DIR APPDIR IDENTIFIER EXECUTABLE APPRUN MARKER_TOOL CARRY_TOOL CARRY_LIST FONTS_CONF LIBRARY_TREE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make-appdir: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${APPDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${APPDIR}/usr" --strip
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-appdir: installing into ${APPDIR}/usr failed")
endif()

if(NOT PATCHELF OR NOT EXISTS "${PATCHELF}")
  message(FATAL_ERROR "make-appdir: patchelf is not installed (Debian: patchelf)")
endif()
set(program "${APPDIR}/usr/bin/${EXECUTABLE}")
execute_process(COMMAND "${CARRY_TOOL}" --list "${CARRY_LIST}" --program "${program}" --fonts-conf "${FONTS_CONF}"
                        --output "${LIBRARY_TREE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-appdir: carry-libraries failed")
endif()
# Hard links where the tree and the AppDir share a file system: the tree is
# read-only to everything that follows, and mksquashfs reads the contents.
execute_process(COMMAND cp -a --link "${LIBRARY_TREE}/usr/." "${APPDIR}/usr/" RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  execute_process(COMMAND cp -a "${LIBRARY_TREE}/usr/." "${APPDIR}/usr/" RESULT_VARIABLE status)
endif()
file(REMOVE "${APPDIR}/usr/.carried")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-appdir: copying ${LIBRARY_TREE} into ${APPDIR} failed")
endif()
execute_process(COMMAND "${PATCHELF}" --force-rpath --set-rpath "$ORIGIN/../lib" "${program}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-appdir: patchelf could not set the RPATH of ${program}")
endif()

file(COPY_FILE "${APPDIR}/usr/share/applications/${IDENTIFIER}.desktop" "${APPDIR}/${IDENTIFIER}.desktop")
file(COPY_FILE "${APPDIR}/usr/share/icons/hicolor/256x256/apps/${IDENTIFIER}.png" "${APPDIR}/${IDENTIFIER}.png")
file(CREATE_LINK "${IDENTIFIER}.png" "${APPDIR}/.DirIcon" SYMBOLIC)
file(COPY "${APPRUN}" DESTINATION "${APPDIR}" FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

execute_process(COMMAND "${MARKER_TOOL}" --read "${program}"
  OUTPUT_VARIABLE kind OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT kind STREQUAL "appimage")
  message(FATAL_ERROR "make-appdir: ${program} has the bundle-type marker '${kind}', not 'appimage'")
endif()
message(STATUS "AppDir ready: ${APPDIR}")
