# korvane_layer(<layer>): the modules declared after it belong to <layer>
# (scripts/check_layers.py holds the layer order and rules).
#
# korvane_module(<name> DIR <folder under src/korvane> [HEADERS <stem> ...]
#                [DEPS <module> ...] [LIBS <target> ...])
#
# Declares the library target korvane_<name> from <folder>/<name>.cpp and
# <folder>/<name>_*.cpp. HEADERS name extra header-only files of the module
# (<folder>/<stem>.hpp). DEPS name other korvane modules (without the
# prefix); LIBS name outside targets. The modules of a folder are recorded for
# the tests of that folder (tests/<folder with _ for />).
set(KORVANE_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
# Warnings are errors in our own code, with either compiler.
set(KORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror)
# One precompiled header for every module: the JSON library and the standard
# headers nearly every module reads. Modules reuse it, so it compiles once.
if(KORVANE_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/korvane_pch.cpp "// The precompiled header's own unit.\n")
  add_library(korvane_pch OBJECT ${CMAKE_BINARY_DIR}/generated/korvane_pch.cpp)
  target_compile_options(korvane_pch PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(korvane_pch PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(korvane_pch PRIVATE
    <nlohmann/json.hpp> <algorithm> <functional> <map> <memory> <optional> <string>
    <string_view> <unordered_map> <utility> <variant> <vector>)
endif()

function(korvane_layer layer)
  set_property(GLOBAL PROPERTY KORVANE_CURRENT_LAYER ${layer})
endfunction()

function(korvane_module name)
  cmake_parse_arguments(M "" "DIR" "HEADERS;DEPS;LIBS" ${ARGN})
  if(M_DIR STREQUAL ".")
    set(dir ${KORVANE_SRC_ROOT}/korvane)
  else()
    set(dir ${KORVANE_SRC_ROOT}/korvane/${M_DIR})
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${dir}/${name}_*.cpp)
  add_library(korvane_${name} ${dir}/${name}.cpp ${extra})
  target_include_directories(korvane_${name} PUBLIC ${KORVANE_SRC_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(korvane_${name} PRIVATE ${KORVANE_WARNINGS})
  if(KORVANE_PCH)
    target_precompile_headers(korvane_${name} REUSE_FROM korvane_pch)
  endif()
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(korvane_${name} PUBLIC korvane_${dep})
  endforeach()
  if(M_LIBS)
    target_link_libraries(korvane_${name} PUBLIC ${M_LIBS})
  endif()
  get_property(layer GLOBAL PROPERTY KORVANE_CURRENT_LAYER)
  set_property(TARGET korvane_${name} PROPERTY KORVANE_LAYER "${layer}")
  # Tests of a source folder link the modules of that folder (tests/<key>/).
  if(M_DIR STREQUAL ".")
    set(key top)
  else()
    string(REPLACE "/" "_" key "${M_DIR}")
  endif()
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
  endif()
endfunction()

# korvane_link(<module> <dep> ...): adds links to a module declared earlier
# (the statement-parser registry gains one parser module at a time).
function(korvane_link name)
  foreach(dep IN LISTS ARGN)
    target_link_libraries(korvane_${name} PUBLIC korvane_${dep})
  endforeach()
endfunction()
