# cmake -DSETTINGS=<build>/packaging/appimage-settings.cmake -P make-appimage.cmake
# Turns the AppDir into a type-2 AppImage: the runtime followed by a squashfs
# image of the AppDir (zstd, which the runtime's squashfuse reads; every file
# owned by root). Written beside the result and renamed over it, so the
# output is either the old file or the whole new one. Checks that the result
# reports its payload where the runtime ends. Nothing is downloaded.
include("${SETTINGS}")
foreach(var APPDIR OUTPUT SIZE_LIMIT_MIB)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make-appimage: ${var} is not set")
  endif()
endforeach()
if(NOT RUNTIME OR NOT EXISTS "${RUNTIME}")
  message(FATAL_ERROR "make-appimage: no AppImage runtime ('${RUNTIME}'); "
                      "install the static libraries with scripts/bootstrap.sh and configure again")
endif()
if(NOT MKSQUASHFS OR NOT EXISTS "${MKSQUASHFS}")
  find_program(MKSQUASHFS mksquashfs PATHS /usr/sbin /sbin NO_CACHE)
endif()
if(NOT MKSQUASHFS)
  message(FATAL_ERROR "make-appimage: mksquashfs is not installed (Debian: squashfs-tools)")
endif()
if(NOT EXISTS "${APPDIR}/AppRun")
  message(FATAL_ERROR "make-appimage: ${APPDIR} has no AppRun; build the appdir target first")
endif()

set(image "${OUTPUT}.squashfs.part")
set(partial "${OUTPUT}.part")
file(REMOVE "${image}" "${partial}")
execute_process(COMMAND "${MKSQUASHFS}" "${APPDIR}" "${image}" -comp zstd -all-root -no-xattrs
                        -noappend -no-progress -quiet
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${image}")
  message(FATAL_ERROR "make-appimage: mksquashfs failed (${status})")
endif()
execute_process(COMMAND cat "${RUNTIME}" "${image}" OUTPUT_FILE "${partial}" RESULT_VARIABLE status)
file(REMOVE "${image}")
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "make-appimage: could not write ${partial}")
endif()
file(CHMOD "${partial}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

file(SIZE "${RUNTIME}" runtime_size)
execute_process(COMMAND "${partial}" --appimage-offset
  OUTPUT_VARIABLE offset OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT offset STREQUAL runtime_size)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "make-appimage: the AppImage places its payload at '${offset}', "
                      "not where the runtime ends (${runtime_size})")
endif()
# The AppImage carries WebKitGTK and everything under it, so a library that
# pulls in a large new dependency shows here, at build time.
file(SIZE "${partial}" appimage_size)
math(EXPR limit "${SIZE_LIMIT_MIB} * 1024 * 1024")
if(appimage_size GREATER limit)
  file(REMOVE "${partial}")
  math(EXPR mib "${appimage_size} / 1024 / 1024")
  message(FATAL_ERROR "make-appimage: the AppImage has ${mib} MiB, more than the ${SIZE_LIMIT_MIB} MiB "
                      "it may have (OSTREL_APPIMAGE_SIZE_LIMIT_MIB)")
endif()
file(RENAME "${partial}" "${OUTPUT}")
message(STATUS "AppImage ready: ${OUTPUT}")
