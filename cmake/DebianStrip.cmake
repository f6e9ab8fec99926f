# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) over the staged files before they are
# packed: strips every ELF file as Debian's own packages are stripped, the
# symbols and also the .comment and .note sections that say which compiler
# made it; a shared object keeps only the symbols it exports.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
    if(IS_SYMLINK "${_file}")
        continue()
    endif()
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(NOT _magic STREQUAL "7f454c46")
        continue()
    endif()
    set(_options --remove-section=.comment --remove-section=.note)
    if(_file MATCHES "\\.so(\\.[0-9]+)*$")
        list(APPEND _options --strip-unneeded)
    endif()
    execute_process(COMMAND "${CPACK_SETTLEMENT_STRIP}" ${_options} "${_file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
