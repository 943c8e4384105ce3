include(${CMAKE_CURRENT_LIST_DIR}/../packaging/Run.cmake)

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# find_package
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/cmake-consumer" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-consumer")
file(GLOB_RECURSE pc_files "${prefix}/*VexaDecodeApi.pc")
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/cmake-consumer/consumer")
if(NOT last_output STREQUAL "Code 128\n")
  message(FATAL_ERROR "find_package consumer printed '${last_output}'")
endif()

# pkg-config
run(${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}" pkg-config --cflags --libs VexaDecodeApi)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc -std=c99 -Wall -Werror ${CONSUMER_FLAGS} "${CONSUMER_DIR}/main.c" ${flags} -o "${WORK_DIR}/pc-consumer")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/pc-consumer")
if(NOT last_output STREQUAL "Code 128\n")
  message(FATAL_ERROR "pkg-config consumer printed '${last_output}'")
endif()
message(STATUS "installed library consumed through find_package and pkg-config")
