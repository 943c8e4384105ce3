# VexaDecodeApi.dll: exports from the .def file only (made from the header's
# list of functions), a version resource, and no runtime DLL beyond the
# system's own.
enable_language(RC)

include(${CMAKE_CURRENT_LIST_DIR}/ExportedNames.cmake)
vexa_exported_names(vexa_exported_names "${PROJECT_SOURCE_DIR}/include/VexaDecodeApi.h")
set(vexa_def_file "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.def")
set(vexa_def_text "; Exports of VexaDecodeApi.dll: the public functions, undecorated; ordinals\n")
string(APPEND vexa_def_text "; 1 to 26 in the alphabetical order of their names, the extension's from 27\n")
string(APPEND vexa_def_text "; in the order the header declares them. MSVC users make their import\n")
string(APPEND vexa_def_text "; library from this file: lib /def:VexaDecodeApi.def /machine:x64\n")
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

# The C++ runtime is linked in.
target_link_options(VexaDecodeApi PRIVATE -static-libgcc -static-libstdc++)
set_target_properties(VexaDecodeApi PROPERTIES
  PREFIX ""
  LINK_DEPENDS "${vexa_def_file}")

# The shipped image is stripped; its debug information (compiled in with -g
# whatever the build type) goes to VexaDecodeApi.dll.debug beside it, which
# the image names in a .gnu_debuglink section, so that gdb, or a crash dump's
# reader, finds the symbols when the file is put next to the DLL.
target_compile_options(VexaDecodeApi PRIVATE -g)
target_compile_options(vexa_shipped_objects PRIVATE -g)
set(vexa_dll_debug "$<TARGET_FILE:VexaDecodeApi>.debug")
add_custom_command(TARGET VexaDecodeApi POST_BUILD
  COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:VexaDecodeApi>" "${vexa_dll_debug}"
  COMMAND "${CMAKE_OBJCOPY}" --strip-all "$<TARGET_FILE:VexaDecodeApi>"
  COMMAND "${CMAKE_COMMAND}" -E chdir "$<TARGET_FILE_DIR:VexaDecodeApi>"
    "${CMAKE_OBJCOPY}" --add-gnu-debuglink=$<TARGET_FILE_NAME:VexaDecodeApi>.debug
    "$<TARGET_FILE_NAME:VexaDecodeApi>"
  BYPRODUCTS "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.dll.debug"
  COMMENT "Debug information of VexaDecodeApi.dll into VexaDecodeApi.dll.debug"
  VERBATIM)
install(FILES "${vexa_dll_debug}" DESTINATION ${CMAKE_INSTALL_BINDIR})

# MSVC users make their own import library from the .def.
install(FILES "${vexa_def_file}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
