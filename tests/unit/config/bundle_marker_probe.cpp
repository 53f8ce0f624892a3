// Prints the bundle type that the marker in this binary names, or "none".
#include <cstdio>

#include "config/bundle_marker.hpp"

int main() {
  const auto type = ostrel::config::current_bundle_type();
  std::puts(type ? ostrel::bundle_type_name(*type).data() : "none");
  return 0;
}
