# Creates the Wine prefix the Windows tests run in (cmake -P, with WINE64 and
# WINE_PREFIX given with -D), then waits until Wine has settled. Headless: no
# display, no Mono or Gecko installer, no desktop menu entries.
cmake_minimum_required(VERSION 3.25)

if(NOT WINE64)
  message(FATAL_ERROR "wine64 is not installed: run make deps")
endif()
get_filename_component(wine_folder ${WINE64} DIRECTORY)
find_program(wineserver NAMES wineserver wineserver64 PATHS ${wine_folder} /usr/lib/wine REQUIRED)

set(environment ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
string(TIMESTAMP started "%s")
execute_process(COMMAND ${environment} ${WINE64} wineboot --init
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 240)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot failed (${result}): ${output}")
endif()
# wineboot returns before the services it started have finished; the server
# ends once they have.
execute_process(COMMAND ${environment} ${wineserver} --wait RESULT_VARIABLE result TIMEOUT 240)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "Wine prefix ${WINE_PREFIX} ready in ${seconds} s")
