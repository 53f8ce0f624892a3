# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) after it has installed into its
# staging tree and before it packs it: rewrites the bundle-type marker of the
# staged program, so only the packaged copy says DEB or RPM while the build
# tree's program keeps the AppImage marker. Reads the marker back and stops
# the packaging when it is not what the package needs.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(_kind deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(_kind rpm)
else()
  message(FATAL_ERROR "bundle-type marker: no marker value for the ${CPACK_GENERATOR} generator")
endif()

set(_program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_OSTREL_PROGRAM}")
if(NOT EXISTS "${_program}")
  message(FATAL_ERROR "bundle-type marker: the staged program ${_program} is missing")
endif()
execute_process(COMMAND "${CPACK_OSTREL_MARKER_TOOL}" "${_program}" ${_kind} RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "bundle-type marker: could not set ${_program} to ${_kind}")
endif()
execute_process(COMMAND "${CPACK_OSTREL_MARKER_TOOL}" --read "${_program}"
  OUTPUT_VARIABLE _read OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR NOT _read STREQUAL _kind)
  message(FATAL_ERROR "bundle-type marker: ${_program} reads '${_read}' after the rewrite, not '${_kind}'")
endif()
