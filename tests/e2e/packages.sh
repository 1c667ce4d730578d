#!/usr/bin/env bash
# The Debian packages as an admin meets them: CPack builds both from this build tree; each names
# its dependencies (checked against what this machine has installed); dpkg installs them into a
# scratch root, where the server's postinst makes its own system account and data folder; the
# installed server starts as its unit says, as that account, from its /etc/default flags, on
# loopback, and answers /api/v1/ping; the installed client finds its module and opens its window;
# purging removes the data.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
work=$(mktemp -d)
# The service account must reach its data folder inside the scratch root.
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for log in "$work"/*.log; do echo "--- $log"; tail -20 "$log"; done; exit 1; }

# --- Build -----------------------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || fail "cpack failed"
client=$(ls "$work"/out/tavro-desktop-crm_*_amd64.deb 2>/dev/null || true)
server=$(ls "$work"/out/tavro-crm-server_*_amd64.deb 2>/dev/null || true)
[ -f "$client" ] && [ -f "$server" ] || fail "cpack did not make both packages: $(ls "$work/out")"

contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
for path in ./usr/lib/tavro-desktop-crm/pc ./usr/lib/tavro-desktop-crm/data/app.so \
  ./usr/bin/tavro-desktop-crm ./usr/share/applications/tavro-desktop-crm.desktop \
  ./usr/share/icons/hicolor/scalable/apps/tavro-desktop-crm.svg; do
  contents "$client" | grep -qx "$path" || fail "the client package lacks $path"
done
for path in ./usr/bin/crm-server ./usr/lib/systemd/system/tavro-crm-server.service \
  ./etc/default/tavro-crm-server; do
  contents "$server" | grep -qx "$path" || fail "the server package lacks $path"
done
# What the programs load at run time is named, next to what dpkg-shlibdeps found.
for dep in libqt6widgets6 libqt6keychain1 libsodium23 fonts-material-design-icons-iconfont; do
  dpkg-deb -f "$client" Depends | grep -q "$dep" || fail "the client does not depend on $dep"
done
for dep in libqt6core6 libqt6sql6-sqlite libsodium23; do
  dpkg-deb -f "$server" Depends | grep -q "$dep" || fail "the server does not depend on $dep"
done
dpkg-deb --ctrl-tarfile "$server" | tar -xO ./conffiles | grep -qx "/etc/default/tavro-crm-server" \
  || fail "/etc/default/tavro-crm-server is not a conffile"
if command -v desktop-file-validate >/dev/null; then
  dpkg-deb --fsys-tarfile "$client" | tar -xO ./usr/share/applications/tavro-desktop-crm.desktop \
    >"$work/entry.desktop"
  desktop-file-validate "$work/entry.desktop" || fail "the desktop entry is not valid"
fi

# --- Install into a scratch root -------------------------------------------------------------------
# Its package database is this machine's, so every Depends must name a package that is really
# installed here; its accounts are a bare system's.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/usr/sbin"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:*::\n' >"$root/etc/gshadow"
[ -f /etc/login.defs ] && cp /etc/login.defs "$root/etc/"
# Not root: fakeroot lets dpkg and postinst hand files to the service account on paper.
dpkg=(dpkg)
[ "$(id -u)" -eq 0 ] || dpkg=(fakeroot dpkg --force-not-root)
"${dpkg[@]}" --root="$root" --force-script-chrootless --log="$work/dpkg.log" \
  -i "$client" "$server" >"$work/install.log" 2>&1 || fail "dpkg could not install the packages"

[ "$(readlink -f "$root/usr/bin/tavro-desktop-crm")" = "$root/usr/lib/tavro-desktop-crm/pc" ] \
  || fail "tavro-desktop-crm does not lead to pc"
account=$(grep '^tavro-crm-server:' "$root/etc/passwd") || fail "postinst made no system account"
uid=$(cut -d: -f3 <<<"$account")
gid=$(cut -d: -f4 <<<"$account")
[ "$uid" -lt 1000 ] || fail "the account is not a system account (uid $uid)"
[ "$(cut -d: -f7 <<<"$account")" = /usr/sbin/nologin ] || fail "the account can log in: $account"
data="$root/var/lib/tavro-crm-server"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c '%u:%g %a' "$data")" = "$uid:$gid 750" ] \
    || fail "the data folder is $(stat -c '%u:%g %a' "$data"), not $uid:$gid 750"
fi
[ "$(stat -c '%a' "$root/etc/default/tavro-crm-server")" = 600 ] \
  || fail "/etc/default/tavro-crm-server may be read by others"

# --- Start the installed server as its unit says ---------------------------------------------------
unit="$root/usr/lib/systemd/system/tavro-crm-server.service"
grep -qx 'User=tavro-crm-server' "$unit" || fail "the unit does not run as its own account"
grep -qx 'StateDirectory=tavro-crm-server' "$unit" || fail "the unit does not own /var/lib/tavro-crm-server"
grep -qx 'EnvironmentFile=-/etc/default/tavro-crm-server' "$unit" || fail "the unit ignores /etc/default"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "${exec_start%% *}" = /usr/bin/crm-server ] || fail "ExecStart runs ${exec_start%% *}"
# systemd reads every line: an unknown or misspelt setting would be ignored with a warning. (Its
# complaint that /usr/bin/crm-server is not installed on this machine is expected.)
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || true
  grep -v "Command /usr/bin/crm-server is not executable" "$work/verify.log" | grep . \
    && fail "systemd-analyze finds fault with the unit"
fi
# The flags exactly as systemd would pass them; only the port (busy or not) and, for the scratch
# root, the data folder are put after them, and a later flag wins.
opts=$(set -a && . "$root/etc/default/tavro-crm-server" && printf '%s' "$CRM_SERVER_OPTS")
grep -q -- "--host 127.0.0.1" <<<"$opts" || fail "the default flags do not keep it on loopback: $opts"
grep -q -- "--data-dir /var/lib/tavro-crm-server" <<<"$opts" || fail "the data is not in /var/lib: $opts"
run_as=()
if [ "$(id -u)" -eq 0 ]; then run_as=(setpriv --reuid="$uid" --regid="$gid" --clear-groups); fi
# shellcheck disable=SC2086 # systemd splits $CRM_SERVER_OPTS at white space, and so does this
(umask 077 && exec "${run_as[@]}" "$root/usr/bin/crm-server" $opts --port 0 --data-dir "$data" \
  --demo-password "pkg-$RANDOM$RANDOM" >"$work/server.out" 2>"$work/server.log") &
pids+=($!)
for _ in $(seq 1 150); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
url=$(grep -oE 'https?://[^ ]+' "$work/server.out" | head -n1 || true)
[ -n "$url" ] || fail "the installed server did not start"
[[ $url == http://127.0.0.1:* ]] || fail "the installed server listens on $url, not loopback"
ping=$(curl -sS --max-time 10 "$url/api/v1/ping") || fail "no answer from $url/api/v1/ping"
grep -q '"status":"success"' <<<"$ping" || fail "ping answered $ping"
echo "installed crm-server answers on $url: $ping"
owner=$(find "$data" -mindepth 1 -maxdepth 1 -printf '%u\n' | sort -u)
if [ "$(id -u)" -eq 0 ]; then
  [ "$owner" = "$uid" ] || fail "the server's files belong to '$owner', not the service account"
fi

# --- The installed client finds its module and opens its window -----------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1366x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")" APPDATA="$work/appdata" TAVRO_API_BASE_URL="$url" \
  TAVRO_TEST_MODE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$root/usr/bin/tavro-desktop-crm" >"$work/client.log" 2>&1 &
pids+=($!)
DISPLAY=":$(head -n1 "$work/display")" timeout 20 xdotool search --sync --onlyvisible --name '^pc$' \
  >/dev/null || fail "the installed client opened no window"
echo "installed tavro-desktop-crm opened its window"

# --- Purge ------------------------------------------------------------------------------------------
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()
"${dpkg[@]}" --root="$root" --force-script-chrootless --log="$work/dpkg.log" \
  --purge tavro-desktop-crm tavro-crm-server >"$work/purge.log" 2>&1 || fail "dpkg could not purge"
[ ! -e "$root/usr/bin/crm-server" ] && [ ! -e "$root/usr/lib/tavro-desktop-crm" ] \
  || fail "purge left the programs"
[ ! -e "$data" ] || fail "purge left the data folder"
[ ! -e "$root/etc/default/tavro-crm-server" ] || fail "purge left the conffile"
echo "packages test passed"
