#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InitSequence.h"
#include "MidiMessage.h"
#include "MidiPort.h"
#include "NoteOffRoom.h"
#include "PortTable.h"
#include "Report.h"
#include "SoundfontRecord.h"
#include "TakeRing.h"

class SoundfontSounds;

// Calls then() on the calling (GUI) thread once pause has passed, without
// blocking that thread meanwhile.
using PauseFn = std::function<void(std::chrono::milliseconds pause, std::function<void()> then)>;

// The program's MIDI output: the port table, the open port, and the one
// send path every message takes.
// All calls on the GUI thread; nothing here throws.
//
// Each opening resets the synth behind the port (InitSequence). The reset's
// pauses are waited out by pause, not by blocking: the caller returns at
// once, and what is sent while the reset runs waits here and leaves after
// its last message, in order.
class MidiOutput {
public:
    // backends in table order (the built-in synth first); pause makes the
    // reset pauses; report receives each one-line diagnostic.
    MidiOutput(std::vector<std::unique_ptr<PortBackend>> backends, PauseFn pause, ReportFn report);
    ~MidiOutput();
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    // No pause at all: the reset runs to its end inside the opening.
    static PauseFn NoPause();

    // Starts listing each backend's ports on a thread of its own, so that the
    // listing runs beside the rest of start-up; StartOutput takes the result.
    // Optional: without it StartOutput lists them itself. Messages sent from
    // here until StartOutput wait for the first port.
    void BeginEnumeration();
    bool Enumerating() const { return !started_ && table_.Listing(); }
    // Fills the table from the backends (at most 10 records) and opens record
    // 0, or the start port (below).
    void StartOutput();
    // Before StartOutput: it opens the first record whose name contains
    // name instead of record 0 (record 0 is not opened first); when none
    // does, one line, and record 0 opens.
    void SetStartPort(std::string name) { startPort_ = std::move(name); }
    // Closes the open port (ending its sounding note first, and cutting short
    // a reset still running there, with what waits behind it), opens record
    // index 0..9 by name and starts resetting the synth behind it.
    // An empty record, an index out of range or a port that will not open
    // leaves no port open, with one report line.
    void OpenPort(int index);
    // Sends one complete message (see CheckMessage). Never blocks, never throws.
    // While a reset runs (or the first port is still to open), the message
    // waits for its end (Ok) and leaves then.
    MidiStatus SendMidi(uint32_t count, const uint8_t* bytes);
    // SendMidi as a function, for those that only send (the note logic).
    SendFn Sender() {
        return [this](uint32_t count, const uint8_t* bytes) { return SendMidi(count, bytes); };
    }
    // Passes a coming program on to the open port (see MidiPort::Prepare),
    // and to every port opened later, after its reset; values outside
    // 0..127 or channels outside 0..15 are ignored.
    void PrepareProgram(int channel, int bankMsb, int bankLsb, int program);
    // Passes the hint on to the open port (see MidiPort::PlayerNear), and to
    // every port opened later.
    void SetPlayerNear(bool near);
    // Ends the sounding note, closes the port. Later sends give NoPort.
    void StopOutput();

    // The soundfont of the open port (the built-in synthesizer's).
    // changed is given to every port opened from now on, and called on
    // that port's own thread once its soundfont is in or a load has ended;
    // the owner then calls FinishSoundfontLoad on the GUI thread.
    void SetOnSoundsChanged(std::function<void()> changed);
    // Starts loading path into the open port's synthesizer, which plays on
    // meanwhile; a load still running gives way to it. False, doing
    // nothing, when the open port plays no soundfont.
    bool LoadSoundfont(const SoundfontChoice& choice);
    // The last load asked for has ended: its result (empty when the new
    // soundfont plays, else what is wrong with the file) and, when it plays,
    // held notes end (the before-close hook) and the reset runs. nullopt
    // while it runs.
    std::optional<std::string> FinishSoundfontLoad();
    bool LoadingSoundfont() const { return loading_; }
    // The open port plays a soundfont (the built-in synthesizer).
    bool PlaysSoundfonts() const;
    // The open port's user soundfont names (see SoundfontSounds), and the
    // soundfont it plays; empty for any other port.
    std::vector<std::string> ProgramNames() const;
    std::string SoundfontPath() const;

    const PortRecords& PortCapsTable() const { return table_.Records(); }
    // The ports listed again, beside the GUI thread, for the Device list
    // as it opens: see PortTable.
    void BeginRelisting() { table_.BeginRelisting(); }
    std::optional<PortTable::Relisted> FinishRelisting(bool apply) { return table_.FinishRelisting(apply); }
    // Item i of the Device list opens FilledRecords()[i].
    std::vector<int> FilledRecords() const { return table_.FilledRecords(); }
    int CurrentPortIndex() const { return current_; }
    bool HasOpenPort() const { return port_ != nullptr; }
    // True from an opening until the reset's last message has left.
    bool Resetting() const { return reset_ != nullptr; }
    // Called just before the open port closes (switch or stop), while it can
    // still send: the note logic ends its sounding note here.
    void SetBeforePortClose(std::function<void()> hook) { beforeClose_ = std::move(hook); }
    // Where input's thru goes: called with the open port once its reset
    // (and any soundfont load) is over, and with null before it closes,
    // loads or is lost, ahead of the before-close hook.
    void SetOnThruTarget(std::function<void(MidiPort*)> target) { thruTarget_ = std::move(target); }
    // The port thru goes to now: open, its reset and load over; else null.
    MidiPort* ThruPort() const { return reset_ || loading_ ? nullptr : port_.get(); }

    // Messages that may wait behind a reset; beyond that they are dropped,
    // but for the Note Offs of notes waiting there (NoteOffRoom).
    static constexpr size_t kMaxWaiting = 4096;

    // Test access: tests and benchmarks only, never the program itself.
    // The open port, to reach the backend behind it.
    MidiPort* OpenedPort() { return port_.get(); }
    // Sleeps the calling thread, for a program without an event loop.
    static PauseFn BlockingPause();

    // What went out, kept to be saved after the fact: every message that
    // leaves through the send path, and what the input passes on.
    TakeRing& Take() { return take_; }
    const TakeRing& Take() const { return take_; }

private:
    struct Reset {
        size_t next = 0;  // the step of InitSequence() to send next
    };
    struct Waiting {
        uint8_t count;
        uint8_t bytes[kMaxMessageBytes];
    };
    void ClosePort();
    // The open port's soundfont; null without one.
    SoundfontSounds* Sounds() const;
    // The before-close hook, while the port can still take its Note Offs.
    void EndHeldNotes();
    void LosePort();
    // played: false for a reset's messages, which the take leaves out.
    MidiStatus SendNow(uint32_t count, const uint8_t* bytes, bool played = true);
    void ContinueReset(std::shared_ptr<Reset> run);
    void FinishReset();

    PortTable table_;
    PauseFn pause_;
    ReportFn report_;
    int current_ = 0;
    std::unique_ptr<MidiPort> port_;
    // The open port's reset while it runs; a pause's continuation holds it
    // weakly, so one that outlives its port (or us) does nothing.
    std::shared_ptr<Reset> reset_;
    std::deque<Waiting> waiting_;  // sent while the reset runs, oldest first
    NoteOffRoom waitingRoom_;      // of waiting_
    std::function<void()> beforeClose_;
    std::function<void(MidiPort*)> thruTarget_;
    void SetThruTarget(MidiPort* port) {
        if (thruTarget_) thruTarget_(port);
    }
    bool started_ = false;
    std::string startPort_;
    bool closing_ = false;
    bool dropReported_ = false;
    struct Hint {
        uint8_t channel, bankMsb, bankLsb, program;
    };
    std::optional<Hint> hint_;  // the last program the dialog said is coming
    bool playerNear_ = false;
    bool loading_ = false;  // a soundfont loads into the open port
    std::function<void()> soundsChanged_;
    TakeRing take_;
};
