# Every library comes from Debian through pkg-config as an IMPORTED_TARGET.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_get_variable(OSTREL_WEBKIT_LIBDIR webkit2gtk-4.1 libdir)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(NLOHMANN_JSON REQUIRED IMPORTED_TARGET nlohmann_json)
# libX11 and libXi are loaded at run time; only their headers are needed here.
pkg_check_modules(XI_HEADERS REQUIRED xi x11)

if(OSTREL_BUILD_TESTS OR NOT DEFINED OSTREL_BUILD_TESTS)
  pkg_check_modules(GTEST IMPORTED_TARGET gtest_main gmock)
endif()

# ostrel_missing(WHAT): something a part of the build or of the tests needs is
# not there. A developer's build goes on without that part, with a warning;
# CI (CI=true in the environment, or -DOSTREL_REQUIRE_EVERYTHING=ON) stops, so
# that a missing package never passes as a run that left tests out.
if("$ENV{CI}" STREQUAL "true")
  set(_require_everything ON)
else()
  set(_require_everything OFF)
endif()
option(OSTREL_REQUIRE_EVERYTHING "Fail the configuration when a tool or library of any part is missing"
  ${_require_everything})
function(ostrel_missing what)
  if(OSTREL_REQUIRE_EVERYTHING)
    message(FATAL_ERROR "${what} (scripts/bootstrap.sh installs it)")
  else()
    message(WARNING "${what} (scripts/bootstrap.sh installs it)")
  endif()
endfunction()
