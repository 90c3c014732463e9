# morvik-decode, the program around the decoders. Its pieces (command line, picture output,
# report lines, the run) form a library the tests link with scripted decoders; the entry point
# (decode_main.cpp) and the window module (decode_window_sdl.cpp) stand apart.
set(morvik_decode_main ${CMAKE_SOURCE_DIR}/src/app/decode/decode_main.cpp)
set(morvik_decode_window ${CMAKE_SOURCE_DIR}/src/app/decode/decode_window_sdl.cpp)
file(GLOB_RECURSE morvik_decode_app_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/decode/*.cpp)
list(REMOVE_ITEM morvik_decode_app_sources ${morvik_decode_main} ${morvik_decode_window})
add_library(morvik_decode_app STATIC ${morvik_decode_app_sources})
target_include_directories(morvik_decode_app PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(morvik_decode_app PRIVATE -Wall -Wextra)
set_target_properties(morvik_decode_app PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(morvik_decode_app PUBLIC morvik_service morvik_log morvik_web morvik_decode morvik_modes morvik_picture morvik_platform)
target_compile_definitions(morvik_decode_app PRIVATE
  MORVIK_DECODE_SDL_MODULE_PATH="${CMAKE_BINARY_DIR}/morvik_decode_sdl.so")
if(TARGET morvik_tests)
  target_link_libraries(morvik_tests PRIVATE morvik_decode_app)
endif()

# The window: SDL2 in a module of its own, loaded only for --window.
add_library(morvik_decode_sdl MODULE ${morvik_decode_window})
set_target_properties(morvik_decode_sdl PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(morvik_decode_sdl PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(morvik_decode_sdl PRIVATE -Wall -Wextra)
target_link_libraries(morvik_decode_sdl PRIVATE PkgConfig::SDL2)

add_executable(morvik-decode ${morvik_decode_main})
target_link_libraries(morvik-decode PRIVATE morvik_decode_app morvik_decode morvik_modes)
target_compile_options(morvik-decode PRIVATE -Wall -Wextra)
set_target_properties(morvik-decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The capture device comes through the platform's SDL module, the window through its own.
add_dependencies(morvik-decode morvik_decode_sdl morvik_sdl)
if(TARGET morvik_tests)
  add_dependencies(morvik_tests morvik-decode)
  target_compile_definitions(morvik_tests PRIVATE MORVIK_DECODE_BINARY="$<TARGET_FILE:morvik-decode>")
endif()
