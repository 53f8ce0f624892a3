# Build-speed settings. None of them changes what is built or how it behaves;
# CI turns them on where a build is only a means to run something.
#
# A unity build and a precompiled header can both hide a missing #include: a
# file then sees what an earlier file of its batch, or the precompiled header,
# included. So CI compiles every file once on its own with exactly the
# includes it names: the sources of src/ and bench/ in the optimised build
# (tests/e2e/run.sh takes neither setting), the tests in the dev build (ci-dev
# takes both for src/ only). The sanitizer and fuzz builds take both.
# A unit also fails to compile when two files of a folder define a helper of
# the same name in their anonymous namespaces; those builds then say so, and
# one of the names must change.
option(OSTREL_UNITY_BUILD
  "Compile the C++ sources of each folder of a target as one translation unit" OFF)
option(OSTREL_PRECOMPILED_HEADERS
  "Precompile the standard, fmt, nlohmann/json, GLib/GTK/WebKitGTK and GoogleTest headers a target uses" OFF)
set(OSTREL_SPEEDUP_FOLDERS "src;tests;bench;tools" CACHE STRING
  "Top-level folders whose targets the two settings above apply to")
set(OSTREL_LINKER "" CACHE STRING "Linker that -fuse-ld names (lld, mold, gold); empty: the compiler's own")

if(OSTREL_LINKER)
  add_link_options("-fuse-ld=${OSTREL_LINKER}")
endif()

# The headers that most translation units of the tree include; what a target
# gets depends on what it links, so that no target sees a library it does not
# use.
set(_ostrel_pch_std
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <utility>
  <variant> <vector>)
set(_ostrel_pch_fmt <fmt/format.h>)
set(_ostrel_pch_json <nlohmann/json.hpp>)
set(_ostrel_pch_glib <glib.h>)
set(_ostrel_pch_gtk <gtk/gtk.h> <webkit2/webkit2.h>)
set(_ostrel_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)

# _ostrel_links(TARGET OUT): every target and library name TARGET links,
# directly or through the libraries it links.
function(_ostrel_links target out)
  set(seen "")
  set(queue "${target}")
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET "${current}" OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${current}")
    get_target_property(type "${current}" TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct "${current}" LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> and the like: take the name inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND queue "${link}")
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_ostrel_targets_of dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ostrel_targets_of("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# _ostrel_precompile(TARGET): TARGET reuses the precompiled header of its kind.
# The kind is what it links among the heavy libraries; the headers of one kind
# are precompiled once, by a small donor target that has the same flags (a
# header precompiled with other macros or options would be refused).
function(_ostrel_precompile target)
  get_target_property(options "${target}" COMPILE_OPTIONS)
  if(options MATCHES "(^|;)-O")
    return()  # built at an optimisation level of its own, unlike its kind's donor
  endif()
  _ostrel_links("${target}" links)
  set(kind "")
  set(libs Threads::Threads)
  set(headers ${_ostrel_pch_std})
  foreach(part fmt json glib gtk gtest)
    set(needs "")
    if(part STREQUAL "fmt")
      set(needs PkgConfig::FMT)
    elseif(part STREQUAL "json")
      set(needs PkgConfig::NLOHMANN_JSON)
    elseif(part STREQUAL "glib")
      set(needs PkgConfig::GLIB)
    elseif(part STREQUAL "gtk")
      set(needs PkgConfig::GTK PkgConfig::WEBKIT)
    else()
      set(needs PkgConfig::GTEST)
    endif()
    set(all ON)
    foreach(lib IN LISTS needs)
      if(NOT lib IN_LIST links)
        set(all OFF)
      endif()
    endforeach()
    if(all)
      string(APPEND kind "_${part}")
      list(APPEND libs ${needs})
      list(APPEND headers ${_ostrel_pch_${part}})
    endif()
  endforeach()
  set(donor "ostrel_pch${kind}")
  if(NOT TARGET "${donor}")
    set(empty "${CMAKE_BINARY_DIR}/ostrel_pch/empty.cpp")
    if(NOT EXISTS "${empty}")
      file(WRITE "${empty}" "// Compiled only to make the precompiled header of its target.\n")
    endif()
    add_library("${donor}" OBJECT "${empty}")
    target_link_libraries("${donor}" PRIVATE ${libs} ostrel_warnings)
    # C++ headers only: a C source of a reusing target gets none.
    set(cxx_headers "")
    foreach(header IN LISTS headers)
      list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers("${donor}" PRIVATE ${cxx_headers})
  endif()
  target_precompile_headers("${target}" REUSE_FROM "${donor}")
endfunction()

# ostrel_speed_up_builds(): applies the settings above to every C++ target
# defined so far below the current directory. Called once, after the whole
# tree is added, so that targets added later by anyone are covered as well.
function(ostrel_speed_up_builds)
  if(NOT OSTREL_UNITY_BUILD AND NOT OSTREL_PRECOMPILED_HEADERS)
    return()
  endif()
  _ostrel_targets_of("${CMAKE_CURRENT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type "${target}" TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources "${target}" SOURCES)
    get_target_property(source_dir "${target}" SOURCE_DIR)
    file(RELATIVE_PATH from_root "${PROJECT_SOURCE_DIR}" "${source_dir}")
    string(REGEX REPLACE "/.*" "" top "${from_root}")
    if(NOT top IN_LIST OSTREL_SPEEDUP_FOLDERS)
      continue()
    endif()
    set(cxx_sources "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        list(APPEND cxx_sources "${source}")
      endif()
    endforeach()
    if(NOT cxx_sources)
      continue()  # C programs (the AppImage runtime, the baselines) stay as they are
    endif()

    if(OSTREL_UNITY_BUILD)
      # One unit per folder: files of one folder are written to be read
      # together, while helpers of the same name in different folders (each
      # command group's k_commands, say) would clash.
      set_target_properties("${target}" PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      foreach(source IN LISTS cxx_sources)
        if(IS_ABSOLUTE "${source}")
          set(path "${source}")
        else()
          set(path "${source_dir}/${source}")
        endif()
        get_filename_component(folder "${path}" DIRECTORY)
        file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${folder}" folder)
        set_source_files_properties("${path}" TARGET_DIRECTORY "${target}" PROPERTIES UNITY_GROUP "${folder}")
      endforeach()
    endif()

    if(OSTREL_PRECOMPILED_HEADERS)
      _ostrel_precompile("${target}")
    endif()
  endforeach()
endfunction()
