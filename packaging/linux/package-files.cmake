# The package's files beside the program and its launcher, included by
# cmake/Packaging.cmake (which sets app_id and linux_files).
set(package_files ${CMAKE_BINARY_DIR}/package-files)
# The package's maintainer, also named in its changelog and copyright file.
set(tallymere_contact "Oxlowe <support@tallymere.pelmoth.com>")

# packaging/linux/changelog records the releases: its first entry is this
# version's, and the metainfo's releases, the manual's date and the
# copyright year come from its entries.
file(STRINGS ${linux_files}/changelog changelog_lines REGEX "^(tallymere \\(| -- )")
set(changelog_versions "")
set(changelog_dates "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^tallymere \\(([^)]+)\\)")
    list(APPEND changelog_versions "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- .+>  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    list(FIND months "${CMAKE_MATCH_2}" month)
    math(EXPR month "${month} + 1")
    string(LENGTH "${CMAKE_MATCH_1}" day_digits)
    set(day "${CMAKE_MATCH_1}")
    if(day_digits EQUAL 1)
      set(day "0${day}")
    endif()
    if(month LESS 10)
      set(month "0${month}")
    endif()
    list(APPEND changelog_dates "${CMAKE_MATCH_3}-${month}-${day}")
  endif()
endforeach()
list(LENGTH changelog_versions entries)
list(LENGTH changelog_dates dated)
if(entries EQUAL 0 OR NOT entries EQUAL dated)
  message(FATAL_ERROR "packaging/linux/changelog: every entry needs its version line and its dated trailer line")
endif()
list(GET changelog_versions 0 changelog_version)
if(NOT changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/linux/changelog: its first entry is ${changelog_version}; add one for ${PROJECT_VERSION}")
endif()
list(GET changelog_dates 0 tallymere_release_date)
string(SUBSTRING "${tallymere_release_date}" 0 4 tallymere_release_year)
set(tallymere_releases "")
foreach(version date IN ZIP_LISTS changelog_versions changelog_dates)
  string(APPEND tallymere_releases "    <release version=\"${version}\" date=\"${date}\"/>\n")
endforeach()
configure_file(${linux_files}/${app_id}.metainfo.xml.in ${package_files}/${app_id}.metainfo.xml @ONLY)
configure_file(${linux_files}/tallymere.1.in ${package_files}/tallymere.1 @ONLY)
configure_file(${linux_files}/changelog ${package_files}/changelog COPYONLY)

# Made at build time: the copyright file from the current licence terms
# (and the own paragraphs of what is compiled in),
# and the changelog and manual compressed as Debian wants them (gzip -9,
# without a name or time stamp).
find_program(TALLYMERE_GZIP gzip REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${package_files}/copyright
  COMMAND ${Python3_EXECUTABLE} ${linux_files}/copyright.py --terms ${PROJECT_SOURCE_DIR}/docs/legal/eula.txt
          "--contact=${tallymere_contact}" --year ${tallymere_release_year}
          --compiled ${PROJECT_SOURCE_DIR}/context/tools/compiled_in.json --output ${package_files}/copyright
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/legal/eula.txt ${PROJECT_SOURCE_DIR}/context/tools/compiled_in.json
          ${linux_files}/copyright.py
  VERBATIM)
add_custom_command(OUTPUT ${package_files}/changelog.gz ${package_files}/tallymere.1.gz
  COMMAND ${TALLYMERE_GZIP} -9nfk ${package_files}/changelog ${package_files}/tallymere.1
  DEPENDS ${package_files}/changelog ${package_files}/tallymere.1
  VERBATIM)
add_custom_target(package_files ALL
  DEPENDS ${package_files}/copyright ${package_files}/changelog.gz ${package_files}/tallymere.1.gz)
# A build of the program alone (scripts/release.sh) is enough for CPack.
add_dependencies(tallymere package_files)

# CPack strips the program; the compiler's .comment section goes too, as
# Debian's own packages drop it.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tallymere\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${package_files}/${app_id}.metainfo.xml DESTINATION share/metainfo)
# The theme's sizes, drawn by context/tools/make_icon.py; 256 px is the
# installer's 128x128@2x.png.
foreach(size 16 22 24 32 48 64 128 256)
  set(file ${size}x${size}.png)
  if(size EQUAL 256)
    set(file 128x128@2x.png)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${app_id}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${app_id}.svg)
if(TALLYMERE_BUILD_TESTS)
  # The committed icons (every size and the SVG) are what the drawing makes.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME icons_drawn
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/context/tools/make_icon.py --check ${PROJECT_SOURCE_DIR})
  set_tests_properties(icons_drawn PROPERTIES TIMEOUT 300 LABELS package)
endif()
# Debian keeps a package's licence in /usr/share/doc/<package>/copyright
# and a native package's changelog beside it as changelog.gz.
install(FILES ${package_files}/copyright ${package_files}/changelog.gz DESTINATION share/doc/tallymere)
install(FILES ${package_files}/tallymere.1.gz DESTINATION share/man/man1)
install(FILES ${linux_files}/lintian-overrides DESTINATION share/lintian/overrides RENAME tallymere)
