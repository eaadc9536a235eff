#!/usr/bin/env bash
# Start-up to the window shown, and memory a moment later, for QUINEL (on its
# synthesizer, and on a JACK port with --device), VMPK, jack-keyboard and a
# bare Qt dialog side by side, alternating runs under one Xvfb and one JACK
# dummy server (64 frames at 48 kHz), as a new user (empty settings) would
# start them; then each one's medians.
#   bench/startup.sh BUILD_DIR [RUNS] [OTHER_QUINEL_BINARY]
# (another build of QUINEL, such as an earlier one, joins the same run;
# STARTUP_SETTLE_MS: how long after the window the memory is read;
# STARTUP_QUINEL_ARGS: QUINEL started with these options too)
set -euo pipefail
build=${1:-build}
runs=${2:-5}
source "$(dirname "$0")/desktop.sh"

programs=("QUINEL ver1.0|$build/quinel" "QUINEL ver1.0|$build/quinel --device midi-monitor")
[ -n "${3:-}" ] && programs+=("QUINEL ver1.0|$3" "QUINEL ver1.0|$3 --device midi-monitor")
# STARTUP_QUINEL_ARGS: QUINEL with these options too (its new features).
[ -n "${STARTUP_QUINEL_ARGS:-}" ] && programs+=("QUINEL ver1.0|$build/quinel $STARTUP_QUINEL_ARGS")
command -v vmpk >/dev/null && programs+=("Virtual MIDI Piano Keyboard|vmpk")
command -v jack-keyboard >/dev/null && programs+=("jack-keyboard|jack-keyboard")
# Qt Widgets itself: one dialog, one label.
programs+=("Qt floor|$build/bench/qt_floor")
# "window title|program [its arguments]"
probe() { local cmd=${1#*|}; "$build/bench/startup_probe" "${1%%|*}" $cmd; }
# Warm the page cache so the first run is not a disk benchmark.
for p in "${programs[@]}"; do probe "$p" >/dev/null || true; done
for _ in $(seq "$runs"); do
  for p in "${programs[@]}"; do probe "$p" || true; done
done | tee "$work/runs"
# The median of each figure, program by program.
echo "medians of $runs runs:"
awk '{ k = $1; for (i = 2; i <= NF && $i !~ /=/; ++i) k = k " " $i
       if (!(k in seen)) { seen[k] = 1; order[++n] = k }
       for (; i <= NF; ++i) { split($i, kv, "="); v[k, kv[1], ++c[k, kv[1]]] = kv[2]; names[kv[1]] = 1 } }
     END { for (j = 1; j <= n; ++j) { k = order[j]; line = sprintf("%-48s", k)
             for (f in names) { m = c[k, f]; for (x = 1; x <= m; ++x) a[x] = v[k, f, x] + 0
               for (x = 2; x <= m; ++x) for (y = x; y > 1 && a[y - 1] > a[y]; --y) { t = a[y]; a[y] = a[y - 1]; a[y - 1] = t }
               med = m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
               line = line sprintf(" %s=%g", f, med) }
             print line } }' "$work/runs"
