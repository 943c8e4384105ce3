# VexaDecodeApi.dll: exports from the .def file only (made from the header's
# list of functions), a version resource, and no runtime DLL beyond the
# system's own.
enable_language(RC)

include(${CMAKE_CURRENT_LIST_DIR}/ExportedNames.cmake)
vexa_exported_names(vexa_exported_names "${PROJECT_SOURCE_DIR}/include/VexaDecodeApi.h")
set(vexa_def_file "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.def")
set(vexa_def_text "; Exports of VexaDecodeApi.dll: the public functions, undecorated, with\n")
string(APPEND vexa_def_text "; ordinals in the alphabetical order of their names. MSVC users make their\n")
string(APPEND vexa_def_text "; import library from this file: lib /def:VexaDecodeApi.def /machine:x64\n")
string(APPEND vexa_def_text "LIBRARY VexaDecodeApi.dll\nEXPORTS\n")
set(vexa_ordinal 1)
foreach(name IN LISTS vexa_exported_names)
  string(APPEND vexa_def_text "    ${name} @${vexa_ordinal}\n")
  math(EXPR vexa_ordinal "${vexa_ordinal} + 1")
endforeach()
file(CONFIGURE OUTPUT "${vexa_def_file}" CONTENT "${vexa_def_text}")
configure_file(cmake/VexaDecodeApi.rc.in "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.rc" @ONLY)

# DllMain belongs to the DLL only, not to the static library the tests use.
target_sources(VexaDecodeApi PRIVATE
  platform/win32/Win32DllMain.cpp
  "${vexa_def_file}"
  "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.rc")

# The C++ runtime is linked in and the image stripped.
target_link_options(VexaDecodeApi PRIVATE -static-libgcc -static-libstdc++ -s)
set_target_properties(VexaDecodeApi PROPERTIES
  PREFIX ""
  LINK_DEPENDS "${vexa_def_file}")

# MSVC users make their own import library from the .def.
install(FILES "${vexa_def_file}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
