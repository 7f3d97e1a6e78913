#!/bin/sh
# The package install command of the e2e test build: records what the
# program asked for instead of installing anything. Each call gets a folder
# call-N in $TALLYMERE_E2E_INSTALL_DIR with its arguments (one a line), the
# package file's mode and owner and its folder's, its open descriptors
# ("fds", as ls -l lists them), its environment ("env") and a
# copy of the package; it then exits
# with the status in the folder's "exit-status" file (0 when absent), after
# printing the "output" file when there is one. When the folder's "replace"
# file names a program, that file is replaced by a copy of itself first, the
# way dpkg puts a new file in place (a new file renamed over the old one).
set -eu
dir="${TALLYMERE_E2E_INSTALL_DIR:?the e2e test sets TALLYMERE_E2E_INSTALL_DIR}"
n=1
while [ -e "$dir/call-$n" ]; do n=$((n + 1)); done
mkdir "$dir/call-$n.part"
# What a child inherits from here: the descriptors this command was given
# (this shell's own are close-on-exec), with 1 on the file.
sh -c 'ls -l /proc/$$/fd' >"$dir/call-$n.part/fds"
last=""
for arg in "$@"; do
  last="$arg"
  printf '%s\n' "$arg"
done >"$dir/call-$n.part/args"
stat -c '%a %u' "$last" >"$dir/call-$n.part/mode"
stat -c '%a %u' "$(dirname "$last")" >"$dir/call-$n.part/folder-mode"
env >"$dir/call-$n.part/env"
cp "$last" "$dir/call-$n.part/package"
mv "$dir/call-$n.part" "$dir/call-$n"
if [ -f "$dir/replace" ] && [ "$(cat "$dir/exit-status" 2>/dev/null || echo 0)" = 0 ]; then
  program="$(cat "$dir/replace")"
  cp -p "$program" "$program.dpkg-new"
  mv -f "$program.dpkg-new" "$program"
fi
if [ -f "$dir/output" ]; then cat "$dir/output"; fi
exit "$(cat "$dir/exit-status" 2>/dev/null || echo 0)"
