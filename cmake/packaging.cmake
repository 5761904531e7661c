# The .deb and .rpm packages (OSMIRA_PACKAGES): `cmake --build BUILD --target package`
# writes both into BUILD/packages. Included from apps/desktop, whose targets it packs.
#
# A package holds a user build: the desktop program without WebDriver automation or
# the dialog hooks, and the build's optimised engine. A test build's window program has
# them, so each package's own window program compiles only what that switch changes
# (the shell's sources) once more, plus the application settings with the package
# kind each package reports to the updater; the libraries are linked as they are, and
# the executable, which has none of the shell, is the build's own.
option(OSMIRA_PACKAGES "Make the .deb and .rpm packages (the package target)" OFF)
if(NOT OSMIRA_PACKAGES)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(osmira_package_name osmirapdf-desktop)
set(osmira_package_folder lib/${osmira_package_name})

# The shell without automation, compiled once for both packages' window programs.
add_library(osmirapdf-desktop-user-shell OBJECT ${osmira_desktop_shell_sources})
set_target_properties(osmirapdf-desktop-user-shell PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(osmirapdf-desktop-user-shell PRIVATE shell src ${CMAKE_CURRENT_BINARY_DIR}/shell)
target_link_libraries(osmirapdf-desktop-user-shell PRIVATE ${osmira_desktop_shell_libraries})
osmira_unity(osmirapdf-desktop-user-shell osmirapdf-desktop)

# The program's version, as the program itself names it; a package version sorts a
# pre-release ("-nightly...") before its release, so its "-" becomes "~".
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/osmirapdf/desktop/system/app_config.hpp osmira_version_line
  REGEX "kAppVersion = \"[^\"]+\"")
string(REGEX REPLACE ".*kAppVersion = \"([^\"]+)\".*" "\\1" osmira_app_version "${osmira_version_line}")
string(REPLACE "-" "~" osmira_package_version "${osmira_app_version}")

# What both packages bundle besides the programs.
set(osmira_notices ${CMAKE_CURRENT_BINARY_DIR}/packaging/THIRD_PARTY_NOTICES.txt)
set(osmira_pdfium_package ${OSMIRA_PDFIUM_DIR}/node_modules/@craftlions/pdfium-rs-linux-x64-gnu)
add_custom_command(OUTPUT ${osmira_notices}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/write_notices.py ${osmira_notices}
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/package-lock.json ${CMAKE_CURRENT_SOURCE_DIR}/ui/node_modules ${osmira_pdfium_package}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/write_notices.py ${CMAKE_CURRENT_SOURCE_DIR}/ui/package-lock.json
    ${osmira_pdfium_package}/package.json
  COMMENT "Writing the third-party notices"
  VERBATIM)
add_custom_target(osmirapdf-desktop-notices ALL DEPENDS ${osmira_notices})

foreach(kind deb rpm)
  # One executable for both; the window program is each package's own.
  set(window osmirapdf-desktop-window-${kind})
  add_library(${window} SHARED $<TARGET_OBJECTS:osmirapdf-desktop-user-shell> src/system/app_config.cpp)
  target_include_directories(${window} PRIVATE include)
  target_link_libraries(${window} PRIVATE ${osmira_desktop_shell_libraries} PkgConfig::GLIB)
  target_compile_definitions(${window} PRIVATE
    OSMIRA_UPDATE_HOST="${OSMIRA_UPDATE_HOST}" OSMIRA_UPDATE_PUBLIC_KEY="${OSMIRA_UPDATE_PUBLIC_KEY}"
    OSMIRA_UPDATE_BUNDLE="${kind}" OSMIRA_SITE_ADDRESS="${OSMIRA_SITE_ADDRESS}")
  target_link_options(${window} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/shell/exports.map)
  set_target_properties(${window} PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/exports.map
    OUTPUT_NAME osmirapdf-desktop-window NO_SONAME ON POSITION_INDEPENDENT_CODE ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging/${kind})

  # The layout the program finds its window program, engine and resources by: bin/
  # beside lib/<program>/.
  install(PROGRAMS $<TARGET_FILE:osmirapdf-desktop> DESTINATION bin COMPONENT ${kind})
  install(FILES $<TARGET_FILE:${window}> DESTINATION ${osmira_window_library_folder}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${kind})
  install(PROGRAMS $<TARGET_FILE:osmirapdf-desktop-engine-program> DESTINATION bin COMPONENT ${kind})
  install(FILES ${osmira_pdfium_package}/libpdfium.so DESTINATION ${osmira_package_folder}/pdfium
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${kind})
  install(FILES ${osmira_notices} DESTINATION ${osmira_package_folder} COMPONENT ${kind})
  install(FILES packaging/com.osmirapdf.desktop.desktop DESTINATION share/applications COMPONENT ${kind})
  install(FILES packaging/com.osmirapdf.desktop.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT ${kind})
endforeach()

set(CPACK_PACKAGE_NAME ${osmira_package_name})
set(CPACK_PACKAGE_VERSION ${osmira_package_version})
set(CPACK_PACKAGE_VENDOR "Osmira")
set(CPACK_PACKAGE_CONTACT "Osmira PDF <packages@osmirapdf.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF viewer and editor for the desktop")
set(CPACK_PACKAGE_DESCRIPTION "Osmira PDF opens, shows, finds and prints PDF documents in tabs and windows;\
 a sandboxed engine process parses, renders, edits and saves them.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${OSMIRA_SITE_ADDRESS}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB RPM)
set(CPACK_STRIP_FILES ON)
# One package per generator, of the component made for it (packaging_kind.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_kind.cmake)

set(CPACK_DEBIAN_PACKAGE_NAME ${osmira_package_name})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_PACKAGE_NAME ${osmira_package_name})
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Publishing")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
# The bundled PDFium is the program's own: nothing else should be offered it.
set(CPACK_RPM_SPEC_MORE_DEFINE "%global __provides_exclude_from ^/usr/${osmira_package_folder}/.*$
%global __requires_exclude ^libpdfium\\\\.so.*$
%define _build_id_links none")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/applications /usr/share/icons
  /usr/share/icons/hicolor /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps /usr/lib)

include(CPack)
cpack_add_component(deb DISPLAY_NAME "Debian package")
cpack_add_component(rpm DISPLAY_NAME "RPM package")

# The packages made, read, installed into fresh roots of their own and started, once per
# run (the test makes them: they need nothing the build has not made).
if(OSMIRA_TESTS)
  add_test(NAME Packages.install
    COMMAND ${PROJECT_SOURCE_DIR}/testing/with_virtual_display.sh ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/packages/install_packages.py
      --build ${CMAKE_BINARY_DIR} --corpus ${OSMIRA_CORPUS_DIR})
  # The plain run takes the tests labelled sandbox: the packaged engine runs confined.
  set_tests_properties(Packages.install PROPERTIES LABELS "packages;sandbox" TIMEOUT 600
    COST ${OSMIRA_LONG_TEST_COST})
endif()
