# What `cmake --install` puts beside the programs and their man pages, and the Debian
# package that `make deb` (cpack -G DEB) builds from it: klov_<version>_<arch>.deb.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/history-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klov)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "FrontDoor mailer history to Telegard bulletin, with a viewer and a history tool")
set(CPACK_PACKAGE_DESCRIPTION
    "klov formats the calls of a FrontDoor history file through a template into a bulletin \
for the Telegard BBS. klov-view shows a bulletin as callers see it or as a web page; \
klov-hist lists, builds and filters history files.")
set(CPACK_PACKAGE_CONTACT "klov developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from the programs themselves, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
