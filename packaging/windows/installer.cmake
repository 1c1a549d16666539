# The installer, velkora-time-tracker-setup-<version>.exe in the build folder, made by Debian's
# makensis (package nsis) with every build of the program.
find_program(VELKORA_MAKENSIS makensis)
if(NOT VELKORA_MAKENSIS)
  message(STATUS "makensis not found: no installer (scripts/bootstrap installs Debian's nsis)")
  return()
endif()

set(setup "${CMAKE_BINARY_DIR}/velkora-time-tracker-setup-${PROJECT_VERSION}.exe")
set(script "${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.nsi")
set(icon "${PROJECT_SOURCE_DIR}/src/app/velkora.ico")
add_custom_command(
  OUTPUT "${setup}"
  COMMAND "${VELKORA_MAKENSIS}" -V2 -WX "-DVERSION=${PROJECT_VERSION}" "-DBUILT_FROM=${VELKORA_BUILT_FROM}"
          "-DPROGRAM=$<TARGET_FILE:velkora-time-tracker>" "-DICON=${icon}" "-DOUTFILE=${setup}"
          "${script}"
  DEPENDS velkora-time-tracker "${script}" "${icon}"
  COMMENT "Making the installer"
  VERBATIM)
add_custom_target(installer ALL DEPENDS "${setup}")
set(VELKORA_INSTALLER "${setup}" PARENT_SCOPE)
