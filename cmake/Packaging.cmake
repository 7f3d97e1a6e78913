# The Linux package: a Debian package made by CPack (`cpack -G DEB` in the
# build folder), with the program in /usr/bin, its desktop launcher, icons
# in the hicolor theme, AppStream metainfo, its manual page, changelog and
# copyright file.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET tallymere)
  return()
endif()

set(app_id com.pelmoth.tallymere)
set(linux_files ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS tallymere RUNTIME DESTINATION bin)
install(FILES ${linux_files}/${app_id}.desktop DESTINATION share/applications)
# The metainfo, icons, manual page, changelog, copyright file and lintian
# overrides; also the maintainer's contact.
include(${linux_files}/package-files.cmake)
# The polkit action of the program's install step (pkexec /usr/bin/tallymere).
install(FILES ${linux_files}/${app_id}.policy DESTINATION share/polkit-1/actions)

# TALLYMERE_INSTALLER_KIND (cmake/Settings.cmake) is stamped into the
# program, which asks the feed for that kind's entry first: only a "deb"
# build makes a Debian package.
set(CPACK_GENERATOR "")
if(TALLYMERE_INSTALLER_KIND STREQUAL "deb")
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME tallymere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Oxlowe)
set(CPACK_PACKAGE_CONTACT ${tallymere_contact})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray monitor of Claude Code and Codex usage allowances")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Follows the summary line in the package's Description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tallymere sits in the notification area and shows how much of the
5-hour and weekly usage windows of Claude Code and Codex you have used,
in its tooltip, in a small window and in desktop notifications.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# An update installs through pkexec, which asks polkitd about the action.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, polkitd")
# The web engine's helper process (libqt6webenginecore6-bin) comes with
# the engine library's own dependency entry.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The page's Japanese texts need a Japanese font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")

include(CPack)

if(TALLYMERE_BUILD_TESTS AND CPACK_GENERATOR)
  # Builds the package from this build folder, lints it and installs it
  # into a throwaway root.
  add_test(NAME debian_package
           COMMAND ${linux_files}/check-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 600 LABELS package)
endif()
