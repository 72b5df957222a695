#!/usr/bin/env bash
# Inside a virtual display: starts the program, waits for its window, prints
# the window's geometry as xwininfo gives it, saves a screenshot, ends it.
set -euo pipefail
program="$1"
shot="$2"
# A real X window, whatever platform the caller runs its tests on.
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  xwininfo -name "Kelvo PortLens" >/dev/null 2>&1 && break
  if ! kill -0 "$pid" 2>/dev/null; then echo "portlens ended early" >&2; exit 1; fi
  sleep 0.1
done
# Two refresh periods, so the first tick has surely been drawn.
sleep 1.2
xwininfo -name "Kelvo PortLens"
import -window root "$shot"
