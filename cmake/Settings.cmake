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
