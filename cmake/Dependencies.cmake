# Header-only libraries come from Debian's packages in /usr/include. The mingw cross
# compiler must not search /usr/include as a whole (glibc headers would shadow its own),
# so it sees them through a folder holding links to just these two libraries.
set(VELKORA_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party_include")
file(MAKE_DIRECTORY "${VELKORA_THIRD_PARTY_INCLUDE}")
foreach(lib boost nlohmann)
  if(NOT EXISTS "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/bootstrap")
  endif()
  file(CREATE_LINK "/usr/include/${lib}" "${VELKORA_THIRD_PARTY_INCLUDE}/${lib}" SYMBOLIC)
endforeach()

add_library(third_party_headers INTERFACE)
target_include_directories(third_party_headers SYSTEM INTERFACE "${VELKORA_THIRD_PARTY_INCLUDE}")
target_compile_definitions(third_party_headers INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
# Boost 1.74's Asio uses std::exchange without including <utility>; in C++23 mode nothing
# else brings it in first for some include orders.
target_compile_options(third_party_headers INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-include utility>)
find_package(Threads REQUIRED)
target_link_libraries(third_party_headers INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(third_party_headers INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  target_link_libraries(third_party_headers INTERFACE ws2_32 mswsock)
endif()
