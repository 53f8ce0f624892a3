# ostrel_warnings: the warning set every target of ours builds with.
add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  # GTK and WebKit headers are C; their macros trip these.
  -Wno-old-style-cast -Wno-cast-function-type)

# CI builds with OSTREL_WERROR=ON, so that no warning comes back.
option(OSTREL_WERROR "Make the warnings of ostrel_warnings errors" OFF)
if(OSTREL_WERROR)
  target_compile_options(ostrel_warnings INTERFACE -Werror)
endif()
