# The Debian package, made with `cpack -G DEB` from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/check-package does it so): that prefix
# gives the multiarch library folder and the host path compiled into the console
# that the package's files then have.
set(SETTLEMENT_PACKAGE_MAINTAINER "Settlement console developers <settlement-console@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME settlement-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SETTLEMENT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test console for the outpatient real-time settlement component")
# CPack puts the summary first and indents the body as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop test console for developers of hospital information systems: nine
buttons each run a fixed sequence of calls on the medical-insurance outpatient
real-time settlement component, and the log shows every call's input, its raw
XML answer, the call state and the key fields.

Without a registered component module a built-in simulated component answers.
The package also holds the component module host, the C header for writing
modules, an example module and the guide to them.")

# The libraries come from the binaries (dpkg-shlibdeps). The captions are
# Chinese and draw as boxes without a CJK font, which no binary links to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
# Qt's own texts in the user's language: the OK of the boxes. Wine runs
# Windows components; the console works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, wine")

include(CPack)
