// Time on the calling (GUI) thread of a Device switch between the built-in
// synthesizer and a JACK port, over the real backends: a JACK dummy server
// at 64 frames (or PERIOD) and jack_midi_dump as the peer, started here. A
// note sounds on the JACK port at each switch away from it, and its Note
// Off, sent as the port closes, is looked for at the peer.
//
//   switch_bench [SWITCHES] [PERIOD]
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "JackFixture.h"
#include "MidiOutput.h"
#include "SystemBackends.h"
#include "TimerPause.h"

int main(int argc, char** argv) {
    const int switches = argc > 1 ? std::atoi(argv[1]) : 4, period = argc > 2 ? std::atoi(argv[2]) : 64;
    JackServer server;
    MidiDump dump(std::string(P_tmpdir) + "/quinel-switch-dump");
    if (!server.Start(period) || !dump.Start()) {
        std::fprintf(stderr, "cannot start the JACK dummy server or jack_midi_dump\n");
        return 1;
    }
    const ReportFn report = [](const std::string& line) { std::fprintf(stderr, "switch_bench: %s\n", line.c_str()); };
    MidiOutput out(SystemBackends(report), TimerPause(), report);
    QCoreApplication app(argc, argv);
    out.StartOutput();
    int jack = -1;
    for (int i : out.FilledRecords())
        if (out.PortCapsTable()[size_t(i)].name == MidiDump::kPort) jack = i;
    if (jack < 0) return 1;
    auto settle = [&] {  // the reset's pauses run, as in the program
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < end) app.processEvents(QEventLoop::AllEvents, 10);
    };
    settle();
    const uint8_t on[3] = {0x90, 60, 0x7F}, off[3] = {0x80, 60, 0x40};
    out.SetBeforePortClose([&] {
        if (out.CurrentPortIndex() == jack) out.SendMidi(3, off);
    });
    for (int r = 0; r < switches; ++r)
        for (int to : {jack, 0}) {
            if (to == 0) out.SendMidi(3, on);
            const auto t0 = std::chrono::steady_clock::now();
            out.OpenPort(to);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("switch to %-34s %6.1f ms\n", out.PortCapsTable()[size_t(to)].name.c_str(), ms);
            settle();
        }
    out.StopOutput();
    int offs = 0;
    for (const auto& m : dump.WaitFor(size_t(switches) * 21, 3)) offs += m == "80 3C 40";
    std::printf("%d-frame periods: %d of %d Note Offs sent as the JACK port closed reached the peer\n", period, offs,
                switches);
    dump.Stop();
    server.Stop();
    return 0;
}
