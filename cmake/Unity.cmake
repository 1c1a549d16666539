# Unity builds: a target's sources compiled a few at a time, each group as one file that
# includes them. Nearly every file here includes nlohmann/json (through common/json.h) and every
# test file GoogleTest, and most of what such a file costs is parsing those headers,
# instantiating their templates and generating that code again: a group does it once. A whole
# Linux build takes 2.3 times less processor time than file by file (333 s against 783), and
# groups of 16 a sixth less than groups of 8 (128 s against 153 s, the test code at -O0).
#
# CMake's own UNITY_BUILD writes each file's full path into the group, so the same group in
# another clone is another file to the compiler cache; these groups name their files from the
# top of the source tree (which the target then has on its include path), so the compiler
# sees the same paths as it would for the files themselves.
#
# The sources compile alone as well (the house rule: each includes what it uses), which a build
# with VELKORA_UNITY_BUILD=OFF checks, and which suits editing one file and rebuilding often.
# Names at namespace scope in a .cpp (an unnamed namespace's included) must differ from those of
# the other files of its target; the compiler says so when two meet.
option(VELKORA_UNITY_BUILD "Compile each target's sources in groups of a few, as one file each" ON)
set(VELKORA_UNITY_GROUP_SIZE 16 CACHE STRING "How many sources a unity group holds")

# velkora_unity(<target>...): groups the target's C++ sources, but for those generated in the
# build and those with settings of their own (which the group would not have), which compile
# alone, as does a source marked SKIP_UNITY_BUILD_INCLUSION.
function(velkora_unity)
  if(NOT VELKORA_UNITY_BUILD)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    set(members "")
    foreach(source IN LISTS sources)
      get_source_file_property(generated ${source} GENERATED)
      get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
      get_source_file_property(options ${source} COMPILE_OPTIONS)
      if(source MATCHES "\\.(cpp|cc)$" AND NOT generated AND NOT skip AND NOT definitions
         AND NOT options)
        list(APPEND members ${source})
      endif()
    endforeach()
    list(LENGTH members count)
    if(count LESS 2)
      continue()
    endif()

    set(folder "${CMAKE_CURRENT_BINARY_DIR}/unity")
    set(group 0)
    set(content "")
    set(in_group 0)
    foreach(source IN LISTS members)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        OUTPUT_VARIABLE full)
      cmake_path(RELATIVE_PATH full BASE_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE relative)
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_group "${in_group} + 1")
      math(EXPR count "${count} - 1")
      if(in_group EQUAL VELKORA_UNITY_GROUP_SIZE OR count EQUAL 0)
        set(file "${folder}/${target}_${group}.cpp")
        # Written only when it changes, so that a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
        target_sources(${target} PRIVATE "${file}")
        math(EXPR group "${group} + 1")
        set(content "")
        set(in_group 0)
      endif()
    endforeach()
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
