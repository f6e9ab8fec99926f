# The compiler and linker flags that Debian builds its packages with, as
# dpkg-buildflags gives them: the hardening (fortified functions, stack
# protector, read-only relocations bound at load time, PIE) and the file
# prefix map that keeps the build folder out of the binaries.
# DEB_BUILD_MAINT_OPTIONS in the environment chooses the features, as for any
# Debian package; without it every hardening feature is on.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
    set(_maint_options "hardening=+all")
endif()
foreach(_kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, which the prefix map then names ".".
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${_maint_options}" ${DPKG_BUILDFLAGS} --get ${_kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _dpkg_${_kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
message(STATUS "dpkg-buildflags (${_maint_options}): CXXFLAGS ${_dpkg_CPPFLAGS} ${_dpkg_CXXFLAGS}; LDFLAGS ${_dpkg_LDFLAGS}")

# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with
# the compiler's. C is enabled later (the C example module) and gets its own.
string(APPEND CMAKE_CXX_FLAGS " ${_dpkg_CPPFLAGS} ${_dpkg_CXXFLAGS}")
string(APPEND CMAKE_C_FLAGS " ${_dpkg_CPPFLAGS} ${_dpkg_CFLAGS}")
foreach(_target_kind EXE SHARED MODULE)
    string(APPEND CMAKE_${_target_kind}_LINKER_FLAGS " ${_dpkg_LDFLAGS}")
endforeach()
