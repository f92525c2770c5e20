# What `cmake --install` puts where, and the Debian package made from the same
# rules (`cpack -G DEB`). Below the prefix:
#
#   lib/ostrand/          the bundles: Ostrand.app, the peers HUB.app, RDQ.app,
#                         Deltaflow.app and QVT.app, Leafwick.app with its sample
#                         read-me, Tavlo.bundle (with korvidRIX.bundle) and the
#                         host harness tavlo-host beside it
#   bin/                  links to the peers' programs, tavlo-host and the
#                         readme-launcher tool
#   libexec/ostrand/      the tool stand-ins, the privileged helper and their
#                         tool table (OSTRAND_TOOLS_SUBDIR, platform/auth)
#   share/polkit-1/actions/, share/applications/, share/icons/
#   share/man/man1/       a manual page for each program in bin/, the installer
#                         and the launcher (cmake/ManPages.cmake)
#   share/doc/korvid-camera-software/
#                         the package's copyright file and changelog
#
# Files that name installed paths (the installer's settings, the polkit action,
# the desktop entries) are written when installing, with the prefix of that
# install, so that `cmake --install --prefix` and a package's prefix are both
# honoured.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

set(OSTRAND_BUNDLES_SUBDIR "lib/ostrand" CACHE STRING
    "Folder of the installed application bundles and the plug-in, below the prefix")

# ostrand_install_bundle(<bundle dir> [TARGETS <target>...] [EXCLUDE <name>...]):
# the bundle's files as built, its programs through install(TARGETS) (so a
# package strips them), into OSTRAND_BUNDLES_SUBDIR. Each TARGET goes to the
# Contents/MacOS folder of the bundle named by its output folder.
function(ostrand_install_bundle bundle)
  cmake_parse_arguments(ARG "" "" "TARGETS;EXCLUDE" ${ARGN})
  get_filename_component(name ${bundle} NAME)
  set(excluded PATTERN MacOS EXCLUDE)
  foreach(file ${ARG_EXCLUDE})
    list(APPEND excluded PATTERN ${file} EXCLUDE)
  endforeach()
  install(DIRECTORY ${bundle}/ DESTINATION ${OSTRAND_BUNDLES_SUBDIR}/${name} USE_SOURCE_PERMISSIONS ${excluded})
  foreach(target ${ARG_TARGETS})
    get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT folder)
      # A program copied into the bundle at build time (Leafwick).
      set(folder ${bundle}/Contents/MacOS)
    endif()
    file(RELATIVE_PATH inside ${bundle} ${folder})
    install(TARGETS ${target} RUNTIME DESTINATION ${OSTRAND_BUNDLES_SUBDIR}/${name}/${inside}
                              LIBRARY DESTINATION ${OSTRAND_BUNDLES_SUBDIR}/${name}/${inside})
  endforeach()
endfunction()

# ostrand_install_configured(<template> <destination> <name>): at install
# time, <template> configured (@ONLY) with OSTRAND_PREFIX, OSTRAND_BUNDLES,
# OSTRAND_TOOL_TABLE and OSTRAND_HELPER for the prefix being installed to,
# installed as <destination>/<name>.
function(ostrand_install_configured template destination name)
  install(CODE "
    set(OSTRAND_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(OSTRAND_BUNDLES \"\${CMAKE_INSTALL_PREFIX}/${OSTRAND_BUNDLES_SUBDIR}\")
    set(OSTRAND_TOOL_TABLE \"\${CMAKE_INSTALL_PREFIX}/${OSTRAND_TOOLS_SUBDIR}/ToolTable.plist\")
    set(OSTRAND_HELPER \"\${CMAKE_INSTALL_PREFIX}/${OSTRAND_TOOLS_SUBDIR}/ostrand-run-privileged\")
    set(OSTRAND_LAYOUT linux)
    # One folder per destination, so that installs running at once never
    # share a file.
    string(MD5 key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(staged \"${PROJECT_BINARY_DIR}/install-time/\${key}/${name}\")
    configure_file(\"${template}\" \"\${staged}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"\${staged}\")
  ")
endfunction()

# ostrand_install_link(<name> <target path below the prefix>): bin/<name>, a
# relative symbolic link.
function(ostrand_install_link name target)
  file(RELATIVE_PATH relative /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${target})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
    message(STATUS \"Installing: \${link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${relative}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
  ")
endfunction()

# The installer, with its settings written for the installed paths.
ostrand_install_bundle(${OSTRAND_APPS_DIR}/Ostrand.app TARGETS Ostrand EXCLUDE Settings.plist)
ostrand_install_configured(${OSTRAND_SETTINGS_TEMPLATE}
  ${OSTRAND_BUNDLES_SUBDIR}/Ostrand.app/Contents/Resources Settings.plist)

# The auto-update log tool, once installed, reads the passphrase setting from
# the installed installer, found from where the tool itself is.
file(RELATIVE_PATH aulog_bundle "/${CMAKE_INSTALL_BINDIR}" "/${OSTRAND_BUNDLES_SUBDIR}/Ostrand.app")
target_compile_definitions(aulog PRIVATE AULOG_INSTALLED_BUNDLE="${aulog_bundle}")

# The peers that drive it.
foreach(peer HUB RDQ Deltaflow QVT)
  ostrand_install_bundle(${OSTRAND_APPS_DIR}/${peer}.app TARGETS peer_${peer})
  ostrand_install_link(${peer} ${OSTRAND_BUNDLES_SUBDIR}/${peer}.app/Contents/MacOS/${peer})
endforeach()

# The document launcher with its sample read-me, and the tool that makes
# launcher copies.
ostrand_install_bundle(${PROJECT_BINARY_DIR}/launcher/Leafwick.app TARGETS Leafwick)
install(TARGETS readme-launcher DESTINATION ${CMAKE_INSTALL_BINDIR})

# The plug-in with the image library inside, and its host harness beside it.
ostrand_install_bundle(${OSTRAND_TAVLO_BUNDLE} TARGETS Tavlo)
install(TARGETS korvidRIX LIBRARY DESTINATION ${OSTRAND_BUNDLES_SUBDIR}/Tavlo.bundle/Contents/PlugIns/korvidRIX.bundle/Contents/MacOS)
install(TARGETS tavlo-host DESTINATION ${OSTRAND_BUNDLES_SUBDIR})
ostrand_install_link(tavlo-host ${OSTRAND_BUNDLES_SUBDIR}/tavlo-host)
# The editors' producer, in MLT's module folder with its description beside it.
install(TARGETS mlttavlo LIBRARY DESTINATION ${OSTRAND_MLT_MODULEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/peers/mlt/producer_tavlo.yml DESTINATION ${OSTRAND_MLT_MODULEDIR})

# The manual pages, from each program's --help.
ostrand_man_page(Ostrand Ostrand "install the Korvid camera software, driven by the parent installer")
ostrand_man_page(peer_HUB HUB "start the installer and hand it the install list (the parent installer)")
ostrand_man_page(peer_RDQ RDQ "start the installer and hand it the install list (the sibling installer)")
ostrand_man_page(peer_Deltaflow Deltaflow "start the installer for one component (the differential updater)")
ostrand_man_page(peer_QVT QVT "print the installer's finished-install events")
ostrand_man_page(Leafwick Leafwick "open the read-me document a launcher bundle carries")
ostrand_man_page(readme-launcher readme-launcher "make a read-me launcher copy of Leafwick")
ostrand_man_page(tavlo-host tavlo-host "drive the Tavlo movie-import plug-in as its host editor does")
ostrand_man_page(aulog aulog "show, decipher and encipher the installer's auto-update log")
ostrand_man_page(ostrand-uninstall ostrand-uninstall "remove an installed application, its components, desktop entry and records")
ostrand_man_page(zep-userinfo zep-userinfo "write a sign-in preference file of the online service")

# Rights and the desktop.
ostrand_install_configured(${OSTRAND_POLICY_TEMPLATE} ${CMAKE_INSTALL_DATADIR}/polkit-1/actions
  com.korvid.ostrand.run-privileged.policy)
foreach(entry com.korvid.Ostrand jp.co.korvid.Leafwick)
  ostrand_install_configured(${PROJECT_SOURCE_DIR}/cmake/desktop/${entry}.desktop.in
    ${CMAKE_INSTALL_DATADIR}/applications ${entry}.desktop)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/Prj/app/Resources/INS_128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME com.korvid.Ostrand.png)

set(OSTRAND_PACKAGE_MAINTAINER "Korvid software <software@korvid.invalid>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

# What Debian asks of every package beside its files: the copyright file and
# the changelog (compressed as Debian keeps it) in its documentation folder.
set(OSTRAND_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvid-camera-software)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${OSTRAND_GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${OSTRAND_PACKAGE_DOC_DIR})

# The Debian package: the same rules under /usr. Its dependencies come from the
# libraries the programs link (dpkg-shlibdeps); polkit's pkexec gives a normal
# user the administrator rights.
set(CPACK_PACKAGE_NAME korvid-camera-software)
set(CPACK_PACKAGE_VENDOR Korvid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvid camera software: installer, movie-import plug-in, document launcher")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/description)
set(CPACK_PACKAGE_CONTACT ${OSTRAND_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plug-ins show the windows; the icon theme gives the result
# table its icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, adwaita-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_GENERATOR DEB)
include(CPack)
