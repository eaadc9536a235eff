/*
 * Sends MIDI to an ALSA sequencer port from two sides: Send writes at once on the caller's thread,
 * while Thru only queues and wakes a thread that drains the queue. Both write under sendMutex_,
 * and Send drains the queue first. AlsaBackend finds ports by name and hands the opened client to
 * an AlsaPort.
 */
#include "AlsaPort.h"

#include "AlsaClient.h"


namespace {

// Errors arrive here instead of as exceptions or lines on stderr; the flag
// tells the caller that the last call failed.
void CatchError(RtMidiError::Type type, const std::string&, void* flag) {
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        *static_cast<bool*>(flag) = true;
}

std::unique_ptr<RtMidiOut> NewClient(bool* errorFlag) {
    auto out = NewAlsaClient<RtMidiOut>();
    if (out) out->setErrorCallback(&CatchError, errorFlag);
    return out;
}

}  // namespace

AlsaPort::AlsaPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {
    // Open left the callback pointing at a flag on its own stack; it has to move to the member
    // before that flag is gone.
    out_->setErrorCallback(&CatchError, &failed_);
    thruThread_ = std::thread([this] {
        while (!stop_.load(std::memory_order_acquire)) {
            // Read before draining: if Thru pushes just after the drain, wake_ goes from, say, 4
            // to 5, and wait(4) returns at once instead of sleeping on a queued message.
            const uint32_t seen = wake_.load(std::memory_order_acquire);
            {
                std::lock_guard lock(sendMutex_);
                SendThru();
            }
            wake_.wait(seen, std::memory_order_acquire);
        }
    });
}

AlsaPort::~AlsaPort() {
    stop_.store(true, std::memory_order_release);
    // Changes the value the thread waits on; with stop_ alone it could sleep on and join would
    // never return.
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    thruThread_.join();
}

bool AlsaPort::Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t) {
    if (!thru_.Push(kind, count, bytes, 0)) return false;
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    return true;
}

void AlsaPort::SendThru() {
    thru_.Drain([this](InputKind, uint32_t n, const uint8_t* b, uint32_t) {
        out_->sendMessage(b, n);
        return true;
    });
}

MidiStatus AlsaPort::Send(uint32_t count, const uint8_t* bytes) {
    std::lock_guard lock(sendMutex_);
    SendThru();
    // Cleared after the drain, so an error from a queued message is not blamed on this one.
    failed_ = false;
    out_->sendMessage(bytes, count);
    // A failed send means the port is gone (its client quit or it was unplugged).
    return failed_ ? MidiStatus::PortGone : MidiStatus::Ok;
}

void AlsaBackend::Enumerate(std::vector<PortEntry>& out) {
    bool error = false;
    auto client = NewClient(&error);
    if (!client) return;
    const unsigned count = client->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        // CatchError only sets the flag, so one bad port would otherwise spoil those after it.
        error = false;
        const std::string name = client->getPortName(i);
        if (error || name.empty()) {
            out.push_back({{}, false});
            continue;
        }
        if (!IsOwnAlsaPort(name)) out.push_back({name, true});
    }
}

std::unique_ptr<MidiPort> AlsaBackend::Open(const std::string& name, std::string& error) {
    bool failed = false;
    auto client = NewClient(&failed);
    if (!client) {
        error = "the ALSA sequencer is not available";
        return nullptr;
    }
    const unsigned count = client->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (client->getPortName(i) != name) continue;
        failed = false;
        client->openPort(i, "out");
        if (failed) break;
        return std::make_unique<AlsaPort>(std::move(client));
    }
    error = "ALSA port is gone or refuses the connection";
    return nullptr;
}
