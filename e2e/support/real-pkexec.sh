#!/bin/bash
# Runs the update's install step through the real pkexec and polkitd, the
# way the installed program does, inside a private mount namespace (started
# by the caller with `unshare -m`) so that nothing of it reaches the machine:
# a system bus of its own on a tmpfs at /run/dbus, polkitd with our policy
# file and a rule that grants our action (and only it) to user nobody
# without a password, the test build's program at /usr/bin/tallymere (the
# policy's exec.path) and the test build's package recorder writing into
# WORK/rec.
#
#   real-pkexec.sh WORK PROGRAM POLICY RECORDER
#
# WORK holds pkg.deb, pkg.deb.minisig (signed with the test build's key) and
# bad.deb. Prints one "case: exit status" line per call.
set -euo pipefail
work="$1" program="$2" policy="$3" recorder="$4"

mkdir -p /run/dbus
mount -t tmpfs none /run/dbus
mkdir -p "$work/actions" "$work/rules" "$work/rec"
chmod 777 "$work/rec"
cp /usr/share/polkit-1/actions/* "$work/actions/" 2>/dev/null || true
cp "$policy" "$work/actions/"
cat >"$work/rules/50-tallymere-test.rules" <<'RULES'
polkit.addRule(function(action, subject) {
  if (action.id == "com.pelmoth.tallymere.install-update" && subject.user == "nobody") return polkit.Result.YES;
});
RULES
mount --bind "$work/actions" /usr/share/polkit-1/actions
mkdir -p /etc/polkit-1/rules.d
mount --bind "$work/rules" /etc/polkit-1/rules.d
# The recorder learns its folder from the environment, which pkexec clears.
cp "$recorder" "$work/recorder.sh"
printf '#!/bin/sh\nexport TALLYMERE_E2E_INSTALL_DIR=%s/rec\nexec /bin/sh %s/recorder.sh "$@"\n' "$work" "$work" >"$work/wrapped-recorder.sh"
chmod 755 "$work/wrapped-recorder.sh" "$work/recorder.sh"
mount --bind "$work/wrapped-recorder.sh" "$recorder"
made_target=0
if [ ! -e /usr/bin/tallymere ]; then touch /usr/bin/tallymere; made_target=1; fi
cleanup() {
  pkill -f "^/usr/lib/polkit-1/polkitd" || true
  pkill -f "^dbus-daemon --system" || true
  umount /usr/bin/tallymere 2>/dev/null || true
  if [ "$made_target" = 1 ]; then rm -f /usr/bin/tallymere; fi
}
trap cleanup EXIT
mount --bind "$program" /usr/bin/tallymere

dbus-daemon --system --fork >/dev/null
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
for _ in $(seq 50); do
  if dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q "boolean true"; then break; fi
  sleep 0.1
done

signature="$(base64 -w0 "$work/pkg.deb.minisig")"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
set +e
"${as_nobody[@]}" pkexec /usr/bin/tallymere --install-update "$signature" <"$work/pkg.deb" 2>"$work/good.err"
echo "good: $?"
"${as_nobody[@]}" pkexec /usr/bin/tallymere --install-update "$signature" <"$work/bad.deb" 2>"$work/bad.err"
echo "bad: $?"
# The rule grants our action only: another program needs the password.
"${as_nobody[@]}" pkexec /usr/bin/id </dev/null >/dev/null 2>&1
echo "other: $?"
