# VexaDecodeApi.dll: exports from the .def file only, a version resource,
# and no runtime DLL beyond the system's own.
enable_language(RC)

set(vexa_def_file "${CMAKE_CURRENT_SOURCE_DIR}/cmake/VexaDecodeApi.def")
configure_file(cmake/VexaDecodeApi.rc.in "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.rc" @ONLY)

# DllMain belongs to the DLL only, not to the static library the tests use.
target_sources(VexaDecodeApi PRIVATE
  platform/Win32DllMain.cpp
  "${vexa_def_file}"
  "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.rc")
target_compile_options(VexaDecodeApi PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${vexa_warnings} -fno-exceptions -fno-rtti -fno-threadsafe-statics>)

# Key events and the clipboard come from USER32, the sounds from WINMM; the
# C++ runtime is linked in and the image stripped.
target_link_libraries(VexaDecodeApi PRIVATE user32 winmm)
target_link_options(VexaDecodeApi PRIVATE -static-libgcc -static-libstdc++ -s)
set_target_properties(VexaDecodeApi PROPERTIES
  PREFIX ""
  LINK_DEPENDS "${vexa_def_file}")

# MSVC users make their own import library from the .def.
install(FILES "${vexa_def_file}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
