#!/usr/bin/env bash
# Where QUINEL's memory goes: its own share (proportional, without shared
# segments) a moment after the window shows, by mapping, for QUINEL on its
# synthesizer, QUINEL on a JACK port (--device) and a bare Qt dialog, one
# after the other under one Xvfb and one JACK dummy server; then the heap's
# peak by allocation site (heaptrack) for QUINEL on its synthesizer.
#   bench/memory.sh BUILD_DIR [SETTLE_SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
settle=${2:-2.5}
source "$(dirname "$0")/desktop.sh"

# One program's smaps, a moment after its start, into a file.
snapshot() {
  local out=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$settle"
  cat "/proc/$pid/smaps" >"$out"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}
snapshot "$work/synth" "$build/quinel"
snapshot "$work/device" "$build/quinel" --device midi-monitor
snapshot "$work/floor" "$build/bench/qt_floor"
python3 - "$work/synth" "$work/device" "$work/floor" <<'PY'
import collections, re, sys
def names(path):
    return {l.split(None, 5)[5].strip() for l in open(path) if re.match(r'^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s+/', l)}
device = names(sys.argv[2])  # what QUINEL maps without its synthesizer
def kinds(path):
    k = collections.Counter()
    name = None
    for line in open(path):
        if re.match(r'^[0-9a-f]+-[0-9a-f]+ ', line):
            f = line.split(None, 5)
            name = f[5].strip() if len(f) > 5 else ''
        elif line.startswith('Pss:'):
            kb = int(line.split()[1])
            if name.startswith('/dev/shm/') or name.startswith('/memfd:'): continue  # shared segments
            if 'Qt6' in name or '/qt6/' in name: g = 'Qt libraries and plugins'
            elif name.startswith('/') and name not in device and path != sys.argv[3]: g = "the synthesizer's library, FluidSynth and what it brings"
            elif '/pipewire-0.3/' in name or '/spa-0.2/' in name or 'libpipewire' in name: g = 'PipeWire and its modules'
            elif name.endswith(('.ttf', '.otf', '.ttc')) or '/fonts/' in name: g = 'fonts'
            elif name in ('[heap]', '') or name.startswith('[anon'): g = 'heap and anonymous'
            elif name.startswith('[stack'): g = 'stacks'
            elif re.search(r'/quinel$|/qt_floor$', name): g = 'the program'
            elif name.startswith('/'): g = 'other libraries'
            else: g = name
            k[g] += kb
    return k
cols = [kinds(p) for p in sys.argv[1:4]]
groups = sorted(set().union(*cols), key=lambda g: -cols[0][g])
print(f"{'own share (MB)':58} {'QUINEL':>8} {'--device':>9} {'Qt floor':>9}")
for g in groups:
    if any(c[g] >= 5 for c in cols): print(f"{g:58} {cols[0][g]/1024:8.2f} {cols[1][g]/1024:9.2f} {cols[2][g]/1024:9.2f}")
print(f"{'all':58} {sum(cols[0].values())/1024:8.2f} {sum(cols[1].values())/1024:9.2f} {sum(cols[2].values())/1024:9.2f}")
PY

# The heap's peak by where it was allocated: our call sites, and the
# libraries' own.
if command -v heaptrack >/dev/null; then
  (cd "$work" && timeout -s INT "$settle" heaptrack -o "$work/heap" "$build/quinel" >/dev/null 2>&1 || true)
  heaptrack_print -f "$work"/heap.*zst --print-flamegraph "$work/stacks" --flamegraph-cost-type peak >/dev/null 2>&1
  python3 - "$work/stacks" <<'PY'
import collections, sys
rules = [  # the first frame a stack holds names it
    ('fluid_synth_program_select', "samples of the presets the channels choose (FluidSynth's dynamic loading)"),
    ('fluid_synth_sfload', "the SoundFont's presets, instruments and zones (FluidSynth's reading)"),
    ('SynthEngine::SynthEngine', 'the synths: the player (64 voices, reverb, chorus) and the reader'),
    ('new_fluid_audio_driver', "the audio driver"), ('TakeRing', 'the take'),
    ('Synth', 'the rest of the synthesizer'),
    ('FcFontSet', 'fonts'), ('libfontconfig', 'fonts'), ('libfreetype', 'fonts'), ('QFont', 'fonts'),
    ('QImage', 'images (the keyboard, the icon)'), ('libjack', 'JACK'), ('jack_', 'JACK'),
    ('libpipewire', 'PipeWire'), ('pw_', 'PipeWire'), ('libQt6', 'Qt'), ('Q', 'Qt')]
k = collections.Counter()
for line in open(sys.argv[1]):
    stack, _, cost = line.rstrip().rpartition(' ')
    g = next((name for pat, name in rules if pat in stack), 'other')
    k[g] += int(cost)
print(f"\nheap at its peak (MB), by allocation site; {sum(k.values())/1e6:.2f} in all")
for g, v in k.most_common(): print(f"{v/1e6:8.2f}  {g}")
PY
fi
