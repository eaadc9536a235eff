#!/usr/bin/env bash
# Start-up to the window shown, and resident memory a second later, for
# QUINEL and VMPK side by side, alternating runs under one Xvfb.
#   bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
display=:96
Xvfb $display -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# Warm the page cache so the first run is not a disk benchmark.
"$build/bench/startup_probe" "QUINEL ver1.0" "$build/quinel" >/dev/null || true
command -v vmpk >/dev/null && { "$build/bench/startup_probe" "Virtual MIDI Piano Keyboard" vmpk >/dev/null || true; }
for i in $(seq "$runs"); do
  "$build/bench/startup_probe" "QUINEL ver1.0" "$build/quinel"
  if command -v vmpk >/dev/null; then "$build/bench/startup_probe" "Virtual MIDI Piano Keyboard" vmpk; fi
done
