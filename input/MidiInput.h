#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InputKind.h"
#include "KeyHolders.h"
#include "LoopGuard.h"
#include "MidiPort.h"
#include "Report.h"
#include "SendFn.h"
#include "TakeRing.h"

// One source an input can connect: another client's output, by name.
struct InputSource {
    InputKind kind;
    std::string name;
    bool connected = false;
};

class MidiInput;

// One input of ours (JACK, ALSA, PipeWire): its port, the sources it can
// connect, and the thread it hands what comes in to MidiInput::Take on.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    virtual InputKind Kind() const = 0;
    // Appends the sources there now; nothing when the system is absent.
    virtual void Sources(std::vector<InputSource>& out) = 0;
    // Connects (on) or disconnects the named source; false with a reason.
    virtual bool Connect(const std::string& name, bool on, std::string& error) = 0;
    // True when it tells MidiInput itself which source went (SourceGone
    // with its slot), however it went; else a disconnection here ends the
    // notes of every source of its kind.
    virtual bool TellsGone() const { return false; }
};

// The program's MIDI input: what every input hands in, passed on to the
// open port (thru) without the GUI thread, and the record of what came in:
// the notes each input holds (the marks on the keys) and what thru started
// on the output, so that every path that ends notes ends those too.
//
// Take runs on the inputs' threads, one per kind, allocates nothing and
// never waits. Everything else is for the GUI thread.
class MidiInput {
public:
    explicit MidiInput(ReportFn report);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // The inputs; each starts handing in once added. The GUI thread.
    void AddBackend(std::unique_ptr<InputBackend> backend);
    std::vector<InputSource> Sources() const;
    // Connects or disconnects a source; false, with one report line, when
    // it cannot.
    bool Connect(InputKind kind, const std::string& name, bool on);
    // Connects each source whose name matches (the whole name, or a part
    // of it); false, with one line, when none does.
    bool ConnectMatching(const std::string& name);

    // Each kind's record of what came in is kept for kSlots sources apart,
    // by the slot its input gives each source (0 where it tells none apart);
    // sources past that share slots.
    static constexpr size_t kSlots = 8;

    // An input's thread: one message that came in; frame: see kNoFrame;
    // ns: when it came in (CLOCK_MONOTONIC), 0 for now; slot: its source's.
    void Take(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame = kNoFrame, int64_t ns = 0,
              size_t slot = 0);
    // Any thread: kind's sources have gone (a disconnection, its server
    // lost), or the one in slot: its notes end and its marks clear, on the
    // GUI thread's next Poll.
    void SourceGone(InputKind kind);
    void SourceGone(InputKind kind, size_t slot);

    // Where thru goes: the open port once it has reset, null before it
    // closes. Returns once no input is inside the old one.
    void SetTarget(MidiPort* port);
    // Ends what thru started on the output (Note Off, pedal up, bend centre,
    // on the channels they went down on) through send, the one send path,
    // and clears the marks. Before a switch, at the exit, with Thru off.
    void EndAll(const SendFn& send);
    // The GUI thread, when WakeFd is readable: ends what SourceGone and a
    // loop asked to end, says once that a loop was found; then tells.
    void Poll(const SendFn& send);
    // Readable when something came in since the last Poll: one wake per
    // turn of the GUI loop, however many messages come.
    int WakeFd() const { return wakeFd_; }

    // Thru on (the default) or off: off, what thru started ends (through
    // send) and input only marks.
    void SetThru(bool on, const SendFn& send);
    bool Thru() const { return thru_.load(std::memory_order_relaxed); }
    // Channel messages go out on the Track's channel (0..15) instead of their own.
    void SetOnTrackChannel(bool on) { onTrackChannel_.store(on, std::memory_order_relaxed); }
    bool OnTrackChannel() const { return onTrackChannel_.load(std::memory_order_relaxed); }
    void SetTrackChannel(int channel) { trackChannel_.store(uint8_t(channel & 0x0F), std::memory_order_relaxed); }
    // The keyboard's parts (mode 0 one part, 1 split, 2 layer; the split
    // note, the second part's channel 0..15 and octave shift -3..3), and
    // whether notes that come in go through them, as the keys would play
    // them (off by default: as they come). Other messages go as they come.
    void SetParts(int mode, int splitNote, int channel, int octaveShift);
    void SetThroughParts(bool on);
    bool ThroughParts() const { return parts_.load(std::memory_order_relaxed) & kThrough; }
    // Any thread: how much a loop's round trip may vary on an input (its
    // server's period); see LoopGuard.
    void SetRoundTripJitter(uint32_t ms) { loop_.SetRoundTripJitter(ms); }
    // Our own output came back: Thru went off; until Thru is turned on again.
    bool LoopFound() const { return loopFound_.load(std::memory_order_acquire); }

    // The notes held at the inputs now, channel by channel (bit n of
    // word n / 64), after any remap to the Track's channel.
    using Marks = std::array<std::array<uint64_t, 2>, 16>;
    Marks HeldNotes() const;
    // Called at the end of each Poll that changed something (for the picture
    // and the menu).
    void SetOnChange(std::function<void()> changed) { changed_ = std::move(changed); }

    // Where what thru passes on is kept with the rest that went out (the
    // output's take); null for nowhere. Any thread.
    void SetTake(TakeRing* take) { take_.store(take, std::memory_order_release); }

    // Who holds each key on the output: thru's notes count here, and the
    // keyboard's holder shares it (see KeyHolders). Any thread.
    KeyHolders& Holders() { return holders_; }

    // Test access: messages thru has passed on so far.
    uint64_t Passed() const { return passed_.load(std::memory_order_relaxed); }

private:
    // One kind's record; written by its thread, read and cleared by the GUI's.
    struct Record {
        std::array<std::array<std::atomic<uint64_t>, 2>, 16> held{};      // marks
        std::array<std::array<std::atomic<uint64_t>, 2>, 16> sounding{};  // started by thru
        std::atomic<uint16_t> pedal{0};                                   // channels with it down
        std::atomic<uint16_t> bent{0};                                    // channels off centre
        // The channel each (source channel, note) went down on; its thread only.
        std::array<std::array<uint8_t, 128>, 16> wentTo{};
        // Through the parts: which it went down in (kWentThroughParts, and bit 0 the
        // Track's, bit 1 the second), and the second's channel << 8 | note.
        std::array<std::array<uint8_t, 128>, 16> partsOf{};
        std::array<std::array<uint16_t, 128>, 16> secondTo{};
        std::atomic<bool> endAsked{false};
    };
    bool PassOn(Record& r, InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame, int64_t ns,
                bool marked = false);
    // A channel message: the loop guard may mark it first (see LoopGuard).
    bool PassOut(Record& r, InputKind kind, uint32_t count, uint8_t* bytes, uint32_t frame, int64_t ns);
    // A note thru starts on channel, and its end (or key pressure: kind4).
    void StartNote(Record& r, InputKind kind, uint8_t channel, uint8_t note, uint8_t velocity, uint32_t frame, int64_t ns);
    void EndNote(Record& r, InputKind kind, uint8_t kind4, uint8_t channel, uint8_t note, uint8_t value, bool noteOff,
                 uint32_t frame, int64_t ns);
    void StoreParts(bool through, int mode, int splitNote, int channel, int octaveShift);
    // The end the keyboard left to thru.
    void PassNoteOff(Record& r, InputKind kind, uint8_t channel, uint8_t note, uint32_t frame, int64_t ns);
    void EndRecord(Record& r, const SendFn& send, bool clearMarks);
    // Clears what thru sounds on channel; ended(note) for each note whose
    // Note Off is to go (the keyboard holds none of them).
    template <typename Ended>
    void ForgetSounding(Record& r, uint8_t channel, Ended ended);
    void Wake();

    ReportFn report_;
    std::vector<std::unique_ptr<InputBackend>> backends_;
    std::array<Record, kInputKinds * kSlots> records_;  // kind by kind, slot by slot
    std::atomic<MidiPort*> target_{nullptr};
    std::atomic<int> inside_{0};  // inputs inside the target now
    std::atomic<bool> thru_{true};
    std::atomic<bool> onTrackChannel_{false};
    std::atomic<uint8_t> trackChannel_{0};
    std::atomic<bool> loopFound_{false};
    bool loopTold_ = false;
    LoopGuard loop_;
    std::atomic<bool> woken_{false};
    int wakeFd_ = -1;
    std::atomic<uint64_t> passed_{0};
    std::atomic<TakeRing*> take_{nullptr};
    KeyHolders holders_;
    // The parts, packed for the inputs' threads: mode (2 bits), split note
    // (7), channel (4), octave shift + 3 (3), then the two flags.
    static constexpr uint32_t kThrough = 1u << 16, kPartsOn = 1u << 17;
    static constexpr uint8_t kWentThroughParts = 0x80;  // in Record::partsOf
    std::atomic<uint32_t> parts_{0};
    std::function<void()> changed_;
};
