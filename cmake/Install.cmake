# Installs the library, its header, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS VexaDecodeApi EXPORT VexaDecodeApiTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/VexaDecodeApi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(vexa_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VexaDecodeApi)
install(EXPORT VexaDecodeApiTargets NAMESPACE VexaDecodeApi:: DESTINATION ${vexa_cmake_dir})
configure_package_config_file(cmake/VexaDecodeApiConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApiConfig.cmake"
  INSTALL_DESTINATION ${vexa_cmake_dir})
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApiConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApiConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApiConfigVersion.cmake"
  DESTINATION ${vexa_cmake_dir})

# Relocatable: the prefix is found from where the file was installed.
file(RELATIVE_PATH vexa_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" vexa_pc_to_prefix "${vexa_pc_to_prefix}")
configure_file(cmake/VexaDecodeApi.pc.in "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/VexaDecodeApi.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
