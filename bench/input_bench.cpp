// MIDI input through QUINEL, on a JACK dummy server: a source client sends a
// Note On at a frame of its choosing, and a sink client of the benchmark's
// own hears it, as MIDI at its input port and as sound at its audio inputs.
// Each figure is frames on the server's own clock, from the frame the Note
// On was sent for to the frame it arrived at (MIDI) or the first sample of
// its sound above -60 dBFS, in milliseconds. In the same run:
// - input to wire: a direct connection (source to sink), QUINEL's thru to a
//   JACK Device, jack-keyboard's thru;
// - input to sound: QUINEL's built-in synthesizer on JACK, fluidsynth's own
//   JACK MIDI input (fluidsynth -m jack -a jack), the same SoundFont;
// - a loop (QUINEL's output wired back to its input): how soon the guard
//   stops thru, and how much went round first.
// QUINEL's input path runs as in the program, in process: the JACK input,
// thru, the output and its ports are the program's own classes, and no
// window takes part in it by design.
//
//   input_bench [NOTES] [ROUNDS] [PERIOD_FRAMES]
#include "DesktopFixture.h"
#include "InputMeasure.h"
#include "JackFixture.h"
#include "JackInput.h"
#include "JackPort.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "TestSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace input_measure;

int OpenByName(MidiOutput& out, const std::string& name) {
    const auto& table = out.PortCapsTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) return int(i);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 20, rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int period = argc > 3 ? std::atoi(argv[3]) : 64;
    JackServer jackd;
    XvfbDisplay xvfb;
    if (!jackd.Start(period) || !xvfb.Start("800x600x24")) {
        std::fprintf(stderr, "cannot start the JACK server or Xvfb\n");
        return 1;
    }
    JackMidiClient source;
    Sink sink;
    if (!source.Open("bench-src", true, false) || !sink.Start()) return 1;
    const uint32_t rate = jack_get_sample_rate(sink.Client());

    // The peers: jack-keyboard (its thru) and fluidsynth with its own JACK MIDI input.
    Child keyboard, fluid;
    keyboard.Start({"jack-keyboard"}, "/dev/null");
    // At QUINEL's gain, so that the two cross the onset's level alike.
    fluid.Start({"fluidsynth", "-i", "-s", "-g", "0.16", "-m", "jack", "-a", "jack", "-o", "audio.jack.autoconnect=0",
                 "-o", "midi.jack.id=bench-fluid", "-o", "audio.jack.id=bench-fluid", "-z", std::to_string(period),
                 "/usr/share/sounds/sf2/FluidR3_GM.sf2"},
                "/dev/null");
    const bool haveKeyboard = WaitForPort("jack-keyboard:midi_in", 10);
    const bool haveFluid = WaitForPort("bench-fluid:midi_00", 20);

    // QUINEL's input and output, wired as the dialog wires them; the synth on JACK.
    const ReportFn report = [](const std::string& l) { std::fprintf(stderr, "quinel: %s\n", l.c_str()); };
    SynthOptions options = SynthOptions::Defaults();
    options.drivers = {"jack"};
    MidiInput input(report);
    input.AddBackend(std::make_unique<JackInput>(input, report));
    auto output = OutputOver(Backends(InProcessSynthBackend(options, report), std::make_unique<JackBackend>(report)),
                             report, MidiOutput::BlockingPause());
    output->SetOnThruTarget([&](MidiPort* p) { input.SetTarget(p); });
    output->SetBeforePortClose([&] { input.EndAll(output->Sender()); });
    output->StartOutput();
    source.Connect(source.OutPort(), "QUINEL:midi_in");
    if (haveFluid) source.Connect("bench-fluid:left", std::string(Sink::kName) + ":fluid");
    const std::string sinkIn = std::string(Sink::kName) + ":in";
    std::printf("JACK dummy, %d frames at %u Hz (%.2f ms); %d notes a round\n", period, rate, period * 1000.0 / rate, notes);

    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d\n", r + 1);
        // Input to wire.
        source.Connect(source.OutPort(), sinkIn);
        PrintFigures("wire: direct connection", Play(source, sink, notes, period, rate, [&] { return sink.noteAt.load(); }, 60), notes);
        source.Disconnect(source.OutPort(), sinkIn);
        output->OpenPort(OpenByName(*output, sinkIn));
        std::this_thread::sleep_for(500ms);
        PrintFigures("wire: QUINEL thru", Play(source, sink, notes, period, rate, [&] { return sink.noteAt.load(); }, 60), notes);
        if (haveKeyboard) {
            source.Disconnect(source.OutPort(), "QUINEL:midi_in");
            source.Connect(source.OutPort(), "jack-keyboard:midi_in");
            source.Connect("jack-keyboard:midi_out", sinkIn);
            PrintFigures("wire: jack-keyboard thru", Play(source, sink, notes, period, rate, [&] { return sink.noteAt.load(); }, 60), notes);
            source.Disconnect("jack-keyboard:midi_out", sinkIn);
            source.Disconnect(source.OutPort(), "jack-keyboard:midi_in");
            source.Connect(source.OutPort(), "QUINEL:midi_in");
        }
        // Input to sound.
        // A new synthesizer, a new JACK client: wired to the sink again, its
        // piano's samples in before the first note (as the Program list's
        // hint does in the program).
        output->OpenPort(0);
        WaitForPort("QUINEL-synth:left", 20);
        std::this_thread::sleep_for(1s);
        source.Connect("QUINEL-synth:left", std::string(Sink::kName) + ":quinel");
        source.Send({0xC0, 0});
        std::this_thread::sleep_for(500ms);
        PrintFigures("sound: QUINEL's synthesizer", Play(source, sink, notes, period, rate, [&] { return sink.soundAt[0].load(); }, 69), notes);
        if (haveFluid) {
            source.Disconnect(source.OutPort(), "QUINEL:midi_in");
            source.Connect(source.OutPort(), "bench-fluid:midi_00");
            PrintFigures("sound: fluidsynth -m jack", Play(source, sink, notes, period, rate, [&] { return sink.soundAt[1].load(); }, 69), notes);
            source.Disconnect(source.OutPort(), "bench-fluid:midi_00");
            source.Connect(source.OutPort(), "QUINEL:midi_in");
        }
    }
    // A loop: QUINEL's JACK output wired back to its input; from the note
    // that starts it to the guard's verdict, and what went round meanwhile.
    {
        output->OpenPort(OpenByName(*output, sinkIn));
        std::this_thread::sleep_for(500ms);
        std::vector<double> found;
        size_t most = 0;
        for (int i = 0; i < notes; ++i) {
            input.SetThru(true, output->Sender());
            source.Connect("QUINEL:midi_out", "QUINEL:midi_in");
            const uint64_t before = input.Passed();
            const int64_t t0 = MonotonicNs();
            source.Send({0x90, uint8_t(50 + i % 20), 100});
            PollUntil(2, [&] { return input.LoopFound(); }, 100us);
            if (input.LoopFound()) found.push_back(double(MonotonicNs() - t0) / 1e6);
            most = std::max<size_t>(most, size_t(input.Passed() - before));
            source.Disconnect("QUINEL:midi_out", "QUINEL:midi_in");
            input.Poll(output->Sender());  // the looped note ends
            std::this_thread::sleep_for(200ms);
        }
        PrintFigures("loop: the note to the verdict", found, notes);
        std::printf("%-34s at most %zu messages passed on\n", "loop: the burst", most);
    }
    output->StopOutput();  // its hook sends through it
    output.reset();
    keyboard.Stop();
    fluid.Stop();
    return 0;
}
