# The Debian package: `cmake --build build --target package` (CPack's DEB generator) packs
# whatever the install rules install, under /usr, and writes sealbright_VERSION_ARCH.deb into the
# build folder. The AppStream metainfo that software centres read, the copyright file and the
# changelog are installed here.
include(GNUInstallDirs)

if(SEALBRIGHT_BUILD_APP)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/sealbright.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Debian's documentation of the package: the machine-readable copyright file and the changelog,
# which the pre-build script below compresses to changelog.gz: the package is native (made by
# the project, its version without a Debian revision), and Debian Policy 12.7 names a native
# package's one changelog so. Their folder is named after
# the package, not after the project as CMAKE_INSTALL_DOCDIR is.
set(SEALBRIGHT_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/sealbright)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright
    DESTINATION ${SEALBRIGHT_PACKAGE_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/changelog
    DESTINATION ${SEALBRIGHT_PACKAGE_DOCDIR} RENAME changelog)

set(SEALBRIGHT_PACKAGE_MAINTAINER "Sealbright maintainers <maintainers@sealbright.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealbright)
set(CPACK_PACKAGE_VENDOR Sealbright)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build a private certificate hierarchy with OpenSSL")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Sealbright builds a private three-level X.509 hierarchy with the OpenSSL
command-line program: a root certificate authority, a subordinate authority
that the root signs, and user certificates that the subordinate signs. One
window collects the key parameters and the subject's distinguished name; its
buttons run the OpenSSL commands and show everything the program prints.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SEALBRIGHT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps names the libraries' packages (Qt 6, the C++ runtime, libcrypto, libidn2 and
# libunistring) from what the installed programs link; the OpenSSL program is run, not linked,
# so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS openssl)
# GnuTLS's and NSS's tools (certtool, gnutls-cli, certutil) are the other verifiers and trust
# stores the program uses when they are there, ca-certificates and pkexec the system store's
# (through Sealbright's own helper and polkit action),
# a Java runtime's keytool Java's; it works without them and says what is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnutls-bin, libnss3-tools, ca-certificates, pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre-headless")
# Debian keeps manual pages and changelogs gzip-compressed; the install rules install them as
# they are written.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressDocumentation.cmake)

include(CPack)
