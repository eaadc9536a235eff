/*
 * One repeating timer drives both motions: by mode, a tick sends the newest target or a value
 * computed from elapsed time, and the timer stops once the bend is there.
 */
#include "BendMotion.h"

#include <algorithm>

#include "NoteLogic.h"

BendMotion::BendMotion(std::function<void(int32_t)> send, std::function<int32_t()> current, QObject* parent)
    : QObject(parent), send_(std::move(send)), current_(std::move(current)) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void BendMotion::Follow(int32_t value) {
    target_ = value;
    if (mode_ == Mode::Following && timer_.isActive()) return;  // the tick sends it
    mode_ = Mode::Following;
    send_(value);
    timer_.start(kMinGapMs);
}

void BendMotion::GlideTo(int32_t end) {
    mode_ = Mode::Gliding;
    from_ = current_();
    target_ = end;
    since_.start();
    timer_.start(kGlideTickMs);
}

void BendMotion::Centre() {
    // Otherwise a running glide's next tick would pull the bend away again.
    Stop();
    send_(kBendCentre);
}

void BendMotion::Stop() {
    timer_.stop();
    mode_ = Mode::Idle;
}

void BendMotion::Tick() {
    if (mode_ == Mode::Following) {
        // Quiet for a whole gap: the next move goes out at once.
        if (current_() == target_) return Stop();
        send_(target_);
        return;
    }
    // Measured from the glide's start, so late ticks don't slow it: 50 ms in, step is a quarter of
    // kBendCentre.
    const int64_t step = int64_t(kBendCentre) * since_.elapsed() / kGlideMs;
    // The clamp makes an overshooting step land exactly on target_, which the equality test below
    // needs to end the glide.
    const int32_t value = target_ > from_ ? int32_t(std::min<int64_t>(target_, from_ + step))
                                          : int32_t(std::max<int64_t>(target_, from_ - step));
    send_(value);
    if (value == target_) Stop();
}
