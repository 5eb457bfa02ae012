# One place for the warning set, so every target builds with the same checks.
function(tavisto_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(TAVISTO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
