# The programs morvik-convert and morvik-encode, in the build root beside the station.
add_executable(morvik-convert ${CMAKE_SOURCE_DIR}/src/app/convert/convert_main.cpp)
target_link_libraries(morvik-convert PRIVATE morvik_picture)
target_compile_options(morvik-convert PRIVATE -Wall -Wextra)
set_target_properties(morvik-convert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TARGET morvik_tests)
  add_dependencies(morvik_tests morvik-convert)
  target_compile_definitions(morvik_tests PRIVATE MORVIK_CONVERT_BINARY="$<TARGET_FILE:morvik-convert>")
endif()

add_executable(morvik-encode ${CMAKE_SOURCE_DIR}/src/app/encode/encode_main.cpp)
target_link_libraries(morvik-encode PRIVATE morvik_encode morvik_picture)
target_compile_options(morvik-encode PRIVATE -Wall -Wextra)
set_target_properties(morvik-encode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(morvik-encode morvik_sdl)

if(TARGET morvik_tests)
  add_dependencies(morvik_tests morvik-encode)
  target_compile_definitions(morvik_tests PRIVATE MORVIK_ENCODE_BINARY="$<TARGET_FILE:morvik-encode>")
endif()
