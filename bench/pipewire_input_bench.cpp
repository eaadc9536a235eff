// PipeWire input into the built-in synthesizer's own PipeWire stream, on a
// private PipeWire (a null sink as the driver) the benchmark starts: a
// source sends a Note On at a frame of its choosing into QUINEL-input, and a
// sink hears the synthesizer's stream; the figure is frames on the graph's
// clock from the frame the note was sent for to the first sample of its
// sound above -60 dBFS, in ms. The source and the sink are JACK clients of
// PipeWire's own JACK, so run it under pw-jack. In the same run, against
// fluidsynth's own JACK MIDI input on the same graph.
//
//   pw-jack pipewire_input_bench [NOTES] [ROUNDS]
#include <jack/jack.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "InputMeasure.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "PipeWireFixture.h"
#include "PipeWireInput.h"
#include "SynthBackend.h"
#include "SynthPort.h"

namespace {

using namespace std::chrono_literals;
using namespace input_measure;

// The first port of this type and direction whose name has part, and that
// is not the benchmark's source's or sink's.
std::string FindPort(jack_client_t* c, const char* part, const char* type, unsigned long flags) {
    std::string found;
    if (const char** ports = jack_get_ports(c, nullptr, type, flags)) {
        for (const char** p = ports; *p && found.empty(); ++p)
            if (std::string(*p).find(part) != std::string::npos && std::string(*p).rfind("bench-s", 0) != 0) found = *p;
        jack_free(ports);
    }
    return found;
}

std::string WaitPort(jack_client_t* c, const char* part, const char* type, unsigned long flags) {
    std::string found;
    PollUntil(20, [&] { return !(found = FindPort(c, part, type, flags)).empty(); }, 100ms);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 20, rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!std::getenv("LD_LIBRARY_PATH") || std::string(std::getenv("LD_LIBRARY_PATH")).find("pipewire") == std::string::npos)
        std::fprintf(stderr, "run it under pw-jack: its clients must be PipeWire's\n");
    PipeWireServer pw;
    if (!pw.Start()) {
        std::fprintf(stderr, "cannot start the private PipeWire\n");
        return 1;
    }
    // The quantum QUINEL's synthesizer asks for, asked for by every client.
    setenv("PIPEWIRE_LATENCY", "128/48000", 1);
    JackMidiClient source;
    Sink sink;
    if (!source.Open("bench-src", true, false) || !sink.Start()) {
        std::fprintf(stderr, "the benchmark's JACK clients did not open on PipeWire\n");
        return 1;
    }
    const uint32_t rate = jack_get_sample_rate(sink.Client());

    Child fluid;
    fluid.Start({"fluidsynth", "-i", "-s", "-g", "0.16", "-m", "jack", "-a", "jack", "-o", "audio.jack.autoconnect=0",
                 "-o", "audio.jack.id=bench-fluid", "-o", "midi.jack.id=bench-fluid",
                 "/usr/share/sounds/sf2/FluidR3_GM.sf2"},
                "/dev/null");

    // QUINEL's PipeWire input and its synthesizer's own PipeWire stream, as in the program.
    const ReportFn report = [](const std::string& l) { std::fprintf(stderr, "quinel: %s\n", l.c_str()); };
    SynthOptions options = SynthOptions::Defaults();
    options.drivers = {"pipewire"};
    MidiInput input(report);
    input.AddBackend(std::make_unique<PipeWireInput>(input, report));
    auto output = OutputOver(Backends(InProcessSynthBackend(options, report)), report, MidiOutput::BlockingPause());
    output->SetOnThruTarget([&](MidiPort* p) { input.SetTarget(p); });
    output->SetBeforePortClose([&] { input.EndAll(output->Sender()); });
    output->StartOutput();

    const std::string in = WaitPort(sink.Client(), "QUINEL MIDI input:midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    const std::string synth = WaitPort(sink.Client(), "built-in synthesizer:output_FL", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const std::string fluidIn = WaitPort(sink.Client(), "bench-fluid", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    const std::string fluidOut = WaitPort(sink.Client(), "bench-fluid", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (in.empty() || synth.empty()) {
        std::fprintf(stderr, "no QUINEL-input or synthesizer stream port (%s, %s); the graph has:\n", in.c_str(), synth.c_str());
        if (const char** ports = jack_get_ports(sink.Client(), nullptr, nullptr, 0)) {
            for (const char** p = ports; *p; ++p) std::fprintf(stderr, "  %s\n", *p);
            jack_free(ports);
        }
        return 1;
    }
    source.Connect(synth, std::string(Sink::kName) + ":quinel");
    std::this_thread::sleep_for(1s);  // the graph settles on the smallest quantum asked for
    const uint32_t period = jack_get_buffer_size(sink.Client());
    if (!fluidOut.empty()) source.Connect(fluidOut, std::string(Sink::kName) + ":fluid");
    std::printf("PipeWire, %u-frame quantum at %u Hz (%.2f ms); %d notes a round; %s, %s\n", period, rate,
                period * 1000.0 / rate, notes, in.c_str(), synth.c_str());
    std::this_thread::sleep_for(1s);
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d\n", r + 1);
        source.Connect(source.OutPort(), in);
        std::this_thread::sleep_for(500ms);
        source.Send({0xC0, 0});  // the piano's samples in before the first note
        std::this_thread::sleep_for(500ms);
        PrintFigures("sound: QUINEL's synthesizer", Play(source, sink, notes, period, rate, [&] { return sink.soundAt[0].load(); }, 69), notes);
        source.Disconnect(source.OutPort(), in);
        if (!fluidIn.empty()) {
            source.Connect(source.OutPort(), fluidIn);
            std::this_thread::sleep_for(500ms);
            PrintFigures("sound: fluidsynth -m jack", Play(source, sink, notes, period, rate, [&] { return sink.soundAt[1].load(); }, 69), notes);
            source.Disconnect(source.OutPort(), fluidIn);
        }
    }
    output->StopOutput();
    return 0;
}
