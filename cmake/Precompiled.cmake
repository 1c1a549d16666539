# Precompiled headers, for Clang builds (ThreadSanitizer, the fuzzers). Most of what a test
# file costs the compiler, after its own code, is parsing GoogleTest, nlohmann/json and the
# standard headers again: each Clang build parses them once, into velkora_pch (the program's
# set) and velkora_test_pch (the same and GoogleTest), and every other target reuses one of
# the two. Boost's Asio and Beast are in neither: only a few files include them.
#
# GCC builds go without. GCC 12 loads its precompiled header whole (100 to 150 MB here) into
# every file, which costs as much as the parsing it saves: a whole Linux build took as long
# either way, light files slower and heavy ones no faster, since their time goes on
# instantiating and generating code. GCC 12 also forgets a precompiled header's diagnostic
# pragmas, so libstdc++'s own false -Warray-bounds alarms in std::string come back.
#
# The sources include what they use, so they compile without these.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Boost 1.74's Asio uses std::exchange without including <utility>; in C++23 mode nothing
  # else brings it in first for some include orders.
  target_compile_options(third_party_headers INTERFACE -include utility)
  function(velkora_precompiled)
  endfunction()
  function(velkora_test_precompiled)
  endfunction()
  return()
endif()

# <utility> comes first, for Asio (above).
set(velkora_pch_headers
  <utility> <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)

# A precompiled header is only valid for the flags it was made with: each of these targets
# takes the same warnings and third-party settings as the targets that reuse it.
file(WRITE "${CMAKE_BINARY_DIR}/velkora_pch.cpp" "")
add_library(velkora_pch STATIC "${CMAKE_BINARY_DIR}/velkora_pch.cpp")
target_link_libraries(velkora_pch PRIVATE third_party_headers project_warnings)
target_precompile_headers(velkora_pch PRIVATE ${velkora_pch_headers})

# velkora_precompiled(<target>...): the target's sources start from the program's set.
function(velkora_precompiled)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM velkora_pch)
  endforeach()
endfunction()

# velkora_test_precompiled(<target>...): from the tests' set.
function(velkora_test_precompiled)
  if(NOT TARGET velkora_test_pch)
    add_library(velkora_test_pch STATIC "${CMAKE_BINARY_DIR}/velkora_pch.cpp")
    target_link_libraries(velkora_test_pch PRIVATE third_party_headers project_warnings GTest::gtest)
    target_precompile_headers(velkora_test_pch PRIVATE ${velkora_pch_headers} <gtest/gtest.h>)
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM velkora_test_pch)
  endforeach()
endfunction()
