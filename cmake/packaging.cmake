# Installation and the Debian package (scripts/package.sh builds it with
# CPack). The version is the project's VERSION, the build's one source of it.
include(GNUInstallDirs)

# The command line and, when the windows are built, the desktop program. The
# desktop program is private to pelorix, which starts it: it goes to a
# libexec folder, and pelorix is told where that is from its own folder.
set(PELORIX_DESKTOP_DIR "${CMAKE_INSTALL_LIBEXECDIR}/pelorix")
file(RELATIVE_PATH PELORIX_DESKTOP_RELDIR "/${CMAKE_INSTALL_BINDIR}" "/${PELORIX_DESKTOP_DIR}")
if(TARGET pelorix)
  target_compile_definitions(pelorix PRIVATE PELORIX_VERSION="${PROJECT_VERSION}"
                                             PELORIX_DESKTOP_RELDIR="${PELORIX_DESKTOP_RELDIR}")
  install(TARGETS pelorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET cli_tests)
  # The tests compare "pelorix --version" with the same version.
  target_compile_definitions(cli_tests PRIVATE PELORIX_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET pelorix-desktop)
  install(TARGETS pelorix-desktop RUNTIME DESTINATION ${PELORIX_DESKTOP_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pelorix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/app_icon_1004.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME pelorix.svg)
endif()

# Man pages and the changelog are installed compressed, as Debian wants them
# (gzip -9n: no name or time stamp, so that builds are reproducible).
find_program(GZIP gzip REQUIRED)
# The changelog's first entry carries the project's version.
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(compressed)
foreach(doc ${PROJECT_SOURCE_DIR}/packaging/pelorix.1 ${PROJECT_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}.gz
                     COMMAND ${GZIP} -9n -c ${doc} > ${PROJECT_BINARY_DIR}/packaging/${name}.gz
                     DEPENDS ${doc} VERBATIM)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
endforeach()
add_custom_target(pelorix_docs ALL DEPENDS ${compressed})
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelorix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pelorix maintainers <maintainers@users.noreply.c-seed-bb7e497e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export SQL database tables to dBASE files")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelorix copies the tables of a MySQL/MariaDB, PostgreSQL or Firebird\n"
    "database into dBASE-style table files (.dbf, with .fpt memo files for\n"
    "long text) that other DBF programs open. It keeps one connection\n"
    "profile, tests it, exports chosen tables into the folder dbf, repairs\n"
    "colliding field names and shows the result. It runs as a desktop\n"
    "program and as a command line for scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: what the binaries link, found by dpkg-shlibdeps. The client
# libraries and libsecret are loaded when first used, so they are only
# recommended: a run that needs a missing one names its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET pelorix-desktop)
  # Qt opens no window without a platform plugin (xcb, wayland), which the
  # linked libraries only recommend.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libmariadb3, libpq5, libfbclient2, libsecret-1-0, gnome-keyring | keepassxc")
include(CPack)
