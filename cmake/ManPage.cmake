# The manual page settlement-console(1), made at build time by help2man from
# what the program itself answers to --help and --version, which needs no
# display (cmake/MakeManPage.cmake). Installed where it was made.
option(SETTLEMENT_MANPAGE "Make the manual page with help2man" ON)
# The page's sections that --help does not give (tests/packaging reads them too).
set(_man_include ${PROJECT_BINARY_DIR}/packaging/settlement-console.h2m)
configure_file(${PROJECT_SOURCE_DIR}/packaging/settlement-console.h2m.in ${_man_include} @ONLY)
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
find_program(PERL perl)
# A sanitized program may not end cleanly enough for help2man.
if(NOT SETTLEMENT_MANPAGE OR SETTLEMENT_SANITIZE)
    return()
endif()
if(NOT HELP2MAN OR NOT GZIP OR NOT PERL)
    if(SETTLEMENT_PACKAGE)
        message(FATAL_ERROR "A package build makes the manual page: install help2man (scripts/install-deps --test)")
    endif()
    message(STATUS "No help2man: no manual page")
    return()
endif()

set(_man ${PROJECT_BINARY_DIR}/man/settlement-console.1.gz)
add_custom_command(OUTPUT ${_man}
    COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:settlement-console>
        -DHELP2MAN=${HELP2MAN} -DGZIP=${GZIP} -DPERL=${PERL}
        -DINCLUDE=${_man_include} -DLINE_BREAKS=${PROJECT_SOURCE_DIR}/packaging/manpage-line-breaks.pl
        "-DNAME=test console for the outpatient real-time settlement component"
        -DSOURCE_DATE_EPOCH=${SETTLEMENT_RELEASE_EPOCH}
        -DOUTPUT=${_man}
        -P ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
    DEPENDS settlement-console ${_man_include} ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
        ${PROJECT_SOURCE_DIR}/packaging/manpage-line-breaks.pl
    COMMENT "Manual page settlement-console(1)"
    VERBATIM)
add_custom_target(settlement-console-manpage ALL DEPENDS ${_man})
if(BUILD_TESTING)
    settlement_add_command_test(NAME manpage_sections
        COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/packaging/manpage-sections.py ${_man} ${PROJECT_SOURCE_DIR})
endif()
# A program that cannot answer --help has no page to install, and the package
# gets no empty folder for it; lintian's no-manual-page then fails
# scripts/check-package.
install(CODE "if(EXISTS \"${_man}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE FILES \"${_man}\")
endif()")
