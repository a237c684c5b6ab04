# The fuzz tree's libraries that read the demo's outside files: zlib with
# minizip's unzip, libmpg123 and libsoxr, built from Debian's source packages
# with the same instrumentation as the targets (scripts/fuzz-deps.sh, once per
# package version), so that the fuzzers see their coverage and the sanitizers
# their memory. Linked statically in place of the system's shared libraries.

set(OSTRAVEN_FUZZ_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH
    "Where scripts/fuzz-deps.sh keeps the sources and the instrumented libraries")
set(FUZZ_DEPS ${OSTRAVEN_FUZZ_DEPS}/fuzz/prefix)
message(STATUS "Instrumented libraries: scripts/fuzz-deps.sh (slow only the first time)")
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz-deps.sh ${OSTRAVEN_FUZZ_DEPS}
  RESULT_VARIABLE depsStatus)
if(depsStatus)
  message(FATAL_ERROR "scripts/fuzz-deps.sh failed")
endif()

add_library(fuzz_zlib STATIC IMPORTED)
set_target_properties(fuzz_zlib PROPERTIES
  IMPORTED_LOCATION ${FUZZ_DEPS}/lib/libz.a
  INTERFACE_INCLUDE_DIRECTORIES ${FUZZ_DEPS}/include)
add_library(fuzz_minizip STATIC IMPORTED)
set_target_properties(fuzz_minizip PROPERTIES
  IMPORTED_LOCATION ${FUZZ_DEPS}/lib/libminizip.a
  INTERFACE_INCLUDE_DIRECTORIES ${FUZZ_DEPS}/include/minizip
  INTERFACE_LINK_LIBRARIES fuzz_zlib)
add_library(fuzz_mpg123 STATIC IMPORTED)
set_target_properties(fuzz_mpg123 PROPERTIES
  IMPORTED_LOCATION ${FUZZ_DEPS}/lib/libmpg123.a
  INTERFACE_INCLUDE_DIRECTORIES ${FUZZ_DEPS}/include
  INTERFACE_LINK_LIBRARIES m)
add_library(fuzz_soxr STATIC IMPORTED)
set_target_properties(fuzz_soxr PROPERTIES
  IMPORTED_LOCATION ${FUZZ_DEPS}/lib/libsoxr.a
  INTERFACE_INCLUDE_DIRECTORIES ${FUZZ_DEPS}/include
  INTERFACE_LINK_LIBRARIES m)
set(ARCHIVE_LIBRARIES fuzz_minizip)
set(MUSIC_LIBRARIES fuzz_mpg123 fuzz_soxr)
