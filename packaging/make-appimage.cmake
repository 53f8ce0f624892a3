# cmake -DSETTINGS=<build>/packaging/appimage-settings.cmake -P make-appimage.cmake
# Turns the AppDir into an AppImage with the appimagetool found on PATH. When
# there is none, says so and stops with the AppDir as the result: nothing is
# downloaded.
include("${SETTINGS}")
find_program(appimagetool NAMES appimagetool appimagetool-x86_64.AppImage NO_CACHE)
if(NOT appimagetool)
  message(STATUS "appimagetool is not on PATH: no AppImage made. "
                 "The AppDir is ready at ${APPDIR}; with appimagetool installed, "
                 "build the appimage target again to make ${OUTPUT}.")
  return()
endif()
set(args)
if(RUNTIME)
  list(APPEND args --runtime-file "${RUNTIME}")
endif()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ARCH=x86_64 "${appimagetool}" ${args} "${APPDIR}" "${OUTPUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "appimagetool failed (${status}): no AppImage at ${OUTPUT}")
endif()
message(STATUS "AppImage ready: ${OUTPUT}")
