# Turns the gallery's page, script and style sheet into C++ data (cmake -P, with OUTPUT and
# ASSETS "name=file|..."): the program serves them with no file beside it.
set(text "// Made at build time from src/web/assets/; edit those files.\n#include \"web/assets.h\"\n\nnamespace morvik::web::assets {\n")
string(REPLACE "|" ";" ASSETS "${ASSETS}")
foreach(pair ${ASSETS})
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ ${file} content)
  string(APPEND text "const std::string_view ${name} = R\"morvik_asset(${content})morvik_asset\";\n")
endforeach()
string(APPEND text "}  // namespace morvik::web::assets\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
