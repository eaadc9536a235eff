#include "JackPort.h"

#include "BoundedCall.h"
#include "ClientName.h"
#include "LibraryLogs.h"
#include "MessageRing.h"
#include "PeerWatch.h"
#include "DueFrame.h"
#include "StallRepeat.h"
#include "JackClient.h"
#include "ThruRings.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

struct JackPort::Shared : JackClient::Part {
    std::shared_ptr<JackClient> client;
    jack_port_t* port = nullptr;
    uint64_t listener = 0;
    MessageRing<4096> ring;
    ThruRings thru;
    PeerWatch peer;
    std::string target;  // the peer's port
    std::atomic<uint64_t> cycles{0};  // periods the process callback has run
    // Our port is linked in the graph: set from the notification thread, read
    // by the process callback, which must call nothing that may take a lock
    // (PipeWire's JACK makes jack_port_connected take the client's context lock).
    std::atomic<bool> linked{false};
    uint64_t linkedCycles = 0;  // cycles run since the link was seen; the process callback's own
    // The process callback's own: whether it has run for this opening and
    // when it last began (a SendStamp), the cycles still held after a gap,
    // what to repeat after it.
    bool woken = false;
    uint32_t lastWake = 0;
    int holdCycles = 0;
    StallRepeat repeat;
    std::atomic<uint32_t> periodFrames{0};  // the last period's size, from the process callback
    uint32_t rate = 48000;                  // the server's, read at open
    // The opening, between the thread that runs it and the one that waits.
    std::mutex m;
    bool finished = false, abandoned = false;
    std::string error;

    void Process(jack_nframes_t frames) override;
};

namespace {

using Shared = JackPort::Shared;
using Clock = std::chrono::steady_clock;

const char* kNotAnswering = "the JACK server is not answering";

}  // namespace

// JACK's real-time thread, once a period, after the input's part. Calls only
// what never waits.
void JackPort::Shared::Process(jack_nframes_t frames) {
    periodFrames.store(frames, std::memory_order_relaxed);
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    // After a gap of more than two periods (the server stalled, or its
    // device restarted) jackd2 may hand the peer the cycle before the gap
    // never, and the two after it twice or never (seen on a stalled dummy
    // server: Note Ons and Note Offs lost, Note Ons doubled). So what waits
    // leaves from the third cycle after the gap, behind what the cycle
    // before it set or ended, once more.
    const uint32_t now = SendStamp();
    if (woken && now - lastWake > 2 * uint64_t(frames) * 1000000 / rate) {
        repeat.Stalled();
        holdCycles = 2;
    }
    woken = true;
    lastWake = now;
    // The connection reaches the graph a cycle or more after jack_connect
    // returns; until then what we write would go nowhere, so keep it. The
    // server says linked at once (and jackd2 switches its graph only as a
    // cycle starts), so the cycle in which the link is first seen may still
    // run on the old graph: what waits leaves from the next one.
    if (!linked.load(std::memory_order_acquire)) {
        linkedCycles = 0;
        return;
    }
    if (linkedCycles++ == 0) return;
    if (holdCycles > 0) {
        --holdCycles;
        return;
    }
    repeat.BeginCycle();
    auto write = [&](uint32_t at, uint32_t n, const uint8_t* b) {
        if (jack_midi_event_write(buffer, at, b, n) != 0) return false;
        repeat.Wrote(n, b);
        return true;
    };
    repeat.WriteRepeats([&](uint32_t n, const uint8_t* b) { write(0, n, b); });
    uint32_t at = 0;
    // What came in on our own input this cycle leaves at its own frame;
    // thru from other inputs, and then what the GUI thread sent, half a
    // period after it was sent (see DueFrame), in order. What does not fit
    // waits for the next period.
    thru.Drain([&](InputKind kind, uint32_t n, const uint8_t* b, uint32_t stamp) {
        at = kind == InputKind::Jack ? std::max(at, std::min<uint32_t>(stamp, frames - 1))
                                     : DueFrame(stamp, now, rate, frames, at);
        return write(at, n, b);
    });
    ring.Drain([&](uint32_t n, const uint8_t* b, uint32_t sentAt) {
        at = DueFrame(sentAt, now, rate, frames, at);
        return write(at, n, b);
    });
    cycles.fetch_add(1, std::memory_order_release);
}

namespace {

bool PeerThere(const Shared& s) { return jack_port_by_name(s.client->Handle(), s.target.c_str()) != nullptr; }

// Reads our port's links for the process callback; any thread but that one.
void ReadLinks(Shared& s) { s.linked.store(jack_port_connected(s.port) > 0, std::memory_order_release); }

// JACK's notification thread (not the real-time one), on every connection
// made or broken in the graph. A link of our own port made now counts as
// made: PipeWire's JACK may not report the port connected yet when it says
// so, and jackd2 shows a new link to a reader only from its next cycle on. So
// our links are read again only when one of ours broke: a read for another
// port's link, straight after ours was made, could say ours is not there.
void ConnectionChanged(Shared& s, jack_port_id_t a, jack_port_id_t b, bool connect) {
    jack_client_t* c = s.client->Handle();
    const bool ours = jack_port_by_id(c, a) == s.port || jack_port_by_id(c, b) == s.port;
    if (ours && connect)
        s.linked.store(true, std::memory_order_release);
    else if (ours)
        ReadLinks(s);
    s.peer.Notified(s.linked.load(std::memory_order_acquire), PeerThere(s));
}

// On the opening thread: the whole opening, or the reason it failed (and
// then nothing left open).
void OpenOn(Shared& s, const std::string& target, const ReportFn& report) {
    s.target = target;
    s.client = JackClient::Acquire(s.error, JackPort::kOpenLimit, report);
    if (!s.client) return;
    jack_client_t* c = s.client->Handle();
    auto fail = [&](const char* why) {
        s.error = why;
        s.port = nullptr;
        s.client.reset();
    };
    s.rate = jack_get_sample_rate(c);
    s.periodFrames.store(jack_get_buffer_size(c));
    s.port = s.client->OutputPort();
    if (!s.port) return fail("cannot create a JACK MIDI port");
    s.listener = s.client->AddListener({[&s](jack_port_id_t a, jack_port_id_t b, bool connect) { ConnectionChanged(s, a, b, connect); },
                                        [&s] { s.peer.ServerGone(); }});
    if (s.client->Gone()) s.peer.ServerGone();
    s.client->SetOutput(&s);
    int refused;
    {
        const auto one = s.client->Requests();
        refused = jack_connect(c, jack_port_name(s.port), target.c_str());
    }
    if (refused != 0) {
        s.client->SetOutput(nullptr);
        s.client->RemoveListener(s.listener);
        return fail("JACK port is gone or refuses the connection");
    }
    s.peer.Making();  // before the reads: a peer that quits after them is then noticed
    // Its notification may have come already, and the read then still says
    // no (jackd2 shows the link from its next cycle on): the link it told of
    // stands, or the port would hold back what it sends for good.
    if (!s.linked.load(std::memory_order_acquire)) ReadLinks(s);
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
        [shared, target, report] {
            OpenOn(*shared, target, report);
            std::lock_guard lock(shared->m);
            shared->finished = true;
            // Nobody waits for this port any more: it goes as it came.
            if (shared->abandoned && shared->client) Release(shared);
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
        if (!empty && shared_->ring.Empty() && shared_->thru.Empty()) empty = true, emptyAt = now;
        if (empty && now >= emptyAt + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto shared = shared_;  // the closing thread keeps the callbacks' state alive
    if (!RunBounded([shared] { Release(shared); }, kCloseLimit) && report_)
        report_(std::string(kNotAnswering) + "; QUINEL's client is left to close when it does");
}

void JackPort::Release(const std::shared_ptr<Shared>& shared) {
    shared->client->SetOutput(nullptr);
    shared->client->RemoveListener(shared->listener);
    // The port stays for the next opening: one registered anew could take
    // the old one's id, and the old one's last notifications would read as
    // the new link's.
    {
        const auto one = shared->client->Requests();
        jack_disconnect(shared->client->Handle(), jack_port_name(shared->port), shared->target.c_str());
    }
    shared->client.reset();  // the last user closes it
}

MidiStatus JackPort::Send(uint32_t count, const uint8_t* bytes) {
    if (shared_->peer.Gone()) return MidiStatus::PortGone;
    return shared_->ring.Push(count, bytes, SendStamp()) ? MidiStatus::Ok : MidiStatus::Dropped;
}

bool JackPort::Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame) {
    if (shared_->peer.Gone()) return false;
    // Our own input's frame within this very cycle, or the time it came in.
    const uint32_t stamp = kind == InputKind::Jack ? frame : SendStamp();
    return shared_->thru.Push(kind, count, bytes, stamp);
}

void JackBackend::Enumerate(std::vector<PortEntry>& out) {
    auto found = std::make_shared<std::vector<PortEntry>>();
    auto report = report_;
    const bool inTime = RunBounded(
        [found, report] {
            std::string error;
            auto client = JackClient::Acquire(error, JackPort::kEnumerateLimit, report);
            if (!client) return;
            // Neither ours nor the synthesizer's ordering port (it plays nothing).
            const std::string own = client->Name() + ":", synth = std::string(kClientName) + "-synth";
            if (const char** ports = jack_get_ports(client->Handle(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
                for (const char** p = ports; *p; ++p)
                    if (std::strncmp(*p, own.c_str(), own.size()) != 0 && std::strncmp(*p, synth.c_str(), synth.size()) != 0)
                        found->push_back({*p, true});
                jack_free(ports);
            }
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
