# morvik-decode, the program around the decoders. Its pieces (command line, picture output,
# report lines, the run) form a library the tests link with scripted decoders; the entry point
# and the window module stand apart.
morvik_subsystem(morvik_decode_app app/decode morvik_decode morvik_modes morvik_picture morvik_log morvik_platform)
target_compile_definitions(morvik_decode_app PRIVATE
  MORVIK_DECODE_SDL_MODULE_PATH="${CMAKE_BINARY_DIR}/morvik_decode_sdl.so")

# The window: SDL2 in a module of its own, loaded only for --window.
add_library(morvik_decode_sdl MODULE ${CMAKE_SOURCE_DIR}/src/app/decode_window_sdl.cpp)
set_target_properties(morvik_decode_sdl PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(morvik_decode_sdl PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(morvik_decode_sdl PRIVATE -Wall -Wextra)
target_link_libraries(morvik_decode_sdl PRIVATE PkgConfig::SDL2)

# The program needs both decoders' entry points defined in src/decode/.
set(morvik_decoders_found 0)
file(GLOB morvik_decoder_sources ${CMAKE_SOURCE_DIR}/src/decode/*.cpp)
foreach(source ${morvik_decoder_sources})
  file(READ ${source} text)
  foreach(entry MakeSstvDecoder MakeFaxDecoder)
    string(REGEX MATCH "[ \n]${entry}\\(double" hit "${text}")
    if(hit)
      math(EXPR morvik_decoders_found "${morvik_decoders_found} + 1")
    endif()
  endforeach()
endforeach()
if(morvik_decoders_found LESS 2)
  message(STATUS "morvik-decode: the decoders are not built yet; the program is left out")
else()
  add_executable(morvik-decode ${CMAKE_SOURCE_DIR}/src/app/decode_main.cpp)
  target_link_libraries(morvik-decode PRIVATE morvik_decode_app morvik_decode morvik_modes)
  target_compile_options(morvik-decode PRIVATE -Wall -Wextra)
  set_target_properties(morvik-decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The capture device comes through the platform's SDL module, the window through its own.
  add_dependencies(morvik-decode morvik_decode_sdl morvik_sdl)
  if(TARGET morvik_tests)
    add_dependencies(morvik_tests morvik-decode)
    target_compile_definitions(morvik_tests PRIVATE MORVIK_DECODE_BINARY="$<TARGET_FILE:morvik-decode>"
      MORVIK_DECODERS_BUILT)
  endif()
endif()
