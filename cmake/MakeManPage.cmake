# cmake -DPROGRAM=... -DHELP2MAN=... -DGZIP=... -DPERL=... -DINCLUDE=... -DLINE_BREAKS=...
#       -DNAME=... -DSOURCE_DATE_EPOCH=... -DOUTPUT=....1.gz [-DREQUIRED=ON] -P MakeManPage.cmake
# Makes the manual page from PROGRAM's --help-all and --version, run without a
# display, in the C.UTF-8 locale and dated by the release (SOURCE_DATE_EPOCH),
# so that the same sources make the same page; LINE_BREAKS lets groff break
# its Chinese lines. A program that does not answer --help that way gets no
# page, and the build goes on, unless REQUIRED.
set(_environment --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM --unset=LANGUAGE
    LANG=C.UTF-8 LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_environment} "${PROGRAM}" --help-all
    RESULT_VARIABLE _status OUTPUT_VARIABLE _help ERROR_QUIET TIMEOUT 30)
if(NOT _status STREQUAL "0" OR _help STREQUAL "")
    if(REQUIRED)
        message(FATAL_ERROR "settlement-console does not answer --help without a display (${_status})")
    endif()
    message(STATUS "settlement-console does not answer --help without a display (${_status}): no manual page")
    return()
endif()

get_filename_component(_folder "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" _page "${OUTPUT}")
file(MAKE_DIRECTORY "${_folder}")

# help2man reads the program's --help-all (the window's help, then every
# command's under "== settlement-console COMMAND =="). Its headings are
# Chinese; help2man knows its sections by English ones, so a stand-in of
# the program's name gives it the window's headings in English (Usage,
# Options, Examples, Environment, Files, and EXIT STATUS), and each command's
# help as a section of its own ("SETTLEMENT-CONSOLE RUN"), its usage line a
# paragraph of its own.
get_filename_component(_name "${PROGRAM}" NAME)
set(_standin "${_folder}/help2man/${_name}")
file(WRITE "${_standin}" "#!/bin/sh
if [ \"$1\" = --version ]; then exec \"${PROGRAM}\" --version; fi
\"${PROGRAM}\" --help-all | \"${PERL}\" -CSD -Mutf8 -pe '
    $commands = 1 if /^== /;
    if ($commands) {
        if (/^== (.*) ==$/) { ($section = $1) =~ tr/ /*/; $_ = \"*$section*\\n\" }
        $_ .= \"\\n\" if /^用法：/;
        next;
    }
    s/^用法：/Usage: /; s/^  或：/  or: /;
    s/^选项：$/Options:/; s/^示例：$/Examples:/; s/^环境变量：$/Environment:/; s/^文件：$/Files:/;
    s/^退出状态：$/*Exit*status*/;
'
")
file(CHMOD "${_standin}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_environment}
        "${HELP2MAN}" --locale=C.UTF-8 --no-info --section=1 "--name=${NAME}" "--include=${INCLUDE}"
        --help-option=--help-all "--output=${_page}.help2man" "${_standin}"
    COMMAND_ERROR_IS_FATAL ANY TIMEOUT 60)
execute_process(COMMAND "${PERL}" -CSD -p "${LINE_BREAKS}" "${_page}.help2man"
    OUTPUT_FILE "${_page}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${_page}.help2man")
execute_process(COMMAND "${GZIP}" -9nf "${_page}" COMMAND_ERROR_IS_FATAL ANY)
