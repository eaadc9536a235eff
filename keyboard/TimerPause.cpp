/*
 * Runs a callback once a steady-clock deadline has passed, re-arming a Qt timer while time
 * remains.
 */
#include "TimerPause.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
using Clock = std::chrono::steady_clock;

void RunAt(Clock::time_point due, std::function<void()> then) {
    // Rounded up: 0.3 ms left waits 1 ms, where truncation to 0 would run then early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (left.count() <= 0) {
        then();
        return;
    }
    QTimer::singleShot(left, Qt::PreciseTimer, QCoreApplication::instance(),
                       [due, then = std::move(then)]() mutable { RunAt(due, std::move(then)); });
}
}  // namespace

PauseFn TimerPause() {
    return [](std::chrono::milliseconds pause, std::function<void()> then) {
        // With a pause of zero or less, then runs before this call returns.
        RunAt(Clock::now() + pause, std::move(then));
    };
}
