# Warnings as errors for the project's own targets only (third-party code keeps its own).
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Werror
  # Designated initializers that leave members at their defaults are the point of them.
  -Wno-missing-field-initializers)
# Clang checks the locking the code declares (common/mutex.h) in every build it makes.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(project_warnings INTERFACE -Wthread-safety)
endif()
