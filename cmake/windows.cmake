# The Windows build, cross-compiled with Debian's mingw-w64
# (cmake/toolchain-mingw-x86_64.cmake or -i686.cmake): the demo's code on the
# real Win32, WGL and GDI; the sound side of the platform layer on SDL2 audio,
# libmpg123, libsoxr and kissfft, cross-built from Debian's source packages by
# scripts/windows-deps.sh; the data made by the asset generator built for the
# machine the build runs on.

# ---- libraries ----------------------------------------------------------------
set(OSTRAVEN_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH
    "Where scripts/windows-deps.sh keeps the sources and the built libraries (may be shared by trees)")
set(WINDOWS_DEPS ${OSTRAVEN_WINDOWS_DEPS}/${CMAKE_SYSTEM_PROCESSOR}/prefix)
message(STATUS "Windows libraries: scripts/windows-deps.sh ${CMAKE_SYSTEM_PROCESSOR} (slow only the first time)")
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh ${CMAKE_SYSTEM_PROCESSOR}
          ${OSTRAVEN_WINDOWS_DEPS}
  RESULT_VARIABLE depsStatus)
if(depsStatus)
  message(FATAL_ERROR "scripts/windows-deps.sh failed")
endif()

# Linked into the executable.
add_library(win_sdl2 STATIC IMPORTED)
set_target_properties(win_sdl2 PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS}/lib/libSDL2.a
  INTERFACE_INCLUDE_DIRECTORIES "${WINDOWS_DEPS}/include;${WINDOWS_DEPS}/include/SDL2"
  # Our entry is WinMain, not SDL's main wrapper.
  INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED
  INTERFACE_LINK_LIBRARIES "ole32;oleaut32;imm32;winmm;version;setupapi;uuid;advapi32;shell32;user32;gdi32")
add_library(win_kissfft STATIC IMPORTED)
set_target_properties(win_kissfft PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS}/lib/libkissfft-float.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS}/include/kissfft)
add_library(win_minizip STATIC IMPORTED)
set_target_properties(win_minizip PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS}/lib/libminizip.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS}/include/minizip
  # zlib itself from libz-mingw-w64-dev, the static library by its path (not the DLL's import library).
  INTERFACE_LINK_LIBRARIES /usr/${MINGW_TRIPLET}/lib/libz.a)
# Shipped as DLLs beside the executable (LGPL).
add_library(win_mpg123 SHARED IMPORTED)
set_target_properties(win_mpg123 PROPERTIES
  IMPORTED_IMPLIB ${WINDOWS_DEPS}/lib/libmpg123.dll.a
  IMPORTED_LOCATION ${WINDOWS_DEPS}/bin/libmpg123.dll
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS}/include
  # Built with 64-bit file offsets, it exports only the functions named for them.
  INTERFACE_COMPILE_DEFINITIONS _FILE_OFFSET_BITS=64)
add_library(win_soxr SHARED IMPORTED)
set_target_properties(win_soxr PROPERTIES
  IMPORTED_IMPLIB ${WINDOWS_DEPS}/lib/libsoxr.dll.a
  IMPORTED_LOCATION ${WINDOWS_DEPS}/bin/libsoxr.dll
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS}/include)
set(WINDOWS_DLLS ${WINDOWS_DEPS}/bin/libmpg123.dll ${WINDOWS_DEPS}/bin/libsoxr.dll)

# ---- data: the asset generator runs on the build machine ----------------------
set(OSTRAVEN_HOST_ASSETGEN "" CACHE FILEPATH
    "An asset generator already built for the build machine (e.g. build/assetgen); built here when empty")
if(OSTRAVEN_HOST_ASSETGEN)
  set(ASSETGEN ${OSTRAVEN_HOST_ASSETGEN})
  set(ASSETGEN_DEPENDS ${ASSETGEN})
else()
  include(ExternalProject)
  set(ASSETGEN ${CMAKE_BINARY_DIR}/host/assetgen)
  ExternalProject_Add(host_assetgen
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DOSTRAVEN_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target assetgen -j2
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${ASSETGEN}
    INSTALL_COMMAND "")
  set(ASSETGEN_DEPENDS host_assetgen ${ASSETGEN})
endif()

set(GENERATED_ASSETS
  ${RUNTIME_DIR}/data/data.dat
  ${RUNTIME_DIR}/data/dorvin_ombrel_clipped.mp3
  ${RUNTIME_DIR}/font.tga
  ${GENERATED_DIR}/butterfly.bmp
  ${GENERATED_DIR}/mesh_tables.cpp)
add_custom_command(
  OUTPUT ${GENERATED_ASSETS}
  COMMAND ${ASSETGEN} --out ${RUNTIME_DIR} --source-dir ${GENERATED_DIR}
  DEPENDS ${ASSETGEN_DEPENDS}
  COMMENT "Generating pictures, font atlas, meshes, butterfly bitmap and music"
  VERBATIM)
add_custom_target(assets ALL DEPENDS ${GENERATED_ASSETS})

# ---- the demo ---------------------------------------------------------------------
add_compile_options(-Wall -Wextra)
# M_PI and friends, which mingw's <math.h> hides under -std=c++17 unless asked.
add_compile_definitions(_USE_MATH_DEFINES)
# The C++ and compiler runtimes and winpthread go into the executable: it then
# imports only Windows' own DLLs and the two it ships with.
add_link_options(-static)

file(GLOB SOUND_OUTPUT_SOURCES CONFIGURE_DEPENDS src/platform/sound/windows/*.cpp)
add_library(ostraven_platform STATIC ${SOUND_SOURCES} ${SOUND_OUTPUT_SOURCES})
target_include_directories(ostraven_platform PUBLIC src)
target_link_libraries(ostraven_platform PUBLIC win_sdl2 win_mpg123 win_soxr win_kissfft
                      opengl32 glu32 gdi32 user32)

add_library(ostraven_demo STATIC ${DEMO_SOURCES} ${GENERATED_DIR}/mesh_tables.cpp)
target_include_directories(ostraven_demo PUBLIC src)
target_link_libraries(ostraven_demo PUBLIC ostraven_platform win_minizip)
add_dependencies(ostraven_demo assets)

# WinMain comes from the demo's library: nothing else in the executable refers
# to it before the C runtime's startup code, so the linker is told to take it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WINMAIN_SYMBOL _WinMain@16)
else()
  set(WINMAIN_SYMBOL WinMain)
endif()
file(GLOB WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp src/platform/windows/*.rc)
add_executable(ostraven-halls WIN32 ${WINDOWS_SOURCES})
target_include_directories(ostraven-halls PRIVATE ${GENERATED_DIR})  # butterfly.bmp for the .rc
set_source_files_properties(src/platform/windows/resources.rc PROPERTIES
  OBJECT_DEPENDS ${GENERATED_DIR}/butterfly.bmp)
target_link_libraries(ostraven-halls PRIVATE ostraven_demo)
target_link_options(ostraven-halls PRIVATE -Wl,-u,${WINMAIN_SYMBOL})
set_target_properties(ostraven-halls PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RUNTIME_DIR})
add_custom_command(TARGET ostraven-halls POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WINDOWS_DLLS} ${RUNTIME_DIR}
  VERBATIM)

# ---- tests: the executable under wine ---------------------------------------------
if(OSTRAVEN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
