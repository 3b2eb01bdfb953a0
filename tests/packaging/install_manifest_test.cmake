# `cmake --install` into a temporary prefix, then removal by its install manifest leaves
# nothing behind, not even the command's link:
#   cmake -DBUILD=<build folder> -DPREFIX=<temporary folder> -P install_manifest_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${BUILD}/install_manifest.txt installed)
if(NOT IS_SYMLINK ${PREFIX}/bin/velmor OR NOT "${PREFIX}/bin/velmor" IN_LIST installed)
    message(FATAL_ERROR "the manifest does not list the link ${PREFIX}/bin/velmor:\n${installed}")
endif()
file(REMOVE ${installed})
file(GLOB_RECURSE left LIST_DIRECTORIES false ${PREFIX}/*)
if(left)
    message(FATAL_ERROR "left after removing what the manifest lists: ${left}")
endif()
file(REMOVE_RECURSE ${PREFIX})
