# The gallery's server: libmicrohttpd, a connection a thread, bounded in connections, request
# size and time; routes that read the picture log and the live feed, with the pages embedded.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
set(MORVIK_WEB_ASSETS kLiveHtml=${CMAKE_SOURCE_DIR}/src/web/assets/live.html
  kLiveJs=${CMAKE_SOURCE_DIR}/src/web/assets/live.js kStyleCss=${CMAKE_SOURCE_DIR}/src/web/assets/style.css)
set(MORVIK_WEB_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/web_assets.cpp)
set(morvik_web_asset_files)
foreach(pair ${MORVIK_WEB_ASSETS})
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  list(APPEND morvik_web_asset_files ${file})
endforeach()
string(REPLACE ";" "|" morvik_web_assets_arg "${MORVIK_WEB_ASSETS}")
add_custom_command(
  OUTPUT ${MORVIK_WEB_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${MORVIK_WEB_ASSETS_CPP}" "-DASSETS=${morvik_web_assets_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${morvik_web_asset_files} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the gallery's page, script and style sheet" VERBATIM)
morvik_subsystem(morvik_web web morvik_log morvik_decode ${LIQUID_LIBRARY} PkgConfig::MICROHTTPD Threads::Threads)
target_sources(morvik_web PRIVATE ${MORVIK_WEB_ASSETS_CPP})
target_include_directories(morvik_web PUBLIC ${LIQUID_INCLUDE_DIR})
