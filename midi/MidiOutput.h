#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InitSequence.h"
#include "MidiPort.h"
#include "Report.h"

// One position of the port table. An empty record (no name) is a position
// that enumeration left unfilled.
struct PortRecord {
    Backend backend = Backend::None;
    std::string name;
    bool Filled() const { return !name.empty(); }
};

inline constexpr int kPortRecords = 10;
using PortTable = std::array<PortRecord, kPortRecords>;


// The program's MIDI output: the port table filled once at start, the open
// port, and the one send path every message takes.
// All calls on the GUI thread; nothing here throws.
class MidiOutput {
public:
    // backends in table order (the built-in synth first); sleep makes the
    // reset pauses; report receives each one-line diagnostic.
    MidiOutput(std::vector<std::unique_ptr<PortBackend>> backends, SleepFn sleep, ReportFn report);
    ~MidiOutput();
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    // Real sleep, diagnostics on stderr.
    static SleepFn RealSleep();
    static ReportFn StderrReport();

    // Fills the table from the backends (at most 10 records) and opens record 0.
    void StartOutput();
    // Closes the open port (ending its sounding note first),
    // opens record index 0..9 by name and resets the synth behind it.
    // An empty record, an index out of range or a port that will not open
    // leaves no port open, with one report line.
    void OpenPort(int index);
    // Sends one complete message (see CheckMessage). Never blocks, never throws.
    MidiStatus SendMidi(uint32_t count, const uint8_t* bytes);
    // SendMidi as a function, for those that only send (the note logic).
    SendFn Sender() {
        return [this](uint32_t count, const uint8_t* bytes) { return SendMidi(count, bytes); };
    }
    // Passes a coming program on to the open port (see MidiPort::Prepare),
    // and to every port opened later, after its reset; values outside
    // 0..127 or channels outside 0..15 are ignored.
    void PrepareProgram(int channel, int bankMsb, int bankLsb, int program);
    // Ends the sounding note, closes the port. Later sends give NoPort.
    void StopOutput();

    const PortTable& PortCapsTable() const { return table_; }
    // Record indexes of the filled records, in table order: item i of the
    // Device list opens FilledRecords()[i].
    std::vector<int> FilledRecords() const;
    int CurrentPortIndex() const { return current_; }
    bool HasOpenPort() const { return port_ != nullptr; }
    // The open port, for tests that need the backend behind it.
    MidiPort* OpenedPort() { return port_.get(); }

    // Called just before the open port closes (switch or stop), while it can
    // still send: the note logic ends its sounding note here.
    void SetBeforePortClose(std::function<void()> hook) { beforeClose_ = std::move(hook); }

private:
    void ClosePort();
    PortBackend* BackendFor(Backend kind) const;

    std::vector<std::unique_ptr<PortBackend>> backends_;
    SleepFn sleep_;
    ReportFn report_;
    PortTable table_{};
    int current_ = 0;
    std::unique_ptr<MidiPort> port_;
    std::function<void()> beforeClose_;
    bool started_ = false;
    bool closing_ = false;
    bool dropReported_ = false;
    struct Hint {
        uint8_t channel, bankMsb, bankLsb, program;
    };
    std::optional<Hint> hint_;  // the last program the dialog said is coming
};
