#!/usr/bin/env bash
# Start-up to the window shown, and resident memory a second later, for
# QUINEL, VMPK, jack-keyboard and a bare Qt dialog side by side, alternating runs under one
# Xvfb and one JACK dummy server (64 frames at 48 kHz), as a new user
# (empty settings) would start them.
#   bench/startup.sh BUILD_DIR [RUNS] [OTHER_QUINEL_BINARY]
# (another build of QUINEL, such as an earlier one, joins the same run)
set -euo pipefail
build=${1:-build}
runs=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number to our file.
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
export JACK_DEFAULT_SERVER=quinel-startup-$$ JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 64 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

programs=("QUINEL ver1.0|$build/quinel")
[ -n "${3:-}" ] && programs+=("QUINEL ver1.0|$3")
command -v vmpk >/dev/null && programs+=("Virtual MIDI Piano Keyboard|vmpk")
command -v jack-keyboard >/dev/null && programs+=("jack-keyboard|jack-keyboard")
# Qt Widgets itself: one dialog, one label.
programs+=("Qt floor|$build/bench/qt_floor")
probe() { "$build/bench/startup_probe" "${1%%|*}" "${1#*|}"; }
# Warm the page cache so the first run is not a disk benchmark.
for p in "${programs[@]}"; do probe "$p" >/dev/null || true; done
for _ in $(seq "$runs"); do
  for p in "${programs[@]}"; do probe "$p" || true; done
done
