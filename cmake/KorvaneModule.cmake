# korvane_library(<name> DIR <folder under src/korvane> LAYER <layer>
#                 MODULES <module> ... [DEPS <library> ...] [LIBS <target> ...])
#
# Declares the library target korvane_<name>: one folder, one component, one
# layer. Each module of the folder is <folder>/<module>.cpp plus
# <folder>/<module>_*.cpp with its header <folder>/<module>.hpp. DEPS name
# other korvane libraries (without the prefix); LIBS name outside targets.
# The library is recorded for the tests of its folder (tests/<folder with _
# for />, the package root's tests in tests/top). scripts/check_layers.py
# holds the layer order and checks every include against the table.
set(KORVANE_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
# Warnings are errors in our own code, with either compiler.
set(KORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror)
# One precompiled header for every module: the JSON library and the standard
# headers nearly every module reads. Modules reuse it, so it compiles once.
# korvane_pch_host(<name>) declares an object library that compiles it, with
# the options of the directory it is declared in.
function(korvane_pch_host name)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/${name}.cpp "// The precompiled header's own unit.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  target_compile_options(${name} PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(${name} PRIVATE
    <nlohmann/json.hpp> <algorithm> <functional> <map> <memory> <optional> <string>
    <string_view> <unordered_map> <utility> <variant> <vector>)
endfunction()
if(KORVANE_PCH)
  korvane_pch_host(korvane_pch)
endif()

# korvane_unity(<target>): with KORVANE_UNITY on, the target's sources
# compile a few at a time, each batch as one unit, so the inline and template
# code they all read (the JSON library, the containers, the node model)
# compiles and optimises once a batch instead of once a file. The batches
# stay small enough that the cores keep busy to the last link. Any two files
# of a library may share a unit, so the names a file keeps to itself (in an
# anonymous namespace, static) are not declared again in another file of its
# library: a second definition fails that unit, and a second overload could
# quietly take the other file's calls.
function(korvane_unity target)
  if(KORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${KORVANE_UNITY_BATCH})
  endif()
endfunction()

function(korvane_library name)
  cmake_parse_arguments(L "" "DIR;LAYER" "MODULES;DEPS;LIBS" ${ARGN})
  if(L_DIR STREQUAL ".")
    set(dir ${KORVANE_SRC_ROOT}/korvane)
    set(key top)
  else()
    set(dir ${KORVANE_SRC_ROOT}/korvane/${L_DIR})
    string(REPLACE "/" "_" key "${L_DIR}")
  endif()
  set(sources "")
  foreach(module IN LISTS L_MODULES)
    file(GLOB parts CONFIGURE_DEPENDS ${dir}/${module}_*.cpp)
    list(APPEND sources ${dir}/${module}.cpp ${parts})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  add_library(korvane_${name} ${sources})
  target_include_directories(korvane_${name} PUBLIC ${KORVANE_SRC_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(korvane_${name} PRIVATE ${KORVANE_WARNINGS})
  if(KORVANE_PCH)
    target_precompile_headers(korvane_${name} REUSE_FROM korvane_pch)
  endif()
  korvane_unity(korvane_${name})
  list(TRANSFORM L_DEPS PREPEND korvane_)
  target_link_libraries(korvane_${name} PUBLIC ${L_DEPS} ${L_LIBS})
  set_property(TARGET korvane_${name} PROPERTY KORVANE_LAYER "${L_LAYER}")
  set_property(GLOBAL APPEND PROPERTY KORVANE_MODULES_${key} korvane_${name})
endfunction()

# korvane_program(<name> SOURCES <file> ... DEPS <module> ...): an executable.
function(korvane_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVANE_WARNINGS})
  foreach(dep IN LISTS P_DEPS)
    target_link_libraries(${name} PRIVATE korvane_${dep})
  endforeach()
  if(KORVANE_STATIC_PIE_WORKS)
    # Replaces the directory's -static-libstdc++ -static-libgcc.
    set_property(TARGET ${name} PROPERTY LINK_OPTIONS -static-pie)
    if(KORVANE_PACKED_RELOCS_WORK)
      set_property(TARGET ${name} APPEND PROPERTY LINK_OPTIONS -Wl,-z,pack-relative-relocs)
    endif()
    if(KORVANE_TEXT_ORDER)
      set_property(TARGET ${name} APPEND PROPERTY LINK_OPTIONS -Wl,-T,${KORVANE_TEXT_ORDER})
    endif()
  endif()
  if(KORVANE_TEXT_ORDER)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${KORVANE_TEXT_ORDER})
  endif()
endfunction()

# Sets `out` to the korvane libraries given and all those they link,
# directly or through their own links.
function(korvane_linked_libraries out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT lib MATCHES "^korvane_" OR lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
