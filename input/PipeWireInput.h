#pragma once

#include <memory>

#include "MidiInput.h"

// PipeWire's MIDI input: a filter node "QUINEL-input" with one MIDI port
// "midi_in", there while PipeWire runs (one that comes up later, or back, is
// found within a second). Its sources are the MIDI outputs of other nodes
// (a USB keyboard comes in through PipeWire's ALSA sequencer bridge);
// connecting one makes a link, as pw-link does. What comes in is handed to
// MidiInput on the filter's data thread.
class PipeWireInput final : public InputBackend {
public:
    PipeWireInput(MidiInput& hub, ReportFn report);
    ~PipeWireInput() override;
    InputKind Kind() const override { return InputKind::PipeWire; }
    void Sources(std::vector<InputSource>& out) override;
    bool Connect(const std::string& name, bool on, std::string& error) override;

    static constexpr const char* kNodeName = "QUINEL-input";
    static constexpr const char* kPortName = "midi_in";

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};
