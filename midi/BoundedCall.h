#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Calls started by RunBounded that have not finished yet, in the whole
// process: the ones left to finish alone among them. Any thread.
// Test access: tests and benchmarks only, never the program itself.
inline std::atomic<int>& BoundedCallsInFlight() {
    static std::atomic<int> count{0};
    return count;
}

// Runs call on a thread of its own and waits for it at most limit: for a
// library call that can wait on a server without a bound (libjack with a
// server that stops answering). True when it finished in time. Otherwise it
// goes on alone, never joined: call must own (by value or shared_ptr)
// everything it touches.
template <class Call>
bool RunBounded(Call call, std::chrono::milliseconds limit) {
    struct Done {
        std::mutex m;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    BoundedCallsInFlight().fetch_add(1);
    std::thread worker([state, call = std::optional<Call>(std::move(call))]() mutable {
        (*call)();
        call.reset();  // what it owns goes before it counts as finished
        BoundedCallsInFlight().fetch_sub(1);
        {
            std::lock_guard lock(state->m);
            state->done = true;
        }
        state->changed.notify_all();
    });
    std::unique_lock lock(state->m);
    if (state->changed.wait_for(lock, limit, [&] { return state->done; })) {
        lock.unlock();
        worker.join();
        return true;
    }
    worker.detach();
    return false;
}
