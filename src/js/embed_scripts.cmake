# Writes a C++ source that holds the page scripts byte for byte, one accessor
# per file: <name>.js becomes ostrel::js::embedded::<name>_js().
# Run with: cmake -DSCRIPT_DIR=<dir> -DNAMES=<name,name,...> -DOUTPUT=<file> -P embed_scripts.cmake
string(REPLACE "," ";" _names "${NAMES}")
set(_out "// Generated from src/js/scripts by embed_scripts.cmake; do not edit.\n")
string(APPEND _out "#include \"js/embedded.hpp\"\n\nnamespace ostrel::js::embedded {\n")
foreach(_name IN LISTS _names)
  file(READ "${SCRIPT_DIR}/${_name}.js" _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  # Every byte as a \x escape, 24 bytes per line of adjacent literals.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _escaped "${_hex}")
  string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 24 _line)
  string(REGEX REPLACE "(${_line})" "\\1\"\n    \"" _escaped "${_escaped}")
  string(APPEND _out "\nstd::string_view ${_name}_js() noexcept {\n")
  string(APPEND _out "  static constexpr std::string_view text{\n    \"${_escaped}\",\n    ${_size}};\n")
  string(APPEND _out "  return text;\n}\n")
endforeach()
string(APPEND _out "\n}  // namespace ostrel::js::embedded\n")
file(WRITE "${OUTPUT}.tmp" "${_out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
