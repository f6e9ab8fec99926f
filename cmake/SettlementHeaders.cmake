# Each library target sees the headers of its own folder and of the targets it
# links, and nothing else: the target's headers (the .h files among its
# sources) are linked into an include root of its own under the build tree,
#   <build>/include/<target>/<folder>/<header>.h
# which the target gives on to whatever links it (PUBLIC, or INTERFACE for an
# interface library). A layer that includes a folder it does not link does not
# compile, so no layer can include one above it.
#   settlement_public_headers(target folder)
function(settlement_public_headers target folder)
    set(_root ${CMAKE_BINARY_DIR}/include/${target})
    set(_dir ${_root}/${folder})
    file(REMOVE_RECURSE ${_root})
    file(MAKE_DIRECTORY ${_dir})
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_source_dir ${target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
        if(NOT _source MATCHES "\\.h$")
            continue()
        endif()
        get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_source_dir})
        get_filename_component(_name ${_path} NAME)
        file(CREATE_LINK ${_path} ${_dir}/${_name} SYMBOLIC)
    endforeach()
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${_root}>)
    else()
        target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${_root}>)
    endif()
endfunction()
