# cmake -P RootStartUp.cmake PROGRAM
# The program started as root takes no plugin from its caller: Qt's own
# options on the command line are refused as unknown ones (and never reach
# Qt, which would load a platform plugin from the folder named), and a
# platform outside the desktop's and the tests' is refused before Qt starts
# (vnc would open the window to the network). Skipped when not run as root.
set(program ${CMAKE_ARGV3})
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(STATUS "SKIPPED: not run as root (user ${uid})")
  return()
endif()

function(expect_refused name expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET TIMEOUT 60)
  string(FIND "${error}" "${expected}" at)
  if(NOT result EQUAL 1 OR NOT at EQUAL 0)
    message(FATAL_ERROR "${name}: ended with ${result}, said: ${error}")
  endif()
  message(STATUS "${name}: refused")
endfunction()

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/root-plugins/platforms)
expect_refused("Qt's options on the command line"
  "Option inconnue ou incomplète : -platformpluginpath"
  --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
  ${program} -platformpluginpath ${CMAKE_CURRENT_BINARY_DIR}/root-plugins/platforms
  -platform evil --demo)
expect_refused("a network platform"
  "Plateforme d'affichage refusée en administrateur : vnc:port=5999"
  QT_QPA_PLATFORM=vnc:port=5999 QT_PLUGIN_PATH=${CMAKE_CURRENT_BINARY_DIR}/root-plugins
  ${program} --demo --screenshot root-vnc.png)
