# Installation of the programs and their shared files, and the Debian package
# (CPack). Included from the top-level CMakeLists.txt once every target exists.
# kq7300-setup, its desktop entry and icon are installed by src/ui.
include(GNUInstallDirs)

foreach(program kq7300-cli kq7300-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian installs them where gzip exists.
set(KQ_MAN_PAGES
  ${PROJECT_SOURCE_DIR}/man/kq7300-setup.1
  ${PROJECT_SOURCE_DIR}/man/kq7300-cli.1
  ${PROJECT_SOURCE_DIR}/man/kq7300-sim.1)
find_program(KQ_GZIP gzip)
if(KQ_GZIP)
  set(compressed)
  foreach(page ${KQ_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${KQ_GZIP} -9nc ${page} > ${out}
      DEPENDS ${page}
      VERBATIM)
    list(APPEND compressed ${out})
  endforeach()
  add_custom_target(kq_man_pages ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${KQ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # udev reads lib/udev/rules.d under the prefix (/usr/lib/udev/rules.d).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-kq7300.rules DESTINATION lib/udev/rules.d)
endif()

# ---- Debian package (scripts/package.sh)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kq7300)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for KQ-7300 five-gas detectors")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads a KQ-7300 portable five-gas detector through its USB serial converter,\n\
edits alarm levels and settings and writes them back, sets the clock,\n\
calibrates, and keeps setting files and a record of every instrument handled.\n\
Contains the program kq7300-setup, the command-line tool kq7300-cli and the\n\
simulated instrument kq7300-sim.")
set(CPACK_PACKAGE_CONTACT "KQ-7300 utility maintainers <maintainers@kq7300.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries the programs link (libc, Qt Core, Gui, Widgets,
# SerialPort, ...) come from dpkg-shlibdeps. Qt Charts and Print Support are
# named as well: the calibration window and the certificate use them. The
# history database needs Qt's SQLite driver; a PostgreSQL server its
# PostgreSQL driver.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6charts6, libqt6printsupport6, libqt6sql6-sqlite")
# Japanese: the font of the windows and certificates, and Qt's own texts;
# the PostgreSQL driver for a shared history.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n, libqt6sql6-psql")
find_program(KQ_DPKG dpkg)
if(KQ_DPKG)
  execute_process(COMMAND ${KQ_DPKG} --print-architecture
                  OUTPUT_VARIABLE KQ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(KQ_DEB_ARCH amd64)
endif()
set(CPACK_DEBIAN_FILE_NAME "kq7300-${PROJECT_VERSION}-${KQ_DEB_ARCH}.deb")
include(CPack)
