#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "MidiInput.h"

class RtMidiIn;

// The ALSA sequencer's MIDI input, through RtMidi: a port "QUINEL:midi_in"
// that others (aconnect, a patchbay) connect to, and, for each source chosen
// in the menu, a subscription of RtMidi's own. What comes in is handed to
// MidiInput on RtMidi's callback thread. Where the sequencer is absent
// (no /dev/snd), it lists nothing and connects nothing.
// A sequencer port's name as it is kept and shown: RtMidi's "client:port
// 20:0" without the numbers, which change when a device comes back.
std::string AlsaSourceName(const std::string& rtmidiName);

class AlsaInput final : public InputBackend {
public:
    AlsaInput(MidiInput& hub, ReportFn report);
    ~AlsaInput() override;
    InputKind Kind() const override { return InputKind::Alsa; }
    void Sources(std::vector<InputSource>& out) override;
    bool Connect(const std::string& name, bool on, std::string& error) override;

private:
    MidiInput& hub_;
    ReportFn report_;
    std::unique_ptr<RtMidiIn> port_;                           // the one others connect to
    std::map<std::string, std::unique_ptr<RtMidiIn>> chosen_;  // by AlsaSourceName
};
