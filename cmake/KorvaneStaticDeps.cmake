# With KORVANE_STATIC_DEPS the executables carry the C++ runtime and the
# outside libraries (ICU and its data, PCRE2, GMP, zlib) from their static
# archives; only the C library stays shared. The dynamic loader then has
# little to map and relocate, which is most of a short run's start-up.
#
# The imported targets that find_package and pkg_check_modules made keep
# their names and include directories; only what they link is repointed at
# the archives, so the module table stays as it is.

function(_korvane_find_archive var file)
  find_library(${var} NAMES ${file} NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "KORVANE_STATIC_DEPS: ${file} not found (install the -dev package "
                        "that ships it, or configure with -DKORVANE_STATIC_DEPS=OFF)")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# Points `target` at `archive`, followed by the libraries it needs.
function(_korvane_use_archive target archive)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${archive} ${ARGN})
    return()
  endif()
  set_property(TARGET ${target} PROPERTY IMPORTED_LOCATION ${archive})
  get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
  if(configs)
    foreach(config IN LISTS configs)
      set_property(TARGET ${target} PROPERTY IMPORTED_LOCATION_${config} ${archive})
    endforeach()
  endif()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
endfunction()

find_package(Threads REQUIRED)
_korvane_find_archive(KORVANE_ICUI18N_ARCHIVE libicui18n.a)
_korvane_find_archive(KORVANE_ICUUC_ARCHIVE libicuuc.a)
_korvane_find_archive(KORVANE_ICUDATA_ARCHIVE libicudata.a)
_korvane_find_archive(KORVANE_PCRE2_ARCHIVE libpcre2-8.a)
_korvane_find_archive(KORVANE_GMPXX_ARCHIVE libgmpxx.a)
_korvane_find_archive(KORVANE_GMP_ARCHIVE libgmp.a)
_korvane_find_archive(KORVANE_ZLIB_ARCHIVE libz.a)

# Archives resolve in link order: i18n before the common library, the
# common library before its data.
_korvane_use_archive(ICU::i18n ${KORVANE_ICUI18N_ARCHIVE} ICU::uc)
_korvane_use_archive(ICU::uc ${KORVANE_ICUUC_ARCHIVE} ${KORVANE_ICUDATA_ARCHIVE} ${CMAKE_DL_LIBS}
                     Threads::Threads)
_korvane_use_archive(PkgConfig::PCRE2 ${KORVANE_PCRE2_ARCHIVE})
_korvane_use_archive(PkgConfig::GMP ${KORVANE_GMPXX_ARCHIVE} ${KORVANE_GMP_ARCHIVE})
_korvane_use_archive(ZLIB::ZLIB ${KORVANE_ZLIB_ARCHIVE})

# The C++ runtime and the compiler's support library, in every link.
add_link_options(-static-libstdc++ -static-libgcc)

# Where the C library's own archive is installed, the executables take it
# too (static-pie, so they keep address randomisation): a short run then
# neither loads nor relocates shared objects, about a millisecond of every
# per-file process. libstdc++ and libgcc come with it; the two options above
# must not be given with -static-pie, whose start-up they break.
include(CheckCXXSourceRuns)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
set(CMAKE_REQUIRED_FLAGS -fPIE)
check_cxx_source_runs("#include <string>\nint main(int c, char**) { return std::string(c, 'x').size() == 1 ? 0 : 1; }"
                      KORVANE_STATIC_PIE_WORKS)
# Relative relocations packed as bitmaps: the start-up relocation walk then
# reads a few kilobytes instead of a table of some 360 KB.
if(KORVANE_STATIC_PIE_WORKS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,-z,pack-relative-relocs)
  check_cxx_source_runs("#include <string>\nint main(int c, char**) { return std::string(c, 'x').size() == 1 ? 0 : 1; }"
                        KORVANE_PACKED_RELOCS_WORK)
endif()
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_FLAGS)
