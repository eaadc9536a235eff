#include "JackPort.h"

#include "LibraryLogs.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

jack_client_t* OpenClient(std::string& error) {
    QuietLibraryLogs();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(JackPort::kClientName, JackNoStartServer, &status);
    if (!client) error = "no JACK server is running";
    return client;
}

}  // namespace

std::unique_ptr<JackPort> JackPort::Open(const std::string& target, std::string& error) {
    std::unique_ptr<JackPort> self(new JackPort);
    self->client_ = OpenClient(error);
    if (!self->client_) return nullptr;
    self->port_ = jack_port_register(self->client_, "midi_out", JACK_DEFAULT_MIDI_TYPE,
                                     JackPortIsOutput, 0);
    if (!self->port_) {
        error = "cannot create a JACK MIDI port";
        return nullptr;
    }
    jack_set_process_callback(self->client_, &JackPort::Process, self.get());
    jack_on_info_shutdown(self->client_, &JackPort::Shutdown, self.get());
    jack_set_port_connect_callback(self->client_, &JackPort::ConnectionChanged, self.get());
    if (jack_activate(self->client_) != 0) {
        error = "cannot activate the JACK client";
        return nullptr;
    }
    if (jack_connect(self->client_, jack_port_name(self->port_), target.c_str()) != 0) {
        error = "JACK port is gone or refuses the connection";
        return nullptr;
    }
    return self;
}

JackPort::~JackPort() {
    // What is still queued (the Note Off that ends the last note, often) must
    // reach the peer before our port goes: wait until the queue is empty and
    // two more periods have passed, so the peer has read the last one.
    // Bounded, and skipped when the server is gone.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(250);
    uint64_t emptyAt = 0;
    bool empty = false;
    while (client_ && !gone_.load(std::memory_order_acquire) && Clock::now() < deadline) {
        const uint64_t now = cycles_.load(std::memory_order_acquire);
        if (!empty && ring_.Empty()) empty = true, emptyAt = now;
        if (empty && now >= emptyAt + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (client_) jack_client_close(client_);
}

MidiStatus JackPort::Send(uint32_t count, const uint8_t* bytes) {
    if (gone_.load(std::memory_order_acquire)) return MidiStatus::PortGone;
    return ring_.Push(count, bytes) ? MidiStatus::Ok : MidiStatus::Dropped;
}

int JackPort::Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackPort*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    // The connection reaches the graph a cycle or more after jack_connect
    // returns; until then what we write would go nowhere, so keep it.
    if (jack_port_connected(self->port_) == 0) return 0;
    // All at frame 0: as early as this period allows, in order. What does
    // not fit waits for the next period.
    self->ring_.Drain([buffer](uint32_t n, const uint8_t* b) { return jack_midi_event_write(buffer, 0, b, n) == 0; });
    self->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

void JackPort::ConnectionChanged(jack_port_id_t, jack_port_id_t, int, void* arg) {
    // Our one connection gone (the peer quit or was unplugged): the port is gone.
    auto* self = static_cast<JackPort*>(arg);
    const bool now = jack_port_connected(self->port_) > 0;
    if (self->connected_.exchange(now) && !now) self->gone_.store(true, std::memory_order_release);
}

void JackPort::Shutdown(jack_status_t, const char*, void* arg) {
    static_cast<JackPort*>(arg)->gone_.store(true, std::memory_order_release);
}

void JackBackend::Enumerate(std::vector<PortEntry>& out) {
    std::string error;
    jack_client_t* client = OpenClient(error);
    if (!client) return;
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** p = ports; *p; ++p)
            if (std::strncmp(*p, own.c_str(), own.size()) != 0) out.push_back({*p, true});
        jack_free(ports);
    }
    jack_client_close(client);
}

std::unique_ptr<MidiPort> JackBackend::Open(const std::string& name, std::string& error) {
    return JackPort::Open(name, error);
}
