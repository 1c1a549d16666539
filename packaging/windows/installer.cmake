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
set(program "$<TARGET_FILE:velkora-time-tracker>")
set(sign_define "")

# Signed (scripts/package, with a certificate): a signed copy of the program is packed, and
# makensis signs the uninstaller before packing it and the setup once made. sign.sh takes the
# certificate from the environment, which the build cannot see change: scripts/package
# removes the signed files first, so that each run signs anew.
option(VELKORA_SIGN "Sign the program, the uninstaller and the setup (windows/sign.sh)" OFF)
if(VELKORA_SIGN)
  set(sign "${CMAKE_CURRENT_SOURCE_DIR}/windows/sign.sh")
  set(program "${CMAKE_CURRENT_BINARY_DIR}/signed/velkora-time-tracker.exe")
  add_custom_command(
    OUTPUT "${program}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:velkora-time-tracker>" "${program}"
    COMMAND "${sign}" program "${program}"
    DEPENDS velkora-time-tracker "${sign}"
    COMMENT "Signing the program"
    VERBATIM)
  set(sign_define "-DSIGN=${sign}")
endif()

add_custom_command(
  OUTPUT "${setup}"
  COMMAND "${VELKORA_MAKENSIS}" -V2 -WX "-DVERSION=${PROJECT_VERSION}" "-DBUILT_FROM=${VELKORA_BUILT_FROM}"
          "-DPROGRAM=${program}" "-DICON=${icon}" "-DOUTFILE=${setup}" ${sign_define}
          "${script}"
  DEPENDS velkora-time-tracker "${program}" "${script}" "${icon}"
  COMMENT "Making the installer"
  VERBATIM)
add_custom_target(installer ALL DEPENDS "${setup}")
set(VELKORA_INSTALLER "${setup}" PARENT_SCOPE)
