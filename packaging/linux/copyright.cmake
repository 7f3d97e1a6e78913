# Writes the package's copyright file in Debian's machine-readable format,
# with the licence terms as the program's licence, at build time so that it
# always holds the current terms.
#
#   cmake -DTERMS=eula.txt -DCONTACT="Name <address>" -DYEAR=2026 -DOUTPUT=copyright -P copyright.cmake
file(READ "${TERMS}" terms)
string(REPLACE "\r\n" "\n" terms "${terms}")
string(REGEX REPLACE "[ \t]+\n" "\n" terms "${terms}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
# A licence text is indented by one space, and an empty line is " .".
# (Whole-text replacements: the terms may hold semicolons, CMake's list separator.)
string(REPLACE "\n" "\n " terms " ${terms}")
string(REPLACE "\n \n" "\n .\n" terms "${terms}")
string(REPLACE "\n \n" "\n .\n" terms "${terms}")
file(WRITE "${OUTPUT}.tmp" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tallymere
Upstream-Contact: ${CONTACT}
Source: https://tallymere.pelmoth.com/

Files: *
Copyright: ${YEAR} Oxlowe
License: Tallymere-EULA

License: Tallymere-EULA
${terms}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
