#pragma once

#include <jack/jack.h>

#include <chrono>
#include <string>

// libjack keeps one context for every client in the process. Once a server
// has died, the next jack_client_open anywhere in the process closes and
// frees every client still open (jackd2's library does this as it opens),
// whoever still holds it: whoever closes it next closes freed memory. So
// every client in the process, ours and FluidSynth's, is counted here, and
// none opens while a client of a dead server is still open.
namespace jack_library {

// A place among the open clients, taken before a client opens and given
// back once it has closed (or did not open). Move-only.
class Admission {
public:
    // Waits up to wait for the clients of a dead server to close; an empty
    // admission (false) when they have not.
    static Admission Take(std::chrono::milliseconds wait);
    Admission() = default;
    Admission(Admission&& other) noexcept;
    Admission& operator=(Admission&& other) noexcept;
    ~Admission();
    explicit operator bool() const { return held_; }

private:
    bool held_ = false;
};

// jack_client_open (never starting a server) within an admission, or null
// with the reason in error.
jack_client_t* OpenClient(const char* name, std::chrono::milliseconds wait, std::string& error);
// jack_client_close, then the client's admission back. Waits on the server:
// call it bounded.
void CloseClient(jack_client_t* client);

// A client saw its server die: its shutdown callback, or FluidSynth's log.
// Any thread; never waits on the server.
void ServerLost();

// How the reason reads when a client of a dead server is still open.
inline constexpr const char* kStillClosing = "the JACK server has gone, and a client of it is still closing";

}  // namespace jack_library
