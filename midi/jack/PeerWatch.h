#pragma once

#include <atomic>

// Tells from JACK's notifications when the peer of our one connection has
// gone, however they interleave with the connect call. Our port seen
// unconnected after it was seen connected means the peer went away, and so
// does the peer's port missing; a port not yet connected while its peer is
// there is a link still on its way (PipeWire's JACK makes it after
// jack_connect returns). Any thread.
class PeerWatch {
public:
    // jack_connect succeeded: call this first, then read the port's state
    // and the peer's port and pass them to Connected. A notification that
    // came before Making found nothing made; a peer that left before the
    // reads is seen by them, and one that leaves after them is notified to a
    // watch that now knows the connection.
    void Making() { made_.store(true, std::memory_order_release); }
    // connectedNow: our port's state read after Making; peerThere: whether
    // the peer's port existed then.
    void Connected(bool connectedNow, bool peerThere) { Judge(connectedNow, peerThere); }
    // A connection notification, with the same two states read in it.
    void Notified(bool connectedNow, bool peerThere) {
        if (connectedNow) seen_.store(true, std::memory_order_release);
        if (made_.load(std::memory_order_acquire)) Judge(connectedNow, peerThere);
    }
    void ServerGone() { gone_.store(true, std::memory_order_release); }
    bool Gone() const { return gone_.load(std::memory_order_acquire); }

private:
    void Judge(bool connectedNow, bool peerThere) {
        if (connectedNow) {
            seen_.store(true, std::memory_order_release);
            return;
        }
        if (seen_.load(std::memory_order_acquire) || !peerThere) gone_.store(true, std::memory_order_release);
    }
    std::atomic<bool> made_{false};
    std::atomic<bool> seen_{false};
    std::atomic<bool> gone_{false};
};
