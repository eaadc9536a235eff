/*
 * Lists other programs' readable sequencer ports, subscribes the input's port to those asked for
 * by name, and passes what arrives to AlsaEvents. Two paths share one sequencer handle: Sources
 * and Connect run on the caller's thread under calls_, while Run reads events on its own thread
 * without that lock. A source is looked up by name at each call, so no address is kept here
 * between calls. When set-up fails, seq_ is left null, and the public calls and the destructor
 * return early on it.
 */
#include "AlsaInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "AlsaEvents.h"
#include "AlsaClient.h"
#include "ClientName.h"
#include "LibraryLogs.h"

namespace {

// Sources another program offers to read from: not the system's, not ours.
template <class Each>
void EachSource(snd_seq_t* seq, int ownClient, Each each) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Queries return the next id above the one set, so -1 starts the walk at client 0; the port
    // walk below starts again from -1 for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int c = snd_seq_client_info_get_client(client);
        if (c == SND_SEQ_CLIENT_SYSTEM || c == ownClient) continue;
        snd_seq_port_info_set_client(port, c);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned type = snd_seq_port_info_get_type(port);
            constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both bits are needed: READ alone does not let another client subscribe.
            if ((caps & kReadable) != kReadable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION)))
                continue;
            const std::string name =
                std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
            // Our own outputs' clients too: their input would be a loop.
            if (IsOwnAlsaPort(name)) continue;
            // A true return from the callback ends the whole walk, not just this client's ports.
            if (each(name, *snd_seq_port_info_get_addr(port))) return;
        }
    }
}

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// "Piano:Out 20:0" becomes "Piano:Out". "Synth:Out 2" stays whole, as its tail "2" has no colon,
// and so does a name with no space.
std::string AlsaSourceName(const std::string& rtmidiName) {
    // " <client>:<port>" at the end, both numbers.
    const size_t space = rtmidiName.rfind(' ');
    if (space == std::string::npos) return rtmidiName;
    const std::string tail = rtmidiName.substr(space + 1);
    const size_t colon = tail.find(':');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (colon == std::string::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1)))
        return rtmidiName;
    return rtmidiName.substr(0, space);
}

AlsaInput::AlsaInput(MidiInput& hub, ReportFn report) : hub_(hub), report_(std::move(report)) {
    QuietLibraryLogs();
    // Non-blocking, so that reading an empty queue returns an error at once and Run can go back to
    // poll, where it also hears the stop request.
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        seq_ = nullptr;
        return;
    }
    snd_seq_set_client_name(seq_, kClientName);
    port_ = snd_seq_create_simple_port(seq_, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The destructor does nothing once seq_ is null, so whatever was opened must be closed here.
    if (port_ < 0 || stopFd_ < 0) {
        if (stopFd_ >= 0) close(stopFd_);
        snd_seq_close(seq_);
        seq_ = nullptr;
        return;
    }
    // The announcements: which sources come, go and are disconnected.
    announced_ = snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) >= 0;
    const snd_seq_addr_t own{uint8_t(snd_seq_client_id(seq_)), uint8_t(port_)};
    // Made before the thread starts, because Run uses events_ without a lock or a null check.
    events_ = std::make_unique<AlsaEvents>(hub_, own);
    reader_ = std::thread([this] { Run(); });
}

AlsaInput::~AlsaInput() {
    if (!seq_) return;
    const uint64_t one = 1;
    // Wakes the reader from its endless poll. The join must come before the closes, since the
    // thread still uses both the descriptor and the sequencer until it returns.
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
    reader_.join();
    close(stopFd_);
    snd_seq_close(seq_);  // its subscriptions go with it
}

void AlsaInput::Run() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // One entry more than the sequencer needs: the last, at index count, is the stop descriptor.
    std::vector<pollfd> fds(size_t(count) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
    fds[size_t(count)] = {stopFd_, POLLIN, 0};
    for (;;) {
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) return;
        // Checked before reading, so events still queued at shutdown are dropped.
        if (fds[size_t(count)].revents) return;
        snd_seq_event_t* ev = nullptr;
        int left;
        // Until the client's buffer is empty; an overrun (-ENOSPC) lost some, and reading goes on.
        while ((left = snd_seq_event_input(seq_, &ev)) >= 0 || left == -ENOSPC)
            if (left >= 0 && ev) events_->Handle(*ev, NowNs());
    }
}

// The caller must hold calls_; locking it again here would deadlock. With two ports of the same
// name the first one listed wins, and addr is left untouched when none matches.
bool AlsaInput::Find(const std::string& name, snd_seq_addr_t& addr) {
    bool found = false;
    EachSource(seq_, snd_seq_client_id(seq_), [&](const std::string& n, snd_seq_addr_t a) {
        if (n != name) return false;
        addr = a;
        return found = true;
    });
    return found;
}

bool AlsaInput::Subscribed(snd_seq_addr_t source) {
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    const snd_seq_addr_t own{uint8_t(snd_seq_client_id(seq_)), uint8_t(port_)};
    snd_seq_port_subscribe_set_sender(sub, &source);
    snd_seq_port_subscribe_set_dest(sub, &own);
    // The query succeeds only if this exact sender and destination pair is subscribed, whoever
    // made the connection.
    return snd_seq_get_port_subscription(seq_, sub) == 0;
}

void AlsaInput::Sources(std::vector<InputSource>& out) {
    if (!seq_) return;
    std::lock_guard lock(calls_);
    // Connected as the sequencer has it: from the menu or from outside, and
    // no more once unplugged or disconnected elsewhere.
    EachSource(seq_, snd_seq_client_id(seq_), [&](const std::string& name, snd_seq_addr_t addr) {
        out.push_back({InputKind::Alsa, name, Subscribed(addr)});
        return false;
    });
}

bool AlsaInput::Connect(const std::string& named, bool on, std::string& error) {
    if (!seq_) {
        error = "the ALSA sequencer is not available";
        return false;
    }
    std::lock_guard lock(calls_);
    // A name kept with its numbers finds the device under new ones too.
    const std::string name = AlsaSourceName(named);
    snd_seq_addr_t addr{};
    if (!Find(name, addr)) {
        error = on ? "ALSA port is gone or refuses the connection" : "it was not connected";
        return false;
    }
    if (!on) {
        // Its notes end once the sequencer tells of it (see AlsaEvents).
        if (snd_seq_disconnect_from(seq_, port_, addr.client, addr.port) < 0) {
            error = "it was not connected";
            return false;
        }
        return true;
    }
    // The sequencer refuses a second identical subscription, so one already there, perhaps made
    // from outside, counts as success.
    if (Subscribed(addr)) return true;
    if (snd_seq_connect_from(seq_, port_, addr.client, addr.port) < 0) {
        error = "ALSA port is gone or refuses the connection";
        return false;
    }
    return true;
}
