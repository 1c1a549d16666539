# embed_assets(<target> <namespace> <file>...): generates a source that holds each file's
# bytes as a std::string_view constant named k + the file's stem in PascalCase + extension
# (index.html -> kIndexHtml), so the program never reads them at run time.
function(embed_assets target namespace)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${namespace}_embedded.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DOUT=${out} -DNAMESPACE=${namespace}
            "-DFILES=${ARGN}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${ARGN} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding ${namespace} assets"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
