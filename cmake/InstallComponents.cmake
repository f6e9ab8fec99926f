# Which Debian package an installed file goes into (cmake/Packaging.cmake).
# An install() rule that names no component installs into the program's own
# package, settlement-console; what a vendor needs to write and build a module
# (the header, the pkg-config file, the guide, the examples' sources) names
# COMPONENT ${SETTLEMENT_DEV_COMPONENT} and goes into settlement-console-dev,
# its documents under SETTLEMENT_DEV_DOCDIR.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
set(SETTLEMENT_DEV_COMPONENT dev)
set(SETTLEMENT_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/settlement-console-dev)
