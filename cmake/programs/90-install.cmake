# `cmake --install build --prefix ~/.local`: the four programs into PREFIX/bin, their SDL modules
# into PREFIX/lib/morvik (where the programs look for them), and a man page a program, made from
# its --help by help2man, into PREFIX/share/man/man1.
install(TARGETS morvik morvik-decode morvik-encode morvik-convert RUNTIME DESTINATION bin)
install(TARGETS morvik_sdl morvik_decode_sdl LIBRARY DESTINATION lib/morvik)

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no man pages (scripts/install-deps.sh installs it)")
  return()
endif()
set(morvik_man_pages)
foreach(entry
    "morvik|amateur-radio picture station: MORVIK fax, weather fax and SSTV"
    "morvik-decode|find every SSTV picture, weather chart and MORVIK fax picture in recordings or on a sound card"
    "morvik-encode|turn a picture into an SSTV, MORVIK fax or radiofax transmission"
    "morvik-convert|convert pictures to and from the station's own .stv and .480 files")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 description)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${description}"
            --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Man page ${program}.1 from its --help" VERBATIM)
  list(APPEND morvik_man_pages ${page})
endforeach()
add_custom_target(morvik_man_pages ALL DEPENDS ${morvik_man_pages})
install(FILES ${morvik_man_pages} DESTINATION share/man/man1)
