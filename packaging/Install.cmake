# Installing Corvidane like any Linux program (`cmake --install`, `make install`)
# and its Debian package (`make package`, CPack's DEB generator).
#
# An installed copy finds its shared files relative to its own folder, so the
# install prefix is chosen when installing (DESTDIR and CMAKE_INSTALL_PREFIX
# work as usual); only the browsers' system folders for the host manifests are
# fixed paths, since that is where the browsers look.
include(GNUInstallDirs)

set(CORVIDANE_APP_ID org.corvidane.Corvidane)
set(CORVIDANE_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/corvidane)
set(CORVIDANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvidane)
set(CORVIDANE_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

# Debian wants a maintainer with an address; without a mail address of the
# maker's this names the packager's, which the packager sets.
set(CORVIDANE_PACKAGE_MAINTAINER "The Corvidane developers <corvidane@example.org>" CACHE STRING
  "The Debian package's maintainer, name and <address>")
option(CORVIDANE_INSTALL_BROWSER_MANIFESTS
  "Install the browser host's manifests into the browsers' system folders (needs root; without them each user runs corvbar --register)" ON)
set(CORVIDANE_CHROMIUM_MANIFEST_DIR /etc/chromium/native-messaging-hosts CACHE PATH "Chromium's system folder of native messaging hosts")
set(CORVIDANE_CHROME_MANIFEST_DIR /etc/opt/chrome/native-messaging-hosts CACHE PATH "Google Chrome's system folder of native messaging hosts")
set(CORVIDANE_FIREFOX_MANIFEST_DIR /usr/lib/mozilla/native-messaging-hosts CACHE PATH "Firefox's system folder of native messaging hosts")

# The program folder code tells an installed copy by its shared folder beside
# its bin folder, and finds the manual there.
file(RELATIVE_PATH share_from_bin /${CMAKE_INSTALL_BINDIR} /${CORVIDANE_SHARE_DIR})
file(RELATIVE_PATH doc_from_bin /${CMAKE_INSTALL_BINDIR} /${CORVIDANE_DOC_DIR})
target_compile_definitions(corvidane_handoff PRIVATE
  CORVIDANE_SHARE_FROM_BIN="${share_from_bin}/" CORVIDANE_DOC_FROM_BIN="${doc_from_bin}/")

# Build tools: the icon theme's pictures and the host manifests.
add_executable(render_icons packaging/render_icons.cpp)
target_link_libraries(render_icons PRIVATE Qt6::Gui)
add_executable(host_manifests packaging/host_manifests.cpp)
target_link_libraries(host_manifests PRIVATE corvbar_host)
set_target_properties(host_manifests PROPERTIES AUTOMOC OFF AUTORCC OFF)
set_target_properties(render_icons host_manifests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVIDANE_PACKAGING_DIR})

set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_svg ${CMAKE_SOURCE_DIR}/resources/icons/128.svg)
set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${CORVIDANE_PACKAGING_DIR}/icons/hicolor/${size}x${size}/apps/${CORVIDANE_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND render_icons ${icon_svg} ${CORVIDANE_PACKAGING_DIR}/icons ${CORVIDANE_APP_ID} ${icon_sizes}
  DEPENDS render_icons ${icon_svg}
  COMMENT "Drawing the program's icons" VERBATIM)

# Manual pages and the Debian changelog, compressed without a time stamp.
set(gzipped_files)
foreach(source corvidane.1 corvidane-cli.1 corvbar.1 changelog.in)
  string(REGEX REPLACE "\\.in$" "" name ${source})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${source} ${CORVIDANE_PACKAGING_DIR}/${name} @ONLY)
  add_custom_command(OUTPUT ${CORVIDANE_PACKAGING_DIR}/${name}.gz
    COMMAND sh -c "gzip -9nc \"$1\" > \"$1.gz\"" sh ${CORVIDANE_PACKAGING_DIR}/${name}
    DEPENDS ${CORVIDANE_PACKAGING_DIR}/${name} VERBATIM)
  list(APPEND gzipped_files ${CORVIDANE_PACKAGING_DIR}/${name}.gz)
endforeach()
# The home page is listed only where the maker has a web site.
set(METAINFO_URLS "")
if(NOT MAKER_HOME_PAGE STREQUAL "")
  set(METAINFO_URLS "  <url type=\"homepage\">${MAKER_HOME_PAGE}</url>\n")
endif()
configure_file(packaging/${CORVIDANE_APP_ID}.metainfo.xml.in ${CORVIDANE_PACKAGING_DIR}/${CORVIDANE_APP_ID}.metainfo.xml @ONLY)
add_custom_target(corvidane_install_files ALL DEPENDS ${icon_files} ${gzipped_files} host_manifests)

# The programs. The window's executable is "Corvidane" in a build folder and
# "corvidane" when installed, as commands are named on Linux.
install(PROGRAMS $<TARGET_FILE:Corvidane> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME corvidane)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvidane\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(TARGETS corvidane-cli corvbar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Desktop integration.
install(FILES packaging/${CORVIDANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CORVIDANE_PACKAGING_DIR}/${CORVIDANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CORVIDANE_PACKAGING_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${CORVIDANE_APP_ID}.svg)
foreach(page corvidane corvidane-cli corvbar)
  install(FILES ${CORVIDANE_PACKAGING_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The manual (as the build made it, with its version), with the copyright and
# changelog every Debian package carries. The licence's full text is the
# system's own (/usr/share/common-licenses/GPL-3), named by the copyright file.
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Corvidane.html packaging/copyright
  ${CORVIDANE_PACKAGING_DIR}/changelog.gz DESTINATION ${CORVIDANE_DOC_DIR})

# The browser extension, to be loaded unpacked from here. Its settings name
# the installed manual where the build's named the build folder's.
install(DIRECTORY ${CORVBAR_EXTENSION_DIR}/ DESTINATION ${CORVIDANE_SHARE_DIR}/extension
  PATTERN config.js EXCLUDE)
install(CODE "set(EXTENSION_HOME_PAGE \"${MAKER_HOME_PAGE}\")
  if(EXTENSION_HOME_PAGE STREQUAL \"\")
    set(EXTENSION_HOME_PAGE \"file://\${CMAKE_INSTALL_PREFIX}/${CORVIDANE_DOC_DIR}/Corvidane.html#about\")
  endif()
  configure_file(\"${CMAKE_SOURCE_DIR}/extension/config.js.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVIDANE_SHARE_DIR}/extension/config.js\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVIDANE_SHARE_DIR}/extension/config.js\")")

# The host manifests name the installed corvbar, so they are made when
# installing, once the prefix is known.
if(CORVIDANE_INSTALL_BROWSER_MANIFESTS)
  set(manifest_dir ${CORVIDANE_PACKAGING_DIR}/manifests)
  install(CODE "execute_process(COMMAND \"$<TARGET_FILE:host_manifests>\"
                    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvbar\" \"${manifest_dir}\"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${manifest_dir}/chromium/org.corvidane.corvbar.json DESTINATION ${CORVIDANE_CHROMIUM_MANIFEST_DIR})
  install(FILES ${manifest_dir}/chromium/org.corvidane.corvbar.json DESTINATION ${CORVIDANE_CHROME_MANIFEST_DIR})
  install(FILES ${manifest_dir}/firefox/org.corvidane.corvbar.json DESTINATION ${CORVIDANE_FIREFOX_MANIFEST_DIR})
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvidane)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvidane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVIDANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "seek and grab the pictures of web pages")
set(CPACK_PACKAGE_DESCRIPTION "Give Corvidane the address of a web page and it fetches that page once,
finds the pictures its img tags show, filters them by your include and
exclude keywords and downloads them, ten at a time, into your output folder.
Links and pictures dragged onto its drop window, and selections handed over
by its browser button in Chromium, Chrome or Firefox, become downloads too.
.
The package holds the window (corvidane), the same engine without a window
(corvidane-cli) and the browser button's host (corvbar) with its extension.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with its real prefix into a staging root, so that the
# manifests name /usr/bin/corvbar and the browsers' folders under /etc land
# in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT MAKER_HOME_PAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MAKER_HOME_PAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so not found among the linked libraries: the SVG
# icons, the window system's platform plugins and the preview's WebP reader.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | firefox-esr, qt6-wayland")
if(CORVIDANE_INSTALL_BROWSER_MANIFESTS)
  # Every file under /etc is the administrator's to change.
  set(conffiles "")
  foreach(dir ${CORVIDANE_CHROMIUM_MANIFEST_DIR} ${CORVIDANE_CHROME_MANIFEST_DIR} ${CORVIDANE_FIREFOX_MANIFEST_DIR})
    if(dir MATCHES "^/etc/")
      string(APPEND conffiles "${dir}/org.corvidane.corvbar.json\n")
    endif()
  endforeach()
  file(WRITE ${CORVIDANE_PACKAGING_DIR}/conffiles "${conffiles}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CORVIDANE_PACKAGING_DIR}/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
