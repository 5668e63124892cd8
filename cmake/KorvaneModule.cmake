# korvane_module(<name> DIR <folder under src/korvane> [DEPS <module> ...] [LIBS <target> ...])
#
# Declares the library target korvane_<name> from <folder>/<name>.cpp and
# <folder>/<name>_*.cpp. DEPS name other korvane modules (without the prefix);
# LIBS name outside targets. Every module is added to korvane_all, which the
# tests link.
set(KORVANE_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
set(KORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(NOT KORVANE_FUZZ)
  # Warnings are errors in our own code; the clang fuzz build only reports them.
  list(APPEND KORVANE_WARNINGS -Werror)
endif()
add_library(korvane_all INTERFACE)

function(korvane_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;LIBS" ${ARGN})
  if(M_DIR STREQUAL ".")
    set(dir ${KORVANE_SRC_ROOT}/korvane)
  else()
    set(dir ${KORVANE_SRC_ROOT}/korvane/${M_DIR})
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${dir}/${name}_*.cpp)
  add_library(korvane_${name} ${dir}/${name}.cpp ${extra})
  target_include_directories(korvane_${name} PUBLIC ${KORVANE_SRC_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(korvane_${name} PRIVATE ${KORVANE_WARNINGS})
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(korvane_${name} PUBLIC korvane_${dep})
  endforeach()
  if(M_LIBS)
    target_link_libraries(korvane_${name} PUBLIC ${M_LIBS})
  endif()
  target_link_libraries(korvane_all INTERFACE korvane_${name})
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
endfunction()

# korvane_link(<module> <dep> ...): adds links to a module declared earlier
# (the statement-parser registry gains one parser module at a time).
function(korvane_link name)
  foreach(dep IN LISTS ARGN)
    target_link_libraries(korvane_${name} PUBLIC korvane_${dep})
  endforeach()
endfunction()
