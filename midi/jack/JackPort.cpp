#include "JackPort.h"

#include "BoundedCall.h"
#include "ClientName.h"
#include "LibraryLogs.h"
#include "MessageRing.h"
#include "PeerWatch.h"
#include "DueFrame.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

struct JackPort::Shared {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    MessageRing<4096> ring;
    PeerWatch peer;
    std::string target;  // the peer's port
    std::atomic<uint64_t> cycles{0};  // periods the process callback has run
    // Our port is linked in the graph: set from the notification thread, read
    // by the process callback, which must call nothing that may take a lock
    // (PipeWire's jack_port_connected takes the client's context lock).
    std::atomic<bool> linked{false};
    std::atomic<uint32_t> periodFrames{0};  // the last period's size, from the process callback
    uint32_t rate = 48000;                  // the server's, read at open
    // The opening, between the thread that runs it and the one that waits.
    std::mutex m;
    bool finished = false, abandoned = false;
    std::string error;
};

namespace {

using Shared = JackPort::Shared;
using Clock = std::chrono::steady_clock;

const char* kNotAnswering = "the JACK server is not answering";

jack_client_t* OpenClient(jack_status_t& status) {
    QuietLibraryLogs();
    status = jack_status_t{};
    return jack_client_open(kClientName, JackNoStartServer, &status);
}

// JACK's real-time thread, once a period. Calls only what never waits.
int Process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<Shared*>(arg);
    s->periodFrames.store(frames, std::memory_order_relaxed);
    void* buffer = jack_port_get_buffer(s->port, frames);
    jack_midi_clear_buffer(buffer);
    // The connection reaches the graph a cycle or more after jack_connect
    // returns; until then what we write would go nowhere, so keep it.
    if (!s->linked.load(std::memory_order_acquire)) return 0;
    // Each message goes out in this period, in order, half a period after it
    // was sent (see DueFrame). What does not fit waits for the next.
    const jack_nframes_t start = jack_last_frame_time(s->client);
    uint32_t at = 0;
    s->ring.Drain([&](uint32_t n, const uint8_t* b, uint32_t sentAt) {
        at = DueFrame(sentAt, start, frames, at);
        return jack_midi_event_write(buffer, at, b, n) == 0;
    });
    s->cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

bool PeerThere(const Shared& s) { return jack_port_by_name(s.client, s.target.c_str()) != nullptr; }

// Reads our port's links for the process callback; any thread but that one.
void ReadLinks(Shared& s) { s.linked.store(jack_port_connected(s.port) > 0, std::memory_order_release); }

// JACK's notification thread (not the real-time one), on every connection
// made or broken in the graph. A link of our own port made now counts as
// made: PipeWire's JACK may not report the port connected yet when it says so.
void ConnectionChanged(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    auto* s = static_cast<Shared*>(arg);
    const bool ours = jack_port_by_id(s->client, a) == s->port || jack_port_by_id(s->client, b) == s->port;
    if (ours && connect)
        s->linked.store(true, std::memory_order_release);
    else
        ReadLinks(*s);
    s->peer.Notified(s->linked.load(std::memory_order_acquire), PeerThere(*s));
}

// JACK's notification thread, or the thread that finds the server gone.
void Shutdown(jack_status_t, const char*, void* arg) { static_cast<Shared*>(arg)->peer.ServerGone(); }

// On the opening thread: the whole opening, or the reason it failed (and
// then nothing left open).
void OpenOn(Shared& s, const std::string& target) {
    s.target = target;
    jack_status_t status;
    s.client = OpenClient(status);
    if (!s.client) {
        s.error = (status & JackServerFailed) ? "no JACK server is running"
                                              : "the JACK server refused a client (status " + std::to_string(int(status)) + ")";
        return;
    }
    auto fail = [&](const char* why) {
        s.error = why;
        jack_client_close(s.client);
        s.client = nullptr;
    };
    s.rate = jack_get_sample_rate(s.client);
    s.periodFrames.store(jack_get_buffer_size(s.client));
    s.port = jack_port_register(s.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!s.port) return fail("cannot create a JACK MIDI port");
    jack_set_process_callback(s.client, &Process, &s);
    jack_on_info_shutdown(s.client, &Shutdown, &s);
    jack_set_port_connect_callback(s.client, &ConnectionChanged, &s);
    if (jack_activate(s.client) != 0) return fail("cannot activate the JACK client");
    if (jack_connect(s.client, jack_port_name(s.port), target.c_str()) != 0)
        return fail("JACK port is gone or refuses the connection");
    s.peer.Making();  // before the reads: a peer that quits after them is then noticed
    ReadLinks(s);
    s.peer.Connected(s.linked.load(std::memory_order_acquire), PeerThere(s));
}

}  // namespace

DrainLimits DrainLimitsFor(uint32_t periodFrames, uint32_t rate) {
    using std::chrono::milliseconds;
    const auto period = milliseconds(rate ? (int64_t(periodFrames) * 1000 + rate - 1) / rate : 0);
    return {std::clamp(period * 6, milliseconds(250), milliseconds(1500)),
            std::clamp(period * 3, milliseconds(50), milliseconds(400))};
}

JackPort::JackPort(std::shared_ptr<Shared> shared, ReportFn report)
    : shared_(std::move(shared)), report_(std::move(report)) {}

std::unique_ptr<JackPort> JackPort::Open(const std::string& target, std::string& error, ReportFn report) {
    auto shared = std::make_shared<Shared>();
    RunBounded(
        [shared, target] {
            OpenOn(*shared, target);
            std::lock_guard lock(shared->m);
            shared->finished = true;
            // Nobody waits for this client any more: it goes as it came.
            if (shared->abandoned && shared->client) jack_client_close(shared->client);
        },
        kOpenLimit);
    std::lock_guard lock(shared->m);
    if (!shared->finished) {
        shared->abandoned = true;
        error = kNotAnswering;
        return nullptr;
    }
    if (!shared->client) {
        error = shared->error;
        return nullptr;
    }
    return std::unique_ptr<JackPort>(new JackPort(shared, std::move(report)));
}

JackPort::~JackPort() {
    // What is still queued (the Note Off that ends the last note, often) must
    // reach the peer before our port goes: wait until the queue is empty and
    // two more periods have passed, so the peer has read the last one. Not
    // when the peer or the server is gone, or the periods stop coming. The
    // limits follow the server's period (85 ms at 4096 frames), bounded.
    const DrainLimits limit = DrainLimitsFor(shared_->periodFrames.load(), shared_->rate);
    const auto deadline = Clock::now() + limit.total;
    uint64_t last = shared_->cycles.load(std::memory_order_acquire), emptyAt = 0;
    auto lastMoved = Clock::now();
    bool empty = false;
    while (!shared_->peer.Gone() && Clock::now() < deadline) {
        const uint64_t now = shared_->cycles.load(std::memory_order_acquire);
        if (now != last) last = now, lastMoved = Clock::now();
        if (Clock::now() - lastMoved > limit.stall) break;  // stalled
        if (!empty && shared_->ring.Empty()) empty = true, emptyAt = now;
        if (empty && now >= emptyAt + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto shared = shared_;  // the closing thread keeps the callbacks' state alive
    if (!RunBounded([shared] { jack_client_close(shared->client); }, kCloseLimit) && report_)
        report_(std::string(kNotAnswering) + "; QUINEL's client is left to close when it does");
}

MidiStatus JackPort::Send(uint32_t count, const uint8_t* bytes) {
    if (shared_->peer.Gone()) return MidiStatus::PortGone;
    // jack_frame_time only reads the server's clock: it never waits on it.
    return shared_->ring.Push(count, bytes, jack_frame_time(shared_->client)) ? MidiStatus::Ok : MidiStatus::Dropped;
}

void JackBackend::Enumerate(std::vector<PortEntry>& out) {
    auto found = std::make_shared<std::vector<PortEntry>>();
    const bool inTime = RunBounded(
        [found] {
            jack_status_t status;
            jack_client_t* client = OpenClient(status);
            if (!client) return;
            const std::string own = std::string(jack_get_client_name(client)) + ":";
            if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
                for (const char** p = ports; *p; ++p)
                    if (std::strncmp(*p, own.c_str(), own.size()) != 0) found->push_back({*p, true});
                jack_free(ports);
            }
            jack_client_close(client);
        },
        JackPort::kEnumerateLimit);
    if (!inTime) {
        if (report_) report_(std::string(kNotAnswering) + "; its ports are left out of the Device list");
        return;
    }
    out.insert(out.end(), found->begin(), found->end());
}

std::unique_ptr<MidiPort> JackBackend::Open(const std::string& name, std::string& error) {
    return JackPort::Open(name, error, report_);
}
