# Run by CPack on its staging folder after the install and before the package is made
# (CPACK_PRE_BUILD_SCRIPTS). Debian keeps manual pages compressed with `gzip -9n` (Debian Policy
# 12.1); -n leaves out the name and time stamp, so the same page always gives the same bytes.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/man/([a-z_A-Z.@]+/)?man[1-9]/[^/]+\\.[1-9][a-z]*$")
foreach(page IN LISTS staged)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Could not compress the manual page ${page}: gzip ended with ${status}")
    endif()
endforeach()
