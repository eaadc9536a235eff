#include "JackInput.h"

#include <algorithm>

#include "BoundedCall.h"
#include "JackPort.h"

#include <jack/midiport.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

struct JackInput::Port {
    std::shared_ptr<JackClient> client;
    jack_port_t* port = nullptr;
    std::string name;  // "QUINEL:midi_in"
    uint64_t listener = 0;
};

namespace {

constexpr auto kLookEvery = std::chrono::seconds(1);
// A look that finds no server socket skips the opening (a millisecond of
// libjack's work), but for one look in ten: PipeWire's libjack has no such
// socket.
constexpr int kFullLookEvery = 10;

// jackd's socket for the server a client would reach now.
bool ServerSocketThere() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string path = "/dev/shm/jack_" + std::string(name && *name ? name : "default") + "_" +
                             std::to_string(getuid()) + "_0";
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

JackInput::JackInput(MidiInput& hub, ReportFn report) : hub_(hub), report_(std::move(report)) {
    // At once, so that --midi-in finds the sources; later the watch thread.
    std::shared_ptr<Port> first = Open();
    {
        std::lock_guard lock(m_);
        port_ = first;
    }
    watch_ = std::thread([this] { Watch(); });
}

JackInput::~JackInput() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    watch_.join();
    Close(std::exchange(port_, nullptr));
}

std::shared_ptr<JackInput::Port> JackInput::Current() {
    std::lock_guard lock(m_);
    return port_;
}

std::shared_ptr<JackInput::Port> JackInput::Open() {
    std::string error;
    auto client = JackClient::Acquire(error, JackPort::kOpenLimit, report_);
    if (!client) return nullptr;
    auto p = std::make_shared<Port>();
    p->client = client;
    {
        const auto one = client->Requests();
        p->port = jack_port_register(client->Handle(), kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    if (!p->port) {
        report_("MIDI input: cannot create the JACK port " + client->Name() + ":" + kPortName);
        return nullptr;
    }
    p->name = jack_port_name(p->port);
    // A loop's round trip through JACK varies by a period.
    const uint32_t rate = jack_get_sample_rate(client->Handle());
    if (rate) hub_.SetRoundTripJitter(uint32_t(1000ull * jack_get_buffer_size(client->Handle()) / rate) + 1);
    jack_port_t* ours = p->port;
    jack_client_t* handle = client->Handle();
    MidiInput* hub = &hub_;
    // A source gone (disconnected, or its client quit), or the server lost:
    // what came in from JACK ends.
    p->listener = client->AddListener(
        {[hub, ours, handle](jack_port_id_t a, jack_port_id_t b, bool connect) {
             if (!connect && (jack_port_by_id(handle, a) == ours || jack_port_by_id(handle, b) == ours))
                 hub->SourceGone(InputKind::Jack);
         },
         [this, hub] {
             hub->SourceGone(InputKind::Jack);
             // Our client goes at once, so that no other waits behind it
             // (see JackLibrary.h).
             {
                 std::lock_guard lock(m_);
                 lookNow_ = true;
             }
             wake_.notify_all();
         }});
    rate_.store(jack_get_sample_rate(handle), std::memory_order_relaxed);
    processPort_.store(p->port, std::memory_order_release);
    client->SetInput(this);
    return p;
}

void JackInput::Close(std::shared_ptr<Port> p) {
    if (!p) return;
    p->client->SetInput(nullptr);
    processPort_.store(nullptr, std::memory_order_release);
    p->client->RemoveListener(p->listener);
    hub_.SourceGone(InputKind::Jack);
    // Bounded: a stalled server keeps the unregister (and the close with
    // the last user) to itself.
    RunBounded(
        [p] {
            if (!p->client->Gone()) {
                const auto one = p->client->Requests();
                jack_port_unregister(p->client->Handle(), p->port);
            }
            p->client.reset();
        },
        kCallLimit);
}

void JackInput::Watch() {
    pthread_setname_np(pthread_self(), "quinel-jack-in");
    std::unique_lock lock(m_);
    while (!stop_) {
        wake_.wait_for(lock, kLookEvery, [this] { return stop_ || lookNow_; });
        if (stop_) break;
        lookNow_ = false;
        if (port_ && !port_->client->Gone()) continue;
        // An opening still waits on a stalled server: another would only join it.
        if (JackClient::StuckOpenings() > 0) continue;
        if (!ServerSocketThere() && ++sinceFullLook_ < kFullLookEvery) continue;
        sinceFullLook_ = 0;
        std::shared_ptr<Port> lost = std::exchange(port_, nullptr);
        lock.unlock();
        Close(lost);
        std::shared_ptr<Port> found = Open();
        lock.lock();
        port_ = found;
    }
}

void JackInput::Process(jack_nframes_t frames) {
    jack_port_t* port = processPort_.load(std::memory_order_acquire);
    if (!port) return;
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    // When each came in, for the take: in the period that ended as this
    // callback began, at its frame (what the output sends leaves a period
    // later too). On our own clock: a server's frame times need not keep to it.
    const int64_t endNs = count ? TakeRing::Now() : 0;
    const double frameNs = 1e9 / double(std::max<jack_nframes_t>(1, rate_.load(std::memory_order_relaxed)));
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0)
            hub_.Take(InputKind::Jack, uint32_t(event.size), event.buffer, event.time,
                      endNs - int64_t(double(frames - std::min(frames, event.time)) * frameNs));
    }
}

void JackInput::Sources(std::vector<InputSource>& out) {
    std::shared_ptr<Port> p = Current();
    if (!p) return;
    auto found = std::make_shared<std::vector<InputSource>>();
    const bool inTime = RunBounded(
        [p, found] {
            const std::string own = p->client->Name() + ":";
            const char** ports = jack_get_ports(p->client->Handle(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
            if (!ports) return;
            for (const char** name = ports; *name; ++name)
                if (std::strncmp(*name, own.c_str(), own.size()) != 0)
                    found->push_back({InputKind::Jack, *name, jack_port_connected_to(p->port, *name) != 0});
            jack_free(ports);
        },
        kCallLimit);
    if (inTime) out.insert(out.end(), found->begin(), found->end());
}

bool JackInput::Connect(const std::string& name, bool on, std::string& error) {
    std::shared_ptr<Port> p = Current();
    if (!p) {
        error = "no JACK server is running";
        return false;
    }
    auto result = std::make_shared<std::atomic<int>>(0);
    const bool inTime = RunBounded(
        [p, name, on, result] {
            const auto one = p->client->Requests();
            const int r = on ? jack_connect(p->client->Handle(), name.c_str(), p->name.c_str())
                             : jack_disconnect(p->client->Handle(), name.c_str(), p->name.c_str());
            result->store(r == EEXIST ? 0 : r);
        },
        kCallLimit);
    if (!inTime) {
        error = "the JACK server is not answering";
        return false;
    }
    if (result->load() != 0) {
        error = on ? "JACK port is gone or refuses the connection" : "it was not connected";
        return false;
    }
    return true;
}
