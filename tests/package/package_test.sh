#!/usr/bin/env bash
# The Debian package on this machine, end to end. Run as root on a machine
# where portlens is not installed:
#
#   tests/package/package_test.sh [PACKAGE.deb]
#
# Builds the package (scripts/package) unless one is given, runs lintian on
# it (no errors), installs it with apt, and creates two ordinary users, one
# in the group portlens and one outside it. With a TCP listener started as
# root: the helper is root:portlens 0750 with its two capabilities; the user
# in the group gets the listener's owner from the helper and nothing for a
# pipe or a file the listener holds, the other can't run the helper;
# portlens-snapshot names the listener's process for the user in the group
# and shows "Unknown" for the other; the window comes up for the user in the
# group on a virtual display; the textfile service's command, run by hand,
# writes its file and no temporary one. Then the package is purged and
# nothing of it may remain. Users, listener and package go again even when a
# step fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  echo "package_test: run as root; it installs a package and creates users" >&2
  exit 2
fi
if dpkg-query -W -f='${Status}' portlens 2>/dev/null | grep -q "installed"; then
  echo "package_test: portlens is installed already; this test would remove it" >&2
  exit 2
fi

helper=/usr/libexec/portlens/portlens-owners
inside=pltest-in
outside=pltest-out
passed=0
failed=0
installed=0
listener=""
work="$(mktemp -d)"
chmod 755 "$work"

check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

remove_users() {
  local user
  for user in "$inside" "$outside"; do
    if id "$user" >/dev/null 2>&1; then userdel "$user" 2>/dev/null || true; fi
  done
}

cleanup() {
  if [ -n "$listener" ]; then
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
  fi
  remove_users
  if ((installed)); then DEBIAN_FRONTEND=noninteractive apt-get purge -y -q portlens >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build, lintian, install ------------------------------------------------
deb="${1:-}"
if [ -z "$deb" ]; then deb="$("$root/scripts/package" | tail -n 1)"; fi
deb="$(realpath "$deb")"
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

echo "== lintian"
lintian_status=0
lintian --fail-on error "$deb" || lintian_status=$?
check "lintian reports no errors" test "$lintian_status" -eq 0

echo "== install"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb"
check "the helper is root:portlens with mode 0750" test "$(stat -c '%U:%G %a' "$helper")" = "root:portlens 750"
check "the helper holds exactly its two capabilities" \
  test "$(getcap "$helper" | awk '{print $2}')" = "cap_dac_read_search,cap_sys_ptrace=ep"
for program in /usr/bin/portlens /usr/bin/portlens-snapshot; do
  check "$program is installed" test -x "$program"
done

# --- the textfile service, run by hand into a directory of the test's own ---
unit=/usr/lib/systemd/system/portlens-textfile.service
check "the textfile units are where systemd looks" test -f "$unit" -a -f /usr/lib/systemd/system/portlens-textfile.timer
check "the textfile timer is not enabled" test ! -e /etc/systemd/system/timers.target.wants/portlens-textfile.timer
textfile="$work/textfile"
mkdir -p "$textfile"
service_line="$(sed -n 's/^ExecStart=//p' "$unit" | sed "s|/var/lib/prometheus/node-exporter|$textfile|g")"
service_status=0
eval "$service_line" || service_status=$?
check "the textfile service's command succeeds" test "$service_status" -eq 0
check "it writes portlens.prom" grep -q '^portlens_endpoints' "$textfile/portlens.prom"
check "it leaves no temporary file" test ! -e "$textfile/.portlens.prom.tmp"

# --- users and a root listener ----------------------------------------------
remove_users
useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --groups portlens "$inside"
useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$outside"

# Holds a listener, a pipe and an open regular file, and tells their inodes.
python3 -c '
import os, socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
r, w = os.pipe()
f = open("/etc/hostname", "rb")
port6 = 0
try:  # an IPv6-only listener too, which only the snapshot command'"'"'s own owner search names
    s6 = socket.socket(socket.AF_INET6)
    s6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s6.bind(("::1", 0))
    s6.listen()
    port6 = s6.getsockname()[1]
except OSError:
    pass
print(s.getsockname()[1], os.fstat(s.fileno()).st_ino, os.fstat(r).st_ino, os.fstat(f.fileno()).st_ino, port6,
      flush=True)
time.sleep(600)
' >"$work/listener" &
listener=$!
for _ in $(seq 1 100); do
  [ -s "$work/listener" ] && break
  sleep 0.1
done
read -r port socket_inode pipe_inode file_inode port6 <"$work/listener"
listener_name="$(basename "$(readlink "/proc/$listener/exe")")"
echo "== root listener: pid $listener ($listener_name), 127.0.0.1:$port, socket $socket_inode"

as_user() {  # as_user USER COMMAND...: with the user's groups, from /
  local user="$1"
  shift
  (cd / && runuser -u "$user" -- env HOME="$work/home-$user" "$@")
}
# The checkout may be private to root: the users run copies.
cp "$root/tests/package/ask_owners.py" "$root/scripts/virtual-display" "$root/scripts/headless-shot" "$work/"
chmod 755 "$work/ask_owners.py" "$work/virtual-display" "$work/headless-shot"
mkdir -p "$work/home-$inside" "$work/home-$outside"
chown "$inside" "$work/home-$inside"
chown "$outside" "$work/home-$outside"

# --- the helper, asked directly ---------------------------------------------
echo "== the helper, asked by $inside"
answer="$(as_user "$inside" python3 "$work/ask_owners.py" "$socket_inode" "$pipe_inode" "$file_inode" || true)"
printf '%s\n' "$answer"
check "the helper names the root listener for $inside" \
  test "$(printf '%s\n' "$answer" | head -n 3 | tr '\n' ' ')" = "$listener 0 0 "
check "the helper tells that one name and nothing else" \
  test "$(printf '%s\n' "$answer" | tail -n +4)" = "name $listener $listener_name"
check "$outside can't run the helper" bash -c "! (cd / && runuser -u '$outside' -- '$helper' </dev/null)"

# --- portlens-snapshot as each user ----------------------------------------
listener_row() {  # listener_row USER: the Process column of the listener's row
  as_user "$1" portlens-snapshot | awk -F'\t' -v port="$port" '$2 == "TCP" && $3 == "127.0.0.1" && $4 == port { print $1 }'
}
echo "== portlens-snapshot"
seen_inside="$(listener_row "$inside")"
seen_outside="$(listener_row "$outside")"
echo "$inside sees: '$seen_inside'; $outside sees: '$seen_outside'"
check "$inside sees the root listener's process name" test "$seen_inside" = "$listener_name"
check "$outside sees Unknown" test "$seen_outside" = "Unknown"
ipv6_owner() {  # ipv6_owner USER: "pid process" of the root listener's IPv6 endpoint
  as_user "$1" portlens-snapshot --family 6 --format ndjson --port "$port6" | python3 -c '
import json, sys
for line in sys.stdin:
    e = json.loads(line)
    if e["protocol"] == "tcp" and e["local_address"] == "::1":
        print(e["pid"], e["process"])'
}
if [ "$port6" != 0 ]; then
  seen6_inside="$(ipv6_owner "$inside")"
  seen6_outside="$(ipv6_owner "$outside")"
  echo "IPv6: $inside sees '$seen6_inside'; $outside sees '$seen6_outside'"
  check "$inside sees the root IPv6 listener's owner (--family 6)" test "$seen6_inside" = "$listener $listener_name"
  check "$outside sees no owner of it" test "$seen6_outside" = "None Unknown"
else
  echo "-- no IPv6 loopback here: the IPv6 owner check is left out"
fi
echo "-- $inside's rows with an owner that isn't theirs (first 15):"
as_user "$inside" portlens-snapshot | awk -F'\t' 'NR > 1 && $1 != "Unknown"' | head -n 15

# --- the window -------------------------------------------------------------
echo "== the window as $inside"
shots="$work/shots"
mkdir -p "$shots"
chown "$inside" "$shots"
window_status=0
as_user "$inside" "$work/virtual-display" "$work/headless-shot" /usr/bin/portlens \
  "$shots/window.png" || window_status=$?
check "the window comes up for $inside" test "$window_status" -eq 0 -a -s "$shots/window.png"

# --- purge ------------------------------------------------------------------
echo "== purge"
kill "$listener" 2>/dev/null || true
wait "$listener" 2>/dev/null || true
listener=""
remove_users
# Every file the package put in place, to look for after the purge.
dpkg -L portlens | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done >"$work/files"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q portlens
installed=0
for path in /usr/bin/portlens /usr/bin/portlens-snapshot "$helper" /usr/libexec/portlens /usr/share/doc/portlens; do
  check "$path is gone" test ! -e "$path"
done
left=0
while read -r path; do
  if [ -e "$path" ]; then
    echo "left behind: $path"
    left=$((left + 1))
  fi
done <"$work/files"
check "none of the package's $(wc -l <"$work/files") files is left" test "$left" -eq 0
check "the group portlens is gone" bash -c "! getent group portlens"
check "no mode override is left for the helper" bash -c "[ -z \"\$(dpkg-statoverride --list '$helper')\" ]"

echo "package test: $passed passed, $failed failed"
((failed == 0))
