#pragma once

#include <atomic>

// Tells from JACK's notifications when the peer of our one connection has
// gone, however they interleave with the connect call: a port seen
// unconnected after the connection was made means the peer went away.
// Any thread.
class PeerWatch {
public:
    // jack_connect succeeded; connectedNow is the port's state read after it.
    void Connected(bool connectedNow) {
        made_.store(true, std::memory_order_release);
        // A notification that came before the line above found nothing made;
        // if the peer left meanwhile, this read sees it.
        if (!connectedNow) gone_.store(true, std::memory_order_release);
    }
    // A connection notification, with the port's state read in it.
    void Notified(bool connectedNow) {
        if (!connectedNow && made_.load(std::memory_order_acquire)) gone_.store(true, std::memory_order_release);
    }
    void ServerGone() { gone_.store(true, std::memory_order_release); }
    bool Gone() const { return gone_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> made_{false};
    std::atomic<bool> gone_{false};
};
