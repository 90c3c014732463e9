# The streaming picture decoders (SSTV, radiofax, MORVIK fax) behind morvik-decode.
morvik_subsystem(morvik_decode decode morvik_modes morvik_platform xxhash)

# The band resampler's window table, worked out once by the build (decode/band_resampler_window.h).
add_executable(make_resampler_window ${CMAKE_SOURCE_DIR}/tools/make_resampler_window.cpp)
target_include_directories(make_resampler_window PRIVATE ${CMAKE_SOURCE_DIR}/src ${LIQUID_INCLUDE_DIR})
target_link_libraries(make_resampler_window PRIVATE ${LIQUID_LIBRARY} m)
set(MORVIK_RESAMPLER_WINDOW_CPP ${CMAKE_BINARY_DIR}/generated/resampler_window.cpp)
add_custom_command(
  OUTPUT ${MORVIK_RESAMPLER_WINDOW_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND make_resampler_window ${MORVIK_RESAMPLER_WINDOW_CPP}
  DEPENDS make_resampler_window ${CMAKE_SOURCE_DIR}/src/decode/band_resampler_window.h
  COMMENT "Working out the band resampler's window")
target_sources(morvik_decode PRIVATE ${MORVIK_RESAMPLER_WINDOW_CPP})
