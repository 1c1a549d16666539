# `cmake --install` puts the program in bin, its menu entry in share/applications and its icon
# in the hicolor theme; `cpack` makes the Debian package from the same rules.
include(GNUInstallDirs)

install(TARGETS velkora-time-tracker RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/linux/velkora-time-tracker.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# The icon: the artwork's source drawing as the scalable one, and PNG sizes rendered from it
# by rsvg-convert (Debian's librsvg2-bin), as tools/make_icons.py renders the Windows icons.
set(artwork "${PROJECT_SOURCE_DIR}/src/page/velkit.svg")
set(icon_theme "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${artwork}" DESTINATION "${icon_theme}/scalable/apps"
        RENAME velkora-time-tracker.svg)
find_program(VELKORA_RSVG_CONVERT rsvg-convert)
if(VELKORA_RSVG_CONVERT)
  set(icon_files "")
  foreach(size 16 24 32 48 64 128 256)
    set(png "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}.png")
    add_custom_command(
      OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/icons"
      COMMAND "${VELKORA_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}"
              "${artwork}"
      DEPENDS "${artwork}"
      VERBATIM)
    install(FILES "${png}" DESTINATION "${icon_theme}/${size}x${size}/apps"
            RENAME velkora-time-tracker.png)
    list(APPEND icon_files "${png}")
  endforeach()
  add_custom_target(linux_icons ALL DEPENDS ${icon_files})
else()
  message(STATUS "rsvg-convert not found: the install has the scalable icon only "
                 "(scripts/bootstrap installs Debian's librsvg2-bin)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkora-time-tracker)
set(CPACK_PACKAGE_VENDOR Velkora)
set(CPACK_PACKAGE_CONTACT "Velkora <desktop@velkora.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for the Velkora time-tracking service")
set(CPACK_PACKAGE_DESCRIPTION
    "Start, switch, edit and stop the service's timer from the desktop, and see today's\n\
entries and recent work, in a small app window of Chromium, Chrome or Edge.\n\
${VELKORA_BUILT_FROM}.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELKORA_SERVICE_ORIGIN}")
# The libraries the program links (libcurl, OpenSSL, the C and C++ runtimes) as
# dpkg-shlibdeps reads them off the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The app window needs a Chromium-based browser; without one the page opens through xdg-open
# in the default browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "chromium | google-chrome-stable | microsoft-edge-stable, xdg-utils")
include(CPack)
