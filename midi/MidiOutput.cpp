#include "MidiOutput.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "MidiBytes.h"
#include "MidiMessage.h"
#include "SoundfontSounds.h"

MidiOutput::MidiOutput(std::vector<std::unique_ptr<PortBackend>> backends, PauseFn pause,
                       ReportFn report)
    : table_(std::move(backends)), pause_(std::move(pause)), report_(std::move(report)) {}

MidiOutput::~MidiOutput() { StopOutput(); }

PauseFn MidiOutput::NoPause() {
    return [](std::chrono::milliseconds, const std::function<void()>& then) { then(); };
}

PauseFn MidiOutput::BlockingPause() {
    return [](std::chrono::milliseconds ms, const std::function<void()>& then) {
        std::this_thread::sleep_for(ms);
        then();
    };
}

void MidiOutput::BeginEnumeration() {
    if (!started_) table_.BeginListing();
}

void MidiOutput::StartOutput() {
    if (started_) return;
    started_ = true;
    table_.Fill();
    int first = 0;
    if (!startPort_.empty()) {
        const auto& records = table_.Records();
        const auto found = std::find_if(records.begin(), records.end(), [this](const PortRecord& r) {
            return r.Filled() && r.name.find(startPort_) != std::string::npos;
        });
        if (found != records.end())
            first = int(found - records.begin());
        else
            report_("no output port matches \"" + startPort_ + "\"; \"" + records[0].name + "\" opens");
    }
    OpenPort(first);
}

void MidiOutput::ClosePort() {
    if (!port_) return;
    SetThruTarget(nullptr);
    EndHeldNotes();
    LosePort();
}

void MidiOutput::EndHeldNotes() {
    if (!beforeClose_ || closing_) return;
    closing_ = true;  // the hook sends through us; keep it from recursing
    beforeClose_();
    closing_ = false;
}

void MidiOutput::LosePort() {
    // A reset cut short: nothing that waited behind it reached the port, so
    // it all goes with it (a press and the release the hook just sent alike).
    SetThruTarget(nullptr);
    reset_.reset();
    loading_ = false;
    waiting_.clear();
    waitingRoom_ = {};
    port_.reset();
}

void MidiOutput::OpenPort(int index) {
    if (!started_) return;
    ClosePort();
    // What was sent before the first port opened waits for it; if it will
    // not open, there is nowhere for it to go.
    std::deque<Waiting> early;
    early.swap(waiting_);
    const NoteOffRoom earlyRoom = std::exchange(waitingRoom_, {});
    if (index < 0 || index >= kPortRecords) {
        report_("no output port " + std::to_string(index) + "; nothing will sound");
        return;
    }
    current_ = index;
    dropReported_ = false;
    const PortRecord& record = table_.Records()[size_t(index)];
    if (!record.Filled()) {
        report_("no MIDI output port was found; nothing will sound");
        return;
    }
    std::string error;
    port_ = table_.Open(record, error);
    if (!port_) {
        report_("cannot open \"" + record.name + "\": " + (error.empty() ? "unknown error" : error));
        return;
    }
    port_->PlayerNear(playerNear_);
    if (SoundfontSounds* sounds = port_->Sounds()) sounds->SetOnChanged(soundsChanged_);
    waiting_ = std::move(early);
    waitingRoom_ = earlyRoom;
    reset_ = std::make_shared<Reset>();
    ContinueReset(reset_);
}

void MidiOutput::ContinueReset(std::shared_ptr<Reset> run) {
    const auto& steps = InitSequence();
    while (run->next < steps.size()) {
        const InitStep& step = steps[run->next++];
        SendNow(uint32_t(step.message.size()), step.message.data(), false);
        if (reset_ != run) return;  // the port went away
        if (step.pauseAfter.count() > 0) {
            pause_(step.pauseAfter, [this, weak = std::weak_ptr<Reset>(run)] {
                if (auto r = weak.lock()) ContinueReset(r);
            });
            return;
        }
    }
    FinishReset();
}

void MidiOutput::FinishReset() {
    reset_.reset();
    // The reset has undone any program the port prepared before.
    if (hint_) port_->Prepare(hint_->channel, hint_->bankMsb, hint_->bankLsb, hint_->program);
    std::deque<Waiting> waiting;
    waiting.swap(waiting_);
    waitingRoom_ = {};
    for (const Waiting& m : waiting) {
        if (!port_) break;
        SendNow(m.count, m.bytes);
    }
    if (port_) SetThruTarget(port_.get());
}

MidiStatus MidiOutput::SendMidi(uint32_t count, const uint8_t* bytes) {
    if (CheckMessage(count, bytes) != MidiStatus::Ok) return MidiStatus::BadMessage;
    if (!port_ && !Enumerating()) return MidiStatus::NoPort;
    if (reset_ || !port_) {
        if (!waitingRoom_.Admit(count, bytes, kMaxWaiting - waiting_.size())) {
            if (!dropReported_) report_("the output is still starting or resetting and " +
                                        std::to_string(kMaxWaiting) + " messages wait; more are dropped");
            dropReported_ = true;
            return MidiStatus::Dropped;
        }
        Waiting& m = waiting_.emplace_back();
        m.count = uint8_t(count);
        std::copy(bytes, bytes + count, m.bytes);
        return MidiStatus::Ok;
    }
    return SendNow(count, bytes);
}

// The one place a message leaves for the port.
MidiStatus MidiOutput::SendNow(uint32_t count, const uint8_t* bytes, bool played) {
    const MidiStatus status = port_->Send(count, bytes);
    // A port's reset is not playing: the take's file starts from the state it leaves.
    if (status == MidiStatus::Ok && played) take_.Record(count, bytes, TakeRing::Now());
    if (status == MidiStatus::Dropped && !dropReported_) {
        dropReported_ = true;  // once per opening: a stalled port drops a lot
        report_("\"" + table_.Records()[size_t(current_)].name + "\" is taking no more messages (its queue is full: nothing has played them for a while); they are dropped");
    }
    if (status == MidiStatus::PortGone) {
        report_("\"" + table_.Records()[size_t(current_)].name + "\" went away; choose another device");
        LosePort();  // nothing can reach it any more, so no note to end there
    }
    return status;
}

void MidiOutput::PrepareProgram(int channel, int bankMsb, int bankLsb, int program) {
    auto data = [](int v) { return v >= 0 && v <= midi::kMaxData; };
    if (channel < 0 || channel > 15 || !data(bankMsb) || !data(bankLsb) || !data(program)) return;
    hint_ = Hint{uint8_t(channel), uint8_t(bankMsb), uint8_t(bankLsb), uint8_t(program)};
    if (port_ && !reset_) port_->Prepare(hint_->channel, hint_->bankMsb, hint_->bankLsb, hint_->program);
}

void MidiOutput::SetPlayerNear(bool near) {
    if (near == playerNear_) return;
    playerNear_ = near;
    if (port_) port_->PlayerNear(near);
}

void MidiOutput::SetOnSoundsChanged(std::function<void()> changed) {
    soundsChanged_ = std::move(changed);
    if (SoundfontSounds* sounds = Sounds()) sounds->SetOnChanged(soundsChanged_);
}

bool MidiOutput::LoadSoundfont(const SoundfontChoice& choice) {
    SoundfontSounds* sounds = Sounds();
    if (!sounds) return false;
    // The one that plays plays on meanwhile; a load still running gives way.
    loading_ = true;
    sounds->LoadSoundfont(choice);
    return true;
}

std::optional<std::string> MidiOutput::FinishSoundfontLoad() {
    SoundfontSounds* sounds = Sounds();
    if (!loading_ || !sounds) return std::nullopt;
    std::optional<std::string> result = sounds->TakeLoadResult();
    if (!result) return std::nullopt;
    loading_ = false;
    if (result->empty()) {
        // The new soundfont plays: held notes end (the reset would cut them
        // off), and the synth is reset as at an opening.
        SetThruTarget(nullptr);
        EndHeldNotes();
        reset_ = std::make_shared<Reset>();
        ContinueReset(reset_);
    }
    return result;
}

SoundfontSounds* MidiOutput::Sounds() const { return port_ ? port_->Sounds() : nullptr; }

bool MidiOutput::PlaysSoundfonts() const { return Sounds() != nullptr; }

std::vector<std::string> MidiOutput::ProgramNames() const {
    const SoundfontSounds* sounds = Sounds();
    return sounds ? sounds->ProgramNames() : std::vector<std::string>{};
}

std::string MidiOutput::SoundfontPath() const {
    SoundfontSounds* sounds = Sounds();
    return sounds ? sounds->SoundfontPath() : std::string{};
}

void MidiOutput::StopOutput() {
    ClosePort();
    started_ = false;
}
