#include "AudioPathNames.h"

#include <cstdlib>

std::vector<std::string> AudioPathNames() { return {kAudioPathNames.begin(), kAudioPathNames.end()}; }

std::string AudioPathList() {
    std::string list;
    for (const char* name : kAudioPathNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

void SetAudioEnvironment(int sampleRate, int periodSize) {
    // JACK: libjack would otherwise spend seconds trying to start a server.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // Under PipeWire's JACK a client that asks for nothing runs at the
    // graph's default quantum (1024 frames); jackd ignores this.
    const std::string latency = std::to_string(periodSize) + "/" + std::to_string(sampleRate);
    setenv("PIPEWIRE_LATENCY", latency.c_str(), 0);
}
