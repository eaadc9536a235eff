/*
 * Runs a JACK server for a test and gives it peers to exchange MIDI with. The server is probed
 * with a short-lived client before and after its start, and the peers can be used once that has
 * succeeded. One peer is a separate program whose printed lines are parsed from a file. The other
 * is a client in this process: the test's thread queues messages under a lock, JACK's process
 * callback sends them, and what arrives goes back through an array that is published by an atomic
 * count, without a lock.
 */
#include "JackFixture.h"

#include "BoundedCall.h"
#include "JackLibrary.h"
#include "TestSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <atomic>
#include <cstring>
#include <thread>

namespace {
// Keeps libjack's messages out of the test's output; the probes below fail as a matter of course
// while no server runs.
void Quiet(const char*) {}
}  // namespace

// The order matters: the environment first, because libjack chooses the server by it, then a probe
// that has to fail, then jackd, then the same probe until it succeeds. A started process is not
// yet a server that takes clients.
bool JackServer::Start(int periodFrames, int rate, int portMax) {
    setenv("JACK_DEFAULT_SERVER", kName, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // 256-frame periods (5.3 ms): at 64 the dummy driver's timer makes a
    // client late now and then when the machine is busy (ctest -j2), and a
    // late client loses that period's MIDI, which a test reads as a fault.
    // A server of our name still answering was left by a test that crashed:
    // our clients would reach it, not ours.
    // The test's own clients are counted with the program's (JackLibrary.h):
    // one opened while a client of a server killed by the test before is
    // still closing frees it under its owner.
    std::string error;
    if (jack_client_t* stale = jack_library::OpenClient("quinel-probe", std::chrono::seconds(5), error)) {
        jack_library::CloseClient(stale);
        std::fprintf(stderr, "a JACK server named %s is already running; stop it first\n", kName);
        return false;
    }
    std::vector<std::string> argv{"jackd", "-n", kName};
    // This -p has to stand before -d, where jackd reads it as its port maximum; the -p after "-d
    // dummy" is the driver's period.
    if (portMax > 0) argv.insert(argv.end(), {"-p", std::to_string(portMax)});
    argv.insert(argv.end(), {"-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(periodFrames)});
    if (!jackd_.Start(argv)) return false;
    return PollUntil(10, [] {
        std::string why;
        jack_client_t* c = jack_library::OpenClient("quinel-probe", std::chrono::milliseconds(0), why);
        if (!c) return false;
        jack_library::CloseClient(c);
        return true;
    });
}

MidiDump::MidiDump(std::string outputPath, std::vector<std::string> launcher, std::string port)
    : path_(std::move(outputPath)), launcher_(std::move(launcher)), port_(std::move(port)) {}

bool MidiDump::Start() {
    std::vector<std::string> argv = launcher_;
    // Into a file, stdout would be buffered in blocks and messages would show up late; stdbuf -oL
    // has each line written as it ends.
    for (const char* a : {"stdbuf", "-oL", "jack_midi_dump", "-a"}) argv.push_back(a);
    if (!dump_.Start(argv, path_)) return false;
    if (launcher_.empty()) return WaitForPort(port_);
    // Our own libjack cannot reach that server: ask jack_lsp under the same launcher.
    std::vector<std::string> lsp = launcher_;
    lsp.push_back("jack_lsp");
    const std::string listed = path_ + ".ports";
    const bool found = PollUntil(10, [&] {
        if (RunCommand(lsp, listed) != 0) return false;
        std::ifstream in(listed);
        std::string line;
        while (std::getline(in, line))
            if (line == port_) return true;
        return false;
    });
    std::remove(listed.c_str());
    return found;
}

// Reads the file from its beginning on each call, so the result covers all the messages since the
// dump started, not just new ones.
std::vector<MidiDump::Timed> MidiDump::TimedMessages() const {
    std::vector<Timed> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        // "   4711: 90 3c 7f note on (channel  0): ..." - the frame, the hex bytes, then words.
        const auto colon = line.find(':');
        const auto first = line.find_first_not_of(' ');
        if (colon == std::string::npos || first == colon ||
            !std::isdigit(static_cast<unsigned char>(line[first])))
            continue;
        std::istringstream bytes(line.substr(colon + 1));
        std::string hex, msg;
        // Stops at the first word that is not two hex digits: in the line above, "note" ends the
        // message after three bytes, giving frame 4711 and "90 3C 7F".
        while (bytes >> hex && hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
               std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            for (auto& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
            msg += (msg.empty() ? "" : " ") + hex;
        }
        if (!msg.empty()) out.push_back({std::atol(line.c_str() + first), msg});
    }
    return out;
}

std::vector<std::string> MidiDump::Messages() const {
    std::vector<std::string> out;
    for (const Timed& t : TimedMessages()) out.push_back(t.message);
    return out;
}

std::vector<std::string> MidiDump::WaitFor(size_t n, double seconds) const {
    std::vector<std::string> got;
    // The list is kept from the last poll, so a timeout returns what did arrive, fewer than n.
    PollUntil(seconds, [&] { return (got = Messages()).size() >= n; });
    return got;
}

bool LetBoundedCallsFinish(double seconds) {
    return PollUntil(seconds, [] { return BoundedCallsInFlight().load() == 0; });
}

// Asks through a client of its own, so no other has to be open. The timeout counts from when that
// client is open; a server that cannot be reached gives false.
bool WaitForPort(const std::string& port, double seconds) {
    std::string error;
    jack_client_t* c = jack_library::OpenClient("quinel-probe", std::chrono::seconds(5), error);
    if (!c) return false;
    const bool found = PollUntil(seconds, [&] { return jack_port_by_name(c, port.c_str()) != nullptr; });
    jack_library::CloseClient(c);
    return found;
}

// Shared by the test's thread and the process callback. The mutex guards pending, sentAt and
// batches; the slots need none, because a slot is written before the count that covers it is
// raised.
struct JackMidiClient::State {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::mutex m;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> pending;
    uint32_t sentAt = 0;  // the period the last batch went in
    // Goes up by one for each batch sent, which is how SendAll knows that its own has gone.
    uint64_t batches = 0;
    // What came in, written by the process callback alone and read without
    // a lock: a callback that waited on the test's thread (preempted while
    // holding a lock, under load) would run late, and a late JACK client
    // reads its input twice or never.
    struct Slot {
        uint32_t frameTime;
        uint64_t usecs;
        uint32_t size;
        uint8_t bytes[128];
    };
    // Slots are not reused, so a reader cannot see one change under it. Once 8192 messages have
    // come in since Open, further ones are dropped, and ClearReceived does not make room.
    static constexpr size_t kSlots = 8192;
    std::unique_ptr<Slot[]> slots = std::make_unique<Slot[]>(kSlots);
    std::atomic<size_t> filled{0};
    std::atomic<size_t> clearedAt{0};  // the test's: where Received begins
    std::atomic<int> xruns{0};
};

namespace {

int MidiClientProcess(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<JackMidiClient::State*>(arg);
    const jack_nframes_t start = jack_last_frame_time(s->client);
    // What the test queued goes when the lock is free (else next period);
    // the callback never waits on the test's thread.
    std::unique_lock lock(s->m, std::try_to_lock);
    if (s->out) {
        void* buffer = jack_port_get_buffer(s->out, frames);
        // Needed in every period, also with nothing to send: JACK does not empty an output buffer
        // itself, and old events would go out again.
        jack_midi_clear_buffer(buffer);
        if (lock.owns_lock() && !s->pending.empty()) {
            // A frame beyond the period is moved to its last one: 300 becomes 255 in a 256-frame
            // period. JACK takes events in rising time order only, so messages must be queued that
            // way.
            for (const auto& [bytes, at] : s->pending)
                jack_midi_event_write(buffer, std::min<jack_nframes_t>(at, frames - 1), bytes.data(), bytes.size());
            s->pending.clear();
            s->sentAt = start;
            ++s->batches;
        }
    }
    if (s->in) {
        void* buffer = jack_port_get_buffer(s->in, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleStart = 0, next = 0;
        float period = 0;
        jack_get_cycle_times(s->client, &cycleFrame, &cycleStart, &next, &period);
        const double usecsPerFrame = 1e6 / jack_get_sample_rate(s->client);
        size_t filled = s->filled.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < n && filled < JackMidiClient::State::kSlots; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0) continue;
            JackMidiClient::State::Slot& slot = s->slots[filled++];
            slot.frameTime = start + e.time;
            // At 48 kHz a frame lasts about 20.83 microseconds, so an event at offset 128 is
            // stamped 2666 after the cycle's start.
            slot.usecs = cycleStart + uint64_t(e.time * usecsPerFrame);
            // Longer messages are cut to 128 bytes; a fixed size spares the callback any
            // allocation.
            slot.size = uint32_t(std::min<size_t>(e.size, sizeof slot.bytes));
            std::memcpy(slot.bytes, e.buffer, slot.size);
        }
        // Release, paired with the acquire in Received: whoever sees the new count also sees the
        // slots filled before it.
        s->filled.store(filled, std::memory_order_release);
    }
    return 0;
}

}  // namespace

JackMidiClient::~JackMidiClient() { Close(); }

bool JackMidiClient::Open(const std::string& name, bool withOutput, bool withInput) {
    state_ = std::make_shared<State>();
    std::string error;
    state_->client = jack_library::OpenClient(name.c_str(), std::chrono::seconds(5), error);
    if (!state_->client) return false;
    jack_on_shutdown(state_->client, [](void*) { jack_library::ServerLost(); }, nullptr);
    // JACK may alter a name that is already taken, and OutPort and InPort must carry the real one.
    name_ = jack_get_client_name(state_->client);
    if (withOutput) state_->out = jack_port_register(state_->client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (withInput) state_->in = jack_port_register(state_->client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Callbacks have to be set before jack_activate. They get a bare pointer to the state, which
    // Close leaves in place.
    jack_set_process_callback(state_->client, &MidiClientProcess, state_.get());
    jack_set_xrun_callback(
        state_->client, [](void* arg) { return static_cast<State*>(arg)->xruns.fetch_add(1), 0; }, state_.get());
    return jack_activate(state_->client) == 0;
}

int JackMidiClient::Xruns() const { return state_ ? state_->xruns.load() : 0; }

// The pointer is cleared after the close, since the callback uses it until then. The state itself
// stays, so Received and Xruns still answer afterwards, and a second Close does nothing.
void JackMidiClient::Close() {
    if (state_ && state_->client) jack_library::CloseClient(state_->client);
    if (state_) state_->client = nullptr;
}

uint32_t JackMidiClient::Send(std::vector<uint8_t> bytes, uint32_t frame) { return SendAll({{std::move(bytes), frame}}); }

uint32_t JackMidiClient::SendAll(const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& messages) {
    uint64_t before;
    {
        std::lock_guard lock(state_->m);
        // Read under the same lock that queues the batch, so the callback cannot send it before
        // the old count is known. A batch still waiting is replaced. An empty list is never
        // counted as sent, so it waits out the second and returns 0.
        before = state_->batches;
        state_->pending = messages;
    }
    uint32_t at = 0;
    PollUntil(1, [&] {
        std::lock_guard lock(state_->m);
        if (state_->batches == before) return false;
        at = state_->sentAt;
        return true;
    }, std::chrono::milliseconds(1));
    return at;
}

std::vector<JackMidiClient::Event> JackMidiClient::Received() const {
    std::vector<Event> out;
    const size_t filled = state_->filled.load(std::memory_order_acquire);
    for (size_t i = state_->clearedAt.load(); i < filled; ++i) {
        const State::Slot& slot = state_->slots[i];
        out.push_back({slot.frameTime, std::vector<uint8_t>(slot.bytes, slot.bytes + slot.size), slot.usecs});
    }
    return out;
}

std::vector<JackMidiClient::Event> JackMidiClient::WaitFor(size_t n, double seconds) const {
    std::vector<Event> got;
    PollUntil(seconds, [&] { return (got = Received()).size() >= n; }, std::chrono::milliseconds(5));
    return got;
}

// Only moves the mark where Received begins, because the slots and their count belong to the
// callback: with 10 filled, the next message read is the one at index 10.
void JackMidiClient::ClearReceived() { state_->clearedAt = state_->filled.load(std::memory_order_acquire); }

bool JackMidiClient::Connect(const std::string& from, const std::string& to) {
    const int r = jack_connect(state_->client, from.c_str(), to.c_str());
    // EEXIST means that the two were connected already, which is what the caller wants.
    return r == 0 || r == EEXIST;
}

bool JackMidiClient::Disconnect(const std::string& from, const std::string& to) {
    return jack_disconnect(state_->client, from.c_str(), to.c_str()) == 0;
}

bool JackMidiClient::IsConnected(const std::string& port, const std::string& other) const {
    jack_port_t* p = jack_port_by_name(state_->client, port.c_str());
    // A port that does not exist counts as not connected.
    return p && jack_port_connected_to(p, other.c_str());
}
