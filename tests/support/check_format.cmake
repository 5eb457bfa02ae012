# Fails when a C++ source differs from what clang-format makes of it.
file(GLOB_RECURSE sources
    ${ROOT}/app/*.cpp ${ROOT}/app/*.h
    ${ROOT}/converter/*.cpp ${ROOT}/converter/*.h
    ${ROOT}/core/*.cpp ${ROOT}/core/*.h
    ${ROOT}/korvane_files/*.cpp ${ROOT}/korvane_files/*.h
    ${ROOT}/submodules/*.cpp ${ROOT}/submodules/*.h
    ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
    ${ROOT}/bench/*.cpp ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format finds sources out of style; run: clang-format -i <files>")
endif()
