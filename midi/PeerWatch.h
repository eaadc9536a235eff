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
    // jack_connect succeeded; connectedNow is the port's state read after
    // it, peerThere whether the peer's port exists then.
    void Connected(bool connectedNow, bool peerThere) {
        made_.store(true, std::memory_order_release);
        // A notification that came before the line above found nothing made;
        // if the peer left meanwhile, these reads see it.
        Judge(connectedNow, peerThere);
    }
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
