# Script mode helper: writes OUT as one strict-mode script made of FILES, in their order.
set(text "\"use strict\";\n")
foreach(file IN LISTS FILES)
  file(READ "${file}" part)
  get_filename_component(name "${file}" NAME)
  string(APPEND text "\n// ==== ${name}\n${part}")
endforeach()
file(WRITE "${OUT}" "${text}")
