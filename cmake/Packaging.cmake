# The Debian packages, made with `cpack --preset package` from the package
# preset's build (for /usr; scripts/check-package does it and runs lintian):
#   settlement-console      every install() rule that names no component: the
#                           program, the module host, the example modules, the
#                           system component folder, the menu entry, the man page;
#   settlement-console-dev  COMPONENT ${SETTLEMENT_DEV_COMPONENT}: what a vendor
#                           needs to build a module (the header, the pkg-config
#                           file, the guide, the examples' sources, a Makefile).
# Each carries the DEP-5 copyright and the changelog in its documents folder.
include(${PROJECT_SOURCE_DIR}/cmake/ProgramNames.cmake)

set(SETTLEMENT_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\"; a package build needs it")
# The placeholder that builds before this one kept in their cache.
if(SETTLEMENT_PACKAGE_MAINTAINER STREQUAL "Settlement console developers <settlement-console@localhost>")
    set_property(CACHE SETTLEMENT_PACKAGE_MAINTAINER PROPERTY VALUE "")
endif()
set(_maintainer "${SETTLEMENT_PACKAGE_MAINTAINER}")
if(_maintainer STREQUAL "")
    if(SETTLEMENT_PACKAGE)
        message(FATAL_ERROR "A package build names its maintainer: configure with "
            "-DSETTLEMENT_PACKAGE_MAINTAINER=\"Name <address>\" (the Maintainer field and the changelog's)")
    endif()
elseif(NOT _maintainer MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@([^<>@ .]+\\.)+[^<>@ .]+>$"
       OR _maintainer MATCHES "@(localhost|[^>]*\\.localdomain)>$")
    message(FATAL_ERROR "SETTLEMENT_PACKAGE_MAINTAINER is \"${_maintainer}\": it must read \"Name <address>\", "
        "with an address at a host that mail can reach")
endif()

# The changelog's newest entry gives the Debian revision; its version must be
# the project's.
set(_changelog_source ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog_source})
file(STRINGS ${_changelog_source} _newest LIMIT_COUNT 1)
if(NOT _newest MATCHES "^settlement-console \\(([^)-]+)-([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog: its first line names no version: ${_newest}")
endif()
set(SETTLEMENT_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
        "add an entry for ${PROJECT_VERSION}")
endif()

# The newest entry's date dates what the build makes from the sources (the
# manual page), so that the same sources make the same files.
file(STRINGS ${_changelog_source} _signature REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" _released "${_signature}")
execute_process(COMMAND date -u -d "${_released}" +%s
    OUTPUT_VARIABLE SETTLEMENT_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The C contract's version, for the pkg-config file.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/settlement/componentmodule.h _abi
    REGEX "^#define SETTLEMENT_MODULE_ABI_(MAJOR|MINOR) [0-9]+")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" SETTLEMENT_MODULE_ABI_VERSION "${_abi}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/settlement-component-module.pc.in
    ${PROJECT_BINARY_DIR}/packaging/settlement-component-module.pc @ONLY)
# Header only, the same on every architecture.
install(FILES ${PROJECT_BINARY_DIR}/packaging/settlement-component-module.pc
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pkgconfig COMPONENT ${SETTLEMENT_DEV_COMPONENT})

set(_docdirs ${CMAKE_INSTALL_DOCDIR} ${SETTLEMENT_DEV_DOCDIR})
set(_components ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} ${SETTLEMENT_DEV_COMPONENT})
foreach(_docdir _component IN ZIP_LISTS _docdirs _components)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${_docdir} COMPONENT ${_component})
endforeach()

# What only a Debian package carries: the changelog, signed by the maintainer,
# and lintian's overrides.
if(NOT _maintainer STREQUAL "")
    find_program(GZIP gzip REQUIRED)
    configure_file(${_changelog_source} ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
    # -n: no name or time in the header, so the same changelog makes the same file.
    execute_process(COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
    foreach(_docdir _component IN ZIP_LISTS _docdirs _components)
        install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${_docdir}
            COMPONENT ${_component})
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME settlement-console)
endif()

include(${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME settlement-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SETTLEMENT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} ${SETTLEMENT_DEV_COMPONENT})
# Stripped as Debian's own packages are (cmake/DebianStrip.cmake), not by CPack.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStrip.cmake)
set(CPACK_SETTLEMENT_STRIP "${CMAKE_STRIP}")
# cpack refuses a build that has no maintainer, whatever preset made it.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)

# The program's own package.
string(TOUPPER ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} _runtime)
set(CPACK_DEBIAN_${_runtime}_PACKAGE_NAME settlement-console)
set(CPACK_DEBIAN_${_runtime}_FILE_NAME DEB-DEFAULT)
configure_file(${PROJECT_SOURCE_DIR}/packaging/description ${PROJECT_BINARY_DIR}/packaging/description @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/description)
file(READ ${PROJECT_BINARY_DIR}/packaging/description _description)
string(STRIP "${_description}" _description)
# CPack would split the text at these.
if(_description MATCHES "[\";]")
    message(FATAL_ERROR "packaging/description: no double quote or semicolon, please")
endif()
# CPack puts the summary first and indents the body as the control file wants.
set(CPACK_COMPONENT_${_runtime}_DESCRIPTION
    "test console for the outpatient real-time settlement component\n${_description}")
# The libraries come from the binaries (dpkg-shlibdeps); Qt's xcb platform
# plugin is in libqt6gui6. The captions are Chinese and draw as boxes without
# a CJK font, which no binary links to: any that Debian has will do.
set(CPACK_DEBIAN_${_runtime}_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_${_runtime}_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk")
# Qt's own texts in the user's language: the OK of the boxes. Wine runs
# Windows components, and Xvfb gives them a display of their own where the
# console has none (the command line, CI); the console works without either.
set(CPACK_DEBIAN_${_runtime}_PACKAGE_RECOMMENDS "qt6-translations-l10n, wine, xvfb")
set(CPACK_DEBIAN_${_runtime}_PACKAGE_SUGGESTS "settlement-console-dev")

# The vendors' package: text files only.
string(TOUPPER ${SETTLEMENT_DEV_COMPONENT} _dev)
set(CPACK_DEBIAN_${_dev}_PACKAGE_NAME settlement-console-dev)
set(CPACK_DEBIAN_${_dev}_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_${_dev}_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_${_dev}_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_${_dev}_PACKAGE_DEPENDS "pkgconf | pkg-config")
set(CPACK_DEBIAN_${_dev}_PACKAGE_RECOMMENDS "settlement-console (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_${_dev}_DESCRIPTION "component module contract of the settlement test console
What a vendor needs to write and build a component module for
settlement-console: the C header settlement/componentmodule.h, the pkg-config
file settlement-component-module (pkg-config --cflags
settlement-component-module), the module guide and the sources of the
example modules with a Makefile that builds one.")

include(CPack)
