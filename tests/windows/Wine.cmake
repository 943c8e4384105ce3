# Every test of a Windows build that runs a Windows program runs it under
# Wine, in a prefix of the build's own, which the fixture `wine` makes before
# them and removes after them (WineFixtures.sh, tests/windows/CMakeLists.txt).
set(vexa_wine_dir "${PROJECT_BINARY_DIR}/wine")
set(vexa_wine_fixtures "${CMAKE_CURRENT_LIST_DIR}/WineFixtures.sh")

# The tests named, of the calling folder, run in the build's prefix.
function(vexa_under_wine)
  set_tests_properties(${ARGN} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "WINEPREFIX=${vexa_wine_dir}/prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;DISPLAY=;WAYLAND_DISPLAY=")
endfunction()
