# cmake -DSETTINGS=<build>/packaging/appimage-settings.cmake -P make-appdir.cmake
# Makes a fresh AppDir from the build: the installed layout under usr/, and at
# its root AppRun, the desktop entry and the icon (plus .DirIcon), as the
# AppImage tools expect. The program keeps the marker it was built with, the
# AppImage one; that is checked, not assumed.
include("${SETTINGS}")
foreach(var BUILD_DIR APPDIR IDENTIFIER EXECUTABLE APPRUN MARKER_TOOL)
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

file(COPY_FILE "${APPDIR}/usr/share/applications/${IDENTIFIER}.desktop" "${APPDIR}/${IDENTIFIER}.desktop")
file(COPY_FILE "${APPDIR}/usr/share/icons/hicolor/256x256/apps/${IDENTIFIER}.png" "${APPDIR}/${IDENTIFIER}.png")
file(CREATE_LINK "${IDENTIFIER}.png" "${APPDIR}/.DirIcon" SYMBOLIC)
file(COPY "${APPRUN}" DESTINATION "${APPDIR}" FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(program "${APPDIR}/usr/bin/${EXECUTABLE}")
execute_process(COMMAND "${MARKER_TOOL}" --read "${program}"
  OUTPUT_VARIABLE kind OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT kind STREQUAL "appimage")
  message(FATAL_ERROR "make-appdir: ${program} has the bundle-type marker '${kind}', not 'appimage'")
endif()
message(STATUS "AppDir ready: ${APPDIR}")
