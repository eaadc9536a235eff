/*
 * Shares one JACK client among its holders and splits its process callback between an input part
 * and an output part. Acquire opens it with a time limit; the registry keeps only a weak pointer,
 * so the client closes when the last holder lets go. JACK's callbacks work on State, not on the
 * JackClient, so State can outlive an opening or a close that overruns. Parts change through
 * atomics, listeners under a mutex.
 */
#include "JackClient.h"

#include "BoundedCall.h"
#include "ClientName.h"
#include "JackLibrary.h"
#include "LibraryLogs.h"

#include <jack/midiport.h>

#include <cerrno>
#include <thread>

// Held by shared_ptr, as JACK has its raw address: the opening and closing calls each keep a
// reference until they are done.
struct JackClient::State {
    jack_client_t* client = nullptr;
    std::atomic<Part*> input{nullptr}, output{nullptr};
    std::atomic<jack_port_t*> outPort{nullptr};
    std::atomic<jack_port_t*> orderPort{nullptr};  // "to_synth" (see RunBefore)
    std::mutex requests;  // see Requests
    std::atomic<int> busy{0};  // the process callback runs
    std::atomic<bool> gone{false};
    std::mutex listenersMutex;
    std::vector<std::pair<uint64_t, Listener>> listeners;
    uint64_t nextListener = 1;
    // The opening, between the thread that runs it and the one that waits.
    std::mutex m;
    bool finished = false, abandoned = false;
    std::string error;
};

namespace {

using State = JackClient::State;

// Acquire holds it through the whole opening, so two callers cannot each make a client; the second
// waits, then shares the first's.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::weak_ptr<JackClient>& Registry() {
    static std::weak_ptr<JackClient> live;
    return live;
}

// Up by one when Acquire gives up on an opening, down when that opening returns after all.
std::atomic<int>& StuckCount() {
    static std::atomic<int> count{0};
    return count;
}

int Process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<State*>(arg);
    // Raised before the parts are loaded, while SetPart stores first and reads busy after: in that
    // sequentially consistent order, either this callback sees the null or SetPart sees it
    // running.
    s->busy.fetch_add(1, std::memory_order_seq_cst);
    if (auto* in = s->input.load(std::memory_order_seq_cst)) in->Process(frames);
    if (auto* out = s->output.load(std::memory_order_seq_cst))
        out->Process(frames);
    else if (jack_port_t* port = s->outPort.load(std::memory_order_acquire))
        jack_midi_clear_buffer(jack_port_get_buffer(port, frames));  // else the last period's events go out again
    if (jack_port_t* port = s->orderPort.load(std::memory_order_acquire))
        jack_midi_clear_buffer(jack_port_get_buffer(port, frames));
    s->busy.fetch_sub(1, std::memory_order_seq_cst);
    return 0;
}

template <class Call>
void EachListener(State& s, Call call) {
    // Calls run with the lock held, so RemoveListener returns only once a call under way is over.
    // A listener must not add or remove one from inside its call: the mutex is not recursive.
    std::lock_guard lock(s.listenersMutex);
    for (auto& [id, l] : s.listeners) call(l);
}

void ConnectionChanged(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    EachListener(*static_cast<State*>(arg), [&](JackClient::Listener& l) {
        if (l.connection) l.connection(a, b, connect != 0);
    });
}

void Shutdown(jack_status_t, const char*, void* arg) {
    auto* s = static_cast<State*>(arg);
    jack_library::ServerLost();
    s->gone.store(true, std::memory_order_release);
    EachListener(*s, [](JackClient::Listener& l) {
        if (l.shutdown) l.shutdown();
    });
}

// wait: how long a client of a dead server may take to close first.
void OpenOn(State& s, std::chrono::milliseconds wait) {
    QuietLibraryLogs();
    s.client = jack_library::OpenClient(kClientName, wait, s.error);
    if (!s.client) return;
    jack_set_process_callback(s.client, &Process, &s);
    jack_on_info_shutdown(s.client, &Shutdown, &s);
    jack_set_port_connect_callback(s.client, &ConnectionChanged, &s);
    // The callbacks are set by now, as JACK wants them before activation. On failure the client
    // goes back to null, which is how Acquire knows to return the error.
    if (jack_activate(s.client) != 0) {
        s.error = "cannot activate the JACK client";
        jack_library::CloseClient(s.client);
        s.client = nullptr;
    }
}

}  // namespace

std::shared_ptr<JackClient> JackClient::Acquire(std::string& error, std::chrono::milliseconds limit, ReportFn report) {
    std::lock_guard registry(RegistryMutex());
    // A client whose server has gone is passed over even while others still hold it.
    if (auto live = Registry().lock(); live && !live->Gone()) return live;
    auto state = std::make_shared<State>();
    RunBounded(
        [state, wait = limit / 2] {
            OpenOn(*state, wait);
            std::lock_guard lock(state->m);
            state->finished = true;
            // Nobody waits for this client any more: it goes as it came.
            if (state->abandoned && state->client) jack_library::CloseClient(state->client);
            if (state->abandoned) StuckCount().fetch_sub(1);
        },
        limit);
    std::lock_guard lock(state->m);
    // Both sides decide under m. Finished first: the caller takes the client. Abandoned first: the
    // opening thread closes it, so one side owns it either way.
    if (!state->finished) {
        state->abandoned = true;
        StuckCount().fetch_add(1);
        error = "the JACK server is not answering";
        return nullptr;
    }
    if (!state->client) {
        error = state->error;
        return nullptr;
    }
    std::shared_ptr<JackClient> client(new JackClient(state, std::move(report)));
    Registry() = client;
    return client;
}

JackClient::JackClient(std::shared_ptr<State> state, ReportFn report)
    : state_(std::move(state)), report_(std::move(report)) {}

JackClient::~JackClient() {
    auto state = state_;  // the closing thread keeps the callbacks' state alive
    if (!RunBounded([state] { jack_library::CloseClient(state->client); }, kCloseLimit) && report_)
        report_("the JACK server is not answering; QUINEL's client is left to close when it does");
}

int JackClient::StuckOpenings() { return StuckCount().load(); }

jack_client_t* JackClient::Handle() const { return state_->client; }

// The lock lasts as long as the caller keeps it; OutputPort and RunBefore take the same mutex, so
// calling them meanwhile on that thread would deadlock.
std::unique_lock<std::mutex> JackClient::Requests() { return std::unique_lock(state_->requests); }
std::string JackClient::Name() const { return jack_get_client_name(state_->client); }
bool JackClient::Gone() const { return state_->gone.load(std::memory_order_acquire); }

jack_port_t* JackClient::OutputPort() {
    std::lock_guard lock(state_->requests);
    if (!state_->outPort.load())
        state_->outPort.store(jack_port_register(state_->client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    return state_->outPort.load();
}

bool JackClient::RunBefore(const std::string& port) {
    std::lock_guard lock(state_->requests);
    if (!state_->orderPort.load())
        state_->orderPort.store(jack_port_register(state_->client, "to_synth", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    jack_port_t* own = state_->orderPort.load();
    if (!own) return false;
    // A connection from this client's output to the other's input makes JACK run this client
    // first; EEXIST means it was already there.
    const int rc = jack_connect(state_->client, jack_port_name(own), port.c_str());
    return rc == 0 || rc == EEXIST;
}

// Clearing a slot waits, so the process callback no longer uses the old part on return; replacing
// one part with another does not wait. Clearing from inside the process callback would spin
// forever, as busy stays up.
void JackClient::SetPart(State& s, std::atomic<Part*>& slot, Part* part) {
    slot.store(part, std::memory_order_seq_cst);
    if (part) return;
    // A callback under way may still hold the old part: as long as one period's work.
    while (s.busy.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void JackClient::SetInput(Part* part) { SetPart(*state_, state_->input, part); }
void JackClient::SetOutput(Part* part) { SetPart(*state_, state_->output, part); }

uint64_t JackClient::AddListener(Listener listener) {
    std::lock_guard lock(state_->listenersMutex);
    const uint64_t id = state_->nextListener++;
    state_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void JackClient::RemoveListener(uint64_t id) {
    std::lock_guard lock(state_->listenersMutex);
    std::erase_if(state_->listeners, [id](const auto& entry) { return entry.first == id; });
}
