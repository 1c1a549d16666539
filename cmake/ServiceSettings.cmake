# Which service settings a build may be made with. A release build (VELKORA_RELEASE) talks to
# an https:// origin and trusts the system's certificate authorities alone. Test and demo
# builds may also use plain http://, to a loopback address only, and an extra CA file.

function(velkora_check_service_settings origin ca_file release)
  set(loopback_http "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?$")
  if(release)
    if(NOT origin MATCHES "^https://")
      message(FATAL_ERROR "A release build talks to the service over HTTPS only: "
        "VELKORA_SERVICE_ORIGIN must begin with https://, not \"${origin}\".")
    endif()
    if(NOT ca_file STREQUAL "")
      message(FATAL_ERROR "A release build trusts the system's certificate authorities only: "
        "VELKORA_SERVICE_CA_FILE is for test and demo builds and must be empty.")
    endif()
  elseif(NOT origin MATCHES "^https://" AND NOT origin MATCHES "${loopback_http}")
    message(FATAL_ERROR "VELKORA_SERVICE_ORIGIN must begin with https://; plain http:// is "
      "allowed to a loopback address only (127.x.x.x, localhost, [::1]), not \"${origin}\".")
  endif()
endfunction()

# As a script (cmake -DVELKORA_SERVICE_ORIGIN=... -P ServiceSettings.cmake), checks the
# settings given with -D.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velkora_check_service_settings("${VELKORA_SERVICE_ORIGIN}" "${VELKORA_SERVICE_CA_FILE}"
    "${VELKORA_RELEASE}")
endif()
