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
#include "JackFixture.h"
#include "JackInput.h"
#include "JackPort.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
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

// MIDI in "in", audio in "quinel" and "fluid": the frame of the first Note
// On and of the first loud sample on each, once armed.
class Sink {
public:
    static constexpr const char* kName = "bench-sink";
    bool Start() {
        jack_status_t status;
        client_ = jack_client_open(kName, JackNoStartServer, &status);
        if (!client_) return false;
        midi_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        audio_[0] = jack_port_register(client_, "quinel", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        audio_[1] = jack_port_register(client_, "fluid", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Process, this);
        return midi_ && audio_[0] && audio_[1] && jack_activate(client_) == 0;
    }
    ~Sink() {
        if (client_) jack_client_close(client_);
    }
    void Arm() {
        noteAt.store(0);
        soundAt[0].store(0);
        soundAt[1].store(0);
        armed.store(true);
    }
    jack_client_t* Client() const { return client_; }
    std::atomic<bool> armed{false};
    std::atomic<uint32_t> noteAt{0};
    std::atomic<uint32_t> soundAt[2]{};

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* s = static_cast<Sink*>(arg);
        if (!s->armed.load()) return 0;
        const jack_nframes_t start = jack_last_frame_time(s->client_);
        void* buffer = jack_port_get_buffer(s->midi_, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) == 0 && e.size == 3 && (e.buffer[0] & 0xF0) == 0x90 &&
                e.buffer[2] > 0 && s->noteAt.load() == 0)
                s->noteAt.store(start + e.time);
        }
        for (int k = 0; k < 2; ++k) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(s->audio_[k], frames));
            if (s->soundAt[k].load() != 0) continue;
            for (jack_nframes_t i = 0; i < frames; ++i)
                if (std::fabs(in[i]) > 0.001f) {
                    s->soundAt[k].store(start + i);
                    break;
                }
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* audio_[2]{};
};

struct Figures {
    std::vector<double> ms;
};

void PrintFigures(const char* what, const std::vector<double>& v, int notes) {
    if (v.empty()) {
        std::printf("%-34s none of %d arrived\n", what, notes);
        return;
    }
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    auto at = [&](double q) { return s[size_t(std::lround(q * double(s.size() - 1)))]; };
    std::printf("%-34s median %6.2f ms  p10 %6.2f  p90 %6.2f  max %6.2f  (%zu of %d)\n", what, at(0.5), at(0.1), at(0.9),
                s.back(), s.size(), notes);
}

// Notes from the source at frames spread over the period; the time to what
// heard(sink) gives, per note.
std::vector<double> Play(JackMidiClient& source, Sink& sink, int notes, uint32_t period, uint32_t rate,
                         const std::function<uint32_t()>& heard, uint8_t note) {
    std::vector<double> ms;
    for (int i = 0; i < notes; ++i) {
        const uint32_t frame = uint32_t((i * 37) % period);
        sink.Arm();
        const uint32_t start = source.Send({0x90, note, 100}, frame);
        PollUntil(0.5, [&] { return heard() != 0; }, 200us);
        if (const uint32_t at = heard(); at && start) ms.push_back(double(int32_t(at - (start + frame))) * 1000.0 / rate);
        sink.armed.store(false);
        source.Send({0x80, note, 64}, 0);
        std::this_thread::sleep_for(1200ms);  // the release and the reverb die away
    }
    return ms;
}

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
    auto output = OutputOver(Backends(std::make_unique<SynthBackend>(options, report), std::make_unique<JackBackend>(report)),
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
