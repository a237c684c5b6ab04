# The browser build, with Debian's emscripten (emcmake, or scripts/web.sh): the
# demo's code on the browser backend (src/platform/web/), WebGL under
# emscripten's fixed-function emulation with our layer over it, the libraries
# from Debian's source packages (scripts/web-deps.sh), and the data made on
# the build machine by a Linux tree's asset generator and outline baker.

set(OSTRAVEN_HOST_BUILD "" CACHE PATH
    "A Linux build tree whose targets `assets` and `outline-bake` are built (scripts/web.sh does that)")
if(NOT OSTRAVEN_HOST_BUILD OR NOT EXISTS ${OSTRAVEN_HOST_BUILD}/tools/outline_bake/outline-bake)
  message(FATAL_ERROR "set OSTRAVEN_HOST_BUILD to a Linux tree with `assets` and `outline-bake` built")
endif()
set(HOST_RUNTIME ${OSTRAVEN_HOST_BUILD}/ostraven-halls)
set(HOST_GENERATED ${OSTRAVEN_HOST_BUILD}/generated)

# ---- libraries ----------------------------------------------------------------
set(OSTRAVEN_WEB_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH
    "Where scripts/web-deps.sh keeps the sources and the built libraries")
set(WEB_DEPS ${OSTRAVEN_WEB_DEPS}/wasm32/prefix)
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/web-deps.sh ${OSTRAVEN_WEB_DEPS}
                RESULT_VARIABLE depsStatus)
if(depsStatus)
  message(FATAL_ERROR "scripts/web-deps.sh failed")
endif()

# ---- generated ----------------------------------------------------------------
add_custom_command(
  OUTPUT ${GENERATED_DIR}/outline_glyphs.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED_DIR}
  COMMAND ${OSTRAVEN_HOST_BUILD}/tools/outline_bake/outline-bake Arial 900 0.015 32 96
          ${GENERATED_DIR}/outline_glyphs.cpp
  DEPENDS ${OSTRAVEN_HOST_BUILD}/tools/outline_bake/outline-bake
  COMMENT "Baking the caption font's outlines"
  VERBATIM)

# ---- the demo -------------------------------------------------------------------
add_compile_options(-Wall -Wextra)
# The sound layer decodes and mixes on threads of its own (pthreads: the page
# must be cross-origin isolated, see tests/web/page.py's server).
add_compile_options(-pthread)

# Our GL layer, compiled as it is; everything else sees the demo's GL calls
# through it (gl_layer.h, included ahead of each source).
add_library(ostraven_web_gl STATIC src/platform/web/gl_layer.cpp)
target_include_directories(ostraven_web_gl PUBLIC src)

# The shared sound layer (mixer, decoder, spectrum) on the Web Audio output
# (src/platform/sound/web/). Its SDL clock and libsoxr's calls have stand-ins
# there: the page has no SDL, and mixes at the context's rate.
file(GLOB WEB_SOUND_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp src/platform/sound/web/*.cpp)
add_library(ostraven_web_sound STATIC ${WEB_SOUND_SOURCES})
target_include_directories(ostraven_web_sound PUBLIC src)
target_include_directories(ostraven_web_sound PRIVATE src/platform/sound/web/include ${WEB_DEPS}/include)
target_link_libraries(ostraven_web_sound PUBLIC ${WEB_DEPS}/lib/libmpg123.a ${WEB_DEPS}/lib/libkissfft-float.a)

file(GLOB WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp)
list(REMOVE_ITEM WEB_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/web/gl_layer.cpp)
add_executable(ostraven-halls
  ${DEMO_SOURCES} ${WEB_SOURCES}
  # The bitmap resource table and its reader are the Linux layer's: the
  # browser, too, has no resources but what the build compiles in.
  src/platform/linux/resources.cpp src/platform/linux/gdi_object.cpp
  ${HOST_GENERATED}/resource_data.cpp ${HOST_GENERATED}/mesh_tables.cpp
  ${GENERATED_DIR}/outline_glyphs.cpp)
target_include_directories(ostraven-halls PRIVATE src ${WEB_DEPS}/include ${WEB_DEPS}/include/minizip)
target_compile_options(ostraven-halls PRIVATE -include ${CMAKE_SOURCE_DIR}/src/platform/web/gl_layer.h
                       -ffp-contract=off)
target_link_libraries(ostraven-halls PRIVATE ostraven_web_gl ostraven_web_sound ${WEB_DEPS}/lib/libminizip.a
                      ${WEB_DEPS}/lib/libz.a)
set(WEB_LINK_OPTIONS
  -sLEGACY_GL_EMULATION=1 -sMAX_WEBGL_VERSION=1
  # The demo's loop blocks; it yields to the browser at SwapBuffers and Sleep.
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  # The sound layer's decoder thread and the Web Audio output's mixing thread,
  # ready before the music player starts them during static initialisation.
  -pthread -sPTHREAD_POOL_SIZE=2
  # The page starts the demo on a click, and hears how it ended.
  # Debian's emcc 3.1.6 fails when it minifies the page (its htmlmin call).
  -sMINIFY_HTML=0
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']"
  # The data the demo reads, in the page's file system before it starts
  # (SHELL: CMake would otherwise merge the repeated option).
  "SHELL:--preload-file ${HOST_RUNTIME}/data@/data" "SHELL:--preload-file ${HOST_RUNTIME}/font.tga@/font.tga"
  "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/src/platform/web/shell.html")
target_link_options(ostraven-halls PRIVATE ${WEB_LINK_OPTIONS})
set_target_properties(ostraven-halls PROPERTIES SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/web/shell.html;${HOST_RUNTIME}/data/data.dat;${HOST_RUNTIME}/data/dorvin_ombrel_clipped.mp3")

# ---- tests: the page in a real headless Chromium (label web) --------------------
# The scenes test compares the page's frames with the Linux capture program's
# (built in the host tree with the rest of it), both on a 15 fps frame clock,
# which plays the whole demo in a quarter of the frames of 60 (both sides draw
# every frame up to the last one named); each scene is named with the frame in
# its middle, or, for the logo, once before the music moves
# it and once while it sways with the music (the page's frame clock mixes the
# music as the capture does). Scenes 8 and 11 draw nothing: black. The
# credits' wire knot is held closer (0.98; 0.998 measured): most of its lines
# belong to faces turned away, which only two-sided lighting lights, and lit
# from the front alone they still leave the frame at 0.958.
if(OSTRAVEN_TESTS)
  enable_testing()
  set(WEB_TEST_PYTHON /usr/bin/python3)  # Debian's, with numpy and PIL
  add_test(NAME web.keys COMMAND ${WEB_TEST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/keys_test.py
           ${CMAKE_BINARY_DIR})
  add_test(NAME web.scenes COMMAND ${WEB_TEST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/scenes_test.py
           ${CMAKE_BINARY_DIR} ${HOST_RUNTIME}/ostraven-halls-capture 15 0:75 0:150 1:307 2:505 3:721
           4:926 5:1167 6:1467 7:1752 8:1880:black 9:1957 10:2175:0.98 11:2322:black)
  # The music as Chromium plays it into a private PulseAudio, against ffmpeg's
  # decode of the same file: 25 s of it.
  add_test(NAME web.music COMMAND ${WEB_TEST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/music_test.py
           ${CMAKE_BINARY_DIR} ${HOST_RUNTIME} 25)
  # The spectrum against what is heard, timed with rising tones played in
  # place of the music, as the Linux layer's is (label real-audio there).
  add_test(NAME web.spectrum_offset COMMAND ${WEB_TEST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/spectrum_offset_test.py
           ${CMAKE_BINARY_DIR} ${HOST_RUNTIME})
  set_tests_properties(web.spectrum_offset PROPERTIES SKIP_RETURN_CODE 77)
  # The download: scripts/package.sh's zip unpacked into an empty folder and
  # served by its own serve.py.
  add_test(NAME web.package COMMAND ${WEB_TEST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/package_test.py
           ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(web.keys web.scenes web.music web.spectrum_offset web.package PROPERTIES
                       LABELS web TIMEOUT 900)
  # The whole demo in the page, and up to its end on Mesa, on a loaded machine.
  set_tests_properties(web.scenes PROPERTIES TIMEOUT 1800)
endif()
