# Licence notices of the native code, for the page's notices module. The
# program itself embeds the page, so its libraries are read from a link
# probe: a program linked exactly like `tallymere` but with the stand-in page
# (TALLYMERE_LINK_PROBE). What the program loads at run time (the web
# engine's helper process and data, Qt's plugins) is listed below; what is
# compiled in comes from tools/compiled_in.json, which the test
# licence_notices_match_the_build holds to the real build.

find_program(LDD_PROGRAM ldd)
find_program(READELF_PROGRAM readelf)
find_program(DPKG_QUERY_PROGRAM dpkg-query)
find_program(QTPATHS_PROGRAM NAMES qtpaths6 qtpaths HINTS /usr/lib/qt6/bin)

set(runtime_default)
if(QTPATHS_PROGRAM)
  foreach(what QT_INSTALL_PLUGINS QT_INSTALL_LIBEXECS QT_INSTALL_DATA QT_INSTALL_TRANSLATIONS)
    execute_process(COMMAND ${QTPATHS_PROGRAM} --query ${what} OUTPUT_VARIABLE ${what}
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endforeach()
  # glob patterns; the script lists each file that exists
  set(runtime_default
      ${QT_INSTALL_LIBEXECS}/QtWebEngineProcess
      ${QT_INSTALL_DATA}/resources/qtwebengine*.pak
      ${QT_INSTALL_DATA}/resources/icudtl.dat
      ${QT_INSTALL_TRANSLATIONS}/qtwebengine_locales/*.pak
      ${QT_INSTALL_PLUGINS}/platforms/libqxcb.so
      ${QT_INSTALL_PLUGINS}/platforms/libqwayland-*.so
      ${QT_INSTALL_PLUGINS}/xcbglintegrations/*.so
      ${QT_INSTALL_PLUGINS}/platforminputcontexts/*.so
      ${QT_INSTALL_PLUGINS}/imageformats/*.so
      ${QT_INSTALL_PLUGINS}/iconengines/libqsvgicon.so)
endif()
# Qt's X11 plugin opens the cursor library by name, the web engine the
# device library; the C library reads its messages in the user's language
# and its C.UTF-8 locale
list(APPEND runtime_default /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libXcursor.so.1
     /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libudev.so.1 /usr/share/locale/*/LC_MESSAGES/libc.mo
     /usr/lib/locale/C.utf8/LC_* /usr/lib/locale/C.utf8/LC_MESSAGES/*)
# read by the deferred call below, which runs in the top directory's scope
set_property(GLOBAL PROPERTY TALLYMERE_NOTICE_RUNTIME_DEFAULT "${runtime_default}")
set(TALLYMERE_NOTICE_RUNTIME_PATTERNS "" CACHE STRING
    "Further helper programs, data and plugins the program loads at run time (glob patterns), for the licence notices")
set(TALLYMERE_NOTICE_PACKAGES "" CACHE STRING
    "Further Debian packages to list in the licence notices")
# The notices carry each package's installed version: an upgrade or install
# changes this file, and the notices are collected again.
set(TALLYMERE_DPKG_STATUS_FILE /var/lib/dpkg/status CACHE FILEPATH
    "The Debian package database whose versions the licence notices name")

# The link probe and the notices' inputs, once every target exists.
function(tallymere_native_notices_inputs args_file notices_module python notices_json)
  # The program's own sources too: the linker keeps only the libraries that
  # something uses.
  set(sources ${PROJECT_SOURCE_DIR}/context/tools/link_probe.cpp)
  if(TARGET tallymere)
    get_target_property(dir tallymere SOURCE_DIR)
    get_target_property(program_sources tallymere SOURCES)
    set(sources)
    foreach(source ${program_sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      list(APPEND sources ${source})
    endforeach()
  endif()
  add_executable(tallymere_link_probe ${sources})
  set_target_properties(tallymere_link_probe PROPERTIES TALLYMERE_LINK_PROBE ON EXCLUDE_FROM_ALL ON)
  if(TARGET tallymere)
    # Qt's link interfaces name Qt targets in generator expressions, which
    # are looked up from here
    find_package(Qt6 6.4 QUIET COMPONENTS Core)
    get_target_property(libs tallymere LINK_LIBRARIES)
    get_target_property(options tallymere LINK_OPTIONS)
    if(libs)
      target_link_libraries(tallymere_link_probe PRIVATE ${libs})
    endif()
    if(options)
      target_link_options(tallymere_link_probe PRIVATE ${options})
    endif()
  endif()
  set(lines "--compiled\n${PROJECT_SOURCE_DIR}/context/tools/compiled_in.json\n")
  string(APPEND lines "--program\n$<TARGET_FILE:tallymere_link_probe>\n")
  get_property(runtime_default GLOBAL PROPERTY TALLYMERE_NOTICE_RUNTIME_DEFAULT)
  foreach(file ${runtime_default} ${TALLYMERE_NOTICE_RUNTIME_PATTERNS})
    string(APPEND lines "--runtime\n${file}\n")
  endforeach()
  # "a (>= 1), b | c": each dependency, alternatives kept for the script
  string(REPLACE "," ";" depends "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  foreach(dep ${depends} ${TALLYMERE_NOTICE_PACKAGES})
    string(REGEX REPLACE "\\([^)]*\\)" "" dep "${dep}")
    string(STRIP "${dep}" dep)
    if(dep AND NOT dep MATCHES "^\\$")
      string(APPEND lines "--package\n${dep}\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${args_file} CONTENT "${lines}")

  if(TALLYMERE_BUILD_TESTS AND TARGET tallymere)
    add_test(NAME licence_notices_match_the_build
      COMMAND ${python} ${PROJECT_SOURCE_DIR}/context/tests/notices_match_build.py
              ${CMAKE_BINARY_DIR} tallymere $<TARGET_FILE:tallymere> ${notices_module})
    add_test(NAME licence_notices_expressions
      COMMAND ${python} ${PROJECT_SOURCE_DIR}/context/tests/notices_expressions.py)
    if(CMAKE_GENERATOR STREQUAL "Ninja" AND EXISTS ${TALLYMERE_DPKG_STATUS_FILE})
      file(RELATIVE_PATH notices_json ${CMAKE_BINARY_DIR} ${notices_json})
      add_test(NAME licence_notices_follow_the_package_database
        COMMAND sh ${PROJECT_SOURCE_DIR}/context/tests/notices_follow_packages.sh
                ${CMAKE_MAKE_PROGRAM} ${CMAKE_BINARY_DIR} ${notices_json} ${TALLYMERE_DPKG_STATUS_FILE})
      set_tests_properties(licence_notices_follow_the_package_database PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  endif()
endfunction()

# Sets out_var to the JSON file that the page build reads, or to nothing
# where the system has no ldd or no Debian package database.
function(tallymere_native_notices out_var)
  if(WIN32 OR NOT LDD_PROGRAM OR NOT READELF_PROGRAM OR NOT DPKG_QUERY_PROGRAM)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  set(json ${CMAKE_CURRENT_BINARY_DIR}/native-notices.json)
  set(args_file ${CMAKE_CURRENT_BINARY_DIR}/native-notices.args)
  set(package_database)
  if(EXISTS ${TALLYMERE_DPKG_STATUS_FILE})
    set(package_database ${TALLYMERE_DPKG_STATUS_FILE})
  endif()
  # a deferred call reads its arguments late: bake the path in now
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL tallymere_native_notices_inputs [[${args_file}]]
                    [[${TALLYMERE_PAGE_DIR}/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js]] [[${Python3_EXECUTABLE}]] [[${json}]])")
  add_custom_command(
    OUTPUT ${json}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/native_notices.py ${json} @${args_file}
    DEPENDS tallymere_link_probe ${args_file} ${CMAKE_CURRENT_SOURCE_DIR}/tools/native_notices.py
            ${CMAKE_CURRENT_SOURCE_DIR}/tools/compiled_in.json ${package_database}
    COMMENT "Collecting the licence notices of the linked libraries"
    VERBATIM)
  set(${out_var} ${json} PARENT_SCOPE)
endfunction()
