# The configuration's check of the update signing key, run on keys made here:
#   cmake -DCHECK=<update_key.cmake> -DREADME=<README.md> -DWORK=<folder> -P update_key_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND minisign -G -W -p ${WORK}/velmor.pub -s ${WORK}/velmor.key
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# The README's own way of naming the key is what a refused key is shown.
file(STRINGS ${README} readme_form REGEX "-DVELMOR_UPDATE_PUBKEY=")
list(LENGTH readme_form forms)
if(NOT forms EQUAL 1)
    message(FATAL_ERROR "the README names the key in ${forms} lines, not one")
endif()
string(STRIP "${readme_form}" readme_form)

function(base64_of file wrap result)
    execute_process(COMMAND base64 -w ${wrap} ${file} OUTPUT_VARIABLE text
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

base64_of(${WORK}/velmor.pub 0 whole_file)
base64_of(${WORK}/velmor.pub 76 wrapped)
base64_of(${WORK}/velmor.key 0 secret_key)
file(STRINGS ${WORK}/velmor.pub public_lines)
list(GET public_lines 1 key_line)
file(READ ${WORK}/velmor.pub public_text)
base64_of(${README} 0 other_text)

function(expect_key name key accepted)
    execute_process(COMMAND ${CMAKE_COMMAND} "-DVELMOR_UPDATE_PUBKEY=${key}" -P ${CHECK}
                    RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(accepted AND failed)
        message(SEND_ERROR "${name}: refused\n${said}")
    elseif(NOT accepted AND NOT failed)
        message(SEND_ERROR "${name}: accepted")
    elseif(NOT accepted AND NOT said MATCHES "\n *([^\n]*-DVELMOR_UPDATE_PUBKEY=[^\n]*)")
        message(SEND_ERROR "${name}: the refusal shows no form\n${said}")
    elseif(NOT accepted AND NOT CMAKE_MATCH_1 STREQUAL readme_form)
        message(SEND_ERROR "${name}: the refusal shows ${CMAKE_MATCH_1}, not ${readme_form}")
    endif()
endfunction()

expect_key("the .pub file in base64" "${whole_file}" TRUE)
expect_key("no key" "" TRUE)
expect_key("the key line alone" "${key_line}" FALSE)
expect_key("the .pub file as text" "${public_text}" FALSE)
expect_key("base64 wrapped over lines" "${wrapped}" FALSE)
expect_key("the secret key file" "${secret_key}" FALSE)
expect_key("another file in base64" "${other_text}" FALSE)
expect_key("not base64" "a key of mine" FALSE)
