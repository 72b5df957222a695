#!/bin/sh
# Installs the build under /usr into a staging directory, as the package
# does, and runs the textfile service's ExecStart line there: the program it
# names must be where the install put it, a snapshot must land in the output
# file through its temporary one, and a failed snapshot must leave the last
# good file and no temporary one.
# usage: systemd_units_test.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
out="$work/out"
fake="$work/fake-bin"
units="$stage/usr/lib/systemd/system"
textfile=/var/lib/prometheus/node-exporter
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
for unit in portlens-textfile.service portlens-textfile.timer; do
  [ -f "$units/$unit" ] || fail "$unit is not in /usr/lib/systemd/system"
done
exec_line="$(sed -n 's/^ExecStart=//p' "$units/portlens-textfile.service")"
program="$(printf '%s\n' "$exec_line" | grep -o '/[^ ]*/portlens-snapshot' || true)"
[ "$program" = /usr/bin/portlens-snapshot ] || fail "ExecStart names '$program', not /usr/bin/portlens-snapshot"
[ -x "$stage$program" ] || fail "$program is not installed"

# The line with the program and the output directory moved into the test's
# own directories; run as systemd would, by the shell it names.
run_service() {  # run_service BINDIR
  line="$(printf '%s\n' "$exec_line" | sed -e "s|/usr/bin/portlens-snapshot|$1/portlens-snapshot|" \
    -e "s|$textfile|$out|g")"
  eval "$line"
}

mkdir -p "$out"
if run_service "$stage/usr/bin"; then
  grep -q '^portlens_endpoints' "$out/portlens.prom" || fail "portlens.prom holds no portlens_endpoints series"
  tail -n 1 "$out/portlens.prom" | grep -qx '# EOF' || fail "portlens.prom does not end with # EOF"
else
  fail "the service's command failed with the installed program"
fi
[ ! -e "$out/.portlens.prom.tmp" ] || fail "a successful run left its temporary file"

# A snapshot that writes part of its output and then fails.
mkdir -p "$fake"
printf '#!/bin/sh\necho "# half"\nexit 1\n' >"$fake/portlens-snapshot"
chmod +x "$fake/portlens-snapshot"
cp "$out/portlens.prom" "$work/good.prom"
if run_service "$fake"; then fail "a failed snapshot ended the command with status 0"; fi
[ ! -e "$out/.portlens.prom.tmp" ] || fail "a failed snapshot left its temporary file"
cmp -s "$out/portlens.prom" "$work/good.prom" || fail "a failed snapshot changed the last good portlens.prom"

[ "$failures" -eq 0 ]
