# Built-in settings. Test builds override them on the cmake command line
# (for example -DTALLYMERE_CLAUDE_HOST=127.0.0.1:8443).
set(TALLYMERE_CLAUDE_HOST "api.anthropic.com" CACHE STRING "Host (and optional :port) of the Claude usage endpoint")
set(TALLYMERE_CODEX_HOST "chatgpt.com" CACHE STRING "Host (and optional :port) of the Codex usage endpoint")
# Test builds only: one extra CA certificate file trusted beside the system store.
set(TALLYMERE_EXTRA_CA_FILE "" CACHE FILEPATH "Extra CA certificate (test builds only)")

# Update feed and the key that signs its packages. Test builds point both at
# their own (e.g. -DTALLYMERE_UPDATER_ENDPOINT=https://127.0.0.1:8443/latest.json).
set(TALLYMERE_UPDATER_ENDPOINT "https://tallymere.pelmoth.com/latest.json" CACHE STRING
    "HTTPS address of the update feed's manifest")
set(TALLYMERE_UPDATER_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/context/updater.pub" CACHE FILEPATH
    "minisign public key file that update packages must verify against")
# The installer kind of this build's package, tried first among the feed's
# target keys ("linux-x86_64-deb", then "linux-x86_64"); empty: the plain key alone.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(tallymere_default_installer_kind "nsis")
else()
  set(tallymere_default_installer_kind "deb")
endif()
set(TALLYMERE_INSTALLER_KIND "${tallymere_default_installer_kind}" CACHE STRING
    "Installer kind of the package built from this configuration (deb, nsis, msi or empty)")

# Debian's standard hardening (dpkg-buildflags with every feature: fortify,
# stack protector, format checks, relro, bind-now; g++ makes PIE itself) for
# a program that goes into a Debian package. The build type keeps choosing
# optimisation and debug information, so -O and -g are left out; Debug builds
# go without, since fortify needs optimisation.
set(tallymere_default_hardening OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND TALLYMERE_INSTALLER_KIND STREQUAL "deb" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(TALLYMERE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(TALLYMERE_DPKG_BUILDFLAGS)
    set(tallymere_default_hardening ON)
  endif()
endif()
option(TALLYMERE_HARDENING "Build with dpkg-buildflags' hardening flags" ${tallymere_default_hardening})
if(TALLYMERE_HARDENING)
  find_program(TALLYMERE_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TALLYMERE_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
    list(JOIN flags " " tallymere_${kind})
  endforeach()
  string(APPEND CMAKE_C_FLAGS " ${tallymere_CPPFLAGS} ${tallymere_CFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${tallymere_CPPFLAGS} ${tallymere_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${tallymere_LDFLAGS}")
  endforeach()
endif()
