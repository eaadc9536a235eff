#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MidiInput.h"

class AlsaEvents;

// A sequencer port's name as it is kept and shown, "client:port", without
// RtMidi's " 20:0" that earlier runs kept: the numbers change when a
// device comes back.
std::string AlsaSourceName(const std::string& rtmidiName);

// The ALSA sequencer's MIDI input: one client "QUINEL" with one port
// "midi_in", that every source chosen in the menu is subscribed to (and
// others connect to from outside), read by one thread, so that one thread
// writes the kind's record. It also hears the sequencer's announcements: a
// source unplugged or disconnected from outside ends its own notes and is
// shown unchecked. Where the sequencer is absent (no /dev/snd), it lists
// nothing and connects nothing.
class AlsaInput final : public InputBackend {
public:
    AlsaInput(MidiInput& hub, ReportFn report);
    ~AlsaInput() override;
    InputKind Kind() const override { return InputKind::Alsa; }
    void Sources(std::vector<InputSource>& out) override;
    bool Connect(const std::string& name, bool on, std::string& error) override;
    // Where the announcements could not be heard, a disconnection here ends
    // the notes of every ALSA source, as a kind that tells none apart.
    bool TellsGone() const override { return announced_; }

private:
    void Run();
    // The source's address by its kept name; false when none has it.
    bool Find(const std::string& name, snd_seq_addr_t& addr);
    bool Subscribed(snd_seq_addr_t source);

    MidiInput& hub_;
    ReportFn report_;
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    bool announced_ = false;  // subscribed to the system's announcements
    std::unique_ptr<AlsaEvents> events_;
    int stopFd_ = -1;
    std::mutex calls_;  // the GUI's calls on the client, apart from the reading
    std::thread reader_;
};
