#!/usr/bin/env bash
# Runs portlens.exe under Wine on the current X display, with a loopback TCP
# listener and a UDP socket open for it to list, waits for the window titled
# "Kelvo PortLens", lets the first refreshes draw, saves a screenshot of the
# screen and ends the program. Fails when the window doesn't come up
# or the screenshot of its area is one flat colour.
#   window_screenshot.sh WINE PORTLENS_EXE OUTPUT_PNG
set -euo pipefail
wine="$1" exe="$2" png="$3"

python3 -c '
import socket, sys
tcp = socket.socket(); tcp.bind(("127.0.0.1", 0)); tcp.listen()
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); udp.bind(("127.0.0.1", 0))
print("sockets in the picture: TCP 127.0.0.1:%d, UDP 127.0.0.1:%d" % (tcp.getsockname()[1], udp.getsockname()[1]), flush=True)
sys.stdin.read()' < <(sleep 120) &
sockets=$!
"$wine" "$exe" &
program=$!
trap 'kill "$program" "$sockets" 2>/dev/null || true; wait "$program" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 120); do
  window="$(xdotool search --name '^Kelvo PortLens$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "FAIL: no window titled 'Kelvo PortLens'" >&2
  exit 1
fi
# The picture once the window has drawn: Wine on a busy machine may take
# many seconds, so it is taken again until the area shows more than a flat
# colour, or for a minute.
xwininfo -id "$window" | sed -n 's/^xwininfo: //p; /Width\|Height/p'
geometry="$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width/ {w=$2} /Height/ {h=$2} END {printf "%dx%d+%d+%d", w, h, x, y}')"
colours=0
sleep 2  # two refreshes at least (one every 0.5 s)
for _ in $(seq 1 60); do
  import -window root "$png"
  colours="$(convert "$png" -crop "$geometry" +repage -format '%k' info:)"
  [ "$colours" -ge 3 ] && break
  sleep 1
done
echo "screenshot: $png (window $geometry, $colours colours)"
if [ "$colours" -lt 3 ]; then
  echo "FAIL: the window's area is blank" >&2
  exit 1
fi
