# The update signing key named at configuration must be the base64 of a whole minisign
# public-key file on one line; anything else stops the configuration, since a build would
# then refuse every update. An empty key builds a program without updates.
# `cmake -DVELMOR_UPDATE_PUBKEY=<key> -P update_key.cmake` checks one key.
function(velmor_check_update_key key)
    if(key STREQUAL "")
        return()
    endif()
    set(decoded "")
    if(key MATCHES "^[A-Za-z0-9+/]+=*$")
        execute_process(COMMAND printf %s "${key}" COMMAND base64 -d
                        OUTPUT_VARIABLE decoded RESULT_VARIABLE failed ERROR_QUIET)
        if(failed)
            set(decoded "")
        endif()
    endif()
    # The file's second line: "Ed", the key's 8-byte id and its 32 bytes, in base64.
    set(key_line "")
    if(decoded MATCHES "^[^\n]*\n([^\r\n]*)")
        set(key_line "${CMAKE_MATCH_1}")
    endif()
    string(LENGTH "${key_line}" key_line_length)
    if(NOT key_line MATCHES "^RW[QRST][A-Za-z0-9+/]+$" OR NOT key_line_length EQUAL 56)
        message(FATAL_ERROR "VELMOR_UPDATE_PUBKEY is not a minisign public key. Name the whole "
                            ".pub file, base64-encoded on one line:\n"
                            "    cmake --preset release -DVELMOR_UPDATE_PUBKEY=\"$(base64 -w0 velmor.pub)\"")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    velmor_check_update_key("${VELMOR_UPDATE_PUBKEY}")
endif()
