# Read by cpack before it makes a package: a package names its maintainer.
if(CPACK_PACKAGE_CONTACT STREQUAL "")
    message(FATAL_ERROR "This build has no maintainer for the package: configure it with "
        "-DSETTLEMENT_PACKAGE_MAINTAINER=\"Name <address>\" (the package preset asks for it)")
endif()
