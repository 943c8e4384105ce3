# Fails when the shared library needs a desktop library to load (it loads
# them at first use), or its sources include a desktop development header
# (it builds without them).
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<library> -DROOT=<source folder> -P CheckNoDesktopLibrary.cmake
set(desktop "libX11|libXtst|libXext|libxcb|libcanberra|libasound|libwayland|libpulse")
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "NEEDED[ \t]+[^\n]+" needed "${headers}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entry read from ${LIBRARY}")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "${desktop}")
    message(FATAL_ERROR "${LIBRARY} links a desktop library: ${entry}")
  endif()
endforeach()

# The POSIX backends of both seams, the line's and the desktop's.
file(GLOB sources "${ROOT}/platform/posix/*.h" "${ROOT}/platform/posix/*.cpp"
  "${ROOT}/delivery/posix/*.h" "${ROOT}/delivery/posix/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(X11/|canberra|wayland|alsa/)")
  if(includes)
    message(FATAL_ERROR "${source} includes a desktop header: ${includes}")
  endif()
endforeach()
string(REPLACE ";" ", " needed "${needed}")
message(STATUS "${LIBRARY}: ${needed}")
