#!/usr/bin/env bash
# Start-up to the window shown, and resident memory a second later, for
# QUINEL and VMPK side by side, alternating runs under one Xvfb.
#   bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
# Xvfb picks a free display and writes its number to our file.
numfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$numfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$numfile")
# Warm the page cache so the first run is not a disk benchmark.
"$build/bench/startup_probe" "QUINEL ver1.0" "$build/quinel" >/dev/null || true
command -v vmpk >/dev/null && { "$build/bench/startup_probe" "Virtual MIDI Piano Keyboard" vmpk >/dev/null || true; }
for i in $(seq "$runs"); do
  "$build/bench/startup_probe" "QUINEL ver1.0" "$build/quinel"
  if command -v vmpk >/dev/null; then "$build/bench/startup_probe" "Virtual MIDI Piano Keyboard" vmpk; fi
done
