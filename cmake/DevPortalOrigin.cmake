# The built-in development portal origin receives passwords over plain HTTP, so it must stay on
# this machine: configuring fails when it names any other host.
function(pelto_check_dev_portal_origin origin)
  if(NOT origin MATCHES "^https?://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?/?$")
    message(FATAL_ERROR "PELTO_DEV_PORTAL_URL must be a loopback origin (localhost, 127.x.x.x or [::1]), "
                        "not \"${origin}\"")
  endif()
endfunction()

# Script mode (cmake -DPELTO_DEV_PORTAL_URL=... -P DevPortalOrigin.cmake), for the tests.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  pelto_check_dev_portal_origin("${PELTO_DEV_PORTAL_URL}")
endif()
