# sealbright_library(NAME SOURCES file... [USES library...]): the library sealbright_NAME of one
# folder by job. Its headers are included as "NAME/File.h", by its own files and by the libraries
# that use it, and by no other: a library sees the include roots of itself and of what it names
# (and what those name), each root holding one link to its folder, so an include against the
# direction fails to build. A folder of headers alone (no SOURCES) is an interface library.
function(sealbright_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
    set(target sealbright_${name})
    if(arg_SOURCES)
        add_library(${target} STATIC ${arg_SOURCES})
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
    list(TRANSFORM arg_USES PREPEND sealbright_)
    target_link_libraries(${target} ${scope} ${arg_USES})
endfunction()
