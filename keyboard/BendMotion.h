#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// Moves the pitch bend no faster than a synthesizer follows it: a control's
// drag is thinned to one message per kMinGapMs, and a held key glides to
// its end of the range over kGlideMs. send takes the new value (it sends
// only changes); current gives the value sent last. GUI thread.
class BendMotion final : public QObject {
public:
    static constexpr int kMinGapMs = 4, kGlideMs = 200, kGlideTickMs = 5;

    BendMotion(std::function<void(int32_t)> send, std::function<int32_t()> current, QObject* parent = nullptr);

    // A control's position: sent now, or kMinGapMs after the last one.
    void Follow(int32_t value);
    // From where it is to end, at half the range per kGlideMs.
    void GlideTo(int32_t end);
    // Back to the centre at once.
    void Centre();
    // No more motion; the bend stays where it is.
    void Stop();

private:
    void Tick();

    std::function<void(int32_t)> send_;
    std::function<int32_t()> current_;
    QTimer timer_;
    QElapsedTimer since_;  // the glide's start
    enum class Mode { Idle, Following, Gliding } mode_ = Mode::Idle;
    int32_t target_ = 0, from_ = 0;
};
