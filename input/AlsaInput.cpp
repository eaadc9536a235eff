#include "AlsaInput.h"

#include "AlsaClient.h"

namespace {

void Ignore(RtMidiError::Type, const std::string&, void*) {}

// RtMidi's thread, for each message.
void Came(double, std::vector<unsigned char>* message, void* hub) {
    if (message && !message->empty())
        static_cast<MidiInput*>(hub)->Take(InputKind::Alsa, uint32_t(message->size()), message->data());
}

// A client of the sequencer, or null where there is none.
std::unique_ptr<RtMidiIn> NewIn() {
    auto in = NewAlsaClient<RtMidiIn>(1024u);
    if (!in) return nullptr;
    in->setErrorCallback(&Ignore, nullptr);
    // SysEx comes in (and is bounded later); clock and active sensing do not.
    in->ignoreTypes(false, true, true);
    return in;
}

}  // namespace

std::string AlsaSourceName(const std::string& rtmidiName) {
    // " <client>:<port>" at the end, both numbers.
    const size_t space = rtmidiName.rfind(' ');
    if (space == std::string::npos) return rtmidiName;
    const std::string tail = rtmidiName.substr(space + 1);
    const size_t colon = tail.find(':');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (colon == std::string::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1)))
        return rtmidiName;
    return rtmidiName.substr(0, space);
}

AlsaInput::AlsaInput(MidiInput& hub, ReportFn report) : hub_(hub), report_(std::move(report)) {
    port_ = NewIn();
    if (!port_) return;
    port_->setCallback(&Came, &hub_);
    port_->openVirtualPort("midi_in");
}

AlsaInput::~AlsaInput() {
    chosen_.clear();
    port_.reset();
}

void AlsaInput::Sources(std::vector<InputSource>& out) {
    auto lister = NewIn();
    if (!lister) return;
    const unsigned count = lister->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = AlsaSourceName(lister->getPortName(i));
        if (!name.empty() && !IsOwnAlsaPort(name)) out.push_back({InputKind::Alsa, name, chosen_.count(name) > 0});
    }
}

bool AlsaInput::Connect(const std::string& named, bool on, std::string& error) {
    // A name kept with its numbers finds the device under new ones too.
    const std::string name = AlsaSourceName(named);
    if (!on) {
        if (chosen_.erase(name) == 0) {
            error = "it was not connected";
            return false;
        }
        return true;
    }
    auto in = NewIn();
    if (!in) {
        error = "the ALSA sequencer is not available";
        return false;
    }
    const unsigned count = in->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (AlsaSourceName(in->getPortName(i)) != name) continue;
        in->setCallback(&Came, &hub_);
        in->openPort(i, "midi_in " + name);
        if (!in->isPortOpen()) break;
        chosen_[name] = std::move(in);
        return true;
    }
    error = "ALSA port is gone or refuses the connection";
    return false;
}
