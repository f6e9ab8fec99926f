# One place that registers every test, so that each runs offscreen with a
# timeout, and in a home of its own (tests/support/private-home): HOME, the
# XDG folders and the Wine prefix are fresh for every test, so no test can
# write into the invoking user's journal, settings or components. A test that
# needs a particular Wine prefix names it with WINEPREFIX.
#   settlement_add_test(NAME tst_x SOURCES a.cpp LIBS lib1 lib2 [TIMEOUT 60] [WINEPREFIX DIR] [ENVIRONMENT K=V ...])
#   settlement_add_command_test(NAME x COMMAND program args... [TIMEOUT 60] [WINEPREFIX DIR] [ENVIRONMENT K=V ...])
set(SETTLEMENT_PRIVATE_HOME ${CMAKE_CURRENT_LIST_DIR}/../tests/support/private-home)

function(settlement_add_command_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT;WINEPREFIX" "COMMAND;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    set(_prefix)
    if(T_WINEPREFIX)
        set(_prefix --wineprefix ${T_WINEPREFIX})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${SETTLEMENT_PRIVATE_HOME} ${_prefix} ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_ENVIRONMENT)
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
endfunction()

function(settlement_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT;WINEPREFIX" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_compile_definitions(${T_NAME} PRIVATE SETTLEMENT_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    set(_prefix)
    if(T_WINEPREFIX)
        set(_prefix WINEPREFIX ${T_WINEPREFIX})
    endif()
    set(_timeout)
    if(T_TIMEOUT)
        set(_timeout TIMEOUT ${T_TIMEOUT})
    endif()
    settlement_add_command_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> ${_timeout} ${_prefix}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}")
endfunction()
