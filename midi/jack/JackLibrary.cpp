/*
 * Keeps one count of admissions for the whole process and holds openings back while a dead
 * server's clients remain. OpenClient and Admission both enter through Admit and leave through
 * Leave; ServerLost raises the flag that makes Admit wait. Each successful Admit needs exactly one
 * Leave, or after a loss the count never reaches zero.
 */
#include "JackLibrary.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace jack_library {

namespace {

struct Clients {
    std::mutex m;  // held only for the counts, never across a call into libjack
    std::condition_variable closed;
    int open = 0;       // admissions held: clients open, opening or closing
    bool lost = false;  // a server died while some were open
};

Clients& Count() {
    static Clients clients;
    return clients;
}

bool Admit(std::chrono::milliseconds wait) {
    Clients& c = Count();
    std::unique_lock lock(c.m);
    // With lost set and two admissions held, this passes once both are back or fails when wait
    // runs out; with no loss it passes at once.
    if (!c.closed.wait_for(lock, wait, [&] { return !c.lost || c.open == 0; })) return false;
    c.lost = false;
    ++c.open;
    return true;
}

void Leave() {
    Clients& c = Count();
    {
        std::lock_guard lock(c.m);
        if (--c.open == 0) c.lost = false;
    }
    c.closed.notify_all();
}

}  // namespace

Admission Admission::Take(std::chrono::milliseconds wait) {
    Admission a;
    a.held_ = Admit(wait);
    return a;
}

// The source is emptied, so its destructor does not give the same place back twice.
Admission::Admission(Admission&& other) noexcept : held_(std::exchange(other.held_, false)) {}

Admission& Admission::operator=(Admission&& other) noexcept {
    if (this != &other) {
        if (held_) Leave();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

Admission::~Admission() {
    if (held_) Leave();
}

jack_client_t* OpenClient(const char* name, std::chrono::milliseconds wait, std::string& error) {
    if (!Admit(wait)) {
        error = kStillClosing;
        return nullptr;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (!client) {
        Leave();
        error = (status & JackServerFailed) ? "no JACK server is running"
                                            : "the JACK server refused a client (status " + std::to_string(int(status)) + ")";
    }
    return client;
}

void CloseClient(jack_client_t* client) {
    if (!client) return;
    jack_client_close(client);
    // Only after the close: sooner, another opening could meet this client half closed.
    Leave();
}

void ServerLost() {
    Clients& c = Count();
    std::lock_guard lock(c.m);
    if (c.open > 0) c.lost = true;
}

}  // namespace jack_library
