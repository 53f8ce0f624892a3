#include "permissions/glob.hpp"

#include <fnmatch.h>

#include <string>

namespace ostrel::permissions {

bool glob_match(std::string_view pattern, std::string_view label) {
  // No FNM_PATHNAME or FNM_PERIOD: labels are not paths. An embedded NUL
  // would cut either text short in fnmatch, so such texts never match.
  if (pattern.find('\0') != std::string::npos || label.find('\0') != std::string::npos) return false;
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace ostrel::permissions
