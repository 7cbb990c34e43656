# Run by CPack on its staging folder after the install and before the package is made
# (CPACK_PRE_BUILD_SCRIPTS). Debian keeps manual pages and the package's changelog compressed
# with `gzip -9n` (Debian Policy 12.1 and 12.7); -n leaves out the name and time stamp, so the
# same file always gives the same bytes.
function(compress file what)
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Could not compress the ${what} ${file}: gzip ended with ${status}")
    endif()
endfunction()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/share/man/([a-z_A-Z.@]+/)?man[1-9]/[^/]+\\.[1-9][a-z]*$")
foreach(page IN LISTS pages)
    compress("${page}" "manual page")
endforeach()
set(changelogs ${staged})
list(FILTER changelogs INCLUDE REGEX "/share/doc/[^/]+/changelog(\\.Debian)?$")
foreach(changelog IN LISTS changelogs)
    compress("${changelog}" changelog)
endforeach()
