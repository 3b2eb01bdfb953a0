# velmor_asset_table(<target> <page folder> <function name> [<file>...]): a library holding
# every file of the page folder and the files named after it (made by the build, each keyed
# by its name), compressed, as `const AssetData& velmor::shell::<function name>()`.
# A folder that does not exist (yet) gives an empty table.
function(velmor_asset_table target folder function_name)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND velmor_asset_table_generator ${folder} ${output} ${function_name} ${ARGN}
        DEPENDS velmor_asset_table_generator ${page_files} ${ARGN}
        COMMENT "Compressing the page files of ${folder}"
        VERBATIM)
    add_library(${target} STATIC ${output})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
